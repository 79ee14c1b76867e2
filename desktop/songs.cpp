// Folders and command lines turned into songs.
#include "desktop/songs.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "kernel32/cmdline.h"
#include "platform/desktop.h"

namespace desktop {
namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsRegular(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names as people sort them: letters without regard to case, then bytes.
bool NameBefore(const std::string& a, const std::string& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

void Walk(const std::string& folder, int level, size_t most, std::vector<std::string>* songs) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> files, folders;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            folders.push_back(name);
        else if (S_ISREG(st.st_mode) && IsSongName(name))
            files.push_back(name);
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end(), NameBefore);
    std::sort(folders.begin(), folders.end(), NameBefore);
    for (const std::string& name : files) {
        if (songs->size() >= most) return;
        songs->push_back(folder + "/" + name);
    }
    if (level >= kFolderLevels) return;
    for (const std::string& name : folders) {
        if (songs->size() >= most) return;
        Walk(folder + "/" + name, level + 1, most, songs);
    }
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool IsSongName(const std::string& name) {
    for (const char* ext : {".mid", ".rmi", ".wav"}) {
        size_t len = strlen(ext);
        if (name.size() > len && strcasecmp(name.c_str() + name.size() - len, ext) == 0) return true;
    }
    return false;
}

bool IsFolder(const std::string& hostPath) {
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Absolute(const std::string& hostPath) {
    if (!hostPath.empty() && hostPath[0] == '/') return hostPath;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return hostPath;
    return std::string(cwd) + "/" + hostPath;
}

std::vector<std::string> SongsInFolder(const std::string& hostFolder, size_t most) {
    std::vector<std::string> songs;
    Walk(WithoutTrailingSlash(hostFolder), 1, most, &songs);
    return songs;
}

std::vector<std::string> ExpandFolders(const std::vector<std::string>& hostPaths) {
    std::vector<std::string> out;
    size_t fromFolders = 0;
    for (const std::string& path : hostPaths) {
        if (!IsFolder(path)) {
            out.push_back(path);
            continue;
        }
        std::vector<std::string> songs = SongsInFolder(path, kMostSongs - fromFolders);
        fromFolders += songs.size();
        out.insert(out.end(), songs.begin(), songs.end());
    }
    return out;
}

std::optional<std::vector<std::string>> SongsOfArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return std::nullopt;
    std::string whole = kernel32::JoinedArguments(arguments);
    // The program's own rule: the whole line one path, found as a host path
    // or as the Windows path the program would make of it.
    if (IsRegular(whole) || platform::NamesFile(whole)) return std::nullopt;
    for (const std::string& a : arguments)
        if (a.empty() || !Exists(a)) return std::nullopt;
    std::vector<std::string> paths;
    for (const std::string& a : arguments) paths.push_back(Absolute(a));
    return ExpandFolders(paths);
}

}  // namespace desktop
