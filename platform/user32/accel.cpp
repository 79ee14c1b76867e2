// Keyboard accelerators, and the icon and cursor look-ups of the module.
#include <set>

#include "user32/queue.h"
#include "user32/resources.h"
#include "user32/window.h"

namespace user32 {
namespace {

constexpr LPARAM kAltDown = LPARAM(1) << 29;
constexpr uint16_t kLastEntry = 0x80;

bool Matches(const vmres::Accelerator& a, const MSG& m) {
    bool alt = (m.lParam & kAltDown) != 0;
    bool wantAlt = (a.flags & FALT) != 0;
    if (a.flags & FVIRTKEY) {
        if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
        if (m.wParam != a.key) return false;
        return alt == wantAlt && ShiftHeld() == ((a.flags & FSHIFT) != 0) &&
               ControlHeld() == ((a.flags & FCONTROL) != 0);
    }
    // A character entry matches the typed character exactly, so Alt+Shift+a
    // ('A') does not match an entry for 'a'.
    if (m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
    if (m.wParam != a.key) return false;
    return alt == wantAlt;
}

std::set<const void*>& handedOutTables() {
    static auto* s = new std::set<const void*>;
    return *s;
}

std::set<const void*>& handedOutIcons() {
    static auto* s = new std::set<const void*>;
    return *s;
}

}  // namespace

// The icon resource behind an icon handle; null for anything else.
const vmres::Icon* IconResource(HICON icon) {
    if (!icon || !handedOutIcons().count(icon)) return nullptr;
    return reinterpret_cast<const vmres::Icon*>(icon);
}

}  // namespace user32

using namespace user32;

extern "C" {

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
    const vmres::AcceleratorTable* t = vmres::FindAcceleratorTable(name);
    if (!t) return nullptr;
    handedOutTables().insert(t);
    return reinterpret_cast<HACCEL>(const_cast<vmres::AcceleratorTable*>(t));
}

int WINAPI TranslateAcceleratorA(HWND hwnd, HACCEL accel, LPMSG msg) {
    // Only tables this module handed out are read; anything else is no table.
    if (!accel || !msg || !Find(hwnd) || !handedOutTables().count(accel)) return 0;
    UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_CHAR && m != WM_SYSCHAR) return 0;
    const auto* table = reinterpret_cast<const vmres::AcceleratorTable*>(accel);
    if (!table->entries) return 0;
    for (int i = 0; i < table->count; ++i) {
        const vmres::Accelerator& a = table->entries[i];
        if (Matches(a, *msg)) {
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.command, 1), 0);
            return 1;
        }
        if (a.flags & kLastEntry) break;
    }
    return 0;
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
    const vmres::Icon* icon = vmres::FindIcon(name);
    if (!icon) return nullptr;
    handedOutIcons().insert(icon);
    return reinterpret_cast<HICON>(const_cast<vmres::Icon*>(icon));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // The desktop draws its own pointer; a system cursor only needs to be a
    // handle that is not null.
    if (instance == nullptr && IS_INTRESOURCE(name)) {
        static int arrow;
        return reinterpret_cast<HCURSOR>(&arrow);
    }
    return nullptr;
}

}  // extern "C"
