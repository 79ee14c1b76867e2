// What assistive technology reads of the window tree through the toolkit's
// accessibility interfaces: the role, name, states and actions each class
// and style gives a control, group boxes holding the controls in their
// frames, list rows as items, what is told when something changes (once
// per change), and what an action does (a click, from the queue); the
// status line as a status bar whose notification tells the window's news,
// spacers left out, the help as a document read by lines.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBrowser>

#include <algorithm>
#include <memory>

#include "fixture.h"
#include "host/accessibility.h"
#include "qt/accessible_testing.h"
#include "qt/qt_host.h"
#include "user32/window.h"

using namespace fixture;

namespace {

// These tests build a window with controls, read it through Qt's accessibility interfaces and
// compare what is found with the window's own state. A hook records every accessibility event it
// receives in one shared log as a type and a name, and the tests clear that log before the change
// they want to measure, then count exact matches. Changes made with SendMessageA or SetWindowTextA
// are checked at once, whereas actions and news come later and need the message queue pumped
// first. Later tests add a reader that puts news into words, and open the help window to read its
// document.
struct Told {
    QAccessible::Event type;
    QString name;
};

// The vector is allocated once and never freed, so it stays usable while other static objects are
// being destroyed.
std::vector<Told>& told() {
    static auto* t = new std::vector<Told>;
    return *t;
}

// Copies the name while the event is being delivered, because the interface may be gone by the
// time a test looks. This is what lets ObjectDestroyed events be counted by name. A missing or
// invalid interface is logged with an empty name.
void Record(QAccessibleEvent* e) {
    QAccessibleInterface* i = e->accessibleInterface();
    told().push_back({e->type(), i && i->isValid() ? i->text(QAccessible::Name) : QString()});
}

// Does the same as the fixture's Count, but as a free function, so that lambdas without a captured
// fixture can use it as a waiting condition.
int Count0(QAccessible::Event type, const QString& name) {
    int n = 0;
    for (const Told& t : told()) n += t.type == type && t.name == name;
    return n;
}

class AccessibilityTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        main = CreateMain();
        ASSERT_NE(main, nullptr);
        // The log is cleared and the hook set only once the main window exists, so its creation is
        // not among the recorded events.
        told().clear();
        host_testing::SetAccessibleEventHook(Record);
        host_testing::SetNewsDelays(20, 0);
    }
    void TearDown() override {
        // The hook goes first, so that nothing the base teardown does is recorded.
        host_testing::SetAccessibleEventHook(nullptr);
        WindowTest::TearDown();
    }

    QAccessibleInterface* Top(HWND top) { return QAccessible::queryAccessibleInterface(host::WidgetOf(top)); }
    // Searches direct children only and returns the first with exactly this name. A null parent
    // gives null, so lookups can be nested without a check between them.
    QAccessibleInterface* Child(QAccessibleInterface* parent, const QString& name) {
        for (int i = 0; parent && i < parent->childCount(); ++i)
            if (QAccessibleInterface* c = parent->child(i); c && c->text(QAccessible::Name) == name) return c;
        return nullptr;
    }
    // Sees only the main window's direct children: a control inside a group has to be looked up
    // through the group.
    QAccessibleInterface* Of(const QString& name) { return Child(Top(main), name); }
    // Finds the list by role, because it has no name until a label stands above it.
    QAccessibleInterface* List() {
        QAccessibleInterface* top = Top(main);
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->role() == QAccessible::List) return top->child(i);
        return nullptr;
    }
    int Count(QAccessible::Event type, const QString& name) {
        int n = 0;
        for (const Told& t : told()) n += t.type == type && t.name == name;
        return n;
    }
    // Picks from the logged WM_COMMAND messages those of one control, whose id is in the low word
    // of wParam, with one notification code, in the high word.
    std::vector<Message> Commands(int id, WORD code) {
        std::vector<Message> out;
        for (const Message& m : Only(WM_COMMAND))
            if (LOWORD(m.wParam) == id && HIWORD(m.wParam) == code) out.push_back(m);
        return out;
    }
    // Sends straight to the list box, so its effect is complete when the call returns and no
    // pumping is needed.
    LRESULT Lb(UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(GetDlgItem(main, kList), m, w, l); }

    HWND main = nullptr;
};

struct RoleCase {
    const char* name;  // as read out
    QAccessible::Role role;
    QStringList actions;
    const char* shortcut;  // the key of the first action
    bool focusable;
    int children;
};

