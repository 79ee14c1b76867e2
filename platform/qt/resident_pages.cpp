// Letting go of resident pages of the toolkit's files once a window that
// needed much of them has gone (the open-file dialog: its widgets, the file
// model, name filters, image readers, the MIME table, a bold face). The
// kernel keeps such pages in the process until it unmaps the file, though
// nothing here will read most of them again; dropped from this process, they
// stay in the system's page cache, and what the main window still paints
// with comes back at its next touch, from that cache.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qt/qt_host.h"

namespace host {

namespace {

// Files that only the window's thread reads: the toolkit's libraries and
// plugins and what they load for dialogs. Never the C and C++ runtimes or
// the sound libraries, which the audio thread runs.
bool IsToolkitFile(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    static const char* const kLibraries[] = {"libQt6", "libpcre2-16.", "libpng16.", "libjpeg.", "libicu"};
    for (const char* prefix : kLibraries) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    }
    return std::strstr(path, "/qt6/plugins/") || std::strncmp(path, "/usr/share/mime/", 16) == 0 ||
           std::strncmp(path, "/usr/share/fonts/", 17) == 0;
}

struct Mapping {
    uintptr_t start = 0, end = 0;
    bool candidate = false;  // not writable, a toolkit file
    bool changed = false;    // some page differs from the file
};

}  // namespace

size_t LetGoOfToolkitPages() {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return 0;
    std::vector<Mapping> mappings;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start, end;
        char perms[8];
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &pathAt) == 3 && pathAt > 0) {
            Mapping m;
            m.start = start;
            m.end = end;
            char* path = line + pathAt;
            path[std::strcspn(path, "\n")] = '\0';
            m.candidate = perms[0] == 'r' && perms[1] == '-' && path[0] == '/' && IsToolkitFile(path);
            mappings.push_back(m);
            continue;
        }
        if (mappings.empty()) continue;
        // A page written since the load (relocations, a debugger's
        // breakpoint) would be lost: such mappings stay as they are.
        unsigned long kb = 0;
        if ((std::sscanf(line, "Private_Dirty: %lu", &kb) == 1 || std::sscanf(line, "Anonymous: %lu", &kb) == 1 ||
             std::sscanf(line, "Shared_Dirty: %lu", &kb) == 1) &&
            kb > 0) {
            mappings.back().changed = true;
        }
    }
    std::fclose(smaps);
    size_t bytes = 0;
    for (const Mapping& m : mappings) {
        if (!m.candidate || m.changed) continue;
        if (::madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) == 0) bytes += m.end - m.start;
    }
    return bytes;
}

}  // namespace host
