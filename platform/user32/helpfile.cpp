// The help engine's search for a help document (see helpfile.h).
#include "user32/helpfile.h"

#include <sys/stat.h>

#include "kernel32/module.h"
#include "user32/testing.h"

namespace user32 {
namespace {

// Resolves the path of a help document by trying the path itself and then its bare file name in a
// list of folders. HelpFolders yields such a list, derived from the executable's place or taken
// from the override that SetHelpFolders installs.
bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string>*& FolderOverride() {
    static std::vector<std::string>* folders = nullptr;
    return folders;
}

}  // namespace

std::string FindHelpFile(const std::string& hostPath, const std::vector<std::string>& folders) {
    if (hostPath.empty() || IsFile(hostPath)) return hostPath;
    std::string::size_type slash = hostPath.rfind('/');
    std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    // A path ending in a slash has no file name to look for.
    if (name.empty()) return hostPath;
    for (const std::string& folder : folders) {
        std::string candidate = folder + "/" + name;
        if (IsFile(candidate)) return candidate;
    }
    return hostPath;
}

std::vector<std::string> HelpFolders() {
    // An override replaces the built-in folder entirely, even when its list is empty.
    if (FolderOverride()) return *FolderOverride();
    std::vector<std::string> folders;
#ifdef VELMORA_HELP_FOLDER_FROM_PROGRAM
    const std::string& exe = kernel32::ExecutableHostPath();
    std::string::size_type slash = exe.rfind('/');
    if (slash != std::string::npos)
        folders.push_back(exe.substr(0, slash) + "/" VELMORA_HELP_FOLDER_FROM_PROGRAM);
#endif
    return folders;
}

}  // namespace user32

namespace user32_testing {

void SetHelpFolders(const std::vector<std::string>* folders) {
    static std::vector<std::string> kept;
    if (folders) {
        // The list is copied, so the caller's vector need not outlive this call. Null brings the
        // built-in folder back.
        kept = *folders;
        user32::FolderOverride() = &kept;
    } else {
        user32::FolderOverride() = nullptr;
    }
}

}  // namespace user32_testing