class RoleTest : public AccessibilityTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(RoleTest, ClassAndStyleGiveTheRoleNameStatesAndActions) {
    const RoleCase& c = GetParam();
    // Three ways to the control: Inner through its group, the list by its role, since its name is
    // empty, and the others by name directly under the window.
    QAccessibleInterface* i = c.role == QAccessible::PushButton && QString(c.name) == "Inner"
                                  ? Child(Of("Group"), "Inner")
                                  : (c.role == QAccessible::List ? List() : Of(c.name));
    ASSERT_NE(i, nullptr) << c.name;
    EXPECT_EQ(i->role(), c.role);
    EXPECT_EQ(i->text(QAccessible::Name), QString(c.name));
    EXPECT_EQ(i->state().focusable, c.focusable);
    EXPECT_FALSE(i->state().invisible);
    EXPECT_FALSE(i->state().disabled);
    EXPECT_EQ(i->childCount(), c.children);
    QAccessibleActionInterface* a = i->actionInterface();
    // A control without an action interface counts as one with no actions, which is how Group and
    // Label match their empty lists.
    EXPECT_EQ(a ? a->actionNames() : QStringList(), c.actions);
    if (a && !c.actions.isEmpty()) {
        QStringList keys = a->keyBindingsForAction(c.actions[0]);
        EXPECT_EQ(keys.isEmpty() ? QString() : keys[0], QString(c.shortcut));
    }
    EXPECT_FALSE(i->rect().isEmpty());
    // The controls have no native window of their own here; each must report that of the main
    // window.
    EXPECT_EQ(i->window(), host::WidgetOf(main)->windowHandle());
}

const QString kPress = QAccessibleActionInterface::pressAction();
const QString kToggle = QAccessibleActionInterface::toggleAction();
const QString kFocus = QAccessibleActionInterface::setFocusAction();

// Group's one child is Inner. The tests are numbered by index because the list's empty name could
// not serve as a test name.
INSTANTIATE_TEST_SUITE_P(
    Controls, RoleTest,
    ::testing::Values(RoleCase{"Go", QAccessible::PushButton, {kPress, kFocus}, "Alt+g", true, 0},
                      RoleCase{"", QAccessible::List, {kFocus}, "", true, 0},
                      RoleCase{"Loop", QAccessible::CheckBox, {kToggle, kFocus}, "", true, 0},
                      RoleCase{"Group", QAccessible::Grouping, {}, "", false, 1},
                      RoleCase{"Inner", QAccessible::PushButton, {kPress, kFocus}, "Alt+i", true, 0},
                      RoleCase{"Label", QAccessible::StaticText, {}, "", false, 0}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(AccessibilityTest, TheTopLevelWindowHoldsTheTreeWithGroupsAroundTheirControls) {
    QAccessibleInterface* top = Top(main);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->role(), QAccessible::Window);
    EXPECT_EQ(top->text(QAccessible::Name), QString("Test"));
    std::vector<QString> names;
    for (int i = 0; i < top->childCount(); ++i) {
        QAccessibleInterface* c = top->child(i);
        names.push_back(c->text(QAccessible::Name));
        // The child's index, its parent and the parent's list of children must agree, or a client
        // walking the tree up and down would lose its place.
        EXPECT_EQ(top->indexOfChild(c), i);
        EXPECT_EQ(c->parent(), top);
    }
    // Inner sits inside the group's frame, so it is the group's.
    EXPECT_EQ(names, (std::vector<QString>{"Go", "", "Loop", "Group", "Label"}));
    QAccessibleInterface* group = Of("Group");
    QAccessibleInterface* inner = Child(group, "Inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent(), group);
    EXPECT_EQ(group->indexOfChild(inner), 0);
    EXPECT_TRUE(group->rect().contains(inner->rect()));
    // A hit test goes down one level at a time: the point at Inner's centre gives the group from
    // the window, and Inner from the group.
    EXPECT_EQ(top->childAt(inner->rect().center().x(), inner->rect().center().y()), group);
    EXPECT_EQ(group->childAt(inner->rect().center().x(), inner->rect().center().y()), inner);
    SetWindowTextA(main, "Renamed");
    // The same text again is no change, so only one NameChanged is expected for the two calls.
    SetWindowTextA(main, "Renamed");
    EXPECT_EQ(top->text(QAccessible::Name), QString("Renamed"));
    EXPECT_EQ(Count(QAccessible::NameChanged, "Renamed"), 1);
}

TEST_F(AccessibilityTest, ADialogWithItsDefaultButtonAndAnIconNamedAfterIt) {
    HWND box = CreateDialogParamA(nullptr, "TEST_MODAL", main, DialogProc, 0);
    ASSERT_NE(box, nullptr);
    QAccessibleInterface* top = Top(box);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->role(), QAccessible::Dialog);
    QAccessibleInterface* ok = Child(top, "OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->state().defaultButton);
    EXPECT_FALSE(Child(top, "Other")->state().defaultButton);
    // Child looks below the dialog and not at it, so this finds the icon although the dialog gives
    // it its name.
    QAccessibleInterface* icon = Child(top, "Modal");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->role(), QAccessible::Graphic);
}

TEST_F(AccessibilityTest, AListIsNamedByTheLabelJustAboveIt) {
    RECT list = user32_testing::ChildRect(GetDlgItem(main, kList));
    user32::CreateParams p;
    p.className = "STATIC";
    p.text = "&Songs:";
    p.style = WS_CHILD | WS_VISIBLE;
    // The label starts at the list's left edge and ends 2 units above its top, being 12 high: near
    // enough to be taken as the list's label.
    p.rect = RECT{list.left, list.top - 14, list.left + 60, list.top - 2};
    p.parent = main;
    p.id = 70;
    HWND label = user32::CreateWindowInternal(p);
    ASSERT_NE(label, nullptr);
    QAccessibleInterface* l = List();
    // The list's name loses both the ampersand and the colon: "&Songs:" becomes "Songs". The label
    // itself loses only the ampersand, as the next check shows.
    EXPECT_EQ(l->text(QAccessible::Name), QString("Songs"));
    auto labels = l->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), QString("Songs:"));
    // The relation must also be found from the label's side. Taking value(0) gives a null
    // interface if there is none, so the check fails instead of reading past the end.
    EXPECT_EQ(Of("Songs:")->relations(QAccessible::Labelled).value(0).first, l);
}

