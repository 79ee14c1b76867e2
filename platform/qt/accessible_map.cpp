// The mapping from class and style to role, states and actions, one table
// for every control class the window system has.
#include "qt/accessible_map.h"

#include <QAccessibleActionInterface>

#include <algorithm>
#include <cstring>

#include "user32/controls.h"
#include "user32/window.h"

namespace host::a11y {
namespace {

enum class Act { None, Press, Toggle };

struct Kind {
    const char* className;
    LONG typeMask;  // the style bits that pick the kind; 0 matches any style
    LONG type;
    QAccessible::Role role;
    Act action;
    bool focusable;
    bool readsAsText;
};

// In order: the first entry whose class and style match wins. Every button
// style the window system does not draw otherwise is drawn as a push button.
constexpr Kind kKinds[] = {
    {"BUTTON", BS_TYPEMASK, BS_GROUPBOX, QAccessible::Grouping, Act::None, false, false},
    {"BUTTON", BS_TYPEMASK, BS_CHECKBOX, QAccessible::CheckBox, Act::Toggle, true, false},
    {"BUTTON", BS_TYPEMASK, BS_AUTOCHECKBOX, QAccessible::CheckBox, Act::Toggle, true, false},
    {"BUTTON", 0, 0, QAccessible::PushButton, Act::Press, true, false},
    {"STATIC", SS_TYPEMASK, SS_ICON, QAccessible::Graphic, Act::None, false, false},
    {"STATIC", 0, 0, QAccessible::StaticText, Act::None, false, true},
    {"LISTBOX", 0, 0, QAccessible::List, Act::None, true, false},
};
constexpr Kind kOther = {"", 0, 0, QAccessible::Client, Act::None, false, false};

constexpr LONG kNoPrefix = 0x80;  // SS_NOPREFIX

const Kind& KindOf(const user32::Window& w) {
    for (const Kind& k : kKinds)
        if (user32::IsClass(w, k.className) && (w.style & k.typeMask) == k.type) return k;
    return kOther;
}

bool IsTopLevel(const user32::Window& w) { return w.parent == nullptr; }

LONG Area(const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); }

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool IsTextStatic(const user32::Window& w) {
    return user32::IsClass(w, "STATIC") && (w.style & SS_TYPEMASK) != SS_ICON;
}

bool IsTextLabel(const user32::Window& w) { return IsTextStatic(w) && !w.text.empty(); }

// A static text that was made empty and has never been written: a spacer,
// with nothing to read. It is left out of the tree, as decoration.
bool IsDecoration(const user32::Window& w) {
    return IsTextStatic(w) && w.text.empty() && !user32::StaticWasWritten(w);
}

QString FromLocal(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

QString Shortcut(const std::string& text) {
    char letter = user32::MnemonicOf(text);
    return letter ? QStringLiteral("Alt+") + QChar(letter) : QString();
}

QStringList ActionsFor(Act action, bool focusable) {
    QStringList names;
    if (action == Act::Press) names << QAccessibleActionInterface::pressAction();
    if (action == Act::Toggle) names << QAccessibleActionInterface::toggleAction();
    if (focusable) names << QAccessibleActionInterface::setFocusAction();
    return names;
}

}  // namespace

QString WithoutMnemonic(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        else if (text[i] == '&') continue;
        out += text[i];
    }
    return FromLocal(out);
}

HWND LabelOf(HWND hwnd) {
    user32::Window* w = user32::Find(hwnd);
    if (!w || !w->parent || !user32::IsClass(*w, "LISTBOX")) return nullptr;
    user32::Window* parent = user32::Find(w->parent);
    if (!parent) return nullptr;
    // The text label just above the control, starting over its left part.
    HWND best = nullptr;
    LONG bestGap = 0;
    for (HWND c : parent->children) {
        user32::Window* l = user32::Find(c);
        if (!l || c == hwnd || !IsTextLabel(*l)) continue;
        LONG height = l->rect.bottom - l->rect.top;
        LONG gap = w->rect.top - l->rect.bottom;
        bool over = l->rect.left >= w->rect.left - 4 && l->rect.left < (w->rect.left + w->rect.right) / 2;
        if (!over || gap < 0 || gap > height) continue;
        if (!best || gap < bestGap) best = c, bestGap = gap;
    }
    return best;
}

HWND LabelledBy(HWND label) {
    user32::Window* l = user32::Find(label);
    if (!l || !l->parent || !IsTextLabel(*l)) return nullptr;
    user32::Window* parent = user32::Find(l->parent);
    if (!parent) return nullptr;
    for (HWND c : parent->children)
        if (c != label && LabelOf(c) == label) return c;
    return nullptr;
}

HWND TreeParent(HWND hwnd) {
    user32::Window* w = user32::Find(hwnd);
    if (!w || IsTopLevel(*w)) return nullptr;
    user32::Window* parent = user32::Find(w->parent);
    if (!parent) return nullptr;
    // The smallest group box around the control holds it.
    HWND group = nullptr;
    LONG groupArea = 0;
    for (HWND c : parent->children) {
        user32::Window* g = user32::Find(c);
        if (!g || c == hwnd || user32::ButtonType(*g) != BS_GROUPBOX) continue;
        if (!Inside(w->rect, g->rect) || Area(w->rect) >= Area(g->rect)) continue;
        if (!group || Area(g->rect) < groupArea) group = c, groupArea = Area(g->rect);
    }
    return group ? group : w->parent;
}

