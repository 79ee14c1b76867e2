// Letting go of resident pages of mapped files (host/resident_pages.h). The
// kernel keeps a file's pages in the process until the file is unmapped,
// and a library is never unmapped: what a dialog read once would stay
// resident to the end.
#include "host/resident_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace host {

namespace {

// True when a page of [start, end) is no longer the file's: written since
// it was mapped (the loader's relocations, a debugger's breakpoint), so
// private to the process; it would be lost. Unknown counts as written.
bool SomePageWritten(int pagemap, uintptr_t start, uintptr_t end) {
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    constexpr uint64_t kPresent = uint64_t(1) << 63, kSwapped = uint64_t(1) << 62, kFilePage = uint64_t(1) << 61;
    uint64_t entries[512];
    for (uintptr_t at = start; at < end;) {
        size_t count = std::min<size_t>(512, (end - at) / page);
        ssize_t got = ::pread(pagemap, entries, count * sizeof(uint64_t), off_t(at / page * sizeof(uint64_t)));
        if (got <= 0 || size_t(got) % sizeof(uint64_t) != 0) return true;
        for (size_t i = 0; i < size_t(got) / sizeof(uint64_t); ++i) {
            if ((entries[i] & kSwapped) || ((entries[i] & kPresent) && !(entries[i] & kFilePage))) return true;
        }
        at += size_t(got) / sizeof(uint64_t) * page;
    }
    return false;
}

// Drops the mappings of files for which `choose(path, perms, offset)` holds,
// none writable and none with a page written since it was mapped: those
// come back from the file as they were. The memory map is read without its
// page counts (the kernel walks no page tables for it) and only the chosen
// mappings' pages are looked at.
template <typename Choose>
size_t LetGoOfUnchanged(Choose choose) {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return 0;
    int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) {
        std::fclose(maps);
        return 0;
    }
    std::vector<std::pair<uintptr_t, uintptr_t>> chosen;
    char line[4096];
    bool atLineStart = true;
    while (std::fgets(line, sizeof line, maps)) {
        // A mapped file's name can be as long as a path: a line longer than
        // the buffer comes in pieces, and a piece of a name (any bytes) is
        // never read as a mapping of its own.
        const bool startsLine = atLineStart;
        atLineStart = std::strchr(line, '\n') != nullptr;
        if (!startsLine || !atLineStart) continue;
        unsigned long start, end, offset;
        char perms[8];
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %lx %*s %*s %n", &start, &end, perms, &offset, &pathAt) != 4 ||
            pathAt == 0) {
            continue;
        }
        char* path = line + pathAt;
        path[std::strcspn(path, "\n")] = '\0';
        if (path[0] == '/' && perms[0] == 'r' && perms[1] == '-' && choose(path, perms, offset)) {
            chosen.emplace_back(start, end);
        }
    }
    std::fclose(maps);
    size_t bytes = 0;
    for (const auto& [start, end] : chosen) {
        if (SomePageWritten(pagemap, start, end)) continue;
        if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) bytes += end - start;
    }
    ::close(pagemap);
    return bytes;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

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
