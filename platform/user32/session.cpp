// The end of the desktop session and close requests from outside the
// program, delivered as the platform's messages to every top-level window.
#include <cstdlib>

#include "host/host.h"
#include "user32/queue.h"
#include "user32/window.h"

namespace user32 {

void EndSession() {
    std::vector<HWND> tops = TopLevelWindows();
    for (HWND h : tops)
        if (IsWindow(h)) SendMessageA(h, WM_QUERYENDSESSION, 0, 0);
    for (HWND h : tops)
        if (IsWindow(h)) SendMessageA(h, WM_ENDSESSION, TRUE, 0);
    std::exit(0);
}

void CloseRequest() {
    for (HWND h : TopLevelWindows())
        if (IsWindow(h)) PostMessageA(h, WM_CLOSE, 0, 0);
}

// Installed with the toolkit's application (host::EnsureApplication).
void InstallSessionHandlers() {
    host::SetSessionHandlers([]() { PostTask(EndSession); }, []() { PostTask(CloseRequest); });
}

}  // namespace user32
