// The built-in controls: list box, push button, check box, group box and
// static, driven by their messages and by the desktop's mouse and keys.
#include "fixture.h"

#include "user32/controls.h"

using namespace fixture;

namespace {

class ControlsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        main = CreateMain();
        ASSERT_NE(main, nullptr);
        list = GetDlgItem(main, kList);
    }
    LRESULT Lb(UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(list, m, w, l); }
    LRESULT Add(const char* s) { return Lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)); }
    std::string Text(int i) {
        char buf[64] = "?";
        Lb(LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
        return buf;
    }
    // Commands from a control; for the list only its selection notices.
    std::vector<Message> Commands(int id) {
        std::vector<Message> out;
        for (const Message& m : Only(WM_COMMAND)) {
            if (LOWORD(m.wParam) != id) continue;
            if (id == kList && HIWORD(m.wParam) != LBN_SELCHANGE && HIWORD(m.wParam) != LBN_DBLCLK) continue;
            out.push_back(m);
        }
        return out;
    }
    // The centre of list row i (counted from the top row shown) in the
    // main window's client pixels.
    static int RowY(int i) { return 60 + 2 + i * 16 + 8; }

    HWND main = nullptr;
    HWND list = nullptr;
};

TEST_F(ControlsTest, ListMessagesKeepTheRowsInOrder) {
    EXPECT_EQ(Add("one"), 0);
    EXPECT_EQ(Add("three"), 1);
    EXPECT_EQ(Lb(LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("two")), 1);
    EXPECT_EQ(Lb(LB_INSERTSTRING, 3, reinterpret_cast<LPARAM>("four")), 3);
    EXPECT_EQ(Lb(LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("nine")), LB_ERR);
    EXPECT_EQ(Lb(LB_GETCOUNT), 4);
    EXPECT_EQ(Text(0), "one");
    EXPECT_EQ(Text(1), "two");
    EXPECT_EQ(Text(3), "four");
    EXPECT_EQ(Lb(LB_GETTEXTLEN, 2), 5);
    EXPECT_EQ(Lb(LB_GETTEXTLEN, 4), LB_ERR);
    EXPECT_EQ(Lb(LB_GETTEXT, 4, reinterpret_cast<LPARAM>("")), LB_ERR);
    EXPECT_EQ(Lb(LB_GETCURSEL), LB_ERR);
    EXPECT_EQ(Lb(LB_SETCURSEL, 2), 2);
    EXPECT_EQ(Lb(LB_GETCURSEL), 2);
    EXPECT_EQ(Lb(LB_DELETESTRING, 0), 3);
    EXPECT_EQ(Lb(LB_GETCURSEL), 1);  // the selection follows its row
    EXPECT_EQ(Lb(LB_DELETESTRING, 7), LB_ERR);
    EXPECT_EQ(Lb(LB_SETCURSEL, WPARAM(-1)), LB_ERR);
    EXPECT_EQ(Lb(LB_GETCURSEL), LB_ERR);
    EXPECT_EQ(Lb(LB_SETCURSEL, 5), LB_ERR);
    Lb(LB_RESETCONTENT);
    EXPECT_EQ(Lb(LB_GETCOUNT), 0);
    EXPECT_EQ(Lb(LB_GETCURSEL), LB_ERR);
    user32_testing::PumpMessages();
    EXPECT_TRUE(Commands(kList).empty()) << "the program's own changes raise no notices";
}

TEST_F(ControlsTest, ListHeightHoldsWholeRowsOnly) {
    // 40 dialog units are 80 pixels, 76 inside the frame: four rows of 16
    // and a part of a fifth, which the list drops, as a list without
    // LBS_NOINTEGRALHEIGHT does.
    RECT client{}, frame{};
    ASSERT_TRUE(GetClientRect(list, &client));
    ASSERT_TRUE(GetWindowRect(list, &frame));
    EXPECT_EQ(client.bottom - client.top, 4 * 16);
    EXPECT_EQ(frame.bottom - frame.top, 4 * 16 + 2 * 2);
    EXPECT_EQ(frame.right - frame.left, 200) << "the width stays";
}

