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

// The facts of the top-level window of `hwnd` and of every window in it;
// a list's rows only for the list `withRows` (null: none).
host::AccessibleTree AccessibleTreeOf(HWND hwnd, HWND withRows);
// Hands the host the facts of hwnd's tree after a change that raises no
// window event of its own.
void AccessibleFactsChanged(HWND hwnd);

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
