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
    // The host hears first, with what the windows the change can touch are
    // now; a list's rows go along only when they changed (or it is new).
    using user32::FactsScope;
    FactsScope scope = FactsScope::Window;
    if (event == EVENT_OBJECT_DESTROY) scope = FactsScope::Focus;
    if (event == EVENT_OBJECT_REORDER || event == EVENT_OBJECT_SELECTION) scope = FactsScope::Rows;
    if (event == EVENT_OBJECT_SHOW || event == EVENT_OBJECT_HIDE) scope = FactsScope::Subtree;
    if (event == EVENT_OBJECT_CREATE || event == EVENT_OBJECT_NAMECHANGE) scope = FactsScope::TopLevel;
    bool rowsChanged = event == EVENT_OBJECT_REORDER || event == EVENT_OBJECT_CREATE;
    host::NoteWindowEvent(event, hwnd, idObject, idChild,
                          user32::AccessibleTreeOf(hwnd, scope, rowsChanged ? hwnd : nullptr));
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