std::vector<HWND> TreeChildren(HWND hwnd) {
    std::vector<HWND> out;
    user32::Window* w = user32::Find(hwnd);
    if (!w || user32::IsClass(*w, "LISTBOX")) return out;
    // A group box's children are its siblings inside its frame.
    HWND holder = user32::ButtonType(*w) == BS_GROUPBOX ? w->parent : hwnd;
    user32::Window* h = user32::Find(holder);
    if (!h) return out;
    for (HWND c : h->children) {
        user32::Window* cw = user32::Find(c);
        if (c != hwnd && cw && !IsDecoration(*cw) && TreeParent(c) == hwnd) out.push_back(c);
    }
    return out;
}

bool IsDecoration(HWND hwnd) {
    user32::Window* w = user32::Find(hwnd);
    return w && w->parent && IsDecoration(*w);
}

bool IsStatusLine(HWND hwnd) {
    user32::Window* w = user32::Find(hwnd);
    return w && w->parent && IsTextStatic(*w) && user32::StaticWasWritten(*w) && !LabelledBy(hwnd);
}

HWND StatusLineOf(HWND top) {
    user32::Window* w = user32::Find(top);
    if (!w) return nullptr;
    for (HWND c : w->children)
        if (IsStatusLine(c)) return c;
    return nullptr;
}

HWND ListOf(HWND top) {
    user32::Window* w = user32::Find(top);
    if (!w) return nullptr;
    for (HWND c : w->children)
        if (user32::Window* cw = user32::Find(c); cw && user32::IsClass(*cw, "LISTBOX")) return c;
    return nullptr;
}

int RowCount(HWND list) {
    user32::Window* w = user32::Find(list);
    return w ? int(user32::ListRows(*w).size()) : 0;
}

Facts FactsOf(HWND hwnd) {
    Facts f;
    user32::Window* w = user32::Find(hwnd);
    if (!w) {
        f.state.invalid = true;
        return f;
    }
    f.state.disabled = (w->style & WS_DISABLED) != 0;
    f.state.invisible = !IsWindowVisible(hwnd);
    if (IsTopLevel(*w)) {
        bool dialog = (w->style & WS_POPUP) || w->owner;
        f.role = dialog ? QAccessible::Dialog : QAccessible::Window;
        f.name = FromLocal(w->text);
        f.state.focusable = true;
        f.state.focused = user32::FocusWindow() == hwnd;
        return f;
    }
    const Kind& k = KindOf(*w);
    f.role = IsStatusLine(hwnd) ? QAccessible::StatusBar : k.role;
    f.readsAsText = k.readsAsText;
    f.state.focusable = k.focusable;
    f.state.focused = user32::FocusWindow() == hwnd;
    f.actions = ActionsFor(k.action, k.focusable);
    switch (f.role) {
    case QAccessible::PushButton:
        f.name = WithoutMnemonic(w->text);
        f.shortcut = Shortcut(w->text);
        f.state.defaultButton = user32::ButtonType(*w) == BS_DEFPUSHBUTTON;
        f.state.pressed = user32::ButtonIsPressed(*w);
        break;
    case QAccessible::CheckBox:
        f.name = WithoutMnemonic(w->text);
        f.shortcut = Shortcut(w->text);
        f.state.checkable = true;
        f.state.checked = user32::ButtonCheckState(*w) == BST_CHECKED;
        break;
    case QAccessible::Grouping:
        f.name = WithoutMnemonic(w->text);
        break;
    case QAccessible::StaticText:
        f.name = (w->style & kNoPrefix) ? FromLocal(w->text) : WithoutMnemonic(w->text);
        f.state.readOnly = true;
        break;
    case QAccessible::StatusBar:
        // What the program reports, exactly as it shows it, blank or not:
        // what changes is told by the line's notification (its news).
        f.name = FromLocal(w->text);
        f.state.readOnly = true;
        break;
    case QAccessible::Graphic:
        // An icon has no words of its own: it stands for the window it is in.
        if (user32::Window* top = user32::Find(user32::TopLevelOf(hwnd))) f.name = FromLocal(top->text);
        break;
    case QAccessible::List:
        if (user32::Window* label = user32::Find(LabelOf(hwnd))) {
            f.name = WithoutMnemonic(label->text);
            if (f.name.endsWith(QLatin1Char(':'))) f.name.chop(1);
        }
        break;
    default:
        f.name = WithoutMnemonic(w->text);
        break;
    }
    return f;
}

Facts RowFactsOf(HWND list, int row) {
    Facts f;
    f.role = QAccessible::ListItem;
    user32::Window* w = user32::Find(list);
    if (!w || row < 0 || row >= int(user32::ListRows(*w).size())) {
        f.state.invalid = true;
        return f;
    }
    f.name = FromLocal(user32::ListRows(*w)[size_t(row)]);
    bool selected = user32::ListSelection(*w) == row;
    f.state.selectable = true;
    f.state.selected = selected;
    f.state.focusable = true;
    f.state.focused = selected && user32::FocusWindow() == list;
    f.state.disabled = (w->style & WS_DISABLED) != 0;
    f.state.invisible = !IsWindowVisible(list);
    RECT r = user32::ListRowRect(*w, row);
    RECT client = user32::ClientRectOf(*w);
    f.state.offscreen = r.bottom <= client.top || r.top >= client.bottom;
    f.actions = ActionsFor(Act::Press, true);
    return f;
}

}  // namespace host::a11y
