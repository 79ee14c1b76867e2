// Dialogs from templates: layout, creation order, classes, and modal
// dialogs with their keyboard and their loop.
#include "fixture.h"

using namespace fixture;
using user32_testing::ChildRect;
using user32_testing::Children;
using user32_testing::ClassName;

namespace {

// Checks the windows that dialog templates produce, the order in which they are created and
// destroyed, and how modal dialogs take input and close. Tests set mainHandler or dialogHandler to
// act on messages as they arrive, and read the recorded ones back through Only. DialogBoxParamA
// blocks until EndDialog, so the modal tests install their hooks first: the modal dialog hook
// receives the open dialog, and the idle hook acts later from within the loop. A modal test whose
// hooks never lead to EndDialog would not finish.
class DialogTest : public WindowTest {};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(DialogTest, ControlsSitAtTheirPixelRectanglesInTemplateOrder) {
    HWND main = CreateMain();
    ASSERT_NE(main, nullptr);
    // The system font's base units are 8 x 16: x pixels = dlu * 2, y = dlu * 2;
    // the list keeps only whole rows of its height (four of 16 in its frame).
    struct Expect {
        int id;
        const char* cls;
        // Pixels in the parent's client area, as left, top, right, bottom. The list starts at 60,
        // and four rows of 16 plus a 2 pixel frame above and below make 68, hence its bottom at
        // 128.
        RECT rect;
    } expected[] = {
        {kGo, "BUTTON", {20, 20, 100, 48}},     {kList, "LISTBOX", {20, 60, 220, 128}},
        {kLoop, "BUTTON", {240, 20, 360, 44}},  {kGroup, "BUTTON", {230, 50, 390, 150}},
        {kInner, "BUTTON", {240, 80, 320, 108}}, {kLabel, "STATIC", {20, 150, 120, 170}},
    };
    std::vector<HWND> kids = Children(main);
    // This has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(kids.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < kids.size(); ++i) {
        EXPECT_EQ(GetDlgCtrlID(kids[i]), expected[i].id);
        EXPECT_EQ(ClassName(kids[i]), expected[i].cls);
        EXPECT_TRUE(SameRect(ChildRect(kids[i]), expected[i].rect)) << "control " << expected[i].id;
        EXPECT_EQ(GetParent(kids[i]), main);
    }
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_EQ(ClassName(main), kMainClass);
    EXPECT_TRUE(host_testing::IsFixedSize(main));
    EXPECT_EQ(host_testing::WindowTitle(main), "Test");
}

