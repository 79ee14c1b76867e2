// Folders and command lines turned into songs.
#include "desktop/songs.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <set>
#include <utility>

#include "kernel32/cmdline.h"
#include "platform/desktop.h"

namespace desktop {
namespace {

// Follows links, so a link whose target is gone counts as missing; a file of whatever kind passes.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char Folded(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The walk of one folder and those below it, each folder at most once
// however many names (links among them) lead to it.
struct Walker {
    size_t most;
    const std::atomic<bool>* stop;
    std::vector<std::string>* songs;
    std::set<std::pair<dev_t, ino_t>> seen;

    void Walk(const std::string& folder, int level) {
        if (Stopped(stop) || songs->size() >= most) return;
        struct stat self;
        if (::stat(folder.c_str(), &self) != 0 || !seen.insert({self.st_dev, self.st_ino}).second) return;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        std::vector<std::string> files, folders;
        while (dirent* entry = ::readdir(dir)) {
            if (Stopped(stop)) break;
            const char* name = entry->d_name;
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
            std::string path = folder + "/" + name;
            struct stat st;
            if (::stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // Only where the walk may still go, and not back to a folder it has been in.
                if (level < kFolderLevels && !seen.count({st.st_dev, st.st_ino})) folders.push_back(name);
            } else if (S_ISREG(st.st_mode) && IsSongName(name)) {
                files.push_back(name);
            }
        }
        ::closedir(dir);
        std::sort(files.begin(), files.end(), NameBefore);
        std::sort(folders.begin(), folders.end(), NameBefore);
        for (const std::string& name : files) {
            if (songs->size() >= most || Stopped(stop)) return;
            songs->push_back(folder + "/" + name);
        }
        for (const std::string& name : folders) Walk(folder + "/" + name, level + 1);
    }
};

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool IsSongName(const std::string& name) {
    for (const char* ext : {".mid", ".rmi", ".wav"}) {
        size_t len = strlen(ext);
        // The name must be longer than the ending, so a file called just ".mid" is no song. For
        // "a.MID" the comparison starts at offset 5 - 4 = 1.
        if (name.size() > len && strcasecmp(name.c_str() + name.size() - len, ext) == 0) return true;
    }
    return false;
}

bool IsFolder(const std::string& hostPath) {
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& hostPath) {
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Absolute(const std::string& hostPath) {
    if (!hostPath.empty() && hostPath[0] == '/') return hostPath;
    char cwd[PATH_MAX];
    // Without a readable current folder the path comes back still relative.
    if (!getcwd(cwd, sizeof cwd)) return hostPath;
    return std::string(cwd) + "/" + hostPath;
}

// Names compared as a file manager shows them: runs of digits by their
// value, letters (of the ASCII range) without regard to case, other bytes
// by their value; where that finds two names alike (file1, File01), by
// their bytes, so that the order never depends on how the folder lists them.
bool NameBefore(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned char x = a[i], y = b[j];
        if (IsDigit(x) && IsDigit(y)) {
            // Numbers of any length: without their leading zeros, the longer
            // is the larger, and of the same length the first digit apart says.
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && IsDigit(a[ei])) ++ei;
            while (ej < b.size() && IsDigit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (Folded(x) != Folded(y)) return Folded(x) < Folded(y);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();
    return a < b;
}

std::vector<std::string> SongsInFolder(const std::string& hostFolder, size_t most, const std::atomic<bool>* stop) {
    std::vector<std::string> songs;
    Walker walker{most, stop, &songs, {}};
    walker.Walk(WithoutTrailingSlash(hostFolder), 1);
    return songs;
}

std::vector<std::string> ExpandFolders(const std::vector<std::string>& hostPaths, const std::atomic<bool>* stop) {
    std::vector<std::string> out;
    size_t fromFolders = 0;
    for (const std::string& path : hostPaths) {
        if (!IsFolder(path)) {
            out.push_back(path);
            continue;
        }
        if (Stopped(stop)) break;
        std::vector<std::string> songs = SongsInFolder(path, kMostSongs - fromFolders, stop);
        fromFolders += songs.size();
        out.insert(out.end(), songs.begin(), songs.end());
    }
    return out;
}

std::optional<std::vector<std::string>> PathsOfArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return std::nullopt;
    std::string whole = kernel32::JoinedArguments(arguments);
    // The program's own rule: the whole line one path, found as a host path
    // or as the Windows path the program would make of it.
    if (IsRegularFile(whole) || platform::NamesFile(whole)) return std::nullopt;
    for (const std::string& a : arguments)
        if (a.empty() || !Exists(a)) return std::nullopt;
    std::vector<std::string> paths;
    for (const std::string& a : arguments) paths.push_back(Absolute(a));
    return paths;
}

}  // namespace desktop