TEST_F(AccessibilityTest, ListRowsAreItemsAndTheSelectionIsTold) {
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    QAccessibleInterface* list = List();
    ASSERT_EQ(list->childCount(), 2);
    // This interface is kept and asked again after the selection changes, so its state must be
    // read live and not from the time it was obtained.
    QAccessibleInterface* two = list->child(1);
    EXPECT_EQ(two->role(), QAccessible::ListItem);
    EXPECT_EQ(two->text(QAccessible::Name), QString("two"));
    EXPECT_EQ(two->parent(), list);
    EXPECT_EQ(list->indexOfChild(two), 1);
    EXPECT_TRUE(two->state().selectable);
    EXPECT_FALSE(two->state().selected);
    EXPECT_TRUE(list->rect().contains(two->rect()));
    EXPECT_EQ(list->childAt(two->rect().center().x(), two->rect().center().y()), two);

    told().clear();
    Lb(LB_SETCURSEL, 1);
    EXPECT_TRUE(two->state().selected);
    EXPECT_EQ(Count(QAccessible::SelectionAdd, "two"), 1);
    // Moving the selection is told as two events, one for the row that loses it and one for the
    // row that gains it.
    Lb(LB_SETCURSEL, 0);
    EXPECT_EQ(Count(QAccessible::SelectionRemove, "two"), 1);
    EXPECT_EQ(Count(QAccessible::SelectionAdd, "one"), 1);

    told().clear();
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("three"));
    EXPECT_EQ(Count(QAccessible::ObjectCreated, "three"), 1);
    // Rows are matched by position. With one, two, three, deleting row 0 renames the first row to
    // "two" and the second to "three", and the third place goes. So the row told as destroyed is
    // "three", although the string deleted was "one".
    Lb(LB_DELETESTRING, 0);
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QString("two"));
    EXPECT_EQ(Count(QAccessible::NameChanged, "two"), 1);
    EXPECT_EQ(Count(QAccessible::ObjectDestroyed, "three"), 1) << "the rows are one shorter";
    told().clear();
    Lb(LB_RESETCONTENT);
    EXPECT_EQ(list->childCount(), 0);
    EXPECT_EQ(Count(QAccessible::ObjectDestroyed, "two"), 1);
    EXPECT_EQ(Count(QAccessible::ObjectDestroyed, "three"), 1);
}

