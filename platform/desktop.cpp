// The parts of the desktop's seam that only pass a request on to the folder
// of the platform that answers it; the rest live beside what they reach
// (drops in shell32, the arguments in kernel32, media and gain in winmm).
#include "desktop.h"

#include <sys/stat.h>

#include "host/host.h"
#include "kernel32/winpath.h"
#include "user32/queue.h"
#include "user32/automation.h"

namespace platform {

void ActivateWindow(HWND hwnd) { host::Activate(hwnd); }

void AfterPostedInput(std::function<void()> task) { user32::PostTask(std::move(task)); }

std::string WindowText(HWND hwnd) { return user32::TextOf(hwnd); }

std::string HostPathOf(const std::string& windowsPath) { return winpath::ToHost(windowsPath); }

bool NamesFile(const std::string& windowsPath) {
    struct _stat status;
    return _stat(windowsPath.c_str(), &status) == 0 && (status.st_mode & _S_IFDIR) == 0;
}

void SetMediaKeyHandler(std::function<bool(HWND topLevel, MediaKey key)> handler) {
    if (!handler) {
        host::SetMediaKeyHandler(nullptr);
        return;
    }
    host::SetMediaKeyHandler([handler = std::move(handler)](HWND topLevel, host::MediaKey key) {
        switch (key) {
            case host::MediaKey::Play: return handler(topLevel, MediaKey::Play);
            case host::MediaKey::Pause: return handler(topLevel, MediaKey::Pause);
            case host::MediaKey::PlayPause: return handler(topLevel, MediaKey::PlayPause);
            case host::MediaKey::Stop: return handler(topLevel, MediaKey::Stop);
            case host::MediaKey::Next: return handler(topLevel, MediaKey::Next);
            case host::MediaKey::Previous: return handler(topLevel, MediaKey::Previous);
        }
        return false;
    });
}

}  // namespace platform
