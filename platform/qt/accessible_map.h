// The one mapping from a window of the tree to what assistive technology is
// told about it: the role, name, states and actions that its class and
// style give it, and where it sits in the accessible tree (controls inside
// a group box's frame are that group's children, as a reader expects).
#ifndef VELMORA_PLATFORM_HOST_QT_ACCESSIBLE_MAP_H
#define VELMORA_PLATFORM_HOST_QT_ACCESSIBLE_MAP_H

#include <QAccessible>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <windows.h>

namespace host::a11y {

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

// The accessible tree over the window tree: null for a top-level window.
HWND TreeParent(HWND hwnd);
std::vector<HWND> TreeChildren(HWND hwnd);

// A child window with nothing to read (an empty static that is never
// written): left out of the tree.
bool IsDecoration(HWND hwnd);

// The status line of a top-level window: a static text that the program
// writes into while it runs and that labels no control (a status bar);
// null when there is none. The window's list box, null when none.
bool IsStatusLine(HWND hwnd);
HWND StatusLineOf(HWND top);
HWND ListOf(HWND top);
// The state of play a blank status line stands for, in the news.
QString BlankStatusWord();

// The label that names a control without a text of its own (a list), and
// the other way round; null when there is none.
HWND LabelOf(HWND hwnd);
HWND LabelledBy(HWND label);

// A control's text as read out: "&Play" -> "Play", "&&" -> "&".
QString WithoutMnemonic(const std::string& text);

}  // namespace host::a11y

#endif