// The rows are handed to the accessibility side as they change, from the
// first that changed: after every kind of change it reads what the list
// holds, and a row scrolled out of view is told as such.
TEST_F(AccessibilityTest, TheRowsReadAreTheListsAfterEveryChange) {
    HWND list = GetDlgItem(main, kList);
    // Fetches the list interface anew on each call and reads the names as a client would see them.
    auto rowsRead = [&]() {
        std::vector<std::string> out;
        QAccessibleInterface* l = List();
        for (int i = 0; l && i < l->childCount(); ++i) out.push_back(l->child(i)->text(QAccessible::Name).toStdString());
        return out;
    };
    // Asks the list box itself. LB_GETTEXT is given no buffer size, so any text used in this test
    // must fit in 64 characters with its terminator.
    auto rowsHeld = [&]() {
        std::vector<std::string> out;
        char text[64];
        for (int i = 0; i < Lb(LB_GETCOUNT); ++i) {
            Lb(LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    };
    // The steps build on each other: a; a c; a b c; z a b c; a b c; a c; nothing; d. Changing or
    // reordering one alters what the later ones act on.
    const struct {
        const char* what;
        UINT msg;
        int index;
        const char* text;
    } steps[] = {
        {"added", LB_ADDSTRING, 0, "a"},         {"added again", LB_ADDSTRING, 0, "c"},
        {"inserted between", LB_INSERTSTRING, 1, "b"}, {"inserted first", LB_INSERTSTRING, 0, "z"},
        {"deleted first", LB_DELETESTRING, 0, nullptr}, {"deleted between", LB_DELETESTRING, 1, nullptr},
        {"emptied", LB_RESETCONTENT, 0, nullptr},      {"added to an empty list", LB_ADDSTRING, 0, "d"},
    };
    for (const auto& step : steps) {
        SendMessageA(list, step.msg, WPARAM(step.index), reinterpret_cast<LPARAM>(step.text));
        EXPECT_EQ(rowsRead(), rowsHeld()) << step.what;
    }
    // With the "d" left from the steps this makes 41 rows, so that the list can scroll and row 20
    // can be put at the top.
    for (int i = 0; i < 40; ++i) Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("more"));
    QAccessibleInterface* first = List()->child(0);
    EXPECT_FALSE(first->state().offscreen);
    Lb(LB_SETTOPINDEX, 20);
    EXPECT_TRUE(first->state().offscreen) << "scrolled out of view";
    EXPECT_FALSE(List()->child(20)->state().offscreen);
}

TEST_F(AccessibilityTest, ALabelsNewTextIsToldOncePerChange) {
    HWND label = GetDlgItem(main, kLabel);
    Of("Label");  // a reader has looked at it
    told().clear();
    // The repeated "Time: 1" must add no events: each distinct text is told once as a name change
    // and once as a text update.
    for (const char* text : {"Time: 1", "Time: 1", "Time: 2"}) SetWindowTextA(label, text);
    EXPECT_EQ(Count(QAccessible::NameChanged, "Time: 1"), 1);
    EXPECT_EQ(Count(QAccessible::TextUpdated, "Time: 1"), 1);
    EXPECT_EQ(Count(QAccessible::NameChanged, "Time: 2"), 1);
    EXPECT_EQ(Count(QAccessible::TextUpdated, "Time: 2"), 1);
    QAccessibleTextInterface* text = Of("Time: 2")->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 7);
    // The end offset is exclusive, so 0 to 4 yields the four letters before the colon.
    EXPECT_EQ(text->text(0, 4), QString("Time"));
    EXPECT_EQ(Of("Go")->textInterface(), nullptr);
}

TEST_F(AccessibilityTest, ACheckMarkIsReadAndItsChangeTold) {
    HWND loop = GetDlgItem(main, kLoop);
    QAccessibleInterface* i = Of("Loop");
    EXPECT_TRUE(i->state().checkable);
    EXPECT_FALSE(i->state().checked);
    told().clear();
    SendMessageA(loop, BM_SETCHECK, BST_CHECKED, 0);
    // Setting the mark that is already set must not be told a second time.
    SendMessageA(loop, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_TRUE(i->state().checked);
    EXPECT_EQ(Count(QAccessible::StateChanged, "Loop"), 1);
}

// The notice is the notification code expected in WM_COMMAND once the action has run. For the list
// the action belongs to a row, but the command comes from the list's id.
struct ActionCase {
    const char* name;
    int id;
    QString action;
    WORD notice;
};

class ActionTest : public AccessibilityTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ActionTest, AnActionIsAClickThatRunsFromTheQueue) {
    const ActionCase& c = GetParam();
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    // For the list the target is its second row, "two", so that a successful press can be told
    // from a selection of row 0.
    QAccessibleInterface* i = c.id == kList ? List()->child(1) : Of(c.name);
    ASSERT_NE(i, nullptr);
    // The action only queues its click. Were the command sent from within this call, the program's
    // code would run inside the toolkit's accessibility call.
    i->actionInterface()->doAction(c.action);
    EXPECT_TRUE(Commands(c.id, c.notice).empty()) << "not from inside the toolkit";
    user32_testing::PumpMessages();
    EXPECT_EQ(Commands(c.id, c.notice).size(), 1u);
    if (c.id == kLoop) EXPECT_TRUE(i->state().checked);
    if (c.id == kList) EXPECT_EQ(Lb(LB_GETCURSEL), 1);

