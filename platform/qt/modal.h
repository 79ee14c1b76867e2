// Running a Qt dialog modally inside the window system's own modal loop.
//
//   #include "qt/modal.h"
//   QFileDialog dialog;            // any QDialog, on the UI thread
//   int result = host::RunModal(&dialog, owner);
//
// RunModal disables the owner's top-level window (as the platform's modal
// dialogs do), shows the dialog window-modal above it, and then fetches and
// dispatches the program's messages (GetMessageA / DispatchMessageA) until
// the dialog finishes, so timer ticks and media notices keep reaching the
// program's windows. It re-enables and reactivates the owner and returns the
// dialog's result (QDialog::Accepted / Rejected). If the program asks to
// quit meanwhile, the dialog is rejected, the quit request is kept for the
// program's own loop, and Rejected is returned.
#ifndef VELMORA_PLATFORM_HOST_QT_MODAL_H
#define VELMORA_PLATFORM_HOST_QT_MODAL_H

#include <QDialog>

#include <windows.h>

namespace host {

int RunModal(QDialog* dialog, HWND owner);

// The same for a dialog over a Qt dialog already modal (its parent widget),
// such as a warning of the open-file dialog: Qt's own exec() would run a
// loop of its own that dispatches none of the program's messages.
int RunModalOver(QDialog* dialog);

}  // namespace host

#endif
