// What a window is to assistive technology, owned by the window system: the
// one mapping from class and style to role, states and actions, where each
// window sits in the accessible tree (controls inside a group box's frame
// are that group's children, as a reader expects), the label that names a
// list, the status line. The facts are handed to the host with every
// window event (host/accessibility.h); what an assistive tool asks to do
// comes back down as a command, run later from the message queue, as a
// click would.
#ifndef VELMORA_PLATFORM_USER32_ACCESSIBLE_H
#define VELMORA_PLATFORM_USER32_ACCESSIBLE_H

#include <windows.h>

#include "host/accessibility.h"

namespace user32 {

// Which windows a change can touch: where the focus is only; a list's rows
// alone (rows, selection, scrolling); the window alone (its text aside: a
// check mark, being enabled, held down, focused); the window and the
// windows in it (shown or hidden); every window of its top-level window (a
// text, which may name a list or make a status line, a window that came or
// moved).
enum class FactsScope { Focus, Rows, Window, Subtree, TopLevel };
// The facts of the windows in `scope` of hwnd, and where the focus is; a
// list's rows (those not handed over yet) only for the list `withRows`
// (for FactsScope::Rows, hwnd itself).
host::AccessibleTree AccessibleTreeOf(HWND hwnd, FactsScope scope, HWND withRows);
// Hands the host the facts after a change that raises no window event of
// its own.
void AccessibleFactsChanged(HWND hwnd, FactsScope scope);

// Commands of assistive technology: each runs later from the message queue,
// and only while the window would take a click (alive, shown, enabled, not
// held back by a modal window).
void PressLater(HWND hwnd);  // a click: the control does what it does
void FocusLater(HWND hwnd);  // the top-level window activated, the keyboard focus on hwnd
// Selects the row as the user's click does (with the notice), first giving
// the list the focus when `focus` is set.
void SelectRowLater(HWND list, int row, bool focus);

}  // namespace user32

#endif
