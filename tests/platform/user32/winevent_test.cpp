// Window events for the window system's clients: which changes are told,
// in which order, to which hooks.
#include "fixture.h"

#include "user32/automation.h"

using namespace fixture;

namespace {

struct Event {
    DWORD event;
    HWND hwnd;
    bool operator==(const Event& o) const { return event == o.event && hwnd == o.hwnd; }
};

std::vector<Event>& Seen() {
    static std::vector<Event> seen;
    return seen;
}

void CALLBACK Record(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG idObject, LONG idChild, DWORD, DWORD) {
    EXPECT_EQ(idObject, OBJID_WINDOW);
    EXPECT_EQ(idChild, CHILDID_SELF);
    Seen().push_back(Event{event, hwnd});
}

class WinEventTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Seen().clear();
    }
    void TearDown() override {
        for (HWINEVENTHOOK h : hooks) UnhookWinEvent(h);
        WindowTest::TearDown();
    }
    HWINEVENTHOOK Hook(DWORD from, DWORD to) {
        HWINEVENTHOOK h = SetWinEventHook(from, to, nullptr, Record, 0, 0, WINEVENT_OUTOFCONTEXT);
        hooks.push_back(h);
        return h;
    }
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
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), (Event{EVENT_OBJECT_SHOW, main}));
    auto created = Of(EVENT_OBJECT_CREATE);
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
    static HWND watched;
    static std::string textThen;
    watched = label;
    textThen.clear();
    HWINEVENTHOOK h = SetWinEventHook(
        EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr,
        [](HWINEVENTHOOK, DWORD, HWND hwnd, LONG, LONG, DWORD, DWORD) {
            if (hwnd == watched) textThen = user32::TextOf(hwnd);
            Seen().push_back(Event{EVENT_OBJECT_NAMECHANGE, hwnd});
        },
        0, 0, WINEVENT_OUTOFCONTEXT);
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

TEST_F(WinEventTest, HooksHearOnlyTheirRangeAndNothingOnceUnhooked) {
    HWINEVENTHOOK names = Hook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE);
    HWND main = CreateMain();
    EXPECT_TRUE(Seen().empty() || Of(EVENT_OBJECT_NAMECHANGE).size() == Seen().size());
    Seen().clear();
    SetWindowTextA(main, "One");
    EXPECT_EQ(Seen().size(), 1u);
    EXPECT_TRUE(UnhookWinEvent(names));
    EXPECT_FALSE(UnhookWinEvent(names));
    SetWindowTextA(main, "Two");
    EXPECT_EQ(Seen().size(), 1u);
    EXPECT_EQ(SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_CREATE, nullptr, Record, 0, 0, 0), nullptr);
    EXPECT_EQ(SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, nullptr, 0, 0, 0), nullptr);
}

}  // namespace
