// The table of the window system's accessible facts, read in the toolkit's
// terms.
#include "qt/accessible_map.h"

#include <QAccessibleActionInterface>

#include <algorithm>
#include <unordered_map>

namespace host::a11y {
namespace {

// Keeps the last facts handed over for each window in one process-wide table and answers questions
// about them in Qt's terms. Store merges a tree into the table and Drop takes one window out; the
// readers look a handle up through Find and give null, zero, an empty value or an invalid state
// for one it does not know. Find hands out pointers into the table itself, so a pointer lasts only
// until its window is dropped, and a later Store changes what it shows. Nothing here locks the
// table, so callers must keep their calls from overlapping.
struct Table {
    std::unordered_map<HWND, AccessibleFacts> windows;
    HWND focus = nullptr;
};

// Allocated once and never deleted, so the table can still be read while static objects are
// destroyed at exit.
Table& table() {
    static auto* t = new Table;
    return *t;
}

QString FromLocal(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

QAccessible::Role RoleOf(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::Window: return QAccessible::Window;
    case AccessibleRole::Dialog: return QAccessible::Dialog;
    case AccessibleRole::PushButton: return QAccessible::PushButton;
    case AccessibleRole::CheckBox: return QAccessible::CheckBox;
    case AccessibleRole::Grouping: return QAccessible::Grouping;
    case AccessibleRole::StaticText: return QAccessible::StaticText;
    case AccessibleRole::StatusBar: return QAccessible::StatusBar;
    case AccessibleRole::Graphic: return QAccessible::Graphic;
    case AccessibleRole::List: return QAccessible::List;
    case AccessibleRole::Client: break;
    }
    // Reached by Client and by a value without a case; with no default, the compiler can warn of a
    // role that is not mapped.
    return QAccessible::Client;
}

// The order of the tests decides the default action: a window with both press and focus gets press
// first.
QStringList ActionNames(unsigned actions) {
    QStringList names;
    if (actions & kActPress) names << QAccessibleActionInterface::pressAction();
    if (actions & kActToggle) names << QAccessibleActionInterface::toggleAction();
    if (actions & kActFocus) names << QAccessibleActionInterface::setFocusAction();
    return names;
}

// The rows kept before `from`, then the rows handed over from there on.
void TakeRows(std::vector<std::string>& kept, size_t from, const std::vector<std::string>& rows) {
    // The minimum keeps resize from padding with empty rows. With 5 rows kept, `from` 3 and 1 new
    // row, rows 0 to 2 stay and the result has 4.
    kept.resize(std::min(kept.size(), from));
    kept.insert(kept.end(), rows.begin(), rows.end());
}

}  // namespace

void Store(const AccessibleTree& tree) {
    Table& t = table();
    t.focus = tree.focus;
    for (const AccessibleFacts& f : tree.windows) {
        auto it = t.windows.find(f.hwnd);
        if (it == t.windows.end()) it = t.windows.emplace(f.hwnd, AccessibleFacts{}).first;
        // Moved out first, because the assignment below overwrites the whole entry and would lose
        // the rows when the facts come without them.
        std::vector<std::string> rows = std::move(it->second.rows);
        if (f.rowsIncluded) TakeRows(rows, f.rowsFrom, f.rows);
        it->second = f;
        it->second.rows = std::move(rows);
        // The stored rows are the whole list again, so they start at 0 whatever part was handed
        // over.
        it->second.rowsFrom = 0;
    }
    // Runs after the windows, so a list that arrives in the same tree can already be updated.
    for (const AccessibleRowsUpdate& u : tree.lists) {
        auto it = t.windows.find(u.list);
        if (it == t.windows.end() || !it->second.isList) continue;  // a list is known from its creation on
        AccessibleFacts& f = it->second;
        TakeRows(f.rows, u.rowsFrom, u.rows);
        f.selected = u.selected;
        f.places = u.places;
    }
}

void Drop(HWND hwnd) {
    Table& t = table();
    auto it = t.windows.find(hwnd);
    if (it == t.windows.end()) return;
    // Read before the erase, which ends the entry's life.
    HWND top = it->second.top;
    t.windows.erase(it);
    if (t.focus == hwnd) t.focus = nullptr;
    // Its parents, in both trees, hold it no longer.
    for (auto& [h, f] : t.windows) {
        if (f.top != top) continue;
        f.children.erase(std::remove(f.children.begin(), f.children.end(), hwnd), f.children.end());
        f.childWindows.erase(std::remove(f.childWindows.begin(), f.childWindows.end(), hwnd), f.childWindows.end());
    }
}

const AccessibleFacts* Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto it = table().windows.find(hwnd);
    return it == table().windows.end() ? nullptr : &it->second;
}

bool Empty() { return table().windows.empty(); }

HWND FocusWindow() { return table().focus; }

