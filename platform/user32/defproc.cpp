// The default window procedure: texts, closing, painting the class
// background, the system commands and the system keys.
#include <algorithm>
#include <cstring>

#include "host/host.h"
#include "user32/automation.h"
#include "user32/controls.h"
#include "user32/menu.h"
#include "user32/queue.h"
#include "user32/window.h"

using namespace user32;

namespace {

constexpr LPARAM kAltDown = LPARAM(1) << 29;
constexpr int kShowMaximized = 3;
constexpr UINT kContextMenu = 0x007B;  // WM_CONTEXTMENU
constexpr WPARAM kKeyF10 = 0x79;       // VK_F10
constexpr WPARAM kKeyApps = 0x5D;      // VK_APPS, the Menu key
// The position a context menu asked for from the keyboard carries.
constexpr LPARAM kFromKeyboard = LPARAM(DWORD(0xFFFFFFFF));

// Shift+F10 (as it goes down) and the Menu key (as it comes up) ask for
// the context menu, from whichever window has the keyboard focus.
bool IsContextMenuKey(UINT msg, WPARAM key) {
    bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    return down ? key == kKeyF10 && ShiftHeld() : key == kKeyApps;
}

LRESULT SystemCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (wParam & 0xFFF0) {
    case SC_CLOSE:
        SendMessageA(hwnd, WM_CLOSE, 0, 0);
        break;
    case SC_MINIMIZE:
        if (w->hasHost) ShowWindow(hwnd, SW_MINIMIZE);
        break;
    case SC_RESTORE:
        if (w->hasHost) ShowWindow(hwnd, SW_RESTORE);
        break;
    case SC_MAXIMIZE:
        if (w->hasHost && (w->style & WS_MAXIMIZEBOX)) ShowWindow(hwnd, kShowMaximized);
        break;
    case SC_MOVE:
        if (w->hasHost) host::StartSystemMove(hwnd);
        break;
    case SC_SIZE:
        if (w->hasHost && (w->style & WS_THICKFRAME)) host::StartSystemResize(hwnd);
        break;
    case SC_KEYMENU:
        if (lParam == ' ' && !w->parent && (w->style & WS_SYSMENU))
            OpenSystemMenu(hwnd, host::ClientToScreen(hwnd, POINT{0, 0}), false);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

extern "C" LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (w->hasHost) host::SetTitle(hwnd, w->text);
        Invalidate(hwnd);
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_WINDOW, CHILDID_SELF);
        return TRUE;
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam) return 0;
        size_t n = std::min(w->text.size(), size_t(wParam) - 1);
        memcpy(reinterpret_cast<char*>(lParam), w->text.data(), n);
        reinterpret_cast<char*>(lParam)[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_ERASEBKGND:
        if (wParam) EraseBackground(*w, *reinterpret_cast<Painter*>(wParam));
        return 1;
    case WM_PAINT:
        if (wParam) SendMessageA(hwnd, WM_ERASEBKGND, wParam, 0);
        return 0;
    case WM_SYSCOMMAND:
        return SystemCommand(hwnd, wParam, lParam);
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (lParam & kAltDown)) {
            HWND top = TopLevelOf(hwnd);
            if (top) SendMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
        [[fallthrough]];
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (IsContextMenuKey(msg, wParam))
            SendMessageA(hwnd, kContextMenu, reinterpret_cast<WPARAM>(hwnd), kFromKeyboard);
        return 0;
    case kContextMenu:
        // A child passes it up; a top-level window shows its system menu,
        // at its top left corner when the keyboard asked.
        if (w->parent) return SendMessageA(w->parent, msg, wParam, lParam);
        if (w->style & WS_SYSMENU) {
            bool fromMouse = DWORD(lParam) != DWORD(kFromKeyboard);
            POINT at = fromMouse ? POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}
                                 : host::ClientToScreen(hwnd, POINT{0, 0});
            OpenSystemMenu(hwnd, at, fromMouse);
        }
        return 0;
    case WM_SYSCHAR:
        if (wParam == ' ' && (lParam & kAltDown)) {
            HWND top = TopLevelOf(hwnd);
            if (top) SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        }
        return 0;
    case WM_RBUTTONUP:
        // A right-click on a top-level window's own surface, where the
        // desktop's title bar is out of reach, opens the system menu there.
        if (!w->parent && (w->style & WS_SYSMENU)) {
            POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            OpenSystemMenu(hwnd, host::ClientToScreen(hwnd, p), true);
        }
        return 0;
    case WM_MOUSEWHEEL:
        if (w->parent) return SendMessageA(w->parent, msg, wParam, lParam);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    default:
        return 0;
    }
}
