// The toolkit's accessibility interfaces over the window tree: one interface
// for a top-level window, one for any child window and one for a list row,
// all answering from the facts the window system handed over last
// (accessible_map.h). What they are asked to do goes down to the window
// system as a command, run later from the message queue, as a click would.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleApplication>
#include <QAccessibleWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/accessibility.h"
#include "qt/accessible_help.h"
#include "qt/accessible_map.h"
#include "qt/accessible_testing.h"
#include "host/host.h"
#include "qt/qt_host.h"
#include "user32/accessible.h"
#include "user32/automation.h"

namespace host {
namespace {

QAccessibleInterface* InterfaceOf(HWND hwnd);
QAccessibleInterface* RowInterfaceOf(HWND list, int row);
// The notice of a status line: what the window last had to say.
QAccessibleInterface* NoticeOf(HWND statusLine);

// A rectangle in a top-level window's client pixels, on the screen.
QRect OnScreen(HWND hwnd, const RECT& r) {
    TopWindow* top = WidgetOf(a11y::TopLevelOf(hwnd));
    if (!top) return QRect();
    QPoint origin = top->mapToGlobal(QPoint(0, 0));
    return QRect(origin.x() + r.left, origin.y() + r.top, r.right - r.left, r.bottom - r.top);
}

QRect RowOnScreen(HWND list, int row) {
    if (!a11y::Find(list)) return QRect();
    return OnScreen(list, a11y::RowRect(list, row));
}

QWindow* WindowOf(HWND hwnd) {
    TopWindow* top = WidgetOf(a11y::TopLevelOf(hwnd));
    return top ? top->windowHandle() : nullptr;
}

QStringList Bindings(const a11y::Facts& facts, const QString& action) {
    bool main = action == QAccessibleActionInterface::pressAction() ||
                action == QAccessibleActionInterface::toggleAction();
    return main && !facts.shortcut.isEmpty() ? QStringList{facts.shortcut} : QStringList();
}

QAccessibleInterface* ChildAtPoint(HWND hwnd, int x, int y) {
    for (HWND c : a11y::TreeChildren(hwnd)) {
        QAccessibleInterface* i = InterfaceOf(c);
        if (i && !i->state().invisible && i->rect().contains(x, y)) return i;
    }
    return nullptr;
}

// Any child window of the tree.
class ControlAccessible : public QAccessibleInterface,
                          public QAccessibleActionInterface,
                          public QAccessibleTextInterface {
public:
    explicit ControlAccessible(HWND hwnd) : hwnd_(hwnd) {}
    HWND hwnd() const { return hwnd_; }

    bool isValid() const override { return a11y::Find(hwnd_) != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return WindowOf(hwnd_); }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> out;
        if (match & QAccessible::Label)
            if (QAccessibleInterface* label = InterfaceOf(a11y::LabelOf(hwnd_)))
                out.append({label, QAccessible::Label});
        if (match & QAccessible::Labelled)
            if (QAccessibleInterface* named = InterfaceOf(a11y::LabelledBy(hwnd_)))
                out.append({named, QAccessible::Labelled});
        return out;
    }
    QAccessibleInterface* focusChild() const override {
        const AccessibleFacts* f = a11y::Find(hwnd_);
        if (!f || !f->isList || a11y::FocusWindow() != hwnd_) return nullptr;
        return RowInterfaceOf(hwnd_, f->selected);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (QAccessibleInterface* i = ChildAtPoint(hwnd_, x, y)) return i;
        for (int row = 0; row < a11y::RowCount(hwnd_); ++row)
            if (RowOnScreen(hwnd_, row).contains(x, y) && !a11y::RowFactsOf(hwnd_, row).state.offscreen)
                return RowInterfaceOf(hwnd_, row);
        return nullptr;
    }
    QAccessibleInterface* parent() const override { return InterfaceOf(a11y::TreeParent(hwnd_)); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0) return nullptr;
        std::vector<HWND> kids = a11y::TreeChildren(hwnd_);
        if (size_t(index) < kids.size()) return InterfaceOf(kids[size_t(index)]);
        if (a11y::IsStatusLine(hwnd_)) return index == int(kids.size()) ? NoticeOf(hwnd_) : nullptr;
        return RowInterfaceOf(hwnd_, index - int(kids.size()));
    }
    int childCount() const override {
        return int(a11y::TreeChildren(hwnd_).size()) + a11y::RowCount(hwnd_) + (a11y::IsStatusLine(hwnd_) ? 1 : 0);
    }
    int indexOfChild(const QAccessibleInterface* child) const override;