    // Not while a modal window holds the window.
    Log().clear();
    // The same interface is used on the disabled window: even after pumping, the action must send
    // no command.
    EnableWindow(main, FALSE);
    i->actionInterface()->doAction(c.action);
    user32_testing::PumpMessages();
    EXPECT_TRUE(Commands(c.id, c.notice).empty());
}

INSTANTIATE_TEST_SUITE_P(Actions, ActionTest,
                         ::testing::Values(ActionCase{"Go", kGo, kPress, BN_CLICKED},
                                           ActionCase{"Loop", kLoop, kToggle, BN_CLICKED},
                                           ActionCase{"two", kList, kPress, LBN_SELCHANGE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccessibilityTest, FocusIsToldAsItMoves) {
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    // The row is selected before the log is cleared, so the later focus event for "one" comes from
    // the list gaining the focus and not from the selection.
    Lb(LB_SETCURSEL, 0);
    told().clear();
    SetFocus(GetDlgItem(main, kGo));
    EXPECT_EQ(Count(QAccessible::Focus, "Go"), 1);
    EXPECT_TRUE(Of("Go")->state().focused);
    // This compares pointers, so repeated lookups of a control must give the same interface
    // object.
    EXPECT_EQ(Top(main)->focusChild(), Of("Go"));
    // A list with a selected row: the row is what the reader is on.
    SetFocus(GetDlgItem(main, kList));
    EXPECT_EQ(Count(QAccessible::Focus, "one"), 1);
    EXPECT_TRUE(List()->child(0)->state().focused);
    Of("Loop")->actionInterface()->doAction(kFocus);
    // Focus set through an action waits in the queue like a click; without pumping, the focus
    // would not yet have moved.
    user32_testing::PumpMessages();
    EXPECT_EQ(GetFocus(), GetDlgItem(main, kLoop));
    EXPECT_EQ(Count(QAccessible::Focus, "Loop"), 1);
}

TEST_F(AccessibilityTest, ANewChildWindowIsToldOnceAndItsShowingOnlyWhenItChanges) {
    user32::CreateParams p;
    p.className = "STATIC";
    p.style = WS_CHILD | WS_VISIBLE;
    p.rect = RECT{0, 0, 20, 10};
    p.parent = main;
    p.text = "Shown";
    p.id = 70;
    ASSERT_NE(user32::CreateWindowInternal(p), nullptr);
    // The same parameters are used again without WS_VISIBLE, giving a child that exists but has
    // not been shown.
    p.text = "Hidden";
    p.style = WS_CHILD;
    p.id = 71;
    HWND hidden = user32::CreateWindowInternal(p);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(Count(QAccessible::ObjectCreated, "Shown"), 1);
    EXPECT_EQ(Count(QAccessible::ObjectShow, "Shown"), 0) << "shown as it was created";
    EXPECT_EQ(Count(QAccessible::ObjectCreated, "Hidden"), 1);
    // Of the three calls only the first and the last change anything, hence one ObjectShow and one
    // ObjectHide.
    for (int show : {SW_SHOW, SW_SHOW, SW_HIDE}) ShowWindow(hidden, show);
    EXPECT_EQ(Count(QAccessible::ObjectShow, "Hidden"), 1);
    EXPECT_EQ(Count(QAccessible::ObjectHide, "Hidden"), 1);
    Child(Of("Group"), "Inner");  // a reader has looked at them
    told().clear();
    DestroyWindow(main);
    main = nullptr;
    // Destroying the main window must report every one of these descendants exactly once, whether
    // nested in the group, visible or hidden.
    for (const char* name : {"Group", "Inner", "Shown", "Hidden"})
        EXPECT_EQ(Count(QAccessible::ObjectDestroyed, name), 1) << name;
}

TEST_F(AccessibilityTest, AWindowThatGoesTakesItsInterfacesAlong) {
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    // Ids are kept instead of pointers, because the interfaces are deleted with their windows.
    // Looking up an id afterwards gives null, where a pointer would dangle.
    QAccessible::Id go = QAccessible::uniqueId(Of("Go"));
    QAccessible::Id row = QAccessible::uniqueId(List()->child(0));
    DestroyWindow(GetDlgItem(main, kGo));
    EXPECT_EQ(QAccessible::accessibleInterface(go), nullptr);
    EXPECT_EQ(Of("Go"), nullptr);
    DestroyWindow(main);
    EXPECT_EQ(QAccessible::accessibleInterface(row), nullptr);
}


// A static that the program writes into and that labels nothing is the
// window's status line; an empty one never written is a spacer.
HWND MakeStatic(HWND parent, int id, const char* text, RECT r) {
    user32::CreateParams p;
    p.className = "STATIC";
    p.text = text;
    p.style = WS_CHILD | WS_VISIBLE;
    p.rect = r;
    p.parent = parent;
    p.id = id;
    return user32::CreateWindowInternal(p);
}

TEST_F(AccessibilityTest, AWrittenStaticIsAStatusBarAndAnEmptyOneIsLeftOut) {
    QAccessibleInterface* top = Top(main);
    // The baseline is taken before the statics are made, so the counts below do not depend on how
    // many controls the main window has.
    int before = top->childCount();
    HWND spacer = MakeStatic(main, 70, "", RECT{150, 10, 166, 22});
    HWND status = MakeStatic(main, 71, "", RECT{100, 80, 190, 90});
    ASSERT_TRUE(spacer && status);
    EXPECT_EQ(top->childCount(), before) << "empty statics are decoration";
    for (int i = 0; i < top->childCount(); ++i)
        EXPECT_FALSE(top->child(i)->text(QAccessible::Name).isEmpty() && top->child(i)->role() != QAccessible::List)
            << "an unnamed child at " << i;
    told().clear();
    // The text stays empty, but the act of writing is what counts: it turns the static from
    // decoration into a status bar.
    SetWindowTextA(status, "");
    ASSERT_EQ(top->childCount(), before + 1) << "written, it joins the tree";
    QAccessibleInterface* bar = nullptr;
    for (int i = 0; i < top->childCount(); ++i)
        if (top->child(i)->role() == QAccessible::StatusBar) bar = top->child(i);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Name), QString()) << "blank, it reads as it shows";
    EXPECT_EQ(Count(QAccessible::ObjectCreated, ""), 1);
    SetWindowTextA(status, "Time:  00:00:01 / 00:03:00 (playing)");
    EXPECT_EQ(bar->text(QAccessible::Name), QString("Time:  00:00:01 / 00:03:00 (playing)"));
    ASSERT_NE(bar->textInterface(), nullptr);
    // The notification is a child from the start and stays invisible until there is news, so its
    // place in the tree does not shift later.
    ASSERT_EQ(bar->childCount(), 1);
    EXPECT_EQ(bar->child(0)->role(), QAccessible::Notification);
    EXPECT_TRUE(bar->child(0)->state().invisible) << "no news yet";
    EXPECT_EQ(bar->child(0)->parent(), bar);
    EXPECT_EQ(bar->indexOfChild(bar->child(0)), 0);
    EXPECT_EQ(top->childCount(), before + 1) << "the spacer stays out";
}

