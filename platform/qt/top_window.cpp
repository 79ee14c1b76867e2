// The real top-level window of a top-level HWND: it paints the window
// tree, turns the toolkit's mouse, keyboard, close and drop events into the
// platform's messages, and follows the desktop's moves and resizes.
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <set>
#include <unordered_map>

#include "host/host.h"
#include "qt/qt_host.h"
#include "shell32/drop.h"
#include "user32/controls.h"
#include "user32/queue.h"
#include "user32/resources.h"
#include "user32/window.h"

namespace user32 {
const vmres::Icon* IconResource(HICON icon);
}

namespace host {

void PaintWithStyle(QWidget* widget, QPainter& painter, HWND hwnd, const QRect& area);

namespace {

std::unordered_map<HWND, TopWindow*>& windows() {
    static auto* m = new std::unordered_map<HWND, TopWindow*>;
    return *m;
}

constexpr LPARAM kAltDown = LPARAM(1) << 29;

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    WPARAM w = 0;
    if (buttons & Qt::LeftButton) w |= MK_LBUTTON;
    if (buttons & Qt::RightButton) w |= MK_RBUTTON;
    if (mods & Qt::ShiftModifier) w |= MK_SHIFT;
    if (mods & Qt::ControlModifier) w |= MK_CONTROL;
    return w;
}

}  // namespace

int VirtualKeyFor(int k) {
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return VK_F1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Menu: return 0x5D;  // VK_APPS
    default: return 0;
    }
}

int QtKeyFor(int vk) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= VK_F1 && vk < VK_F1 + 24) return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_TAB: return Qt::Key_Tab;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case 0x5D: return Qt::Key_Menu;  // VK_APPS
    default: return 0;
    }
}

TopWindow::TopWindow(HWND hwnd, Qt::WindowFlags flags) : QWidget(nullptr, flags), hwnd_(hwnd) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_KeyCompression, false);
}

bool TopWindow::TakesInput() const {
    user32::Window* w = user32::Find(hwnd_);
    return w && !(w->style & WS_DISABLED);
}

bool TopWindow::event(QEvent* e) {
    HWND h = hwnd_;
    if (h && e->type() == QEvent::WindowActivate) {
        HWND remembered = lastFocus_;
        // Focus changes reach window procedures, so they run from the queue.
        QPointer<TopWindow> self(this);
        user32::PostTask([self, h, remembered]() {
            // Only if the desktop still has this window active by now.
            if (!IsWindow(h) || !IsWindowEnabled(h) || !self || !self->isActiveWindow()) return;
            HWND f = GetFocus();
            if (f && user32::IsDescendant(h, f)) return;
            SetFocus(remembered && IsWindow(remembered) && user32::IsDescendant(h, remembered) ? remembered : h);
        });
    } else if (h && e->type() == QEvent::WindowDeactivate) {
        HWND f = user32::FocusWindow();
        if (f && user32::IsDescendant(h, f)) lastFocus_ = f;
    } else if (e->type() == QEvent::ShortcutOverride) {
        // Every key belongs to the program, none to the toolkit's shortcuts.
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void TopWindow::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    if (!hwnd_ || !user32::Find(hwnd_)) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // Only the windows in the area to paint again paint (Qt clips the rest).
    PaintWithStyle(this, painter, hwnd_, e->rect());
}

void TopWindow::Mouse(QMouseEvent* e, UINT msg) {
    if (!hwnd_ || !TakesInput()) return;
    POINT p{LONG(e->position().x()), LONG(e->position().y())};
    user32::PostMouseInput(hwnd_, msg, MouseKeys(e->buttons(), e->modifiers()), p);
}

void TopWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        Mouse(e, WM_LBUTTONDOWN);
    else if (e->button() == Qt::RightButton)
        Mouse(e, WM_RBUTTONDOWN);
}

void TopWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        Mouse(e, WM_LBUTTONUP);
    else if (e->button() == Qt::RightButton)
        Mouse(e, WM_RBUTTONUP);
}

void TopWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        Mouse(e, WM_LBUTTONDBLCLK);
    else if (e->button() == Qt::RightButton)
        Mouse(e, WM_RBUTTONDOWN);
}

void TopWindow::mouseMoveEvent(QMouseEvent* e) { Mouse(e, WM_MOUSEMOVE); }

