// What a window is to assistive technology: one table from class and style
// to role, states and actions for every control class the window system
// has, and the accessible tree over the window tree.
#include "user32/accessible.h"

#include <algorithm>

#include "host/host.h"
#include "user32/controls.h"
#include "user32/queue.h"
#include "user32/window.h"

namespace user32 {
namespace {

using host::AccessibleFacts;
using host::AccessibleRole;

struct Kind {
    const char* className;
    LONG typeMask;  // the style bits that pick the kind; 0 matches any style
    LONG type;
    AccessibleRole role;
    unsigned action;  // kActPress, kActToggle or 0
    bool focusable;
    bool readsAsText;
};

// In order: the first entry whose class and style match wins. Every button
// style the window system does not draw otherwise is drawn as a push button.
constexpr Kind kKinds[] = {
    {"BUTTON", BS_TYPEMASK, BS_GROUPBOX, AccessibleRole::Grouping, 0, false, false},
    {"BUTTON", BS_TYPEMASK, BS_CHECKBOX, AccessibleRole::CheckBox, host::kActToggle, true, false},
    {"BUTTON", BS_TYPEMASK, BS_AUTOCHECKBOX, AccessibleRole::CheckBox, host::kActToggle, true, false},
    {"BUTTON", 0, 0, AccessibleRole::PushButton, host::kActPress, true, false},
    {"STATIC", SS_TYPEMASK, SS_ICON, AccessibleRole::Graphic, 0, false, false},
    {"STATIC", 0, 0, AccessibleRole::StaticText, 0, false, true},
    {"LISTBOX", 0, 0, AccessibleRole::List, 0, true, false},
};
constexpr Kind kOther = {"", 0, 0, AccessibleRole::Client, 0, false, false};

constexpr LONG kNoPrefix = 0x80;  // SS_NOPREFIX

const Kind& KindOf(const Window& w) {
    for (const Kind& k : kKinds)
        if (IsClass(w, k.className) && (w.style & k.typeMask) == k.type) return k;
    return kOther;
}

LONG Area(const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); }

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool IsTextStatic(const Window& w) { return IsClass(w, "STATIC") && (w.style & SS_TYPEMASK) != SS_ICON; }

bool IsTextLabel(const Window& w) { return IsTextStatic(w) && !w.text.empty(); }

// A static text that was made empty and has never been written: a spacer,
// with nothing to read. It is left out of the tree, as decoration.
bool IsDecoration(const Window& w) { return w.parent && IsTextStatic(w) && w.text.empty() && !StaticWasWritten(w); }

// A control's text as read out: "&Play" -> "Play", "&&" -> "&".
std::string WithoutMnemonic(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        else if (text[i] == '&') continue;
        out += text[i];
    }
    return out;
}

// The text label just above a list, starting over its left part.
HWND LabelOf(const Window& w) {
    if (!w.parent || !IsClass(w, "LISTBOX")) return nullptr;
    Window* parent = Find(w.parent);
    if (!parent) return nullptr;
    HWND best = nullptr;
    LONG bestGap = 0;
    for (HWND c : parent->children) {
        Window* l = Find(c);
        if (!l || c == w.handle || !IsTextLabel(*l)) continue;
        LONG height = l->rect.bottom - l->rect.top;
        LONG gap = w.rect.top - l->rect.bottom;
        bool over = l->rect.left >= w.rect.left - 4 && l->rect.left < (w.rect.left + w.rect.right) / 2;
        if (!over || gap < 0 || gap > height) continue;
        if (!best || gap < bestGap) best = c, bestGap = gap;
    }
    return best;
}

HWND LabelledBy(const Window& l) {
    if (!l.parent || !IsTextLabel(l)) return nullptr;
    Window* parent = Find(l.parent);
    if (!parent) return nullptr;
    for (HWND c : parent->children)
        if (Window* cw = Find(c); cw && c != l.handle && LabelOf(*cw) == l.handle) return c;
    return nullptr;
}