// A reader of the window's news as a client of the window system makes
// one: here it takes a change for news unless only digits changed, and says
// what the window shows.
class ShowingReader : public host::NewsReader {
public:
    // The count is static because a factory makes the reader and the tests have no access to the
    // instance.
    static int& reads() {
        static int n = 0;
        return n;
    }
    // Compares title, status and row count with the digits taken out, then appends the row count
    // again, so that a changed number of rows is still news. "Time: 1 (paused)" and "Time: 2
    // (paused)" give the same key; a change to "(playing)" does not. A title set by the program is
    // news whatever the key.
    bool MayBeNews(const host::NewsScene& now) override {
        std::string key = now.title + "|" + now.status + "|" + std::to_string(now.rows);
        key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }), key.end());
        key += std::to_string(now.rows);
        bool news = now.titleSet || key != seen_;
        // The key is stored even when the answer is no, so each scene is compared with the one
        // before it and not with the last news.
        seen_ = key;
        return news;
    }
    std::string Read(const host::NewsScene& now) override {
        ++reads();
        std::string words = now.status;
        // The first row is asked for only when there are rows and a function to read them.
        if (now.rows > 0 && now.rowText) words += ", " + std::to_string(now.rows) + " rows from " + now.rowText(0);
        return words;
    }

private:
    // Empty at first, and no key is ever empty because of the separators, so a reader's first
    // scene is taken for news.
    std::string seen_;
};

