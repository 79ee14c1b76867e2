// Window events for the window system's clients: which changes are told,
// in which order, to which hooks.
#include "fixture.h"

#include "user32/automation.h"

using namespace fixture;

namespace {

// Makes real window calls and compares the events the hooks deliver with an expected list. The
// hook callbacks take no context argument, so what they hear goes into the function statics behind
// Seen, Watched and LastObject, where the test bodies read it. The fixture empties the list before
// a test and removes the hooks gathered in its vector afterwards. No test pumps messages before
// checking, so an event has to be delivered before the call that caused it returns, even though
// the hooks are set out of context.
struct Event {
    DWORD event;
    HWND hwnd;
    bool operator==(const Event& o) const { return event == o.event && hwnd == o.hwnd; }
};

std::vector<Event>& Seen() {
    static std::vector<Event> seen;
    return seen;
}

// SetUp does not reset this value, so a test that hooks RecordAny has to set it first.
DWORD& Watched() {
    static DWORD event = 0;
    return event;
}

LONG& LastObject() {
    static LONG idObject = 0;
    return idObject;
}

// Accepts events about the window itself only. A hook over the whole range with this callback
// therefore also fails on an event with another object or child id; changes told for the client
// area go through RecordAny.
void CALLBACK Record(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD, DWORD) {
    EXPECT_EQ(idObject, OBJID_WINDOW);
    EXPECT_EQ(idChild, CHILDID_SELF);
    Seen().push_back(Event{event, hwnd});
}

class WinEventTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The list is static and outlives the fixture object, so events of an earlier test would
        // still be in it.
        Seen().clear();
    }
    void TearDown() override {
        // Unhooking comes before the base teardown, so events raised there no longer reach the
        // callbacks. A hook the test has already removed is tried again here, which merely returns
        // FALSE.
        for (HWINEVENTHOOK h : hooks) UnhookWinEvent(h);
        WindowTest::TearDown();
    }
    HWINEVENTHOOK Hook(DWORD from, DWORD to) {
        // Process 0 and thread 0 put no limit on whose windows are heard.
        HWINEVENTHOOK h = SetWinEventHook(from, to, nullptr, Record, 0, 0, WINEVENT_OUTOFCONTEXT);
        hooks.push_back(h);
        return h;
    }
    // Keeps the order of arrival, so front and back of the result are the first and last event of
    // that kind.
    static std::vector<Event> Of(DWORD event) {
        std::vector<Event> out;
        for (const Event& e : Seen())
            if (e.event == event) out.push_back(e);
        return out;
    }
    std::vector<HWINEVENTHOOK> hooks;
};

TEST_F(WinEventTest, ATopLevelWindowIsToldCreatedShownAndDestroyed) {
    Hook(EVENT_MIN, EVENT_MAX);
    HWND main = CreateMain();
    ASSERT_NE(main, nullptr);
    HWND label = GetDlgItem(main, kLabel);
    ASSERT_NE(label, nullptr);
    auto shown = Of(EVENT_OBJECT_SHOW);
    // Stops here on an empty list, because back() on one is undefined.
    ASSERT_FALSE(shown.empty());
    // The last show has to be the main window's, so no control may be told as shown after it.
    EXPECT_EQ(shown.back(), (Event{EVENT_OBJECT_SHOW, main}));
    auto created = Of(EVENT_OBJECT_CREATE);
    // Searched for instead of compared as a whole list, since the other controls are told as
    // created too and their order is left open.
    EXPECT_NE(std::find(created.begin(), created.end(), Event{EVENT_OBJECT_CREATE, main}), created.end());
    EXPECT_NE(std::find(created.begin(), created.end(), Event{EVENT_OBJECT_CREATE, label}), created.end());

    ShowWindow(main, SW_HIDE);
    EXPECT_EQ(Seen().back(), (Event{EVENT_OBJECT_HIDE, main}));
    ShowWindow(main, SW_HIDE);  // no change, nothing told
    EXPECT_EQ(Of(EVENT_OBJECT_HIDE).size(), 1u);

    DestroyWindow(main);
    EXPECT_EQ(Of(EVENT_OBJECT_DESTROY).front(), (Event{EVENT_OBJECT_DESTROY, main}));
}