    QString text(QAccessible::Text t) const override {
        // The shortcut is told as the key of the main action only: the
        // desktop's bridge would give a general one to every action.
        return t == QAccessible::Name ? a11y::FactsOf(hwnd_).name : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return OnScreen(hwnd_, a11y::BoundsOf(hwnd_)); }
    QAccessible::Role role() const override { return a11y::FactsOf(hwnd_).role; }
    QAccessible::State state() const override { return a11y::FactsOf(hwnd_).state; }

    void* interface_cast(QAccessible::InterfaceType type) override {
        a11y::Facts f = a11y::FactsOf(hwnd_);
        if (type == QAccessible::ActionInterface && !f.actions.isEmpty())
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::TextInterface && f.readsAsText) return static_cast<QAccessibleTextInterface*>(this);
        return nullptr;
    }

    // Actions.
    QStringList actionNames() const override { return a11y::FactsOf(hwnd_).actions; }
    void doAction(const QString& name) override {
        if (!actionNames().contains(name)) return;
        if (name == setFocusAction()) {
            user32::FocusLater(hwnd_);
            return;
        }
        // Press and Toggle are a click: the control does what it does.
        user32::PressLater(hwnd_);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return Bindings(a11y::FactsOf(hwnd_), name);
    }

    // The text of a label, read only.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        QString all = a11y::FactsOf(hwnd_).name;
        start = std::clamp(start, 0, int(all.size()));
        end = end < 0 ? int(all.size()) : std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(a11y::FactsOf(hwnd_).name.size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return QString();
    }

private:
    HWND hwnd_;
};

// A part of a window that stands for no widget and holds nothing: its
// window and its parent are those of the window it is part of.
class PartAccessible : public QAccessibleInterface {
public:
    explicit PartAccessible(HWND whole) : whole_(whole) {}
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return WindowOf(whole_); }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return InterfaceOf(whole_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    const HWND whole_;
};

// One row of a list box. A row that left the list stays invalid until the
// toolkit lets go of it.
class RowAccessible : public PartAccessible, public QAccessibleActionInterface {
public:
    RowAccessible(HWND list, int row) : PartAccessible(list), row_(row) {}
    HWND list() const { return whole_; }
    int row() const { return row_; }
    void Retire() { retired_ = true; }
    // The text the row had when last seen, for telling of it once it is gone.
    void Remember(const QString& name) { lastName_ = name; }

    bool isValid() const override { return !retired_ && a11y::Find(whole_) != nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QString();
        return row_ < a11y::RowCount(whole_) ? a11y::RowText(whole_, row_) : lastName_;
    }
    QRect rect() const override { return RowOnScreen(whole_, row_); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s = a11y::RowFactsOf(whole_, row_).state;
        if (retired_) s.invalid = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return a11y::RowFactsOf(whole_, row_).actions; }
    void doAction(const QString& name) override {
        if (!isValid() || !actionNames().contains(name)) return;
        // As a click on the row: selected by the user, with the notice.
        user32::SelectRowLater(whole_, row_, name == setFocusAction());
    }
    QStringList keyBindingsForAction(const QString&) const override { return QStringList(); }

private:
    int row_;
    bool retired_ = false;
    QString lastName_;
};

// What a window has to say when it changes (the words of the news reader
// registered through host/accessibility.h), told as a notification inside
// its status line: screen readers speak a status bar's notification as it
// shows, without its role, and do not interrupt the user's place for it.
// Hidden again a little later, so the next one shows anew.
class NoticeAccessible : public PartAccessible {
public:
    explicit NoticeAccessible(HWND statusLine) : PartAccessible(statusLine) {}
    HWND statusLine() const { return whole_; }
    void Say(const QString& words) { words_ = words; }
    // Once it has news, it stays shown: each news after replaces the words.
    void Show() { shown_ = true; }

