// The BUTTON class: push buttons, default push buttons, check boxes,
// automatic check boxes and group boxes.
#include <cstring>

#include "user32/accessible.h"
#include "user32/automation.h"
#include "user32/controls.h"

namespace user32 {
namespace {

// StateOf makes it on first use and the window's control pointer owns it. pressed is only the
// drawn look; mouseDown and spaceDown record which input holds the button, so dragging the pointer
// off lifts the look without ending the press.
struct ButtonState : ControlState {
    UINT check = BST_UNCHECKED;
    bool pressed = false;
    bool mouseDown = false;
    bool spaceDown = false;
};

// The cast is unchecked, so this is only for BUTTON windows, whose control is made here. The
// result is null only when the window itself is gone.
ButtonState* StateOf(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<ButtonState>();
    return static_cast<ButtonState*>(w->control.get());
}

// With the capture held the pointer can be left of or above the button, so the 16-bit halves are
// read as signed: 0xFFFF means -1, not 65535.
bool Inside(const Window& w, LPARAM lParam) {
    int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    RECT c = ClientRectOf(w);
    return x >= c.left && x < c.right && y >= c.top && y < c.bottom;
}

// Returning on no change keeps a run of mouse moves inside the button from repainting and
// reporting each time.
void SetPressed(HWND hwnd, ButtonState* s, bool pressed) {
    if (s->pressed == pressed) return;
    s->pressed = pressed;
    Invalidate(hwnd);
    AccessibleFactsChanged(hwnd, FactsScope::Window);
}

void Click(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return;
    int type = ButtonType(*w);
    if (type == BS_AUTOCHECKBOX) {
        ButtonState* s = StateOf(hwnd);
        // The mark flips before the parent hears of the click, so a BM_GETCHECK sent from its
        // handler reads the new state. A plain BS_CHECKBOX is left for the parent to set.
        s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Invalidate(hwnd);
        NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
    }
    HWND parent = w->parent;
    int id = w->id;
    // The send comes last because the parent may destroy the button while handling it; neither w
    // nor the state is touched afterwards.
    if (parent)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

void Paint(HWND hwnd, Painter& p) {
    Window* w = Find(hwnd);
    ButtonState* s = StateOf(hwnd);
    RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    Look look;
    look.enabled = !(w->style & WS_DISABLED);
    look.focused = FocusWindow() == hwnd;
    look.pressed = s->pressed;
    look.checked = s->check == BST_CHECKED;
    int type = ButtonType(*w);
    switch (type) {
    case BS_GROUPBOX: p.GroupBox(r, w->text, look); break;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX: p.CheckBox(r, w->text, look); break;
    default:
        look.isDefault = type == BS_DEFPUSHBUTTON;
        p.PushButton(r, w->text, look);
        break;
    }
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    ButtonState* s = StateOf(hwnd);
    int type = ButtonType(*w);
    bool clickable = type != BS_GROUPBOX;
    switch (msg) {
    case WM_PAINT:
        if (wParam) Paint(hwnd, *reinterpret_cast<Painter*>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!clickable) return 0;
        SetFocus(hwnd);
        SetCaptureInternal(hwnd);
        // Moving the focus runs other window procedures, which may destroy this button, so the
        // state is looked up again before it is written.
        s = StateOf(hwnd);
        if (!s) return 0;
        s->mouseDown = true;
        SetPressed(hwnd, s, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->mouseDown) SetPressed(hwnd, s, Inside(*w, lParam));
        return 0;
    case WM_LBUTTONUP: {
        // A release without a press that began here is no click, for instance when the button went
        // down over another window.
        if (!s->mouseDown) return 0;
        s->mouseDown = false;
        if (CaptureWindow() == hwnd) ReleaseCaptureInternal();
        bool inside = Inside(*w, lParam);
        SetPressed(hwnd, s, false);
        if (inside) Click(hwnd);
        return 0;
    }
    case WM_KEYDOWN:
        // The spaceDown test keeps the key's auto-repeat from starting a second press, and the
        // mouseDown test keeps the two kinds of press from overlapping.
        if (wParam == VK_SPACE && clickable && !s->spaceDown && !s->mouseDown) {
            s->spaceDown = true;
            SetPressed(hwnd, s, true);
            return 0;
        }
        // Other keys get the default handling (the context menu keys).
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_KEYUP:
        // The click waits for the key to come up, and needs a press seen here: a space pressed in
        // another control does nothing.
        if (wParam == VK_SPACE && s->spaceDown) {
            s->spaceDown = false;
            SetPressed(hwnd, s, false);
            Click(hwnd);
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_SETFOCUS:
        Invalidate(hwnd);
        return 0;
    case WM_KILLFOCUS:
        // Losing the focus cancels a space press without a click. A mouse press goes on, as the
        // capture still follows it.
        s->spaceDown = false;
        if (!s->mouseDown) SetPressed(hwnd, s, false);
        Invalidate(hwnd);
        return 0;
    case WM_ENABLE:
        Invalidate(hwnd);
        return 0;
    case BM_GETCHECK:
        return (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) ? s->check : BST_UNCHECKED;
    case BM_SETCHECK:
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
            // Whatever is not BST_CHECKED, BST_INDETERMINATE included, is stored as unchecked.
            s->check = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
            Invalidate(hwnd);
            NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
        }
        return 0;
    case BM_GETSTATE:
        // The bits combine: checked (1), pushed (4) and focused (8) give 13.
        return s->check | (s->pressed ? BST_PUSHED : 0) | (FocusWindow() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
        SetPressed(hwnd, s, wParam != 0);
        return 0;
    case BM_CLICK:
        if (clickable) Click(hwnd);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
        Invalidate(hwnd);
        return r;
    }
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// The class test comes before the cast, since another class keeps a different state type in
// control. A button without state yet counts as unchecked, and none is made for it.
UINT ButtonCheckState(const Window& w) {
    if (ButtonType(w) < 0 || !w.control) return BST_UNCHECKED;
    return static_cast<const ButtonState*>(w.control.get())->check;
}

bool ButtonIsPressed(const Window& w) {
    if (ButtonType(w) < 0 || !w.control) return false;
    return static_cast<const ButtonState*>(w.control.get())->pressed;
}

}  // namespace user32
