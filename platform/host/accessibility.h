// What the window system tells the desktop's assistive technology: a window
// of the tree changed in a way a screen reader may want to know. No toolkit
// type appears here; host/qt answers with the toolkit's accessibility
// interfaces, which read the window tree themselves when asked.
#ifndef VELMORA_PLATFORM_HOST_ACCESSIBILITY_H
#define VELMORA_PLATFORM_HOST_ACCESSIBILITY_H

#include <windows.h>

namespace host {

enum class AccessibleChange {
    Created,    // a child window now exists (after its WM_CREATE)
    Destroyed,  // the window is about to leave the registry
    Shown,      // became visible or hidden
    Hidden,
    Enabled,    // enabled or disabled
    Text,       // its window text changed
    Checked,    // a check box's check mark changed
    Rows,       // a list's rows were added, removed or replaced
    Selection,  // a list's selected row changed
    Focus,      // took the keyboard focus
};

// Called on the UI thread by user32, also from inside window procedures;
// never calls back into a window procedure. Cheap while no assistive
// technology listens.
void NoteAccessibleChange(HWND hwnd, AccessibleChange change);

}  // namespace host

#endif
