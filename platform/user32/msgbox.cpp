// Message boxes and the help engine.
#include <memory>

#include "host/host.h"
#include "kernel32/winpath.h"
#include "user32/helpfile.h"
#include "user32/queue.h"
#include "user32/testing.h"
#include "user32/window.h"

namespace user32 {
namespace {

// Shows message boxes and help through the host, unless a handler installed by the testing
// functions takes the call instead. MessageBoxA disables the windows the box must hold, waits in a
// modal loop for the host to report the box closed, then enables them again. WinHelpA passes the
// request on and returns without waiting.
std::function<int(const user32_testing::MessageBoxCall&)>& boxHandler() {
    static auto* h = new std::function<int(const user32_testing::MessageBoxCall&)>;
    return *h;
}

std::function<BOOL(HWND, const std::string&, UINT)>& helpHandler() {
    static auto* h = new std::function<BOOL(HWND, const std::string&, UINT)>;
    return *h;
}

}  // namespace
}  // namespace user32

using namespace user32;

extern "C" {

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    // A task-modal box, or one without an owner, holds every top-level
    // window of the program; otherwise only its owner.
    std::vector<HWND> held;
    HWND ownerTop = TopLevelOf(owner);
    std::vector<HWND> candidates;
    if ((type & MB_TASKMODAL) || !ownerTop)
        candidates = TopLevelWindows();
    else
        candidates.push_back(ownerTop);
    // Records just the windows disabled here. One that was already disabled, by an outer message
    // box for instance, must stay so when this box closes.
    for (HWND h : candidates)
        if (IsWindowEnabled(h)) {
            EnableWindow(h, FALSE);
            held.push_back(h);
        }

    int result = IDOK;
    if (boxHandler()) {
        // Calls a copy, so that a handler may install another one while it runs.
        auto handler = boxHandler();
        result = handler(user32_testing::MessageBoxCall{owner, body, title, type});
    } else {
        host::EnsureApplication();
        host::BoxIcon icon = host::BoxIcon::None;
        UINT kind = type & 0xF0;
        if (kind == MB_ICONEXCLAMATION)
            icon = host::BoxIcon::Exclamation;
        else if (kind == MB_ICONINFORMATION)
            icon = host::BoxIcon::Information;
        // Lives on in the callback if a quit request ends the loop before the box has closed.
        auto closed = std::make_shared<bool>(false);
        host::OpenMessageBox(ownerTop, body, title, icon, [closed]() {
            *closed = true;
            // The loop tests the flag between messages, so without this it could go on waiting
            // after the box is gone.
            WakeModalLoop();
        });
        RunModalLoop([closed]() { return *closed; });
    }
    // Enables the windows before activating the owner, since a disabled window cannot take input.
    // Any of them may have been destroyed meanwhile.
    for (HWND h : held)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    if (ownerTop && IsWindow(ownerTop)) host::Activate(ownerTop);
    return result;
}

BOOL WINAPI WinHelpA(HWND hwnd, LPCSTR helpFile, UINT command, ULONG_PTR) {
    std::string file = helpFile ? helpFile : "";
    if (helpHandler()) {
        auto handler = helpHandler();
        return handler(hwnd, file, command);
    }
    if (command == HELP_QUIT) {
        // Without an application there is no help to close, and quitting help should not start
        // one.
        if (host::HasApplication()) host::CloseHelp();
        return TRUE;
    }
    host::EnsureApplication();
    host::ShowHelp(file.empty() ? std::string() : FindHelpFile(winpath::ToHost(file), HelpFolders()),
                   file);
    return TRUE;
}

}  // extern "C"

namespace user32_testing {

void SetMessageBoxHandler(std::function<int(const MessageBoxCall&)> handler) {
    user32::boxHandler() = std::move(handler);
}

void SetHelpHandler(std::function<BOOL(HWND, const std::string& file, UINT command)> handler) {
    user32::helpHandler() = std::move(handler);
}

}  // namespace user32_testing