// The smallest group box around the control holds it.
HWND TreeParent(const Window& w) {
    if (!w.parent) return nullptr;
    Window* parent = Find(w.parent);
    if (!parent) return nullptr;
    HWND group = nullptr;
    LONG groupArea = 0;
    for (HWND c : parent->children) {
        Window* g = Find(c);
        if (!g || c == w.handle || ButtonType(*g) != BS_GROUPBOX) continue;
        if (!Inside(w.rect, g->rect) || Area(w.rect) >= Area(g->rect)) continue;
        if (!group || Area(g->rect) < groupArea) group = c, groupArea = Area(g->rect);
    }
    return group ? group : w.parent;
}

// A static the program writes into while it runs and that labels no
// control (`labelled` is LabelledBy(w)): the window's status line, a status
// bar.
bool IsStatusLine(const Window& w, HWND labelled) {
    return w.parent && IsTextStatic(w) && StaticWasWritten(w) && !labelled;
}

host::AccessibleRowPlaces PlacesOf(const Window& w) {
    host::AccessibleRowPlaces p;
    RECT frame = RectInTopLevel(w.handle);
    int inset = ClientInset(w);
    RECT first = ListRowRect(w, 0);
    RECT client = ClientRectOf(w);
    p.origin = POINT{frame.left + inset + first.left, frame.top + inset + first.top};
    p.rowHeight = first.bottom - first.top;
    p.rowWidth = first.right - first.left;
    p.viewTop = frame.top + inset + client.top;
    p.viewBottom = frame.top + inset + client.bottom;
    return p;
}

// A window's accessible children, in the order of the window tree: a group
// box's are its siblings inside its frame; a list holds rows only.
std::vector<HWND> TreeChildren(const Window& w) {
    std::vector<HWND> out;
    if (IsClass(w, "LISTBOX")) return out;
    Window* holder = ButtonType(w) == BS_GROUPBOX ? Find(w.parent) : Find(w.handle);
    if (!holder) return out;
    for (HWND c : holder->children) {
        Window* cw = Find(c);
        if (c != w.handle && cw && !IsDecoration(*cw) && TreeParent(*cw) == w.handle) out.push_back(c);
    }
    return out;
}

// The rows from the first that changed since they were last handed over
// (into *rows), and where that is: a row added at the end goes alone, not
// with the thousands before it.
size_t RowsNotHandedOver(Window& w, std::vector<std::string>* out) {
    const std::vector<std::string>& rows = ListRows(w);
    size_t from = std::min(TakeFirstChangedRow(w), rows.size());
    out->assign(rows.begin() + long(from), rows.end());
    return from;
}

AccessibleFacts FactsOf(Window& w, HWND withRows) {
    AccessibleFacts f;
    HWND hwnd = w.handle;
    f.hwnd = hwnd;
    f.top = TopLevelOf(hwnd);
    f.childWindows = w.children;
    f.shown = (w.style & WS_VISIBLE) != 0;
    f.states.disabled = (w.style & WS_DISABLED) != 0;
    f.states.invisible = !IsWindowVisible(hwnd);
    f.bounds = RectInTopLevel(hwnd);
    f.children = TreeChildren(w);
    if (!w.parent) {
        bool dialog = (w.style & WS_POPUP) || w.owner;
        f.role = dialog ? AccessibleRole::Dialog : AccessibleRole::Window;
        f.name = w.text;
        f.states.focusable = true;
        return f;
    }
    f.decoration = IsDecoration(w);
    f.parent = TreeParent(w);
    const Kind& k = KindOf(w);
    f.labelled = LabelledBy(w);
    f.role = IsStatusLine(w, f.labelled) ? AccessibleRole::StatusBar : k.role;
    f.readsAsText = k.readsAsText;
    f.states.focusable = k.focusable;
    f.actions = k.action | (k.focusable ? host::kActFocus : 0u);
    f.label = LabelOf(w);
    switch (f.role) {
    case AccessibleRole::PushButton:
        f.name = WithoutMnemonic(w.text);
        f.shortcut = MnemonicOf(w.text);
        f.states.defaultButton = ButtonType(w) == BS_DEFPUSHBUTTON;
        f.states.pressed = ButtonIsPressed(w);
        break;
    case AccessibleRole::CheckBox:
        f.name = WithoutMnemonic(w.text);
        f.shortcut = MnemonicOf(w.text);
        f.states.checkable = true;
        f.states.checked = ButtonCheckState(w) == BST_CHECKED;
        break;
    case AccessibleRole::Grouping:
        f.name = WithoutMnemonic(w.text);
        break;
    case AccessibleRole::StaticText:
        f.name = (w.style & kNoPrefix) ? w.text : WithoutMnemonic(w.text);
        f.states.readOnly = true;
        break;
    case AccessibleRole::StatusBar:
        // What the program reports, exactly as it shows it, blank or not.
        f.name = w.text;
        f.states.readOnly = true;
        break;
    case AccessibleRole::Graphic:
        // An icon has no words of its own: it stands for the window it is in.
        if (Window* top = Find(f.top)) f.name = top->text;
        break;
    case AccessibleRole::List:
        if (Window* label = Find(f.label)) {
            f.name = WithoutMnemonic(label->text);
            if (!f.name.empty() && f.name.back() == ':') f.name.pop_back();
        }
        f.isList = true;
        f.selected = ListSelection(w);
        f.places = PlacesOf(w);
        if (hwnd == withRows) {
            f.rowsIncluded = true;
            f.rowsFrom = RowsNotHandedOver(w, &f.rows);
        }
        break;
    default:
        f.name = WithoutMnemonic(w.text);
        break;
    }
    return f;
}

