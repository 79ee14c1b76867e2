// Dialogs from templates: layout in dialog units, the standard dialog
// class, modeless and modal dialogs, and the keyboard of modal dialogs.
#include <strings.h>

#include <cctype>

#include <functional>

#include "host/host.h"
#include "user32/controls.h"
#include "user32/queue.h"
#include "user32/resources.h"
#include "user32/testing.h"
#include "user32/window.h"

namespace user32 {
namespace {

// Builds dialog windows from vmres::Dialog templates and runs them. CreateDialogFromTemplate
// converts dialog units to pixels, creates the dialog and then its controls, and sends
// WM_INITDIALOG before showing anything. CreateDialogParamA stops there, while DialogBoxParamA
// also disables the owner, runs a modal loop with DialogKeys as its key filter, and restores the
// owner at the end. EndDialog and that loop communicate through dialogEnded and dialogResult in
// the Window. The test hook kept here is called once for each modal dialog just before its loop.
std::function<void(HWND)>& modalHook() {
    static auto* h = new std::function<void(HWND)>;
    return *h;
}

// Rounds to the nearest whole number, halves away from zero, for a positive c. With 7 * 6 / 4 the
// sum is (42 + 2) / 4 = 11, and -7 gives -11. The 64-bit product keeps large template values from
// overflowing before the division.
int MulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    return int(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

// An empty name in the result stands for the system font, which BaseUnits takes as its cue for
// fixed units. A named font without a positive size gets 8 points.
FontSpec TemplateFont(const vmres::Dialog& t) {
    FontSpec f;
    // "System" names the system font itself, as it does on the platform.
    if ((t.style & DS_SETFONT) && t.fontName && *t.fontName && strcasecmp(t.fontName, "System") != 0) {
        f.name = t.fontName;
        f.pointSize = t.fontPointSize > 0 ? t.fontPointSize : 8;
    }
    return f;
}

void BaseUnits(const FontSpec& f, int* bx, int* by) {
    if (f.name.empty()) {
        *bx = 8;
        *by = 16;
        return;
    }
    // The font can only be measured through the host, so the application has to exist first, even
    // when this dialog is the program's first window.
    host::EnsureApplication();
    host::FontBaseUnits(f, bx, by);
    // A measurement of zero or less would collapse every control to nothing, so the system font's
    // units stand in for it.
    if (*bx <= 0) *bx = 8;
    if (*by <= 0) *by = 16;
}

// A horizontal dialog unit is a quarter of bx and a vertical one an eighth of by. The size is
// scaled apart from the position, so controls of equal template width get equal pixel width
// wherever they stand. With bx = 6, x = 7 and cx = 50 give left 11, width 75 and right 86.
RECT ToPixels(int x, int y, int cx, int cy, int bx, int by) {
    RECT r;
    r.left = MulDiv(x, bx, 4);
    r.top = MulDiv(y, by, 8);
    r.right = r.left + MulDiv(cx, bx, 4);
    r.bottom = r.top + MulDiv(cy, by, 8);
    return r;
}

struct DialogPrep {
    DLGPROC proc;
};

void PrepareDialog(Window& w, void* data) {
    auto* prep = static_cast<DialogPrep*>(data);
    w.isDialog = true;
    (void)prep;
}

bool IsPushButton(const Window& w) {
    int t = ButtonType(w);
    return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

// Goes by the button style alone and takes the first match in child order; a disabled or hidden
// default button is still returned, so callers check for that themselves.
HWND DefaultButton(HWND dialog) {
    Window* d = Find(dialog);
    if (!d) return nullptr;
    for (HWND c : d->children) {
        Window* cw = Find(c);
        if (cw && ButtonType(*cw) == BS_DEFPUSHBUTTON) return c;
    }
    return nullptr;
}

// Looks at the control's own style bits, not at the dialog's, so it already works while the dialog
// is still hidden during creation.
bool CanTakeFocus(const Window& w) {
    return (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED) && (w.style & WS_TABSTOP);
}

HWND FirstTabStop(HWND dialog) {
    Window* d = Find(dialog);
    if (!d) return nullptr;
    for (HWND c : d->children) {
        Window* cw = Find(c);
        if (cw && CanTakeFocus(*cw)) return c;
    }
    return nullptr;
}

// Walks the dialog's direct children in order and wraps around at both ends. If from is not one of
// them, the search starts at the first child, or at the last when going backwards.
HWND NextTabStop(HWND dialog, HWND from, bool backwards) {
    Window* d = Find(dialog);
    if (!d || d->children.empty()) return nullptr;
    const auto& kids = d->children;
    int n = int(kids.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (kids[size_t(i)] == from) start = i;
    for (int step = 1; step <= n; ++step) {
        // The second modulo brings negative values back into range: with n = 4, going back from 0
        // gives (-1 % 4 + 4) % 4 = 3. The last step, n, lands on the start again, so a lone tab
        // stop is its own successor.
        int i = start < 0 ? (backwards ? n - step : step - 1)
                          : ((start + (backwards ? -step : step)) % n + n) % n;
        Window* cw = Find(kids[size_t(i)]);
        if (cw && CanTakeFocus(*cw)) return kids[size_t(i)];
    }
    return nullptr;
}

// Clicks push buttons and check boxes only. Any other kind of button is left as it is, so its
// mnemonic just moves the focus there.
void PressButton(HWND dialog, HWND button) {
    Window* b = Find(button);
    if (!b) return;
    if (IsPushButton(*b) || ButtonType(*b) == BS_AUTOCHECKBOX || ButtonType(*b) == BS_CHECKBOX) {
        SendMessageA(button, BM_CLICK, 0, 0);
        return;
    }
    (void)dialog;
}

// The keyboard of a modal dialog: Enter, Escape, Tab, arrows, mnemonics.
bool DialogKeys(HWND dialog, MSG& m) {
    // False hands the message back for normal handling; true means the dialog has used it up.
    if (!m.hwnd || !IsDescendant(dialog, m.hwnd)) return false;
    Window* d = Find(dialog);
    if (!d) return false;
    HWND focus = FocusWindow();
    switch (m.message) {
    case WM_KEYDOWN:
        switch (m.wParam) {
        case VK_RETURN: {
            Window* f = Find(focus);
            // A focused push button wins over the default button. The parent test limits this to
            // the dialog's own direct children. A disabled target swallows the key without a
            // command, and a dialog with no target at all gets IDOK with no control handle.
            HWND target = (f && f->parent == dialog && IsPushButton(*f)) ? focus : DefaultButton(dialog);
            Window* t = Find(target);
            if (t && !(t->style & WS_DISABLED))
                SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(t->id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(target));
            else if (!t)
                SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return true;
        }
        case VK_ESCAPE:
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return true;
        case VK_TAB:
            if (HWND next = NextTabStop(dialog, focus, ShiftHeld())) SetFocus(next);
            return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            Window* f = Find(focus);
            // A list box moves its selection with the arrows, so it must get them itself.
            if (f && IsClass(*f, "LISTBOX")) return false;
            bool back = m.wParam == VK_LEFT || m.wParam == VK_UP;
            if (HWND next = NextTabStop(dialog, focus, back)) SetFocus(next);
            return true;
        }
        default:
            return false;
        }
    case WM_CHAR:
        // These characters follow key presses already handled under WM_KEYDOWN, so they are
        // dropped here instead of being tried as mnemonics.
        if (m.wParam == '\r' || m.wParam == 0x1B || m.wParam == '\t') return true;
        [[fallthrough]];
    case WM_SYSCHAR: {
        char c = char(std::tolower(int(m.wParam & 0xFF)));
        if (c == ' ' || c == 0) return false;
        for (HWND child : d->children) {
            Window* cw = Find(child);
            if (!cw || !(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED)) continue;
            if (MnemonicOf(cw->text) != c) continue;
            // Only buttons answer to a mnemonic, and a group box is no target since it is just a
            // frame. The search ends at the first match in child order.
            if (ButtonType(*cw) >= 0 && ButtonType(*cw) != BS_GROUPBOX) {
                SetFocus(child);
                PressButton(dialog, child);
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

}  // namespace

HWND CreateDialogFromTemplate(const vmres::Dialog* t, HINSTANCE instance, HWND owner, DLGPROC proc,
                              LPARAM initParam) {
    if (!t) return nullptr;
    std::string className = t->className && *t->className ? t->className : kDialogClassName;
    if (!FindClass(className)) return nullptr;
    FontSpec font = TemplateFont(*t);
    int bx, by;
    BaseUnits(font, &bx, &by);

    RECT rect = ToPixels(t->x, t->y, t->cx, t->cy, bx, by);
    bool child = (t->style & WS_CHILD) != 0;
    // A child dialog sits in the very window it was given; any other dialog is owned by that
    // window's top-level ancestor.
    HWND ownerTop = child ? owner : TopLevelOf(owner);
    if (!child) {
        if (Window* o = Find(ownerTop)) {
            // The template position counts from the owner's top left corner: with the owner at
            // 100, a dialog left of 14 becomes 114. Without an owner it is used as it is.
            LONG dx = o->rect.left, dy = o->rect.top;
            rect.left += dx, rect.right += dx, rect.top += dy, rect.bottom += dy;
        }
    }

    CreateParams p;
    p.className = className;
    p.text = t->caption ? t->caption : "";
    // The window starts hidden whatever the template says, so that its controls and WM_INITDIALOG
    // can finish before it is shown at the end.
    p.style = LONG(t->style & ~WS_VISIBLE);
    p.exStyle = t->exStyle;
    p.rect = rect;
    p.parent = ownerTop;
    p.instance = instance;
    p.createParam = reinterpret_cast<LPVOID>(initParam);
    p.font = font;
    DialogPrep prep{proc};
    p.prepare = PrepareDialog;
    p.prepareData = &prep;
    HWND dialog = CreateWindowInternal(p);
    if (!dialog) return nullptr;
    // Set only once creation has returned, so messages sent during it, WM_CREATE among them, do
    // not reach the dialog procedure through DialogClassProc.
    if (Window* w = Find(dialog)) w->dialogProc = proc;

    // The controls come after the dialog's own WM_CREATE, in template order.
    for (int i = 0; i < t->itemCount; ++i) {
        const vmres::DialogItem& item = t->items[i];
        CreateParams c;
        c.className = item.className ? item.className : "";
        c.text = item.text ? item.text : "";
        c.style = LONG(item.style | WS_CHILD);
        c.exStyle = item.exStyle;
        c.rect = ToPixels(item.x, item.y, item.cx, item.cy, bx, by);
        c.parent = dialog;
        c.id = item.id;
        c.instance = instance;
        c.font = font;
        // One control that cannot be created fails the whole dialog; destroying it takes the
        // controls made so far with it.
        if (!CreateWindowInternal(c)) {
            DestroyWindow(dialog);
            return nullptr;
        }
    }

    Window* w = Find(dialog);
    if (!w) return nullptr;
    bool defaultFocus = true;
    // The standard class passes the message on to proc itself. A template with its own class may
    // have a window procedure that does not, so there proc is called directly.
    if (IsClass(*w, kDialogClassName))
        defaultFocus = SendMessageA(dialog, WM_INITDIALOG, 0, initParam) != 0;
    else if (proc)
        defaultFocus = proc(dialog, WM_INITDIALOG, 0, initParam) != 0;
    // The WM_INITDIALOG handler may have destroyed the dialog, so the handle is checked and the
    // pointer fetched anew before further use.
    if (!IsWindow(dialog)) return nullptr;
    w = Find(dialog);
    // A handler that returns zero has placed the focus itself, and that choice is kept.
    if (defaultFocus && IsClass(*w, kDialogClassName)) {
        if (HWND first = FirstTabStop(dialog)) SetFocusInternal(first);
    }
    if (t->style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
    return IsWindow(dialog) ? dialog : nullptr;
}

LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    // The dialog procedure sees each message first, and a nonzero result ends the handling. It may
    // also destroy the window, so the lookup is repeated before the defaults run.
    if (DLGPROC proc = w->dialogProc) {
        INT_PTR r = proc(hwnd, msg, wParam, lParam);
        if (r) return r;
        if (!Find(hwnd)) return 0;
    }
    switch (msg) {
    case WM_INITDIALOG:
        // Reached when the procedure returned zero, which must stay zero so the focus is left
        // alone. Without a procedure, 1 asks for the default focus.
        return w->dialogProc ? 0 : 1;
    // Closing counts as pressing Cancel. The window is not destroyed here; that is up to whoever
    // handles the command.
    case WM_CLOSE:
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case kMsgGetDefId: {
        HWND def = DefaultButton(hwnd);
        Window* d = Find(def);
        return d ? d->id : IDOK;
    }
    case WM_COMMAND:
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace user32

using namespace user32;

extern "C" {

HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc,
                               LPARAM initParam) {
    const vmres::Dialog* t = vmres::FindDialog(templateName);
    return CreateDialogFromTemplate(t, instance, parent, dialogProc, initParam);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc,
                               LPARAM initParam) {
    const vmres::Dialog* t = vmres::FindDialog(templateName);
    if (!t) return -1;
    HWND owner = TopLevelOf(parent);
    // Remembers whether this call is the one that disables the owner. An owner already disabled,
    // for instance by an outer modal dialog, must stay so afterwards.
    bool disableOwner = owner && IsWindowEnabled(owner);
    HWND ownerFocus = FocusWindow();
    if (disableOwner) EnableWindow(owner, FALSE);
    HWND dialog = CreateDialogFromTemplate(t, instance, owner, dialogProc, initParam);
    if (!dialog) {
        if (disableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
        return -1;
    }
    Window* w = Find(dialog);
    // A modal dialog has to be seen even when its template lacks WS_VISIBLE, unless WM_INITDIALOG
    // already ended it.
    if (w && !w->dialogEnded && !(w->style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOW);
    if (IsWindow(dialog)) host::Activate(dialog);
    if (modalHook() && IsWindow(dialog)) {
        // Runs a copy, so the hook may replace or clear itself while it is being called.
        auto hook = modalHook();
        hook(dialog);
    }
    // The loop ends on EndDialog or when the window is gone. In the second case no result can be
    // read and 0 is returned.
    RunModalLoop([dialog]() {
        Window* d = Find(dialog);
        return !d || d->dialogEnded;
    },
                 [dialog](MSG& m) { return DialogKeys(dialog, m); });
    INT_PTR result = 0;
    if (Window* d = Find(dialog)) result = d->dialogResult;
    // The owner comes back before the dialog goes, so it is the one the
    // desktop activates next.
    if (disableOwner && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        host::Activate(owner);
    }
    if (IsWindow(dialog)) DestroyWindow(dialog);
    // Focus goes back only if nothing else has taken it in the meantime.
    if (ownerFocus && IsWindow(ownerFocus) && !FocusWindow()) SetFocusInternal(ownerFocus);
    return result;
}

// Only records the result and wakes the loop; DialogBoxParamA destroys the window once the loop
// has returned. The dialog therefore still exists when this returns to its caller.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    Window* w = Find(dialog);
    if (!w) return FALSE;
    w->dialogEnded = true;
    w->dialogResult = result;
    WakeModalLoop();
    return TRUE;
}

}  // extern "C"

namespace user32_testing {
void SetModalDialogHook(std::function<void(HWND dialog)> hook) { user32::modalHook() = std::move(hook); }
}  // namespace user32_testing