void TopWindow::wheelEvent(QWheelEvent* e) {
    if (!hwnd_ || !TakesInput()) return;
    POINT p{LONG(e->position().x()), LONG(e->position().y())};
    POINT local;
    HWND target = user32::InputWindowAt(hwnd_, p, &local);
    if (!target) return;
    int delta = e->angleDelta().y();
    if (delta == 0) return;
    QPoint g = e->globalPosition().toPoint();
    user32::PostInput(target, WM_MOUSEWHEEL,
                      MAKEWPARAM(MouseKeys(e->buttons(), e->modifiers()), WORD(short(delta))),
                      MAKELPARAM(g.x() & 0xFFFF, g.y() & 0xFFFF));
}

// The enabled window that holds a disabled one modal (a dialog it owns).
HWND ModalHolder(HWND disabled) {
    for (HWND t : user32::TopLevelWindows()) {
        user32::Window* w = user32::Find(t);
        if (!w || t == disabled || (w->style & WS_DISABLED) || !(w->style & WS_VISIBLE)) continue;
        for (HWND o = w->owner; o; o = user32::Find(o) ? user32::Find(o)->owner : nullptr)
            if (o == disabled) return t;
    }
    return nullptr;
}

void TopWindow::Key(QKeyEvent* e, bool down) {
    if (!hwnd_) return;
    if (!TakesInput()) {
        // The desktop may still route keys to the owner for a moment after
        // a modal window took the focus; they belong to the modal window.
        HWND holder = ModalHolder(hwnd_);
        if (TopWindow* w = WidgetOf(holder)) w->Key(e, down);
        return;
    }
    if (!down && e->isAutoRepeat()) return;
    int vk = VirtualKeyFor(e->key());
    QByteArray text = e->text().toLocal8Bit();
    if (vk == 0 && (text.isEmpty() || !down)) return;
    Qt::KeyboardModifiers mods = e->modifiers();
    bool alt = (mods & Qt::AltModifier) || vk == VK_MENU;
    if (vk == VK_MENU && !down) alt = false;
    HWND focus = user32::FocusWindow();
    HWND target = (focus && user32::IsDescendant(hwnd_, focus)) ? focus : hwnd_;
    UINT msg;
    if (down)
        msg = (alt || vk == VK_MENU) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    else
        msg = (alt || vk == VK_MENU) ? WM_SYSKEYUP : WM_KEYUP;
    LPARAM lp = 1 | (LPARAM(e->nativeScanCode() & 0xFF) << 16);
    if (alt) lp |= kAltDown;
    if (down && e->isAutoRepeat()) lp |= LPARAM(1) << 30;
    if (!down) lp |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    user32::KeyState ks;
    ks.valid = true;
    ks.shift = (mods & Qt::ShiftModifier) != 0;
    ks.control = (mods & Qt::ControlModifier) != 0;
    ks.alt = alt;
    if (down) ks.text = text.toStdString();
    user32::PostInput(target, msg, WPARAM(vk), lp, ks);
}

void TopWindow::keyPressEvent(QKeyEvent* e) {
    if (hwnd_ && TakesInput() && !e->isAutoRepeat() && OfferMediaKey(hwnd_, e->key())) return;
    if (!e->isAutoRepeat()) NoteKey(e->key(), true);
    Key(e, true);
}

void TopWindow::keyReleaseEvent(QKeyEvent* e) {
    if (!e->isAutoRepeat()) NoteKey(e->key(), false);
    Key(e, false);
}

void TopWindow::closeEvent(QCloseEvent* e) {
    // The desktop's close box asks; the program decides through its
    // messages, so the window stays until DestroyWindow.
    e->ignore();
    if (hwnd_ && TakesInput()) user32::PostInput(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
}

namespace {

std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile()) out.push_back(u.toLocalFile().toLocal8Bit().toStdString());
    return out;
}

}  // namespace

void TopWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (hwnd_ && TakesInput() && !LocalFiles(e->mimeData()).empty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void TopWindow::dragMoveEvent(QDragMoveEvent* e) {
    if (hwnd_ && TakesInput() && !LocalFiles(e->mimeData()).empty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void TopWindow::dropEvent(QDropEvent* e) {
    std::vector<std::string> files = LocalFiles(e->mimeData());
    if (!hwnd_ || files.empty()) return;
    POINT p{LONG(e->position().x()), LONG(e->position().y())};
    HWND target = user32::InputWindowAt(hwnd_, p, nullptr);
    while (target && !shell::AcceptsFiles(target)) target = GetParent(target);
    if (!target && shell::AcceptsFiles(hwnd_)) target = hwnd_;
    if (!target) return;
    shell::DeliverDrop(target, files);
    e->acceptProposedAction();
}

void TopWindow::NoteGeometry() {
    user32::Window* w = user32::Find(hwnd_);
    if (!w) return;
    QRect g = geometry();
    w->rect = RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void TopWindow::moveEvent(QMoveEvent*) { NoteGeometry(); }
void TopWindow::resizeEvent(QResizeEvent*) { NoteGeometry(); }

namespace {

// Keys held down on the program's windows. A window that appears while a
// key is held (Alt+b opening the About box) takes the keyboard only once
// the key is up, so the key's release reaches the window that saw it go
// down and the desktop's view of the keyboard stays whole.
std::set<int>& keysHeld() {
    static auto* s = new std::set<int>;
    return *s;
}
QPointer<QWidget> pendingActivation;
// How long such a window waits for the release before it takes the keyboard
// anyway: a key pressed to open a window is let go well within a second, so
// a release still missing then went elsewhere and must not keep it waiting.
constexpr int kKeyReleaseWaitMs = 1000;
// How long a destroyed window's desktop window stays, hidden, before it is
// deleted: the release of the key whose press closed it (Enter on OK) may
// still be on its way to it. Twice the wait for a release above, so every
// release that still counts finds its window.
constexpr int kHiddenWindowKeptMs = 2 * kKeyReleaseWaitMs;

void ActivatePending() {
    QPointer<QWidget> w = pendingActivation;
    pendingActivation = nullptr;
    if (w && w->isVisible()) w->activateWindow();
}

}  // namespace

void NoteKey(int key, bool down) {
    if (down) {
        keysHeld().insert(key);
        return;
    }
    keysHeld().erase(key);
    if (keysHeld().empty() && pendingActivation) ActivatePending();
}

void RaiseAndActivate(QWidget* w) {
    // Screens without a window manager's stacking (offscreen) have no raise.
    static const bool canRaise = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                                 QGuiApplication::platformName() != QLatin1String("minimal");
    if (canRaise) w->raise();
    if (keysHeld().empty()) {
        w->activateWindow();
        return;
    }
    pendingActivation = w;
    // A release that went elsewhere must not keep the window waiting.
    QTimer::singleShot(kKeyReleaseWaitMs, w, []() {
        keysHeld().clear();
        ActivatePending();
    });
}

TopWindow* WidgetOf(HWND hwnd) {
    auto it = windows().find(hwnd);
    return it == windows().end() ? nullptr : it->second;
}

void CreateTopLevel(HWND hwnd, const TopLevelOptions& o, const RECT& client) {
    EnsureApplication();
    InstallAccessibility();
    Qt::WindowFlags flags = (o.dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if (o.caption) flags |= Qt::WindowTitleHint;
    else flags |= Qt::FramelessWindowHint;
    if (o.sysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (o.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (o.maximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    auto* w = new TopWindow(hwnd, flags);
    int width = std::max<LONG>(1, client.right - client.left);
    int height = std::max<LONG>(1, client.bottom - client.top);
    w->setGeometry(client.left, client.top, width, height);
    if (!o.sizable) w->setFixedSize(width, height);
    if (TopWindow* owner = WidgetOf(o.owner)) {
        w->winId();
        owner->winId();
        if (w->windowHandle() && owner->windowHandle()) w->windowHandle()->setTransientParent(owner->windowHandle());
    }
    windows()[hwnd] = w;
}

void DestroyTopLevel(HWND hwnd) {
    TopWindow* w = WidgetOf(hwnd);
    if (!w) return;
    windows().erase(hwnd);
    for (auto& [h, other] : windows())
        if (other->windowHandle() && w->windowHandle() && other->windowHandle()->transientParent() == w->windowHandle())
            other->windowHandle()->setTransientParent(nullptr);
    w->Detach();
    w->hide();
    // The desktop window stays a moment, hidden: a key whose press closed
    // it may still have its release on the way to it.
    QPointer<TopWindow> later(w);
    QTimer::singleShot(kHiddenWindowKeptMs, qApp, [later]() {
        if (later) DeleteSoon(later.data());
    });
}

void SetTitle(HWND hwnd, const std::string& title) {
    if (TopWindow* w = WidgetOf(hwnd)) w->setWindowTitle(QString::fromLocal8Bit(title.c_str()));
}

QPixmap IconPixmap(HICON icon) {
    static auto* cache = new std::unordered_map<HICON, QPixmap>;
    auto it = cache->find(icon);
    if (it != cache->end()) return it->second;
    QPixmap pm;
    if (const vmres::Icon* res = user32::IconResource(icon))
        if (res->data && res->size > 0 && res->size < (64u << 20))
            pm.loadFromData(res->data, uint(res->size), "ICO");
    (*cache)[icon] = pm;
    return pm;
}

void SetIcon(HWND hwnd, HICON icon) {
    TopWindow* w = WidgetOf(hwnd);
    if (!w) return;
    QPixmap pm = IconPixmap(icon);
    if (!pm.isNull()) w->setWindowIcon(QIcon(pm));
}

void SetClientRect(HWND hwnd, const RECT& r) {
    TopWindow* w = WidgetOf(hwnd);
    if (!w) return;
    int width = std::max<LONG>(1, r.right - r.left), height = std::max<LONG>(1, r.bottom - r.top);
    bool fixed = w->minimumSize() == w->maximumSize();
    if (fixed) w->setFixedSize(width, height);
    w->setGeometry(r.left, r.top, width, height);
}

void Show(HWND hwnd, int cmd) {
    TopWindow* w = WidgetOf(hwnd);
    if (!w) return;
    switch (cmd) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: w->showMinimized(); break;
    case 3: w->showMaximized(); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        w->showNormal();
        RaiseAndActivate(w);
        break;
    case 8: w->show(); break;  // shown, not activated
    default:
        w->show();
        RaiseAndActivate(w);
        break;
    }
}

bool IsMinimized(HWND hwnd) {
    TopWindow* w = WidgetOf(hwnd);
    return w && w->isMinimized();
}

bool IsMaximized(HWND hwnd) {
    TopWindow* w = WidgetOf(hwnd);
    return w && w->isMaximized();
}

void Invalidate(HWND hwnd) {
    if (TopWindow* w = WidgetOf(hwnd)) w->update();
}

void Invalidate(HWND hwnd, const RECT& area) {
    if (TopWindow* w = WidgetOf(hwnd)) w->update(QRect(area.left, area.top, area.right - area.left, area.bottom - area.top));
}

void PaintNow(HWND hwnd) {
    if (TopWindow* w = WidgetOf(hwnd)) w->repaint();
}

void SetTopmost(HWND hwnd, bool topmost) {
    TopWindow* w = WidgetOf(hwnd);
    if (!w) return;
    if (bool(w->windowFlags() & Qt::WindowStaysOnTopHint) == topmost) return;
    bool visible = w->isVisible();
    QRect g = w->geometry();
    // Changing the flags makes a new native window, hidden: show it again
    // where it was.
    w->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    w->setGeometry(g);
    if (visible) w->show();
}

bool IsTopmost(HWND hwnd) {
    TopWindow* w = WidgetOf(hwnd);
    return w && (w->windowFlags() & Qt::WindowStaysOnTopHint);
}

void SetAcceptDrops(HWND hwnd, bool accept) {
    if (TopWindow* w = WidgetOf(hwnd)) w->setAcceptDrops(accept);
}

void StartSystemMove(HWND hwnd) {
    TopWindow* w = WidgetOf(hwnd);
    if (w && w->windowHandle()) w->windowHandle()->startSystemMove();
}

void StartSystemResize(HWND hwnd) {
    TopWindow* w = WidgetOf(hwnd);
    if (w && w->windowHandle()) w->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
}

POINT ClientToScreen(HWND hwnd, POINT p) {
    TopWindow* w = WidgetOf(hwnd);
    if (!w) return p;
    QPoint g = w->mapToGlobal(QPoint(p.x, p.y));
    return POINT{g.x(), g.y()};
}

void Activate(HWND hwnd) {
    TopWindow* w = WidgetOf(hwnd);
    if (w && w->isVisible()) RaiseAndActivate(w);
}

}  // namespace host