Facts FactsOf(HWND hwnd) {
    Facts f;
    const AccessibleFacts* a = Find(hwnd);
    if (!a) {
        f.state.invalid = true;
        return f;
    }
    f.role = RoleOf(a->role);
    f.name = FromLocal(a->name);
    if (a->shortcut) f.shortcut = QStringLiteral("Alt+") + QChar(a->shortcut);
    f.actions = ActionNames(a->actions);
    f.readsAsText = a->readsAsText;
    f.state.disabled = a->states.disabled;
    f.state.invisible = a->states.invisible;
    f.state.focusable = a->states.focusable;
    // Compared with the table's one focus handle, so a focus move needs no change to the facts of
    // either window.
    f.state.focused = FocusWindow() == hwnd;
    f.state.checkable = a->states.checkable;
    f.state.checked = a->states.checked;
    f.state.defaultButton = a->states.defaultButton;
    f.state.pressed = a->states.pressed;
    f.state.readOnly = a->states.readOnly;
    return f;
}

int RowCount(HWND list) {
    const AccessibleFacts* a = Find(list);
    return a ? int(a->rows.size()) : 0;
}

QString RowText(HWND list, int row) {
    const AccessibleFacts* a = Find(list);
    if (!a || row < 0 || row >= int(a->rows.size())) return QString();
    return FromLocal(a->rows[size_t(row)]);
}

// The row is not checked against the count. With origin.y 10 and rowHeight 16, row 2 spans 42 to
// 58.
RECT RowRect(HWND list, int row) {
    const AccessibleFacts* a = Find(list);
    if (!a || !a->isList) return RECT{};
    const AccessibleRowPlaces& p = a->places;
    LONG top = p.origin.y + row * p.rowHeight;
    return RECT{p.origin.x, top, p.origin.x + p.rowWidth, top + p.rowHeight};
}

Facts RowFactsOf(HWND list, int row) {
    Facts f;
    f.role = QAccessible::ListItem;
    const AccessibleFacts* a = Find(list);
    if (!a || row < 0 || row >= int(a->rows.size())) {
        f.state.invalid = true;
        return f;
    }
    f.name = FromLocal(a->rows[size_t(row)]);
    bool selected = a->selected == row;
    f.state.selectable = true;
    f.state.selected = selected;
    f.state.focusable = true;
    // The list window holds the focus; among its rows the selected one shows it.
    f.state.focused = selected && FocusWindow() == list;
    f.state.disabled = a->states.disabled;
    f.state.invisible = a->states.invisible;
    RECT r = RowRect(list, row);
    // Bottom edges are exclusive, so a row that only touches the view is offscreen, while one
    // partly inside is not. With viewBottom 74, a row from 58 to 74 can be seen and the next, from
    // 74, cannot.
    f.state.offscreen = r.bottom <= a->places.viewTop || r.top >= a->places.viewBottom;
    f.actions = ActionNames(kActPress | kActFocus);
    return f;
}

HWND TopLevelOf(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a ? a->top : nullptr;
}

bool IsTopLevel(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a && a->top == hwnd;
}

RECT BoundsOf(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a ? a->bounds : RECT{};
}

// Searches down through childWindows, not the accessible children. A known window counts as its
// own descendant; an unknown one on either side gives false.
bool IsDescendant(HWND ancestor, HWND hwnd) {
    if (!Find(hwnd) || !Find(ancestor)) return false;
    if (ancestor == hwnd) return true;
    const AccessibleFacts* a = Find(ancestor);
    for (HWND c : a->childWindows)
        if (IsDescendant(c, hwnd)) return true;
    return false;
}

HWND TreeParent(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a ? a->parent : nullptr;
}

// Returns a copy, so a caller can walk it while Store or Drop changes the table.
std::vector<HWND> TreeChildren(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a ? a->children : std::vector<HWND>();
}

std::vector<HWND> ChildWindows(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a ? a->childWindows : std::vector<HWND>();
}

bool IsDecoration(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a && a->decoration;
}

bool IsShown(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a && a->shown;
}

bool IsStatusLine(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a && a->role == AccessibleRole::StatusBar;
}

// Looks at direct children only and takes the first match in their stored order.
HWND StatusLineOf(HWND top) {
    for (HWND c : ChildWindows(top))
        if (IsStatusLine(c)) return c;
    return nullptr;
}

HWND ListOf(HWND top) {
    for (HWND c : ChildWindows(top))
        if (const AccessibleFacts* a = Find(c); a && a->isList) return c;
    return nullptr;
}

// Looked up again because Drop leaves label handles in other windows' facts; a dropped label thus
// reads as null.
HWND LabelOf(HWND hwnd) {
    const AccessibleFacts* a = Find(hwnd);
    return a && Find(a->label) ? a->label : nullptr;
}

HWND LabelledBy(HWND label) {
    const AccessibleFacts* a = Find(label);
    return a && Find(a->labelled) ? a->labelled : nullptr;
}

}  // namespace host::a11y
