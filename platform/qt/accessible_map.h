// The last facts the window system handed over about each window
// (host/accessibility.h), kept by window, and their reading in the
// toolkit's terms: roles, states and action names. The accessibility
// interfaces answer from here and never read the window tree.
#ifndef VELMORA_PLATFORM_HOST_QT_ACCESSIBLE_MAP_H
#define VELMORA_PLATFORM_HOST_QT_ACCESSIBLE_MAP_H

#include <QAccessible>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

#include "host/accessibility.h"

namespace host::a11y {

// Takes the facts of a tree (and where the focus is) as they are now; a
// list's rows are kept from before unless the facts bring them.
void Store(const AccessibleTree& tree);
// Lets go of a window's facts (its tree's go with their own calls).
void Drop(HWND hwnd);
// The facts of a window the table knows; null for one it does not.
const AccessibleFacts* Find(HWND hwnd);
// Whether the table holds no window at all.
bool Empty();
HWND FocusWindow();

struct Facts {
    QAccessible::Role role = QAccessible::Client;
    QString name;
    QString shortcut;     // the mnemonic as a key: "Alt+p"
    QStringList actions;  // the toolkit's action names; the first is the default
    QAccessible::State state;
    bool readsAsText = false;  // offers its text to be read (labels)
};

// A window of the tree, top-level or child.
Facts FactsOf(HWND hwnd);
// One row of a list box.
Facts RowFactsOf(HWND list, int row);
int RowCount(HWND list);
QString RowText(HWND list, int row);
// A row's rectangle, in its top-level window's client pixels.
RECT RowRect(HWND list, int row);

HWND TopLevelOf(HWND hwnd);
bool IsTopLevel(HWND hwnd);
// The window's rectangle in its top-level window's client pixels.
RECT BoundsOf(HWND hwnd);
bool IsDescendant(HWND ancestor, HWND hwnd);

// The accessible tree over the window tree: null for a top-level window.
HWND TreeParent(HWND hwnd);
std::vector<HWND> TreeChildren(HWND hwnd);
// The window tree's children, in creation order.
std::vector<HWND> ChildWindows(HWND hwnd);

// A child window with nothing to read (an empty static that is never
// written): left out of the tree.
bool IsDecoration(HWND hwnd);
// Shown by itself (its WS_VISIBLE), whatever its parents are.
bool IsShown(HWND hwnd);

// The status line of a top-level window (a static text that the program
// writes into while it runs and that labels no control: a status bar);
// null when there is none. The window's list box, null when none.
bool IsStatusLine(HWND hwnd);
HWND StatusLineOf(HWND top);
HWND ListOf(HWND top);

// The label that names a control without a text of its own (a list), and
// the other way round; null when there is none.
HWND LabelOf(HWND hwnd);
HWND LabelledBy(HWND label);

}  // namespace host::a11y

#endif