TEST_F(WinEventTest, EveryTextChangeIsToldAfterItIsMade) {
    HWND main = CreateMain();
    HWND label = GetDlgItem(main, kLabel);
    // The lambda must be captureless to convert to a hook procedure, so it can reach static locals
    // but no ordinary ones.
    static HWND watched;
    static std::string textThen;
    watched = label;
    textThen.clear();
    HWINEVENTHOOK h = SetWinEventHook(
        EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr,
        [](HWINEVENTHOOK, DWORD, HWND hwnd, LONG, LONG, DWORD, DWORD) {
            // Reading the text inside the callback shows that the new text is already in place
            // when the event is told.
            if (hwnd == watched) textThen = user32::TextOf(hwnd);
            Seen().push_back(Event{EVENT_OBJECT_NAMECHANGE, hwnd});
        },
        0, 0, WINEVENT_OUTOFCONTEXT);
    // Hooked after CreateMain, so texts set during creation are not in the list compared below.
    hooks.push_back(h);
    SetWindowTextA(main, "Title");
    SetDlgItemTextA(main, kLabel, "Time:  00:00:01");
    SetDlgItemTextA(main, kLabel, "Time:  00:00:01");  // the same text again is told again
    EXPECT_EQ(Seen(), (std::vector<Event>{{EVENT_OBJECT_NAMECHANGE, main},
                                          {EVENT_OBJECT_NAMECHANGE, label},
                                          {EVENT_OBJECT_NAMECHANGE, label}}));
    EXPECT_EQ(textThen, "Time:  00:00:01");
    EXPECT_EQ(user32::TextOf(main), "Title");
    EXPECT_EQ(user32::TextOf(nullptr), "");
}

// One row of the table: the change to make, and the single event and object id it has to raise.
// The object id tells a change of the window itself (OBJID_WINDOW) from one of its content
// (OBJID_CLIENT).
struct ChangeCase {
    const char* what;
    int id;  // the control changed; 0 for the main window
    void (*change)(HWND control);
    DWORD event;
    LONG idObject;
};

// A change a reader wants to hear of: one event, from the window changed.
class ChangeTest : public WinEventTest, public ::testing::WithParamInterface<ChangeCase> {};

// Drops events other than the watched one, so side effects do not spoil the exact comparison in
// the test. Adding a row before selecting it, for example, raises EVENT_OBJECT_REORDER, which is
// ignored while EVENT_OBJECT_SELECTION is watched. Only the last object id is kept, which is
// enough because the list must hold one entry.
void CALLBACK RecordAny(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG, DWORD, DWORD) {
    if (event != Watched()) return;
    Seen().push_back(Event{event, hwnd});
    LastObject() = idObject;
}

