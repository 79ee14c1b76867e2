// Letting go of resident pages of mapped files (host/resident_pages.h). The
// kernel keeps a file's pages in the process until the file is unmapped,
// and a library is never unmapped: what the loader and a dialog read once
// would stay resident to the end.
#include "host/resident_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

struct Mapping {
    uintptr_t start = 0, end = 0;
    bool chosen = false;
    bool changed = false;  // some page differs from the file, or is no file's
};

// Drops the mappings of files for which `choose(path, perms, offset)` holds,
// none writable and none with a page written since it was mapped (the
// loader's relocations, a debugger's breakpoint): such pages would be lost,
// where the others come back from the file as they were.
template <typename Choose>
size_t LetGoOfUnchanged(Choose choose) {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return 0;
    std::vector<Mapping> mappings;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start, end, offset;
        char perms[8];
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %lx %*s %*s %n", &start, &end, perms, &offset, &pathAt) == 4 &&
            pathAt > 0) {
            char* path = line + pathAt;
            path[std::strcspn(path, "\n")] = '\0';
            Mapping m;
            m.start = start;
            m.end = end;
            m.chosen = path[0] == '/' && perms[0] == 'r' && perms[1] == '-' && choose(path, perms, offset);
            mappings.push_back(m);
            continue;
        }
        if (mappings.empty()) continue;
        unsigned long kb = 0;
        if ((std::sscanf(line, "Private_Dirty: %lu", &kb) == 1 || std::sscanf(line, "Shared_Dirty: %lu", &kb) == 1 ||
             std::sscanf(line, "Anonymous: %lu", &kb) == 1) &&
            kb > 0) {
            mappings.back().changed = true;
        }
    }
    std::fclose(smaps);
    size_t bytes = 0;
    for (const Mapping& m : mappings) {
        if (!m.chosen || m.changed) continue;
        if (::madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) == 0) bytes += m.end - m.start;
    }
    return bytes;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

size_t LetGoOfLoaderTables() {
    // A library's first part, read-only and not code: its headers, symbol
    // tables and relocations. Its code and constants come after.
    return LetGoOfUnchanged([](const char* path, const char* perms, unsigned long offset) {
        return offset == 0 && std::strcmp(perms, "r--p") == 0 && std::strstr(BaseName(path), ".so");
    });
}

size_t LetGoOfToolkitPages() {
    return LetGoOfUnchanged([](const char* path, const char*, unsigned long) {
        const char* name = BaseName(path);
        static const char* const kLibraries[] = {"libQt6", "libpcre2-16.", "libpng16.", "libjpeg.", "libicu"};
        for (const char* prefix : kLibraries) {
            if (StartsWith(name, prefix)) return true;
        }
        return std::strstr(path, "/qt6/plugins/") != nullptr || StartsWith(path, "/usr/share/mime/") ||
               StartsWith(path, "/usr/share/fonts/");
    });
}

}  // namespace host
