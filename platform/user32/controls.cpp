// Registration of the built-in classes and what they have in common, and
// the STATIC class (text and icon statics).
#include "user32/controls.h"

#include <cctype>
#include <cstring>

#include "host/host.h"

namespace user32 {

// Answers the window tree's questions about controls, runs the STATIC class and registers the
// built-in classes with their procedures. The questions rest on this case-insensitive class name
// test, which comes before a window's control state is cast to a concrete type. StaticProc makes
// its StaticState on demand, while StaticIcon and StaticWasWritten only read it and give null or
// false when there is none.
bool IsClass(const Window& w, const char* name) { return w.cls && strcasecmp(w.cls->name.c_str(), name) == 0; }

int ButtonType(const Window& w) {
    if (!IsClass(w, "BUTTON")) return -1;
    // The mask strips the other style bits, leaving a value to compare with BS_* constants. A
    // plain push button is 0, hence -1 for no button.
    return int(w.style & BS_TYPEMASK);
}

int ClientInset(const Window& w) {
    // A top-level window has no inset even with WS_BORDER; a bordered child loses 2 pixels on each
    // side.
    if (!w.parent) return 0;
    return (w.style & WS_BORDER) ? 2 : 0;
}

bool PaintsItself(const Window& w) {
    return IsClass(w, "BUTTON") || IsClass(w, "STATIC") || IsClass(w, "LISTBOX");
}

bool IsMouseTransparent(const Window& w) {
    // A group box surrounds other controls, so clicks within its frame must reach them.
    if (ButtonType(w) == BS_GROUPBOX) return true;
    if (IsClass(w, "STATIC") && !(w.style & SS_NOTIFY)) return true;
    return false;
}

void EraseBackground(const Window& w, Painter& painter) {
    if (!w.cls) return;
    Rgb colour;
    // A class whose brush yields no colour is left unerased.
    if (!BrushColour(w.cls->background, &colour)) return;
    RECT r{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    painter.FillRect(r, colour);
}

char MnemonicOf(const std::string& text) {
    // Stopping one short means a trailing '&' is no mnemonic and an empty text is not read. In "A
    // && &Quit" the doubled '&' is skipped as a literal one, and the result is 'q'.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return char(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

namespace {

struct StaticState : ControlState {
    HICON icon = nullptr;
    bool written = false;  // the program has set its text since it was made
};

StaticState* StaticOf(Window& w) {
    if (!w.control) w.control = std::make_unique<StaticState>();
    return static_cast<StaticState*>(w.control.get());
}

constexpr LONG kNoPrefix = 0x80;  // SS_NOPREFIX

// Doubling makes each '&' literal where prefixes are read: "R&D" becomes "R&&D", so no letter is
// taken as a mnemonic.
std::string WithoutPrefixes(const std::string& t) {
    std::string out;
    for (char c : t) {
        if (c == '&') out += "&&";
        else out += c;
    }
    return out;
}

}  // namespace

HICON StaticIcon(const Window& w) {
    if (!IsClass(w, "STATIC") || !w.control) return nullptr;
    return static_cast<const StaticState*>(w.control.get())->icon;
}

bool StaticWasWritten(const Window& w) {
    if (!IsClass(w, "STATIC") || !w.control) return false;
    return static_cast<const StaticState*>(w.control.get())->written;
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    bool isIcon = (w->style & SS_TYPEMASK) == SS_ICON;
    switch (msg) {
    case WM_CREATE:
        if (isIcon && !w->text.empty()) {
            // The text given at creation names the icon resource. If none is found, null is
            // stored, the given size stays and WM_PAINT draws nothing.
            HICON icon = LoadIconA(w->instance, w->text.c_str());
            StaticOf(*w)->icon = icon;
            // An icon static takes the size of its icon.
            if (icon) {
                w->rect.right = w->rect.left + 32;
                w->rect.bottom = w->rect.top + 32;
            }
        }
        return 0;
    case WM_PAINT: {
        if (!wParam) return 0;
        Painter& p = *reinterpret_cast<Painter*>(wParam);
        RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        if (isIcon) {
            if (HICON icon = StaticOf(*w)->icon) p.Icon(r, icon);
        } else {
            Look look;
            look.enabled = !(w->style & WS_DISABLED);
            p.Text(r, (w->style & kNoPrefix) ? WithoutPrefixes(w->text) : w->text, look);
        }
        return 0;
    }
    case STM_SETICON: {
        // The previous handle goes back to the caller and is not freed here. Unlike creation, this
        // leaves the window's size alone.
        StaticState* s = StaticOf(*w);
        HICON old = s->icon;
        s->icon = reinterpret_cast<HICON>(wParam);
        Invalidate(hwnd);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(StaticOf(*w)->icon);
    case WM_LBUTTONDOWN:
        // Only a static with SS_NOTIFY reports the click, with its id in the low word and 0 as the
        // notification code.
        if (w->style & SS_NOTIFY)
            if (HWND parent = w->parent)
                SendMessageA(parent, WM_COMMAND, MAKEWPARAM(w->id, 0), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    case WM_SETTEXT: {
        StaticOf(*w)->written = true;  // before the name change is told
        LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
        Invalidate(hwnd);
        return r;
    }
    case WM_ENABLE:
        Invalidate(hwnd);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// One WindowClass is reused, so a field set for one class carries over to the next. The dialog
// class comes last because its extra bytes and background must not reach the controls.
void RegisterControlClasses() {
    WindowClass c;
    c.name = "BUTTON";
    c.proc = ButtonProc;
    RegisterBuiltInClass(c);
    c.name = "STATIC";
    c.proc = StaticProc;
    RegisterBuiltInClass(c);
    c.name = "LISTBOX";
    c.proc = ListBoxProc;
    RegisterBuiltInClass(c);
    c.name = kDialogClassName;
    c.proc = DialogClassProc;
    c.windowExtra = DLGWINDOWEXTRA;
    // A class background can be a system colour index plus one, which keeps index 0 distinct from
    // a null brush.
    c.background = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(15 + 1));  // the 3-D face colour
    RegisterBuiltInClass(c);
}

}  // namespace user32
