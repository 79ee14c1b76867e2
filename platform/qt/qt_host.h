// What the Qt host's own files share: the real top-level window of an
// HWND, fonts, and objects to delete once the event loop has let go.
#ifndef VELMORA_PLATFORM_HOST_QT_QT_HOST_H
#define VELMORA_PLATFORM_HOST_QT_QT_HOST_H

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <windows.h>

#include "host/painter.h"

class QMenu;
class QMessageBox;

namespace host {

class TopWindow : public QWidget {
public:
    TopWindow(HWND hwnd, Qt::WindowFlags flags);
    HWND hwnd() const { return hwnd_; }
    void Detach() { hwnd_ = nullptr; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

public:
    void Key(QKeyEvent* e, bool down);

private:
    bool TakesInput() const;
    void Mouse(QMouseEvent* e, UINT msg);
    void NoteGeometry();

    HWND hwnd_;
    HWND lastFocus_ = nullptr;
};

TopWindow* WidgetOf(HWND hwnd);
void RaiseAndActivate(QWidget* w);
// A key went down or up on one of the program's windows.
void NoteKey(int qtKey, bool down);
// Hands a media key to the desktop's handler; true when it took it.
bool OfferMediaKey(HWND topLevel, int qtKey);
QFont FontFor(const user32::FontSpec& font);
// Deletes the object at the next turn of the loop, outside any of its
// own signal handlers.
void DeleteSoon(QObject* object);
void DeletePending();

QMenu* OpenMenu();
QMessageBox* OpenBox();
QWidget* HelpWindow();
// The object names of the help window and its text browser.
extern const char* const kHelpWindowName;
extern const char* const kHelpDocumentName;
QString HelpPlainText();

// Makes the windows of the tree readable by assistive technology through
// the toolkit's accessibility interfaces (once; before the first window).
void InstallAccessibility();

// Maps between the toolkit's keys and the platform's virtual keys.
int VirtualKeyFor(int qtKey);
int QtKeyFor(int virtualKey);

}  // namespace host

#endif
