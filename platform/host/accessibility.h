// What the window system tells the desktop's assistive technology: every
// window event (user32/automation.h), before any hook hears it. No toolkit
// type appears here; platform/qt answers with the toolkit's accessibility
// interfaces, which read the window tree themselves when asked.
#ifndef VELMORA_PLATFORM_HOST_ACCESSIBILITY_H
#define VELMORA_PLATFORM_HOST_ACCESSIBILITY_H

#include <windows.h>

namespace host {

// Called on the UI thread by NotifyWinEvent, also from inside window
// procedures; never calls back into a window procedure. Cheap while no
// assistive technology listens.
void NoteWindowEvent(DWORD event, HWND hwnd, LONG idObject, LONG idChild);

}  // namespace host

#endif