    bool isValid() const override { return a11y::Find(whole_) != nullptr; }
    QString text(QAccessible::Text t) const override {
        // Never nameless: before its first news it stands for the line.
        if (t != QAccessible::Name) return QString();
        return words_.isEmpty() ? a11y::FactsOf(whole_).name : words_;
    }
    QRect rect() const override { return OnScreen(whole_, a11y::BoundsOf(whole_)); }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        s.invisible = !shown_ || a11y::FactsOf(whole_).state.invisible;
        s.offscreen = s.invisible;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }

private:
    QString words_;
    bool shown_ = false;
};

// A top-level window: the toolkit's own widget interface (title, frame,
// activation) with the window tree's controls as its children.
class TopAccessible : public QAccessibleWidget {
public:
    explicit TopAccessible(TopWindow* w) : QAccessibleWidget(w, QAccessible::Window) {}
    HWND hwnd() const {
        auto* w = static_cast<TopWindow*>(widget());
        return w ? w->hwnd() : nullptr;
    }

    QAccessible::Role role() const override {
        HWND h = hwnd();
        return h ? a11y::FactsOf(h).role : QAccessible::Window;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        HWND h = hwnd();
        s.focused = h && a11y::FocusWindow() == h;
        return s;
    }
    int childCount() const override {
        HWND h = hwnd();
        return h ? int(a11y::TreeChildren(h).size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        HWND h = hwnd();
        if (!h || index < 0) return nullptr;
        std::vector<HWND> kids = a11y::TreeChildren(h);
        return size_t(index) < kids.size() ? InterfaceOf(kids[size_t(index)]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override {
        HWND h = hwnd();
        return h ? ChildAtPoint(h, x, y) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        HWND h = hwnd();
        HWND f = a11y::FocusWindow();
        if (!h || !f || f == h || !a11y::IsDescendant(h, f)) return nullptr;
        QAccessibleInterface* i = InterfaceOf(f);
        QAccessibleInterface* row = i ? i->focusChild() : nullptr;
        return row ? row : i;
    }
};

int IndexIn(const std::vector<HWND>& kids, const QAccessibleInterface* child) {
    auto* c = dynamic_cast<const ControlAccessible*>(child);
    if (!c) return -1;
    auto it = std::find(kids.begin(), kids.end(), c->hwnd());
    return it == kids.end() ? -1 : int(it - kids.begin());
}

int ControlAccessible::indexOfChild(const QAccessibleInterface* child) const {
    std::vector<HWND> kids = a11y::TreeChildren(hwnd_);
    if (auto* n = dynamic_cast<const NoticeAccessible*>(child))
        return n->statusLine() == hwnd_ && a11y::IsStatusLine(hwnd_) ? int(kids.size()) : -1;
    if (auto* r = dynamic_cast<const RowAccessible*>(child))
        return r->list() == hwnd_ && r->isValid() && r->row() < a11y::RowCount(hwnd_) ? int(kids.size()) + r->row()
                                                                                     : -1;
    return IndexIn(kids, child);
}

int TopAccessible::indexOfChild(const QAccessibleInterface* child) const {
    HWND h = hwnd();
    return h ? IndexIn(a11y::TreeChildren(h), child) : -1;
}

// What was last told about each child window, so a change is told once.
struct Known {
    QAccessible::Id id = 0;
    bool inTree = true;
    QString name;
    bool checked = false;
    int selected = -1;
    std::vector<QAccessible::Id> rows;
    std::vector<QString> rowNames;
};

std::unordered_map<HWND, Known>& known() {
    static auto* m = new std::unordered_map<HWND, Known>;
    return *m;
}

std::function<void(QAccessibleEvent*)>& eventHook() {
    static auto* hook = new std::function<void(QAccessibleEvent*)>;
    return *hook;
}

// Whether anything listens: the desktop's bridge, or a test.
bool Listening() { return QAccessible::isActive() || eventHook(); }

void Send(QAccessibleEvent& e) {
    if (eventHook()) eventHook()(&e);
    QAccessible::updateAccessibility(&e);
}

void Tell(QAccessibleInterface* iface, QAccessible::Event type) {
    if (!iface) return;
    QAccessibleEvent e(iface, type);
    Send(e);
}

// Brings a list's row interfaces in line with its rows; true tells of the
// rows that came, went or changed.
void MatchRows(HWND list, Known& k, bool tell) {
    const AccessibleFacts* f = a11y::Find(list);
    if (!f || !f->isList) return;
    const std::vector<std::string>& rows = f->rows;
    while (k.rows.size() > rows.size()) {
        QAccessible::Id id = k.rows.back();
        auto* row = static_cast<RowAccessible*>(QAccessible::accessibleInterface(id));
        if (tell) Tell(row, QAccessible::ObjectDestroyed);
        if (row) row->Retire();
        QAccessible::deleteAccessibleInterface(id);
        k.rows.pop_back();
        k.rowNames.pop_back();
    }
    for (size_t i = 0; i < k.rows.size(); ++i) {
        QString name = QString::fromLocal8Bit(rows[i].c_str());
        if (name == k.rowNames[i]) continue;
        k.rowNames[i] = name;
        if (auto* row = static_cast<RowAccessible*>(QAccessible::accessibleInterface(k.rows[i]))) row->Remember(name);
        if (tell) Tell(QAccessible::accessibleInterface(k.rows[i]), QAccessible::NameChanged);
    }
    while (k.rows.size() < rows.size()) {
        auto* row = new RowAccessible(list, int(k.rows.size()));
        k.rows.push_back(QAccessible::registerAccessibleInterface(row));
        k.rowNames.push_back(QString::fromLocal8Bit(rows[k.rows.size() - 1].c_str()));
        row->Remember(k.rowNames.back());
        if (tell) Tell(row, QAccessible::ObjectCreated);
    }
}

void TellFocus(HWND hwnd);

void MatchSelection(HWND list, Known& k, bool tell) {
    const AccessibleFacts* f = a11y::Find(list);
    if (!f || !f->isList) return;
    int now = f->selected;
    if (now == k.selected) return;
    int before = k.selected;
    k.selected = now;
    if (!tell) return;
    if (before >= 0 && size_t(before) < k.rows.size())
        Tell(QAccessible::accessibleInterface(k.rows[size_t(before)]), QAccessible::SelectionRemove);
    if (now >= 0 && size_t(now) < k.rows.size()) {
        Tell(QAccessible::accessibleInterface(k.rows[size_t(now)]), QAccessible::SelectionAdd);
        if (a11y::FocusWindow() == list) TellFocus(list);
    }
}

Known& KnownOf(HWND hwnd) {
    auto it = known().find(hwnd);
    if (it != known().end()) return it->second;
    Known& k = known()[hwnd];
    k.id = QAccessible::registerAccessibleInterface(new ControlAccessible(hwnd));
    a11y::Facts f = a11y::FactsOf(hwnd);
    k.name = f.name;
    k.checked = f.state.checked;
    k.inTree = !a11y::IsDecoration(hwnd);
    MatchRows(hwnd, k, false);
    MatchSelection(hwnd, k, false);
    return k;
}

QAccessibleInterface* InterfaceOf(HWND hwnd) {
    if (!a11y::Find(hwnd)) return nullptr;
    if (a11y::IsTopLevel(hwnd)) return QAccessible::queryAccessibleInterface(WidgetOf(hwnd));
    return QAccessible::accessibleInterface(KnownOf(hwnd).id);
}

QAccessibleInterface* RowInterfaceOf(HWND list, int row) {
    if (!a11y::Find(list) || a11y::IsTopLevel(list) || row < 0) return nullptr;
    Known& k = KnownOf(list);
    MatchRows(list, k, false);
    return size_t(row) < k.rows.size() ? QAccessible::accessibleInterface(k.rows[size_t(row)]) : nullptr;
}

// The titles last told of, by top-level window.
std::unordered_map<HWND, QString>& titles() {
    static auto* m = new std::unordered_map<HWND, QString>;
    return *m;
}

// The news of each top-level window, and the notices of status lines.
struct Watch {
    std::unique_ptr<NewsReader> reader;
    bool due = false;
    bool titleSet = false;
};

std::function<std::unique_ptr<NewsReader>()>& newsReaders() {
    static auto* make = new std::function<std::unique_ptr<NewsReader>()>;
    return *make;
}

std::unordered_map<HWND, Watch>& watches() {
    static auto* m = new std::unordered_map<HWND, Watch>;
    return *m;
}

std::unordered_map<HWND, QAccessible::Id>& notices() {
    static auto* m = new std::unordered_map<HWND, QAccessible::Id>;
    return *m;
}

void Forget(HWND hwnd) {
    titles().erase(hwnd);
    watches().erase(hwnd);
    if (auto n = notices().find(hwnd); n != notices().end()) {
        QAccessible::deleteAccessibleInterface(n->second);
        notices().erase(n);
    }
    auto it = known().find(hwnd);
    if (it == known().end()) return;
    Known k = std::move(it->second);
    known().erase(it);
    for (QAccessible::Id id : k.rows) {
        if (auto* row = static_cast<RowAccessible*>(QAccessible::accessibleInterface(id))) row->Retire();
        QAccessible::deleteAccessibleInterface(id);
    }
    QAccessible::deleteAccessibleInterface(k.id);
}

void TellFocus(HWND hwnd) {
    TopWindow* top = WidgetOf(a11y::TopLevelOf(hwnd));
    if (!a11y::Find(hwnd) || !top || !top->isVisible()) return;
    QAccessibleInterface* i = InterfaceOf(hwnd);
    if (QAccessibleInterface* row = i && !a11y::IsTopLevel(hwnd) ? i->focusChild() : nullptr) i = row;
    Tell(i, QAccessible::Focus);
}

// A window that leaves takes its tree along: its child windows first, as
// the window system lets go of them.
void ForgetTree(HWND hwnd) {
    if (!a11y::Find(hwnd)) return;
    for (HWND c : a11y::ChildWindows(hwnd)) ForgetTree(c);
    if (Listening() && known().count(hwnd))
        Tell(QAccessible::accessibleInterface(known()[hwnd].id), QAccessible::ObjectDestroyed);
    Forget(hwnd);
    a11y::Drop(hwnd);
}

// A child window created visible is told as created; the showing that comes
// right after, with its creation, is not told again.
HWND& CreatedShown() {
    static HWND h = nullptr;
    return h;
}

QAccessibleInterface* NoticeOf(HWND statusLine) {
    if (!a11y::IsStatusLine(statusLine)) return nullptr;
    auto it = notices().find(statusLine);
    if (it == notices().end())
        it = notices().emplace(statusLine, QAccessible::registerAccessibleInterface(new NoticeAccessible(statusLine))).first;
    return QAccessible::accessibleInterface(it->second);
}

NewsScene SceneOf(HWND top) {
    NewsScene scene;
    const AccessibleFacts* w = a11y::Find(top);
    if (!w) return scene;
    scene.title = w->name;
    if (const AccessibleFacts* status = a11y::Find(a11y::StatusLineOf(top))) {
        scene.hasStatus = true;
        scene.status = status->name;
    }
    if (HWND list = a11y::ListOf(top)) {
        scene.hasList = true;
        scene.rows = a11y::RowCount(list);
        scene.rowText = [list](int row) {
            const AccessibleFacts* f = a11y::Find(list);
            return f && row >= 0 && size_t(row) < f->rows.size() ? f->rows[size_t(row)] : std::string();
        };
    }
    return scene;
}

// The notice shows with its new words; a notice already shown is not
// hidden first, as a busy reader may drop a showing that follows a hiding
// of the same object as stale. It stays shown with its words until the next
// news replaces them: a reader that runs seconds behind (a loaded machine)
// still finds it showing when it gets to the event, and drops a notice it
// finds hidden by then, saying nothing.
void Announce(HWND top, const QString& words) {
    auto* notice = static_cast<NoticeAccessible*>(NoticeOf(a11y::StatusLineOf(top)));
    if (!notice) return;
    notice->Say(words);
    notice->Show();
    Tell(notice, QAccessible::NameChanged);
    Tell(notice, QAccessible::ObjectShow);
}

// Reads the window's news a moment after the message that changed it, so
// what one command changes (rows, title) is told together, and politely:
// after the burst of events that a closing dialog sets off, which a busy
// reader thins out, dropping what is not at its focus. Half a second holds
// one command's changes together and is still heard as the answer to the
// key that made them.
constexpr int kNewsDelayMs = 500;
// After the focus moved to another window (a dialog closed), readers are
// busy with that for a while: they speak the window and its focused control
// first, a few words, and news told over them is dropped. Two seconds is
// time for those words at a reader's usual rate.
constexpr int kSettleAfterWindowMs = 2000;
// The tests shorten both.
int newsDelayMs = kNewsDelayMs;
int settleAfterWindowMs = kSettleAfterWindowMs;

QElapsedTimer& sinceWindowChange() {
    static auto* t = new QElapsedTimer;
    return *t;
}

int NewsDelay() {
    QElapsedTimer& t = sinceWindowChange();
    if (!t.isValid() || t.elapsed() >= settleAfterWindowMs) return newsDelayMs;
    return std::max(newsDelayMs, int(settleAfterWindowMs - t.elapsed()));
}

// Only what the reader takes for possible news waits for a reading: a
// status line whose clock alone moved wakes nobody.
void ReadNewsSoon(HWND top, bool titleSet) {
    if (!newsReaders()) return;
    Watch& watch = watches()[top];
    if (!watch.reader) watch.reader = newsReaders()();
    if (!watch.reader) return;
    watch.titleSet = watch.titleSet || titleSet;
    if (watch.due) return;
    NewsScene now = SceneOf(top);
    now.titleSet = watch.titleSet;
    if (!watch.reader->MayBeNews(now)) {
        watch.titleSet = false;
        return;
    }
    watch.due = true;
    QTimer::singleShot(NewsDelay(), qApp, [top]() {
        auto it = watches().find(top);
        if (it == watches().end() || !a11y::Find(top) || !it->second.reader) return;
        it->second.due = false;
        NewsScene scene = SceneOf(top);
        scene.titleSet = std::exchange(it->second.titleSet, false);
        QString words = QString::fromLocal8Bit(it->second.reader->Read(scene).c_str());
        if (!words.isEmpty() && Listening()) Announce(top, words);
    });
}

// The application, with the open popup menu among its windows: the
// toolkit leaves popups out, and a reader then takes the menu for a
// window that is gone and does not say that a menu opened.
class ApplicationAccessible : public QAccessibleApplication {
public:
    QMenu* popup() const {
        QMenu* m = OpenMenu();
        return m && m->isVisible() ? m : nullptr;
    }
    int childCount() const override { return QAccessibleApplication::childCount() + (popup() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        int own = QAccessibleApplication::childCount();
        if (index == own && popup()) return QAccessible::queryAccessibleInterface(popup());
        return QAccessibleApplication::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child && popup() && child->object() == popup()) return QAccessibleApplication::childCount();
        return QAccessibleApplication::indexOfChild(child);
    }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (auto* w = dynamic_cast<TopWindow*>(object)) return new TopAccessible(w);
    if (object && object == qApp) return new ApplicationAccessible;
    return a11y::HelpInterfaceFor(object);
}

}  // namespace

void InstallAccessibility() {
    static bool installed = false;
    if (installed || !qApp) return;
    installed = true;
    QAccessible::installFactory(Factory);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow*) { sinceWindowChange().start(); });
    // The desktop gives the focus to a top-level window; a reader then
    // hears of the window, and, once the toolkit has told of that, of the
    // control inside that holds the keyboard focus.
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        auto* top = dynamic_cast<TopWindow*>(now);
        if (!top || !Listening()) return;
        QPointer<TopWindow> later(top);
        QTimer::singleShot(0, top, [later]() {
            HWND h = later ? later->hwnd() : nullptr;
            HWND f = a11y::FocusWindow();
            if (h && f && f != h && a11y::IsDescendant(h, f) && later->isActiveWindow()) TellFocus(f);
        });
    });
}