TEST_F(ControlsTest, SetCurSelScrollsTheRowIntoView) {
    for (int i = 0; i < 20; ++i) Add(("row " + std::to_string(i)).c_str());
    Lb(LB_SETCURSEL, 15);
    EXPECT_EQ(Lb(LB_GETTOPINDEX), 12);  // four rows show
    Lb(LB_SETCURSEL, 3);
    EXPECT_EQ(Lb(LB_GETTOPINDEX), 3);
    host_testing::Wheel(main, 100, RowY(1), -120);
    user32_testing::PumpMessages();
    EXPECT_EQ(Lb(LB_GETTOPINDEX), 6);
    EXPECT_EQ(Lb(LB_GETCURSEL), 3) << "scrolling selects nothing";
}

TEST_F(ControlsTest, ClickSelectsAndNotifiesOnlyOnChange) {
    for (const char* s : {"a", "b", "c", "d", "e", "f"}) Add(s);
    host_testing::Click(main, 100, RowY(2));
    user32_testing::PumpMessages();
    EXPECT_EQ(Lb(LB_GETCURSEL), 2);
    EXPECT_EQ(GetFocus(), list);
    auto notes = Commands(kList);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].wParam, MAKEWPARAM(kList, LBN_SELCHANGE));
    EXPECT_EQ(notes[0].lParam, reinterpret_cast<LPARAM>(list));
    host_testing::Click(main, 100, RowY(2));
    user32_testing::PumpMessages();
    EXPECT_EQ(Commands(kList).size(), 1u);
    host_testing::DoubleClick(main, 100, RowY(1));
    user32_testing::PumpMessages();
    notes = Commands(kList);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(HIWORD(notes[1].wParam), LBN_SELCHANGE);
    EXPECT_EQ(HIWORD(notes[2].wParam), LBN_DBLCLK);
    // Below the last row nothing changes.
    Lb(LB_DELETESTRING, 5);
    Lb(LB_DELETESTRING, 4);
    Lb(LB_DELETESTRING, 3);
    host_testing::Click(main, 100, RowY(3));
    user32_testing::PumpMessages();
    EXPECT_EQ(Lb(LB_GETCURSEL), 1);
}

struct KeyCase {
    const char* name;
    int start;
    WPARAM key;
    int expected;
    bool notifies;
};

