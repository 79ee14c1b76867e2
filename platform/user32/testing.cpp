// The test hooks of the window system that do not live next to what they
// hook (message boxes, help, dialogs, menus and drops keep theirs).
#include "user32/testing.h"

#include "host/host.h"
#include "user32/queue.h"
#include "user32/window.h"

namespace user32_testing {

void SetIdleHook(std::function<void()> hook) { user32::SetIdleHookInternal(std::move(hook)); }

void PumpMessages() { user32::PumpAll(); }

bool IsTopmost(HWND hwnd) {
    user32::Window* w = user32::Find(hwnd);
    if (!w) return false;
    if (w->hasHost) return host::IsTopmost(hwnd);
    return w->topmost;
}

std::string ClassName(HWND hwnd) {
    user32::Window* w = user32::Find(hwnd);
    return (w && w->cls) ? w->cls->name : std::string();
}

RECT ChildRect(HWND hwnd) {
    user32::Window* w = user32::Find(hwnd);
    return w ? w->rect : RECT{};
}

LONG Style(HWND hwnd) {
    user32::Window* w = user32::Find(hwnd);
    return w ? w->style : 0;
}

std::vector<HWND> Children(HWND hwnd) {
    std::vector<HWND> out;
    user32::Window* w = user32::Find(hwnd);
    if (!w) return out;
    for (HWND c : w->children)
        if (user32::Find(c)) out.push_back(c);
    return out;
}

void Reset() {
    SetIdleHook(nullptr);
    SetMessageBoxHandler(nullptr);
    SetModalDialogHook(nullptr);
    SetHelpHandler(nullptr);
    user32::ResetWindows();
    user32::ResetQueue();
    if (host::HasApplication()) host::CloseHelp();
}

}  // namespace user32_testing
