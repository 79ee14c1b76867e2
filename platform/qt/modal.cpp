// Qt dialogs inside the window system's modal loop.
#include "qt/modal.h"

#include <QWindow>

#include <memory>

#include "host/host.h"
#include "qt/qt_host.h"
#include "user32/queue.h"
#include "user32/window.h"

namespace host {
namespace {

// Shows the dialog and dispatches the program's messages until it finishes
// (or the program asks to quit, which rejects it).
int RunUntilFinished(QDialog* dialog) {
    // Shared by the finished handler and the loop's predicate; each lambda holds its own
    // reference, so the state lives as long as either of them.
    struct State {
        bool done = false;
        int result = QDialog::Rejected;
    };
    auto state = std::make_shared<State>();
    QMetaObject::Connection c = QObject::connect(dialog, &QDialog::finished, dialog, [state](int r) {
        state->done = true;
        state->result = r;
        user32::WakeModalLoop();
    });
    dialog->show();
    RaiseAndActivate(dialog);
    bool completed = user32::RunModalLoop([state]() { return state->done; });
    // Disconnected first, so the rejection below no longer reaches the state: done stays false and
    // Rejected is returned.
    QObject::disconnect(c);
    if (!completed && !state->done) dialog->reject();
    dialog->hide();
    return state->done ? state->result : int(QDialog::Rejected);
}

}  // namespace

int RunModalOver(QDialog* dialog) {
    if (!dialog) return QDialog::Rejected;
    EnsureApplication();
    // Without a parent widget there is no window to be modal to, so the whole application is
    // blocked instead.
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    return RunUntilFinished(dialog);
}

int RunModal(QDialog* dialog, HWND owner) {
    if (!dialog) return QDialog::Rejected;
    EnsureApplication();
    HWND top = user32::TopLevelOf(owner);
    // Only an owner that was enabled is disabled here and enabled again afterwards; one already
    // disabled by something else stays so.
    bool disable = top && IsWindowEnabled(top);
    if (disable) EnableWindow(top, FALSE);
    if (TopWindow* o = WidgetOf(top)) {
        // winId() forces the native window into being; before that windowHandle() may be null and
        // no transient parent could be set.
        dialog->winId();
        o->winId();
        if (dialog->windowHandle() && o->windowHandle()) dialog->windowHandle()->setTransientParent(o->windowHandle());
    }
    dialog->setWindowModality(top ? Qt::WindowModal : Qt::ApplicationModal);
    int result = RunUntilFinished(dialog);
    // Messages dispatched meanwhile may have destroyed the owner, so it is checked again before
    // use.
    if (disable && IsWindow(top)) {
        EnableWindow(top, TRUE);
        Activate(top);
    }
    return result;
}

}  // namespace host
