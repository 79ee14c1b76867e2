// Window events for the window system's clients, and reading a window's
// text from outside it.
#include "user32/automation.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "host/accessibility.h"
#include "user32/accessible.h"
#include "user32/window.h"

namespace {

struct Hook {
    HWINEVENTHOOK handle;
    DWORD eventMin, eventMax;
    WINEVENTPROC proc;
};

struct Hooks {
    std::vector<Hook> all;
    uintptr_t next = 0x30010;
};

// Kept for the process's lifetime: hooks may be set before main().
Hooks& hooks() {
    static Hooks* h = new Hooks;
    return *h;
}

DWORD MillisecondsNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return DWORD(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

}  // namespace

extern "C" {

HWINEVENTHOOK WINAPI SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE, WINEVENTPROC proc, DWORD, DWORD,
                                     DWORD) {
    if (!proc || eventMin > eventMax) return nullptr;
    Hooks& h = hooks();
    HWINEVENTHOOK handle = reinterpret_cast<HWINEVENTHOOK>(h.next);
    h.next += 4;
    h.all.push_back(Hook{handle, eventMin, eventMax, proc});
    return handle;
}

BOOL WINAPI UnhookWinEvent(HWINEVENTHOOK hook) {
    auto& all = hooks().all;
    auto it = std::find_if(all.begin(), all.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == all.end()) return FALSE;
    all.erase(it);
    return TRUE;
}

void WINAPI NotifyWinEvent(DWORD event, HWND hwnd, LONG idObject, LONG idChild) {
    // The host hears first, with what the windows are now; a list's rows go
    // along only when they changed (or the list is new).
    bool rowsChanged = event == EVENT_OBJECT_REORDER || event == EVENT_OBJECT_CREATE;
    host::AccessibleTree facts = event == EVENT_OBJECT_DESTROY
                                     ? user32::AccessibleTreeOf(nullptr, nullptr)
                                     : user32::AccessibleTreeOf(hwnd, rowsChanged ? hwnd : nullptr);
    host::NoteWindowEvent(event, hwnd, idObject, idChild, facts);
    if (hooks().all.empty()) return;
    // A copy: a hook may unhook itself, or another, while it runs.
    std::vector<Hook> now = hooks().all;
    for (const Hook& h : now) {
        if (event < h.eventMin || event > h.eventMax) continue;
        auto& all = hooks().all;
        bool stillHooked =
            std::any_of(all.begin(), all.end(), [&](const Hook& x) { return x.handle == h.handle; });
        if (stillHooked) h.proc(h.handle, event, hwnd, idObject, idChild, 0, MillisecondsNow());
    }
}

}  // extern "C"

namespace user32 {

std::string TextOf(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->text : std::string();
}

}  // namespace user32