TEST_F(DialogTest, CreateComesBeforeTheControlsAndEverythingBeforeTheCallReturns) {
    // Starts at a value the test does not expect, so a WM_CREATE that never arrives cannot pass
    // for one that saw 0 children.
    size_t childrenAtCreate = 99;
    // Set before the dialog is created, since WM_CREATE is sent during that call.
    mainHandler = [&](HWND h, UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (m == WM_CREATE) {
            childrenAtCreate = Children(h).size();
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
            EXPECT_STREQ(cs->lpszClass, kMainClass);
        }
        return false;
    };
    HWND main = CreateDialogParamA(nullptr, "TEST_MAIN", nullptr, nullptr, 0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(childrenAtCreate, 0u);
    // No messages are pumped between the call and this check, so WM_CREATE must have been
    // delivered before the call returned.
    ASSERT_FALSE(Only(WM_CREATE).empty());
    EXPECT_EQ(Only(WM_CREATE)[0].hwnd, main);
    EXPECT_FALSE(IsWindowVisible(main));  // the template is not WS_VISIBLE
    ShowWindow(main, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(main));
}

TEST_F(DialogTest, UnknownClassOrControlGivesNoWindow) {
    EXPECT_EQ(CreateDialogParamA(nullptr, "TEST_NOCLASS", nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDialogParamA(nullptr, "TEST_BADITEM", nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDialogParamA(nullptr, "NO_SUCH_TEMPLATE", nullptr, nullptr, 0), nullptr);
    // The modal call reports failure as -1, because 0 is a result that a dialog can pass to
    // EndDialog.
    EXPECT_EQ(DialogBoxParamA(nullptr, "NO_SUCH_TEMPLATE", nullptr, DialogProc, 0), -1);
    EXPECT_TRUE(user32_testing::Children(nullptr).empty());
}

TEST_F(DialogTest, WindowTextsAndDialogItems) {
    HWND main = CreateMain();
    char buf[8];
    EXPECT_EQ(GetWindowTextA(main, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "Test");
    EXPECT_TRUE(SetDlgItemTextA(main, kLabel, "A longer label"));
    // The buffer of 8 holds 7 characters and the terminator, so the 14 character label is cut to
    // "A longe" and the count leaves out the terminator.
    EXPECT_EQ(GetDlgItemTextA(main, kLabel, buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "A longe");
    EXPECT_EQ(GetDlgItem(main, 12345), nullptr);
    EXPECT_TRUE(SetWindowTextA(main, "Renamed"));
    EXPECT_EQ(host_testing::WindowTitle(main), "Renamed");
}

TEST_F(DialogTest, DestroyReachesParentThenChildren) {
    HWND main = CreateMain();
    HWND list = GetDlgItem(main, kList);
    std::vector<HWND> order;
    mainHandler = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_DESTROY) {
            order.push_back(h);
            // Children still answer while the parent goes.
            EXPECT_TRUE(IsWindow(list));
            // The result 0 is the index of the first row added, so the list still does its work
            // here and is more than a valid handle.
            EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x")), 0);
        }
        return false;
    };
    EXPECT_TRUE(DestroyWindow(main));
    EXPECT_EQ(order.size(), 1u);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(list));
    // The handle is already dead, so destroying it again fails.
    EXPECT_FALSE(DestroyWindow(main));
}

// How a modal dialog is closed, and the command the dialog procedure sees.
enum class Closer { Enter, Escape, CloseBox, ClickOk, AltO };

struct ModalCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    Closer closer;
};

class ModalTest : public WindowTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ModalTest, EveryWayOfClosingGivesCommandTwo) {
    HWND main = CreateMain();
    dialogHandler = [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) return TRUE;
        // Command 2 is IDCANCEL. The whole wParam is compared, so the notification code in its
        // high word must be 0, which is BN_CLICKED.
        if (m == WM_COMMAND && w == 2) {
            EndDialog(h, 42);
            return TRUE;
        }
        return FALSE;
    };
    bool ownerDisabled = false;
    std::string focusClass;
    int focusId = 0;
    Closer closer = GetParam().closer;
    // Runs while the modal loop is active, the only time the owner is disabled. State and focus
    // are read before the closing input is sent, because that input ends both.
    user32_testing::SetModalDialogHook([&](HWND dialog) {
        ownerDisabled = !IsWindowEnabled(main);
        focusClass = ClassName(GetFocus());
        focusId = GetDlgCtrlID(GetFocus());
        switch (closer) {
        case Closer::Enter: host_testing::Key(dialog, VK_RETURN, "\r"); break;
        case Closer::Escape: host_testing::Key(dialog, VK_ESCAPE, "\x1b"); break;
        case Closer::CloseBox: host_testing::CloseBox(dialog); break;
        // The point (25, 25) lies inside the OK button, which covers (20, 20) to (100, 44).
        case Closer::ClickOk: host_testing::Click(dialog, 25, 25); break;
        case Closer::AltO: host_testing::Key(dialog, 'O', "o", false, false, true); break;
        }
    });
    INT_PTR r = DialogBoxParamA(nullptr, "TEST_MODAL", main, DialogProc, 0);
    EXPECT_EQ(r, 42);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(focusClass, "BUTTON");
    EXPECT_EQ(focusId, kOk);
    auto commands = Only(WM_COMMAND);
    // Calling back() on an empty vector is undefined, so the test stops here if no command came.
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().wParam, 2u);
}

