// The Qt host's test hooks.
#include "qt/testing.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>
#include <QWheelEvent>

#include "host/host.h"
#include "qt/qt_host.h"

namespace host_testing {
namespace {

// The widget gets the event synchronously, so its handler has run by the time this returns, and
// TopWindow::Mouse has handed the message to user32::PostMouseInput. `held` is the button state
// after the event: a press includes its own button, a release leaves it out. MouseKeys builds the
// MK_ flags from it. An HWND without a widget is ignored.
void SendMouse(HWND top, QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
    host::TopWindow* w = host::WidgetOf(top);
    if (!w) return;
    QPointF local(x, y);
    QPointF global = w->mapToGlobal(local.toPoint());
    QMouseEvent e(type, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

void Click(HWND top, int x, int y, Button button) {
    Qt::MouseButton b = button == Button::Left ? Qt::LeftButton : Qt::RightButton;
    SendMouse(top, QEvent::MouseButtonPress, x, y, b, b);
    SendMouse(top, QEvent::MouseButtonRelease, x, y, b, Qt::NoButton);
}

// Qt reports the second press of a double click as MouseButtonDblClick in place of a press, so the
// window sees WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP.
void DoubleClick(HWND top, int x, int y) {
    SendMouse(top, QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
    SendMouse(top, QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
    SendMouse(top, QEvent::MouseButtonDblClick, x, y, Qt::LeftButton, Qt::LeftButton);
    SendMouse(top, QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
}

void MousePress(HWND top, int x, int y) { SendMouse(top, QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton); }
// A move has no button of its own but reports the left one held, so it is a drag step between
// MousePress and MouseRelease and carries MK_LBUTTON.
void MouseMove(HWND top, int x, int y) { SendMouse(top, QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
void MouseRelease(HWND top, int x, int y) { SendMouse(top, QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton); }

// `delta` becomes the vertical angle delta, where 120 is one notch of a common wheel.
// TopWindow::wheelEvent drops a delta of 0.
void Wheel(HWND top, int x, int y, int delta) {
    host::TopWindow* w = host::WidgetOf(top);
    if (!w) return;
    QPointF local(x, y);
    QWheelEvent e(local, w->mapToGlobal(local.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void Key(HWND top, int vk, const std::string& text, bool shift, bool control, bool alt) {
    host::TopWindow* w = host::WidgetOf(top);
    if (!w) return;
    Qt::KeyboardModifiers mods;
    if (shift) mods |= Qt::ShiftModifier;
    if (control) mods |= Qt::ControlModifier;
    if (alt) mods |= Qt::AltModifier;
    // VirtualKeyFor turns this back on arrival: 'B' goes out as Qt::Key_B and comes back as 'B'. A
    // virtual key outside the table gives 0, and then only a press with text gets through.
    int key = host::QtKeyFor(vk);
    QString t = QString::fromLocal8Bit(text.c_str());
    QKeyEvent press(QEvent::KeyPress, key, mods, t);
    QApplication::sendEvent(w, &press);
    // The release must follow: the press put the key among the held keys, and RaiseAndActivate
    // delays activation while one is held.
    QKeyEvent release(QEvent::KeyRelease, key, mods, t);
    QApplication::sendEvent(w, &release);
}

void QueueKey(HWND top, int vk, const std::string& text) {
    host::TopWindow* w = host::WidgetOf(top);
    if (!w) return;
    int key = host::QtKeyFor(vk);
    QString t = QString::fromLocal8Bit(text.c_str());
    // The event queue takes ownership of posted events and deletes them, so they are allocated
    // here. Equal priority keeps the press ahead of the release.
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, t));
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, t));
}

// TopWindow::closeEvent ignores the event and posts WM_SYSCOMMAND with SC_CLOSE, so the window
// still exists when this returns.
void CloseBox(HWND top) {
    host::TopWindow* w = host::WidgetOf(top);
    if (!w) return;
    QCloseEvent e;
    QApplication::sendEvent(w, &e);
}

void DropUrls(HWND top, const std::vector<std::string>& paths, int x, int y) {
    host::TopWindow* w = host::WidgetOf(top);
    if (!w) return;
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(p.c_str()));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(x, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    // A drop follows only an accepted enter. TopWindow::dragEnterEvent refuses a disabled window
    // or a list with no local file, so empty `paths` end here.
    if (!enter.isAccepted()) return;
    QDropEvent drop(QPointF(x, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
}

bool PopupIsOpen() { return host::OpenMenu() && host::OpenMenu()->isVisible(); }

// A separator yields an empty string, which keeps positions equal to those in the menu.
std::vector<std::string> PopupTexts() {
    std::vector<std::string> out;
    if (QMenu* m = host::OpenMenu())
        for (QAction* a : m->actions()) out.push_back(a->isSeparator() ? std::string() : a->text().toStdString());
    return out;
}

bool ChoosePopupItem(unsigned id) {
    QMenu* m = host::OpenMenu();
    if (!m || !m->isVisible()) return false;
    if (id == 0) {
        m->close();
        return true;
    }
    for (QAction* a : m->actions()) {
        // Only the menu's own actions are searched, not those of submenus. A disabled item counts
        // as not found, and the popup then stays open.
        if (!a->isSeparator() && a->isEnabled() && a->data().toULongLong() == id) {
            a->trigger();
            m->close();
            return true;
        }
    }
    return false;
}

bool MessageBoxIsOpen() { return host::OpenBox() && host::OpenBox()->isVisible(); }
std::string MessageBoxText() { return host::OpenBox() ? host::OpenBox()->text().toStdString() : std::string(); }
std::string MessageBoxCaption() {
    return host::OpenBox() ? host::OpenBox()->windowTitle().toStdString() : std::string();
}
// Ends the box with Ok as its result, whichever buttons it shows.
void DismissMessageBox() {
    if (QMessageBox* b = host::OpenBox()) b->done(QMessageBox::Ok);
}

bool HelpIsOpen() { return host::HelpIsOpen(); }
std::string HelpText() { return host::HelpPlainText().toStdString(); }

std::string WindowTitle(HWND top) {
    host::TopWindow* w = host::WidgetOf(top);
    return w ? w->windowTitle().toLocal8Bit().toStdString() : std::string();
}

bool IsFixedSize(HWND top) {
    host::TopWindow* w = host::WidgetOf(top);
    // CreateTopLevel calls setFixedSize for a window that is not sizable, which makes both limits
    // equal.
    return w && w->minimumSize() == w->maximumSize();
}

bool AcceptsDrops(HWND top) {
    host::TopWindow* w = host::WidgetOf(top);
    return w && w->acceptDrops();
}

bool Grab(HWND top, const std::string& path) {
    host::TopWindow* w = host::WidgetOf(top);
    if (!w) return false;
    return w->grab().save(QString::fromLocal8Bit(path.c_str()), "PNG");
}

unsigned PixelAt(HWND top, int x, int y) {
    host::TopWindow* w = host::WidgetOf(top);
    if (!w) return 0;
    QImage img = w->grab().toImage();
    // A point outside the image gives 0, which reads the same as black.
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return 0;
    // The mask drops alpha: 0xFF336699 becomes 0x336699.
    return img.pixel(x, y) & 0xFFFFFF;
}

}  // namespace host_testing