class NewsTest : public AccessibilityTest {
protected:
    void SetUp() override {
        AccessibilityTest::SetUp();
        // The counter outlives a single test, so it has to start again from zero here.
        ShowingReader::reads() = 0;
        host::SetNewsReaders([]() { return std::make_unique<ShowingReader>(); });
    }
    void TearDown() override {
        // The factory is global to the host; without this, later tests that expect no reader would
        // still get one.
        host::SetNewsReaders(nullptr);
        AccessibilityTest::TearDown();
    }
};

TEST_F(NewsTest, TheReadersWordsShowAsTheStatusBarsNotification) {
    HWND status = MakeStatic(main, 71, "", RECT{100, 80, 190, 90});
    SetWindowTextA(status, "Time: 1 (playing)");
    user32_testing::PumpMessages();
    // The condition never holds, so this waits the full time. It lets the first scene's news pass
    // before the log is cleared.
    PumpUntil([]() { return false; }, 60);
    told().clear();
    SetWindowTextA(status, "Time: 1 (paused)");
    EXPECT_EQ(Count(QAccessible::ObjectShow, "Time: 1 (paused)"), 0) << "not from inside the window procedure";
    PumpUntil([]() { return Count0(QAccessible::ObjectShow, "Time: 1 (paused)") > 0; }, 2000);
    EXPECT_EQ(Count(QAccessible::ObjectShow, "Time: 1 (paused)"), 1);
    // Kept as a baseline, so that the checks below count only the readings made after this point.
    int reads = ShowingReader::reads();
    SetWindowTextA(status, "Time: 2 (paused)");
    PumpUntil([]() { return false; }, 60);
    EXPECT_EQ(ShowingReader::reads(), reads) << "what the reader takes for no news waits for no reading";
    // Both rows are added without pumping in between, so they must be covered by one reading that
    // already speaks of 2 rows.
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    const QString added = "Time: 2 (paused), 2 rows from one";
    PumpUntil([&]() { return Count0(QAccessible::ObjectShow, added) > 0; }, 2000);
    EXPECT_EQ(Count(QAccessible::ObjectShow, added), 1) << "one command's rows are read together";
    EXPECT_EQ(ShowingReader::reads(), reads + 1);
    EXPECT_EQ(Count(QAccessible::ObjectHide, "Time: 1 (paused)"), 0) << "shown again with the new words, not hidden first";
}

TEST_F(AccessibilityTest, WithoutAReaderNoNewsIsTold) {
    HWND status = MakeStatic(main, 71, "", RECT{100, 80, 190, 90});
    SetWindowTextA(status, "Time: 1 (playing)");
    PumpUntil([]() { return false; }, 60);
    SetWindowTextA(status, "Time: 1 (paused)");
    Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    PumpUntil([]() { return false; }, 100);
    EXPECT_EQ(Count(QAccessible::ObjectShow, ""), 0);
    // Looks at every recorded event, so a notification shown under any name would fail the test,
    // not only an unnamed one.
    for (const Told& t : told()) EXPECT_NE(t.type, QAccessible::ObjectShow) << t.name.toStdString();
}