TEST_P(ChangeTest, IsToldOnceAsItsEvent) {
    const ChangeCase& c = GetParam();
    HWND main = CreateMain();
    HWND control = c.id ? GetDlgItem(main, c.id) : main;
    ASSERT_NE(control, nullptr);
    Watched() = c.event;
    hooks.push_back(SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, RecordAny, 0, 0, WINEVENT_OUTOFCONTEXT));
    c.change(control);
    // Comparing the whole list checks the count as well: a change told twice fails here.
    EXPECT_EQ(Seen(), (std::vector<Event>{{c.event, control}})) << c.what;
    EXPECT_EQ(LastObject(), c.idObject) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeTest,
    ::testing::Values(
        ChangeCase{"focus", kGo, [](HWND h) { SetFocus(h); }, EVENT_OBJECT_FOCUS, OBJID_WINDOW},
        ChangeCase{"disabled", kGo, [](HWND h) { EnableWindow(h, FALSE); }, EVENT_OBJECT_STATECHANGE,
                   OBJID_WINDOW},
        ChangeCase{"checked", kLoop, [](HWND h) { SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0); },
                   EVENT_OBJECT_STATECHANGE, OBJID_CLIENT},
        ChangeCase{"clicked", kLoop, [](HWND h) { SendMessageA(h, BM_CLICK, 0, 0); }, EVENT_OBJECT_STATECHANGE,
                   OBJID_CLIENT},
        ChangeCase{"row added", kList,
                   [](HWND h) { SendMessageA(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one")); },
                   EVENT_OBJECT_REORDER, OBJID_CLIENT},
        ChangeCase{"row selected", kList,
                   [](HWND h) {
                       // Makes sure that row 0 exists, as a selection of a missing row would be
                       // refused.
                       SendMessageA(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
                       SendMessageA(h, LB_SETCURSEL, 0, 0);
                       SendMessageA(h, LB_SETCURSEL, 0, 0);  // no change, nothing told
                   },
                   EVENT_OBJECT_SELECTION, OBJID_CLIENT},
        ChangeCase{"hidden", kLabel, [](HWND h) { ShowWindow(h, SW_HIDE); }, EVENT_OBJECT_HIDE, OBJID_WINDOW}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(WinEventTest, AWindowThatGoesIsToldOnceWithItsChildWindowsAndCanStillBeRead) {
    HWND main = CreateMain();
    HWND label = GetDlgItem(main, kLabel);
    static std::string textThen;
    textThen.clear();
    HWINEVENTHOOK h = SetWinEventHook(
        EVENT_OBJECT_DESTROY, EVENT_OBJECT_DESTROY, nullptr,
        [](HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD, DWORD) {
            // The window's text must still be readable while its destruction is being told.
            textThen = user32::TextOf(hwnd);
            Seen().push_back(Event{event, hwnd});
        },
        0, 0, WINEVENT_OUTOFCONTEXT);
    hooks.push_back(h);
    DestroyWindow(label);
    EXPECT_EQ(Seen(), (std::vector<Event>{{EVENT_OBJECT_DESTROY, label}}));
    EXPECT_EQ(textThen, "Label");
    // Leaves only the events of the second destruction for the comparison below.
    Seen().clear();
    DestroyWindow(main);
    // The main window still holds its other controls at this point, yet one event stands for them
    // all.
    EXPECT_EQ(Seen(), (std::vector<Event>{{EVENT_OBJECT_DESTROY, main}}));
    EXPECT_EQ(textThen, "Test");
}

TEST_F(WinEventTest, HooksHearOnlyTheirRangeAndNothingOnceUnhooked) {
    HWINEVENTHOOK names = Hook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE);
    HWND main = CreateMain();
    // Whether creation tells name changes is left open, but whatever was heard must lie in the
    // hooked range.
    EXPECT_TRUE(Seen().empty() || Of(EVENT_OBJECT_NAMECHANGE).size() == Seen().size());
    Seen().clear();
    SetWindowTextA(main, "One");
    EXPECT_EQ(Seen().size(), 1u);
    EXPECT_TRUE(UnhookWinEvent(names));
    EXPECT_FALSE(UnhookWinEvent(names));
    SetWindowTextA(main, "Two");
    // Still the one event from "One"; the change to "Two" came after the unhooking.
    EXPECT_EQ(Seen().size(), 1u);
    // EVENT_OBJECT_SHOW is numerically above EVENT_OBJECT_CREATE, so this range runs backwards and
    // is refused, as is a null callback below.
    EXPECT_EQ(SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_CREATE, nullptr, Record, 0, 0, 0), nullptr);
    EXPECT_EQ(SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, nullptr, 0, 0, 0), nullptr);
}

}  // namespace