class ListKeysTest : public ControlsTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ListKeysTest, KeysMoveTheSelection) {
    const KeyCase& c = GetParam();
    for (int i = 0; i < 10; ++i) Add(("row " + std::to_string(i)).c_str());
    Lb(LB_SETCURSEL, WPARAM(c.start));
    SetFocus(list);
    Log().clear();
    PostMessageA(list, WM_KEYDOWN, c.key, 1);
    user32_testing::PumpMessages();
    EXPECT_EQ(Lb(LB_GETCURSEL), c.expected) << c.name;
    EXPECT_EQ(Commands(kList).size(), c.notifies ? 1u : 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, ListKeysTest,
                         ::testing::Values(KeyCase{"down", 2, VK_DOWN, 3, true}, KeyCase{"up", 2, VK_UP, 1, true},
                                           KeyCase{"up_at_top", 0, VK_UP, 0, false},
                                           KeyCase{"down_at_end", 9, VK_DOWN, 9, false},
                                           KeyCase{"home", 5, VK_HOME, 0, true}, KeyCase{"end", 5, VK_END, 9, true},
                                           KeyCase{"page_down", 0, VK_NEXT, 3, true},
                                           KeyCase{"page_up", 9, VK_PRIOR, 6, true},
                                           KeyCase{"none_selected_down", -1, VK_DOWN, 0, true},
                                           KeyCase{"other_key", 4, 'A', 4, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, ScrollBarArrowsAndThumb) {
    for (int i = 0; i < 40; ++i) Add(("row " + std::to_string(i)).c_str());
    // The bar sits at the list's right edge, inside its frame.
    int x = 220 - 2 - 3;
    host_testing::Click(main, x, 60 + 68 - 2 - 3);  // the down arrow, four rows down
    user32_testing::PumpMessages();
    EXPECT_EQ(Lb(LB_GETTOPINDEX), 1);
    host_testing::Click(main, x, 62 + 3);  // the up arrow
    user32_testing::PumpMessages();
    EXPECT_EQ(Lb(LB_GETTOPINDEX), 0);
    host_testing::Click(main, x, 105);  // the track below the thumb: a page
    user32_testing::PumpMessages();
    EXPECT_EQ(Lb(LB_GETTOPINDEX), 3);
    EXPECT_TRUE(Commands(kList).empty());
}

TEST_F(ControlsTest, AHeldScrollArrowOrTrackGoesOnScrolling) {
    for (int i = 0; i < 40; ++i) Add(("row " + std::to_string(i)).c_str());
    int x = 220 - 2 - 3;
    int downArrow = 60 + 68 - 2 - 3;
    auto top = [&] { return int(Lb(LB_GETTOPINDEX)); };
    // The list's own repeat timer, ticked here by hand: no test waits for it.
    auto tick = [&] { SendMessageA(list, WM_TIMER, user32::kListScrollRepeatTimer, 0); };

    host_testing::MousePress(main, x, downArrow);
    user32_testing::PumpMessages();
    int held = top();
    EXPECT_GE(held, 1);
    tick();
    tick();
    EXPECT_EQ(top(), held + 2) << "each tick of the held arrow is one more row";
    host_testing::MouseMove(main, 100, RowY(1));
    user32_testing::PumpMessages();
    held = top();
    tick();
    EXPECT_EQ(top(), held) << "off the arrow the repeat waits";
    host_testing::MouseMove(main, x, downArrow);
    user32_testing::PumpMessages();
    held = top();
    tick();
    EXPECT_EQ(top(), held + 1) << "back on it, it goes on";
    host_testing::MouseRelease(main, x, downArrow);
    user32_testing::PumpMessages();
    held = top();
    tick();
    EXPECT_EQ(top(), held) << "released, it stops";

    // Held on the track below the thumb, it pages until the thumb reaches
    // the pointer.
    Lb(LB_SETTOPINDEX, 0);
    host_testing::MousePress(main, x, 105);
    user32_testing::PumpMessages();
    for (int i = 0; i < 40; ++i) tick();
    int reached = top();
    EXPECT_GT(reached, 3);
    EXPECT_LT(reached, 36) << "not to the end: the thumb stops under the pointer";
    tick();
    EXPECT_EQ(top(), reached);
    host_testing::MouseRelease(main, x, 105);
    user32_testing::PumpMessages();
    EXPECT_TRUE(Commands(kList).empty());
}

TEST_F(ControlsTest, PushButtonClicksOnReleaseInsideAndOnSpace) {
    HWND go = GetDlgItem(main, kGo);
    host_testing::MousePress(main, 30, 30);
    user32_testing::PumpMessages();
    EXPECT_TRUE(Commands(kGo).empty()) << "not on the press";
    EXPECT_EQ(SendMessageA(go, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    host_testing::MouseRelease(main, 30, 30);
    user32_testing::PumpMessages();
    auto clicks = Commands(kGo);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].wParam, MAKEWPARAM(kGo, BN_CLICKED));
    EXPECT_EQ(clicks[0].lParam, reinterpret_cast<LPARAM>(go));
    EXPECT_EQ(GetFocus(), go);

    // Pressed, then released outside: no click.
    host_testing::MousePress(main, 30, 30);
    host_testing::MouseMove(main, 150, 180);
    host_testing::MouseRelease(main, 150, 180);
    user32_testing::PumpMessages();
    EXPECT_EQ(Commands(kGo).size(), 1u);

    host_testing::Key(main, VK_SPACE, " ");
    user32_testing::PumpMessages();
    EXPECT_EQ(Commands(kGo).size(), 2u);
}

TEST_F(ControlsTest, AutoCheckBoxTogglesItselfAndReports) {
    HWND loop = GetDlgItem(main, kLoop);
    EXPECT_EQ(IsDlgButtonChecked(main, kLoop), 0u);
    host_testing::Click(main, 250, 30);
    user32_testing::PumpMessages();
    EXPECT_EQ(IsDlgButtonChecked(main, kLoop), 1u);
    EXPECT_EQ(Commands(kLoop).size(), 1u);
    SetFocus(loop);
    PostMessageA(loop, WM_KEYDOWN, VK_SPACE, 1);
    PostMessageA(loop, WM_KEYUP, VK_SPACE, 0xC0000001);
    user32_testing::PumpMessages();
    EXPECT_EQ(SendMessageA(loop, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(Commands(kLoop).size(), 2u);
    EXPECT_TRUE(CheckDlgButton(main, kLoop, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(main, kLoop), 1u);
    EXPECT_EQ(Commands(kLoop).size(), 2u) << "setting the state is no click";
    EXPECT_EQ(IsDlgButtonChecked(main, kGo), 0u);
}

TEST_F(ControlsTest, GroupBoxesAndPlainStaticsLetTheMouseThrough) {
    // Inside the group box but on no control: the main window gets it.
    host_testing::Click(main, 370, 130);
    // On the button that lies under the group box in creation order.
    host_testing::Click(main, 250, 90);
    // On the label.
    host_testing::Click(main, 30, 155);
    user32_testing::PumpMessages();
    auto downs = Only(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].hwnd, main);
    EXPECT_EQ(downs[0].lParam, MAKELPARAM(370, 130));
    EXPECT_EQ(downs[1].lParam, MAKELPARAM(30, 155));
    EXPECT_TRUE(Commands(kGroup).empty());
    EXPECT_TRUE(Commands(kLabel).empty());
    EXPECT_EQ(Commands(kInner).size(), 1u);
}

TEST_F(ControlsTest, AGroupBoxDrawsItsCaptionOnTheFramesTopLine) {
    // The group box "Group" covers (230, 50)-(390, 150) of the client area
    // on the background's grey; its caption starts at its left edge.
    user32_testing::PumpMessages();
    const unsigned grey = 0xC0C0C0u;
    int textTop = -1, textBottom = -1, lineY = -1;
    for (int y = 40; y < 78; ++y) {  // above the button inside the box
        // The top line: unbroken across the box's right half, right of the caption.
        bool line = true;
        for (int x = 320; x < 380 && line; ++x) line = host_testing::PixelAt(main, x, y) != grey;
        if (line && lineY < 0) lineY = y;
        if (line) continue;
        bool ink = false;
        for (int x = 234; x < 280 && !ink; ++x) ink = host_testing::PixelAt(main, x, y) != grey;
        if (ink && textTop < 0) textTop = y;
        if (ink) textBottom = y;
    }
    ASSERT_GE(lineY, 50) << "the frame starts inside the control";
    ASSERT_GE(textTop, 50) << "the caption starts inside the control";
    EXPECT_LT(textTop, lineY) << "the top line runs through the caption, not above it";
    EXPECT_GT(textBottom, lineY) << "the top line runs through the caption, not below it";
    // Where the caption is, the line is broken: left of the text, the frame
    // starts at the control's left edge at the same height.
    EXPECT_NE(host_testing::PixelAt(main, 231, lineY + 2), grey) << "the left side of the frame";
}

TEST_F(ControlsTest, PaintsTheClassBackgroundAndControls) {
    user32_testing::PumpMessages();
    // LTGRAY_BRUSH is (192, 192, 192).
    EXPECT_EQ(host_testing::PixelAt(main, 5, 5), 0xC0C0C0u);
    // The list's inside is the window colour, not the background.
    EXPECT_NE(host_testing::PixelAt(main, 100, 100), 0xC0C0C0u);
}

TEST_F(ControlsTest, WindowColourBackground) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "Window Colour";
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0) << "a class is registered once";
    HWND plain = CreateDialogParamA(nullptr, "TEST_PLAIN", nullptr, nullptr, 0);
    ASSERT_NE(plain, nullptr);
    ShowWindow(plain, SW_SHOW);
    user32_testing::PumpMessages();
    // The window colour is the list's inside too.
    EXPECT_EQ(host_testing::PixelAt(plain, 10, 10), host_testing::PixelAt(main, 100, 100));
    EXPECT_NE(host_testing::PixelAt(plain, 10, 10), 0xC0C0C0u);
}

}  // namespace