INSTANTIATE_TEST_SUITE_P(Closers, ModalTest,
                         ::testing::Values(ModalCase{"Enter", Closer::Enter}, ModalCase{"Escape", Closer::Escape},
                                           ModalCase{"CloseBox", Closer::CloseBox},
                                           ModalCase{"ClickOk", Closer::ClickOk},
                                           ModalCase{"AltMnemonic", Closer::AltO}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, ModalLoopKeepsDeliveringTheMainWindowsTimersAndPosts) {
    HWND main = CreateMain();
    SetTimer(main, 1, 10, nullptr);
    HWND dialog = nullptr;
    user32_testing::SetModalDialogHook([&](HWND d) {
        dialog = d;
        PostMessageA(main, WM_USER + 9, 0, 0);
    });
    // Escape is held back until main has received two timer ticks and the posted message. A modal
    // loop that served only its own dialog would therefore never close. The key goes to the
    // focused control, and the loop has to turn it into IDCANCEL.
    user32_testing::SetIdleHook([&]() {
        if (Only(WM_TIMER).size() >= 2 && !Only(WM_USER + 9).empty())
            PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
    });
    dialogHandler = [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) {
            EndDialog(h, 3);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParamA(nullptr, "TEST_MODAL", main, DialogProc, 0), 3);
    EXPECT_GE(Only(WM_TIMER).size(), 2u);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DialogTest, OtherCommandsLeaveTheDialogOpenAndTabMovesFocus) {
    HWND main = CreateMain();
    int others = 0;
    dialogHandler = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && w == kOther) ++others;
        if (m == WM_COMMAND && w == 2) EndDialog(h, 0);
        return m == WM_COMMAND || m == WM_INITDIALOG;
    };
    HWND focusAfterTab = nullptr;
    int focusIdAfterTab = 0;
    user32_testing::SetModalDialogHook([&](HWND d) {
        host_testing::Key(d, VK_TAB, "\t");
        // Installed from inside the modal hook so that it cannot run before Tab has been sent. It
        // captures d by value, because that parameter is gone once the outer hook returns.
        user32_testing::SetIdleHook([&, d]() {
            // Works in steps over several idle passes: the first records the focus and presses
            // Space, and later ones wait until that click has been counted before sending Escape.
            // The recorded handle keeps the first step from repeating.
            if (!focusAfterTab) {
                focusAfterTab = GetFocus();
                focusIdAfterTab = GetDlgCtrlID(focusAfterTab);
                host_testing::Key(d, VK_SPACE, " ");  // clicks the focused button
            } else if (others == 1) {
                host_testing::Key(d, VK_ESCAPE, "\x1b");
            }
        });
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, "TEST_MODAL", main, DialogProc, 0), 0);
    EXPECT_EQ(focusIdAfterTab, kOther);
    EXPECT_EQ(others, 1);
}

TEST_F(DialogTest, IconStaticLoadsItsIconAndTakesItsSize) {
    HWND main = CreateMain();
    HWND dialog = CreateDialogParamA(nullptr, "TEST_MODAL", main, DialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND icon = GetDlgItem(dialog, 9);
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(SendMessageA(icon, STM_GETICON, 0, 0), 0);
    RECT r = ChildRect(icon);
    // The size is that of the loaded icon, 32 by 32.
    EXPECT_EQ(r.right - r.left, 32);
    EXPECT_EQ(r.bottom - r.top, 32);
    // The template's "System" font is the system font: 8 x 16 base units.
    RECT ok = ChildRect(GetDlgItem(dialog, kOk));
    // At 2 pixels per dialog unit both ways, 40 by 12 units give the 80 by 24 pixels expected
    // here.
    EXPECT_TRUE(SameRect(ok, RECT{20, 20, 100, 44}));
    ASSERT_FALSE(Only(WM_INITDIALOG).empty());
    EXPECT_EQ(Only(WM_INITDIALOG)[0].hwnd, dialog);
}

}  // namespace
