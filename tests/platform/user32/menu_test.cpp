// The system menu, system commands, closing and the keep-above state.
#include "fixture.h"

using namespace fixture;
using user32_testing::MenuItems;

namespace {

class MenuTest : public WindowTest {};

// TEST_MAIN has a system menu and a minimize box but no sizing frame or maximize box, so Size and
// Maximize are grayed. Restore is grayed too, because the window is in its normal state.
TEST_F(MenuTest, SystemMenuOfAFixedWindowWithAMinimizeBox) {
    HWND main = CreateMain();
    HMENU menu = GetSystemMenu(main, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetSystemMenu(main, FALSE), menu) << "the window keeps its own copy";
    struct Expect {
        UINT_PTR id;
        const char* text;
        bool separator, grayed;
    } expected[] = {
        {SC_RESTORE, "&Restore", false, true}, {SC_MOVE, "&Move", false, false},
        {SC_SIZE, "&Size", false, true},       {SC_MINIMIZE, "Mi&nimize", false, false},
        {SC_MAXIMIZE, "Ma&ximize", false, true}, {0, "", true, false},
        {SC_CLOSE, "&Close\tAlt+F4", false, false},
    };
    auto items = MenuItems(menu);
    // Stops the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(items.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, expected[i].id) << i;
        EXPECT_EQ(items[i].text, expected[i].text) << i;
        EXPECT_EQ(items[i].separator, expected[i].separator) << i;
        EXPECT_EQ(items[i].grayed, expected[i].grayed) << i;
        EXPECT_FALSE(items[i].checked) << i;
    }
}

TEST_F(MenuTest, AppendAndCheckItems) {
    HWND main = CreateMain();
    HMENU menu = GetSystemMenu(main, FALSE);
    EXPECT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenuA(menu, MF_STRING, 151, "Pa&use"));
    EXPECT_TRUE(AppendMenuA(menu, MF_STRING, 150, "Always on &Top"));
    auto items = MenuItems(menu);
    // The seven standard items keep places 0 to 6, so the three new ones are 7, 8 and 9.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_TRUE(items[7].separator);
    EXPECT_EQ(items[8].id, 151u);
    EXPECT_EQ(items[9].text, "Always on &Top");
    // The return value is the state before the call: unchecked the first time, then checked for
    // the two calls that follow, even though the last of them clears the mark.
    EXPECT_EQ(CheckMenuItem(menu, 150, MF_CHECKED), DWORD(MF_UNCHECKED));
    EXPECT_TRUE(MenuItems(menu)[9].checked);
    EXPECT_EQ(CheckMenuItem(menu, 150, MF_CHECKED), DWORD(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(menu, 150, MF_UNCHECKED), DWORD(MF_CHECKED));
    EXPECT_FALSE(MenuItems(menu)[9].checked);
    // An id the menu does not have gives -1, which cannot be confused with either earlier state.
    EXPECT_EQ(CheckMenuItem(menu, 999, MF_CHECKED), DWORD(-1));
    EXPECT_FALSE(AppendMenuA(reinterpret_cast<HMENU>(0x99), MF_STRING, 1, "x"));
}

struct OpenCase {
    const char* name;
    // When true the menu is opened with the right mouse button, and key, text and the modifiers
    // are not used.
    bool byClick;
    int key;  // else this key, with the modifiers below
    const char* text;
    bool shift;
    bool alt;
    bool fromAButton;  // the key goes to a button that has the focus
};

class SystemMenuOpenTest : public WindowTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SystemMenuOpenTest, OpensAsAPopupAndPostsTheChoice) {
    HWND main = CreateMain();
    AppendMenuA(GetSystemMenu(main, FALSE), MF_STRING, 150, "Always on &Top");
    SetTimer(main, 1, 10, nullptr);
    std::vector<std::string> texts;
    size_t initMenusWhenOpen = 0;
    // The queue goes on while the menu is up: two ticks, then the choice.
    auto chooseWhenReady = [&]() {
        // PumpUntil calls this from its idle hook and from its loop. The texts.empty() test makes
        // the choice happen once, as texts is filled just before choosing.
        if (host_testing::PopupIsOpen() && Only(WM_TIMER).size() >= 2 && texts.empty()) {
            texts = host_testing::PopupTexts();
            // Counted while the popup is still up, which shows that WM_INITMENU came before the
            // choice and not after it.
            initMenusWhenOpen = Only(WM_INITMENU).size();
            host_testing::ChoosePopupItem(150);
        }
        // Looks at the last system command, so one logged earlier while the menu was being opened
        // does not end the wait or spoil the match.
        return !Only(WM_SYSCOMMAND).empty() && Only(WM_SYSCOMMAND).back().wParam == 150;
    };
    const OpenCase& c = GetParam();
    // With the focus on a button, the key has to open the window's menu although the window itself
    // is not the one focused.
    if (c.fromAButton) SetFocus(GetDlgItem(main, kGo));
    // The click must land on the bare window, because a right click on a control opens nothing, as
    // RightClickOnAControlOpensNothing checks.
    if (c.byClick)
        host_testing::Click(main, 370, 180, host_testing::Button::Right);
    else
        host_testing::Key(main, c.key, c.text, c.shift, false, c.alt);
    ASSERT_TRUE(PumpUntil(chooseWhenReady));
    EXPECT_EQ(initMenusWhenOpen, 1u);
    // Seven standard items and the one appended above. The new item is therefore at index 7.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "&Restore");
    EXPECT_EQ(texts[7], "Always on &Top");
}