void SetNewsReaders(std::function<std::unique_ptr<NewsReader>()> make) { newsReaders() = std::move(make); }

void NoteAccessibleFacts(const AccessibleTree& facts) { a11y::Store(facts); }

void NoteWindowEvent(DWORD event, HWND hwnd, LONG idObject, LONG, const AccessibleTree& facts) {
    a11y::Store(facts);
    HWND createdShown = std::exchange(CreatedShown(), nullptr);
    if (event == EVENT_OBJECT_DESTROY) {
        ForgetTree(hwnd);
        return;
    }
    switch (event) {
    case EVENT_OBJECT_CREATE:
    case EVENT_OBJECT_SHOW:
    case EVENT_OBJECT_HIDE:
    case EVENT_OBJECT_STATECHANGE:
    case EVENT_OBJECT_NAMECHANGE:
    case EVENT_OBJECT_REORDER:
    case EVENT_OBJECT_SELECTION:
    case EVENT_OBJECT_FOCUS:
        break;
    default:
        return;
    }
    if (!qApp || !a11y::Find(hwnd)) return;
    bool topLevel = a11y::IsTopLevel(hwnd);
    // The news is followed whether or not a reader listens yet, so the
    // first thing a reader hears is what changed, not what was.
    if (event == EVENT_OBJECT_NAMECHANGE || event == EVENT_OBJECT_REORDER)
        ReadNewsSoon(a11y::TopLevelOf(hwnd), event == EVENT_OBJECT_NAMECHANGE && topLevel);
    if (!Listening()) return;
    if (topLevel) {
        if (event == EVENT_OBJECT_FOCUS) TellFocus(hwnd);
        if (event == EVENT_OBJECT_NAMECHANGE) {
            // The toolkit does not tell of a top-level window's new title.
            QString& told = titles()[hwnd];
            QString title = a11y::FactsOf(hwnd).name;
            if (title != told) {
                told = title;
                Tell(InterfaceOf(hwnd), QAccessible::NameChanged);
            }
        }
        return;
    }
    bool visible = a11y::IsShown(hwnd);
    bool fresh = known().count(hwnd) == 0;
    Known& k = KnownOf(hwnd);
    QAccessibleInterface* i = QAccessible::accessibleInterface(k.id);
    if (!i) return;
    if (!k.inTree || (fresh && event == EVENT_OBJECT_NAMECHANGE && a11y::IsStatusLine(hwnd))) {
        // Decoration is not told of, until the program writes into it:
        // then it joins the tree as the window's status line.
        if (a11y::IsDecoration(hwnd)) return;
        k.inTree = true;
        fresh = true;
        Tell(i, QAccessible::ObjectCreated);
    }
    switch (event) {
    case EVENT_OBJECT_CREATE:
        Tell(i, QAccessible::ObjectCreated);
        if (visible) CreatedShown() = hwnd;
        break;
    case EVENT_OBJECT_SHOW:
        if (hwnd != createdShown) Tell(i, QAccessible::ObjectShow);
        break;
    case EVENT_OBJECT_HIDE:
        Tell(i, QAccessible::ObjectHide);
        break;
    case EVENT_OBJECT_STATECHANGE:
        if (idObject == OBJID_CLIENT) {
            // A check box's check mark.
            bool checked = a11y::FactsOf(hwnd).state.checked;
            if (checked == k.checked) break;
            k.checked = checked;
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent e(i, changed);
            Send(e);
        } else {
            // Enabled or disabled.
            QAccessible::State changed;
            changed.disabled = true;
            QAccessibleStateChangeEvent e(i, changed);
            Send(e);
        }
        break;
    case EVENT_OBJECT_NAMECHANGE: {
        a11y::Facts f = a11y::FactsOf(hwnd);
        QString before = fresh ? QString() : k.name;
        if (f.name == before && !fresh) break;
        k.name = f.name;
        Tell(i, QAccessible::NameChanged);
        if (f.readsAsText) {
            QAccessibleTextUpdateEvent e(i, 0, before, f.name);
            Send(e);
        }
        break;
    }
    case EVENT_OBJECT_REORDER:
        MatchRows(hwnd, k, true);
        MatchSelection(hwnd, k, true);
        break;
    case EVENT_OBJECT_SELECTION:
        MatchSelection(hwnd, k, true);
        break;
    case EVENT_OBJECT_FOCUS:
        TellFocus(hwnd);
        break;
    }
}

namespace a11y {

void TellEvent(QAccessibleEvent& e) {
    if (Listening()) Send(e);
}

}  // namespace a11y
}  // namespace host

namespace host_testing {

void SetAccessibleEventHook(std::function<void(QAccessibleEvent*)> hook) { host::eventHook() = std::move(hook); }

void SetNewsDelays(int delayMs, int settleMs) {
    host::newsDelayMs = delayMs;
    host::settleAfterWindowMs = settleMs;
}

}  // namespace host_testing