void Collect(HWND hwnd, std::vector<Window*>& out) {
    Window* w = Find(hwnd);
    if (!w) return;
    out.push_back(w);
    for (HWND c : w->children) Collect(c, out);
}

}  // namespace

host::AccessibleTree AccessibleTreeOf(HWND hwnd, FactsScope scope, HWND withRows) {
    host::AccessibleTree tree;
    tree.focus = FocusWindow();
    if (!hwnd || !Find(hwnd) || scope == FactsScope::Focus) return tree;
    if (scope == FactsScope::Rows) {
        Window* w = Find(hwnd);
        if (!IsClass(*w, "LISTBOX")) return tree;
        host::AccessibleRowsUpdate u;
        u.list = hwnd;
        if (hwnd == withRows) u.rowsFrom = RowsNotHandedOver(*w, &u.rows);
        else u.rowsFrom = ListRows(*w).size();
        u.selected = ListSelection(*w);
        u.places = PlacesOf(*w);
        tree.lists.push_back(std::move(u));
        return tree;
    }
    std::vector<Window*> all;
    if (scope == FactsScope::Window)
        all.push_back(Find(hwnd));
    else
        Collect(scope == FactsScope::TopLevel ? TopLevelOf(hwnd) : hwnd, all);
    tree.windows.reserve(all.size());
    for (Window* w : all) tree.windows.push_back(FactsOf(*w, withRows));
    return tree;
}

void AccessibleFactsChanged(HWND hwnd, FactsScope scope) {
    host::NoteAccessibleFacts(AccessibleTreeOf(hwnd, scope, nullptr));
}

namespace {

bool TakesClicks(HWND hwnd) {
    return IsWindow(hwnd) && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) && IsWindowEnabled(TopLevelOf(hwnd));
}

}  // namespace

void PressLater(HWND hwnd) {
    PostTask([hwnd]() {
        if (TakesClicks(hwnd)) SendMessageA(hwnd, BM_CLICK, 0, 0);
    });
}

void FocusLater(HWND hwnd) {
    PostTask([hwnd]() {
        if (!TakesClicks(hwnd)) return;
        host::Activate(TopLevelOf(hwnd));
        SetFocus(hwnd);
    });
}

void SelectRowLater(HWND list, int row, bool focus) {
    PostTask([list, row, focus]() {
        if (!TakesClicks(list)) return;
        if (focus) {
            host::Activate(TopLevelOf(list));
            SetFocus(list);
        }
        SelectRowAsUser(list, row);
    });
}

}  // namespace user32
