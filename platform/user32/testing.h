// Hooks that tests use to watch and drive the window system without a
// person at the screen.
#ifndef VELMORA_PLATFORM_USER32_TESTING_H
#define VELMORA_PLATFORM_USER32_TESTING_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace user32_testing {

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
// While set, MessageBoxA records nothing on screen: it calls the handler and
// returns its result at once (after disabling and re-enabling the windows as
// a task-modal box would). nullptr restores real boxes.
void SetMessageBoxHandler(std::function<int(const MessageBoxCall&)> handler);

// While set, called each time GetMessageA (in any loop, modal ones too) finds
// the queue empty, before it would wait. Tests script a whole run of the
// program's own loop this way; the hook posts or sends what it needs.
void SetIdleHook(std::function<void()> hook);

// Dispatches everything that is in the queue now, timers that are due
// included, and returns when the queue is empty. Never waits.
void PumpMessages();

// While set, DialogBoxParamA calls the hook with the new dialog once it is
// created and initialised, before its modal loop waits for input.
void SetModalDialogHook(std::function<void(HWND dialog)> hook);

// While set, WinHelpA calls the handler instead of the help window and
// returns its result.
void SetHelpHandler(std::function<BOOL(HWND, const std::string& file, UINT command)> handler);

// While set, the help engine searches these folders instead of the installed
// data folder for a help document missing at its given path; nullptr
// restores the installed one.
void SetHelpFolders(const std::vector<std::string>* folders);

// The window manager's keep-above state of a top-level window.
bool IsTopmost(HWND hwnd);

struct MenuItem {
    UINT_PTR id;
    std::string text;
    bool separator;
    bool checked;
    bool grayed;
};
std::vector<MenuItem> MenuItems(HMENU menu);

// Delivers a drop of host files onto a window, as a file manager's drop
// arrives (WM_DROPFILES posted with the Windows-form paths in this order).
void DropFiles(HWND hwnd, const std::vector<std::string>& hostPaths);

// The class name of a window, and its rectangle in its parent's client
// pixels (the screen for a top-level window's client area).
std::string ClassName(HWND hwnd);
RECT ChildRect(HWND hwnd);
LONG Style(HWND hwnd);
// The child windows of a window, in creation order.
std::vector<HWND> Children(HWND hwnd);

// Destroys every window and forgets classes, timers and queued messages.
void Reset();

}  // namespace user32_testing

#endif
