// The desktop's seam, in one place: each request passed on to the folder of
// the platform that answers it (drops to shell32, the window and the screen
// reader's news to the host and user32, paths and arguments to kernel32,
// media, gain and troubles are winmm's own calls, named in desktop.h by
// using-declarations), so that none of those folders needs to
// know of desktop/.
#include "desktop.h"

#include <sys/stat.h>

#include "host/accessibility.h"
#include "host/host.h"
#include "kernel32/cmdline.h"
#include "kernel32/winpath.h"
#include "shell32/drop.h"
#include "user32/queue.h"
#include "user32/automation.h"

namespace platform {

// --- files and windows ------------------------------------------------------

bool DeliverDrop(HWND hwnd, const std::vector<std::string>& hostPaths) {
    if (!shell::AcceptsFiles(hwnd)) return false;
    shell::DeliverDrop(hwnd, hostPaths);
    return true;
}

void SetDropFilter(std::function<std::vector<std::string>(const std::vector<std::string>&)> filter) {
    shell::SetDropFilter(std::move(filter));
}

void ActivateWindow(HWND hwnd) { host::Activate(hwnd); }

void AfterPostedInput(std::function<void()> task) { user32::PostTask(std::move(task)); }

std::string WindowText(HWND hwnd) { return user32::TextOf(hwnd); }

std::string HostPathOf(const std::string& windowsPath) { return winpath::ToHost(windowsPath); }

bool NamesFile(const std::string& windowsPath) {
    struct _stat status;
    return _stat(windowsPath.c_str(), &status) == 0 && (status.st_mode & _S_IFDIR) == 0;
}

void SetProgramArguments(const std::vector<std::string>& arguments) {
    kernel32::SetProgramArguments(arguments);
}

void SetMediaKeyHandler(std::function<bool(HWND topLevel, MediaKey key)> handler) {
    host::SetMediaKeyHandler(std::move(handler));
}

void SetNewsReaders(std::function<std::unique_ptr<NewsReader>()> make) { host::SetNewsReaders(std::move(make)); }

}  // namespace platform