TEST_F(AccessibilityTest, TheHelpIsADocumentReadByItsLines) {
    std::string path = ::testing::TempDir() + "/HELPDOC.HLP";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("<html><head><title>Doc Help</title></head><body><h1>Title</h1><p>First paragraph.</p>"
          "<p><a href=\"#b\">Link</a></p><table><tr><td>Cell one</td><td>Cell two</td></tr></table>"
          "<h2><a name=\"b\"></a>Second</h2></body></html>",
          f);
    fclose(f);
    ASSERT_NE(WinHelpA(main, path.c_str(), HELP_INDEX, 0), FALSE);
    QWidget* help = host::HelpWindow();
    ASSERT_NE(help, nullptr);
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(help);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    auto* browser = help->findChild<QTextBrowser*>();
    QAccessibleInterface* doc = QAccessible::queryAccessibleInterface(browser);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->role(), QAccessible::Document);
    EXPECT_EQ(doc->text(QAccessible::Name), QString("Doc Help"));
    QAccessibleTextInterface* text = doc->textInterface();
    ASSERT_NE(text, nullptr);
    QStringList lines;
    int start = 0, end = 0;
    // Walks the text line by line, taking each line's end as the next offset. The limit of 10
    // lines and the break on an end that does not advance keep a faulty boundary from looping
    // forever.
    for (int offset = 0; offset < text->characterCount() && lines.size() < 10; offset = end) {
        QString line = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end).trimmed();
        if (!line.isEmpty()) lines << line;  // the end of the table is a blank line
        // Each line must begin exactly where the last ended, so no text is skipped or read twice.
        EXPECT_EQ(start, offset);
        if (end <= offset) break;
    }
    EXPECT_EQ(lines, (QStringList{"Title", "First paragraph.", "Link", "Cell one", "Cell two", "Second"}));
    EXPECT_EQ(text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end).trimmed(), QString("First paragraph."));
    // The call before left start at the beginning of the second line, so going back from there
    // must give the first.
    EXPECT_EQ(text->textBeforeOffset(start, QAccessible::LineBoundary, &start, &end).trimmed(), QString("Title"));
    // The caret is the browser's: moving one moves the other.
    text->setCursorPosition(7);
    EXPECT_EQ(browser->textCursor().position(), 7);
    // The key is sent to the browser itself, so the check below shows that a caret moved by the
    // keyboard is seen by the text interface too.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(browser, &down);
    EXPECT_GT(text->cursorPosition(), 7) << "the arrows move the caret";
    for (int i = 0; i < doc->childCount(); ++i)
        EXPECT_FALSE(doc->child(i)->text(QAccessible::Name).isEmpty()) << "child " << i;
    // Its link is a child of its own; Tab selects it and tells of it.
    ASSERT_GE(doc->childCount(), 1);
    QAccessibleInterface* link = doc->child(0);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), QString("Link"));
    EXPECT_EQ(doc->indexOfChild(link), 0);
    EXPECT_EQ(link->parent(), doc);
    // The caret goes back to the beginning so that Tab finds the link ahead of it, and the log is
    // cleared so that only this focus change is counted.
    text->setCursorPosition(0);
    told().clear();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(browser, &tab);
    PumpUntil([]() { return false; }, 30);
    EXPECT_EQ(browser->textCursor().selectedText(), QString("Link"));
    EXPECT_EQ(Count(QAccessible::Focus, "Link"), 1);
    // Enter follows it: the caret moves to the target's line, the focus
    // back to the document (the toolkit tells of the caret's move).
    told().clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(browser, &enter);
    // Tab left the link's text selected, so the selection going away is the sign that the link has
    // been followed.
    PumpUntil([browser]() { return !browser->textCursor().hasSelection(); }, 500);
    EXPECT_EQ(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end).trimmed(),
              QString("Second"));
    EXPECT_EQ(Count(QAccessible::Focus, "Doc Help"), 1) << "the document has the focus again";
    EXPECT_EQ(browser->verticalScrollBar()->accessibleName(), QString("Vertical"));
    // The help is closed before its file is removed.
    WinHelpA(main, path.c_str(), HELP_QUIT, 0);
    remove(path.c_str());
}

TEST_F(AccessibilityTest, TheHelpWindowHasTheProgramsIconAndClosesWithEscape) {
    // There is no such help file, yet the call must succeed and open a window, which is all this
    // test needs.
    ASSERT_NE(WinHelpA(main, "\\no\\such\\place\\VELMORA.HLP", HELP_INDEX, 0), FALSE);
    QWidget* help = host::HelpWindow();
    ASSERT_NE(help, nullptr);
    // Checked first, because two missing icons would give equal images and pass the comparison
    // below.
    EXPECT_FALSE(help->windowIcon().isNull());
    // Icons have no comparison of their own in Qt, so both are drawn at the same size and their
    // pixels compared.
    EXPECT_EQ(help->windowIcon().pixmap(32).toImage(), host::WidgetOf(main)->windowIcon().pixmap(32).toImage());
    auto* browser = help->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape goes to the browser, which holds the keyboard focus in use, and must still close the
    // window around it before sendEvent returns.
    QApplication::sendEvent(browser, &escape);
    EXPECT_FALSE(host_testing::HelpIsOpen());
}

}  // namespace