INSTANTIATE_TEST_SUITE_P(Ways, SystemMenuOpenTest,
                         ::testing::Values(OpenCase{"AltSpace", false, VK_SPACE, " ", false, true, false},
                                           OpenCase{"RightClick", true, 0, "", false, false, false},
                                           OpenCase{"ShiftF10", false, 0x79, "", true, false, false},
                                           OpenCase{"MenuKey", false, 0x5D, "", false, false, false},
                                           OpenCase{"MenuKeyOnAButton", false, 0x5D, "", false, false, true},
                                           OpenCase{"ShiftF10OnAButton", false, 0x79, "", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, F10WithoutShiftOpensNothing) {
    HWND main = CreateMain();
    // The same key as in the ShiftF10 case, but with shift left at its default.
    host_testing::Key(main, 0x79, "");
    user32_testing::PumpMessages();
    EXPECT_FALSE(host_testing::PopupIsOpen());
    EXPECT_TRUE(Only(WM_INITMENU).empty());
}

TEST_F(MenuTest, RightClickOnAControlOpensNothing) {
    HWND main = CreateMain();
    // This point lies on the Go button, near the window's top left corner.
    host_testing::Click(main, 30, 30, host_testing::Button::Right);
    user32_testing::PumpMessages();
    EXPECT_FALSE(host_testing::PopupIsOpen());
    EXPECT_TRUE(Only(WM_INITMENU).empty());
}

struct CloseCase {
    const char* name;
    // Selects the branch of the switch in the test: 0 for the close box, 1 for Alt+F4, 2 for a
    // posted system command.
    int way;
};

class CloseTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EveryCloseRequestEndsInWmClose) {
    HWND main = CreateMain();
    switch (GetParam().way) {
    case 0: host_testing::CloseBox(main); break;
    case 1: host_testing::Key(main, VK_F4, "", false, false, true); break;
    case 2: PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
    // The handle stops being valid once the default handling of WM_CLOSE has destroyed the window,
    // so this waits for the whole chain and not just for the request.
    EXPECT_TRUE(PumpUntil([main]() { return !IsWindow(main); }));
    ASSERT_FALSE(Only(WM_SYSCOMMAND).empty());
    // The system uses the low four bits of the command for itself, so they are masked off: 0xF063
    // would still compare as SC_CLOSE, 0xF060.
    EXPECT_EQ(Only(WM_SYSCOMMAND)[0].wParam & 0xFFF0, WPARAM(SC_CLOSE));
    // Exactly one of each, so a route that asked twice or destroyed the window twice would fail
    // here.
    EXPECT_EQ(Only(WM_CLOSE).size(), 1u);
    EXPECT_EQ(Only(WM_DESTROY).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseCase{"CloseBox", 0}, CloseCase{"AltF4", 1},
                                           CloseCase{"SystemCommand", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, MinimizeCommandMinimizes) {
    HWND main = CreateMain();
    // Sent rather than posted, so the command has been handled on return. The pump then deals with
    // anything the change of state queued.
    SendMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    user32_testing::PumpMessages();
    EXPECT_TRUE(IsIconic(main));
    auto items = MenuItems(GetSystemMenu(main, FALSE));
    (void)items;
    SendMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    user32_testing::PumpMessages();
    EXPECT_FALSE(IsIconic(main));
}

TEST_F(MenuTest, TopmostComesAndGoesWithoutMovingTheWindow) {
    HWND main = CreateMain();
    RECT before;
    GetWindowRect(main, &before);
    EXPECT_FALSE(user32_testing::IsTopmost(main));
    // The four zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE. If a flag were not
    // honoured, the window would go to 0, 0 or shrink to nothing, and the rectangle comparison
    // below would show it.
    EXPECT_TRUE(SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW));
    user32_testing::PumpMessages();
    EXPECT_TRUE(user32_testing::IsTopmost(main));
    EXPECT_TRUE(IsWindowVisible(main));
    RECT after;
    GetWindowRect(main, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    // Goes back with the same flags, so the window must also stay visible when it leaves the
    // topmost group.
    EXPECT_TRUE(SetWindowPos(main, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW));
    EXPECT_FALSE(user32_testing::IsTopmost(main));
    EXPECT_TRUE(IsWindowVisible(main));
}

}  // namespace
