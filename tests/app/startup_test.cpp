// Start-up: the command tail and show state of the process entry, the
// support routines, and the main window as the template makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "drasklib.h"
#include "harness.h"
#include "kernel32/winpath.h"
#include "resource.h"
#include "user32/testing.h"

using namespace harness;

namespace {

struct TailCase {
    const char* commandLine;
    const char* tail;
};

class CommandTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, IsTheRestAfterTheProgramName)
{
    std::string line = GetParam().commandLine;
    // The function gets a writable, terminated copy that lives until the comparison is over, so a
    // result pointing into the buffer stays valid. The terminator is added by hand because the
    // string's range leaves it out.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    EXPECT_STREQ(DeriveCommandTail(buffer.data()), GetParam().tail);
}

// A quoted program name ends at its closing quote, even with no blank after it; without a closing
// quote it takes the whole line and the tail is empty. An unquoted name ends at a blank or tab.
// Blanks and control bytes before the tail are skipped, while quotes and trailing blanks within it
// are kept. Bytes above 0x7F count as text, so the comparison must not see them as negative
// characters. A line that starts with a blank has an empty program name.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandTail,
    ::testing::Values(
        TailCase{"VELMORA.EXE", ""},
        TailCase{"VELMORA.EXE   ", ""},
        TailCase{"", ""},
        TailCase{"VELMORA.EXE C:\\SONG.MID", "C:\\SONG.MID"},
        TailCase{"\"C:\\Program Files\\VELMORA.EXE\" C:\\A.MID", "C:\\A.MID"},
        TailCase{"\"C:\\Program Files\\VELMORA.EXE\"C:\\A.MID", "C:\\A.MID"},
        TailCase{"\"C:\\Program Files\\VELMORA.EXE C:\\A.MID", ""},
        TailCase{"VELMORA.EXE \"C:\\MY SONGS\\A.MID\"", "\"C:\\MY SONGS\\A.MID\""},
        TailCase{"VELMORA.EXE A.MID B.MID", "A.MID B.MID"},
        TailCase{"VELMORA.EXE A.MID  ", "A.MID  "},
        TailCase{"VELMORA.EXE\tA.MID", "A.MID"},
        TailCase{"VELMORA.EXE \x01\x1f A.MID", "A.MID"},
        TailCase{"V\xc3\xa9LMORA.EXE \xc3\xa9t\xc3\xa9.mid", "\xc3\xa9t\xc3\xa9.mid"},
        TailCase{" A.MID", "A.MID"}));

TEST(ShowState, IsTheDefaultWithoutTheStartupFlagAndTheRecordsValueWithIt)
{
    // The environment of the test run could already hold the variable, so it is removed before the
    // default is checked.
    unsetenv("VELMORA_SHOW");
    EXPECT_EQ(DeriveShowState(), SW_SHOWDEFAULT);
    setenv("VELMORA_SHOW", "2", 1);  // a launcher asking for a minimised window
    EXPECT_EQ(DeriveShowState(), SW_SHOWMINIMIZED);
    // Zero is a value of its own (SW_HIDE) and must not be taken for a missing setting.
    setenv("VELMORA_SHOW", "0", 1);
    EXPECT_EQ(DeriveShowState(), SW_HIDE);
    // The environment belongs to the whole process; a value left here would reach tests that run
    // later.
    unsetenv("VELMORA_SHOW");
}

// The fatal report, watched from a child process: both boxes in order, then
// exit code 0.
void ReportBoxesOnStderr()
{
    // EXPECT_EXIT compares what the child writes to stderr, so the boxes are reported there; a
    // list kept in memory would be lost with the child.
    user32_testing::SetMessageBoxHandler([](const user32_testing::MessageBoxCall& box) {
        fprintf(stderr, "[box owner=%s caption=%s text=%s type=%#x]\n", box.owner ? "set" : "none",
                box.caption.c_str(), box.text.c_str(), box.type);
        return IDOK;
    });
}

TEST(FatalCheck, ZeroConditionDoesNothing)
{
    CreateMainWindow();
    UINT_PTR timer = g_timerId;
    // The check at the end means something only if a timer was running to begin with.
    ASSERT_NE(timer, 0u);
    FatalCheck(0, IDS_HELP_ERROR, "velmora", 454);  // no box: the harness fails on one
    // KillTimer succeeds only for a timer that exists, which makes it a probe. It also removes the
    // timer, so it can be asked just once.
    EXPECT_TRUE(KillTimer(g_hwndMain, 1)) << "the status timer is still running";
    DestroyMainWindow();
}

// The first box carries the message from the string table, the second the source name and line as
// "velmora/454". The types differ only in the icon: 0x2030 is task-modal with the exclamation
// icon, 0x2040 task-modal with the information icon. EXPECT_EXIT also fails if the statement
// returns, so FatalCheck must end the process itself.
TEST(FatalCheckDeathTest, ShowsBothBoxesThenEndsWithCodeZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CreateMainWindow();
            ReportBoxesOnStderr();
            FatalCheck(1, IDS_HELP_ERROR, "velmora", 454);
        },
        ::testing::ExitedWithCode(0),
        "\\[box owner=none caption=Velmora 2 - Fatal Error text=Help error type=0x2030\\]\n"
        "\\[box owner=none caption= text=velmora/454 type=0x2040\\]");
}

TEST(FatalCheckDeathTest, StopsTheStatusTimerBeforeTheBox)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CreateMainWindow();
            user32_testing::SetMessageBoxHandler([](const user32_testing::MessageBoxCall&) {
                // KillTimer is again the probe: it returns zero when the window no longer has
                // timer 1.
                fprintf(stderr, "[timer %s]\n", KillTimer(g_hwndMain, 1) ? "running" : "stopped");
                return IDOK;
            });
            FatalCheck(1, IDS_INTERNAL_SUPPORT, "circbuf", 40);
        },
        ::testing::ExitedWithCode(0), "\\[timer stopped\\]");
}

// Errors during start-up can come before there is a window, so the report may rely on the instance
// handle but not on g_hwndMain. Neither the missing owner nor the missing timer may keep the two
// boxes from appearing.
TEST(FatalCheckDeathTest, WorksBeforeTheWindowExists)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            user32_testing::Reset();
            g_hwndMain = nullptr;
            g_hInstance = GetModuleHandleA(nullptr);
            ReportBoxesOnStderr();
            FatalCheck(1, IDS_NO_ACCELS, "velmora", 60);
        },
        ::testing::ExitedWithCode(0),
        "caption=Velmora 2 - Fatal Error text=Cannot load accelerators.*\n.*text=velmora/60");
}

TEST(FatalCheckDeathTest, CutsAnOverlongSourceNameInsteadOfOverrunning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string longName(300, 'n');
    EXPECT_EXIT(
        {
            user32_testing::Reset();
            g_hwndMain = nullptr;
            g_hInstance = GetModuleHandleA(nullptr);
            user32_testing::SetMessageBoxHandler([](const user32_testing::MessageBoxCall& box) {
                // Only the length is printed. The first box reads "Help error", 10 characters, so
                // 83 can come only from the second, whose uncut text would be 302: the 300 letters
                // and "/1".
                fprintf(stderr, "[length %zu]\n", box.text.size());
                return IDOK;
            });
            FatalCheck(1, IDS_HELP_ERROR, longName.c_str(), 1);
        },
        ::testing::ExitedWithCode(0), "\\[length 83\\]");
}

// The third argument picks the caption by comparison with 1, not by being nonzero: 2 gives the
// plain "Error" caption just as 0 does. Unlike FatalCheck, ErrorBox returns, so three calls can be
// made in a row.
TEST(ErrorBox, CaptionIsFatalOnlyForExactlyOne)
{
    CreateMainWindow();
    std::vector<user32_testing::MessageBoxCall> boxes;
    user32_testing::SetMessageBoxHandler([&](const user32_testing::MessageBoxCall& box) {
        boxes.push_back(box);
        return IDOK;
    });
    ErrorBox(nullptr, IDS_HELP_ERROR, 1);
    ErrorBox(nullptr, IDS_HELP_ERROR, 0);
    ErrorBox(g_hwndMain, IDS_HELP_ERROR, 2);
    // Must be fatal, because the lines below index the vector.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "Velmora 2 - Fatal Error");
    EXPECT_EQ(boxes[1].caption, "Velmora 2 - Error");
    EXPECT_EQ(boxes[2].caption, "Velmora 2 - Error");
    EXPECT_EQ(boxes[2].owner, g_hwndMain);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.text, "Help error");
        EXPECT_EQ(box.type, (UINT)(MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL));
    }
    DestroyMainWindow();
}

TEST(MakeModulePath, PutsTheExecutablesFolderBeforeTheName)
{
    CreateMainWindow();
    // Larger than the limit of 1024 under test, so the buffer's own size is not what decides the
    // result.
    char out[1100];
    SetModulePath("C:\\VELMORA.EXE");
    MakeModulePath("VELMORA.HLP", out);
    EXPECT_STREQ(out, "C:\\VELMORA.HLP");

    // This executable carries another name than VELMORA.EXE: no module of
    // that name is found, and the platform's own answer for the running
    // executable gives the folder.
    SetModulePath("");
    ASSERT_EQ(GetModuleHandleA("VELMORA.EXE"), nullptr);
    // The expected folder comes from the operating system rather than from the program's own
    // lookup, so the two are found independently.
    std::string folder = winpath::ToWindows(std::filesystem::read_symlink("/proc/self/exe").parent_path());
    MakeModulePath("VELMORA.HLP", out);
    EXPECT_EQ(std::string(out), folder + "\\VELMORA.HLP");

    // Folder, name and terminator in exactly 1024 bytes.
    folder = "C:\\" + std::string(1024 - 3 - 11 - 1 - 1, 'd') + "\\";
    // The folder is 3 + 1008 + 1 = 1012 characters; with the 11 of VELMORA.HLP that makes 1023,
    // and the terminator fills byte 1024. VELMORA.EXE is also 11 characters long, so the module's
    // path has the same length.
    SetModulePath(folder + "VELMORA.EXE");
    MakeModulePath("VELMORA.HLP", out);
    EXPECT_EQ(std::strlen(out), 1023u);
    EXPECT_EQ(std::string(out), folder + "VELMORA.HLP");
    DestroyMainWindow();
}

// One more letter than in the case that just fits: the folder has 1013 characters, the result
// 1024, and the terminator would be byte 1025. The report shows the caption's string as its text
// too.
TEST(MakeModulePathDeathTest, FailsOneByteOverTheLimit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CreateMainWindow();
            ReportBoxesOnStderr();
            std::string folder = "C:\\" + std::string(1024 - 3 - 11 - 1, 'd') + "\\";
            SetModulePath(folder + "VELMORA.EXE");
            char out[1100];
            MakeModulePath("VELMORA.HLP", out);
            fprintf(stderr, "returned\n");
        },
        ::testing::ExitedWithCode(0),
        "caption=Velmora 2 - Fatal Error text=Velmora 2 - Fatal Error");
}

// Without a backslash there is no folder to put before the name. This ends in the same report as a
// path that is too long.
TEST(MakeModulePathDeathTest, FailsWithoutABackslash)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CreateMainWindow();
            ReportBoxesOnStderr();
            SetModulePath("VELMORA.EXE");
            char out[1100];
            MakeModulePath("VELMORA.HLP", out);
        },
        ::testing::ExitedWithCode(0),
        "caption=Velmora 2 - Fatal Error text=Velmora 2 - Fatal Error");
}

// The major version is the low byte of the number and the minor version the byte above it. So
// 0x0A000003 is still major 3, whatever the high word holds, and 0x00000A05 is major 5. Versions
// from 4 upwards count as the new shell, as 0x0000000A (major 10) shows.
TEST(IsNewShell, NeedsMajorVersionFour)
{
    CreateMainWindow();
    struct {
        DWORD version;
        int expected;
    } cases[] = {{0x00000003, 0}, {0x0A000003, 0}, {0x00000004, 1}, {0x00000A05, 1}, {0x0000000A, 1}};
    for (const auto& c : cases) {
        SetVersion(c.version);
        EXPECT_EQ(IsNewShell(), c.expected) << std::hex << c.version;
    }
    SetVersion(0x00000003);
    // A system colour index plus one is the Windows way to name a colour where a class brush is
    // expected. From major version 4 the brush is a real stock object instead.
    EXPECT_EQ(BackgroundBrush(), (HBRUSH)(COLOR_WINDOW + 1));
    SetVersion(0x00000004);
    EXPECT_EQ(BackgroundBrush(), (HBRUSH)GetStockObject(LTGRAY_BRUSH));
    DestroyMainWindow();
}

// The whole wParam is compared, not just its low word: IDCANCEL with a notification code of 1 in
// the high word is left unhandled. IDOK does not close the box either, since its OK button carries
// IDCANCEL.
TEST(AboutDlgProc, ClosesOnlyOnCommandTwo)
{
    CreateMainWindow();
    // Each message reaches the box through the dialog manager. The box is
    // first given the result 7 from outside, so DialogBoxParamA answers 7
    // unless the procedure itself ends the box (with 0).
    struct {
        UINT message;
        WPARAM wParam;
        BOOL handled;
        INT_PTR boxResult;
    } cases[] = {{WM_COMMAND, IDOK, FALSE, 7},
                 {WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), FALSE, 7},
                 {WM_COMMAND, 3, FALSE, 7},
                 {WM_TIMER, 1, FALSE, 7},
                 {WM_INITDIALOG, 0, TRUE, 7},
                 {WM_COMMAND, IDCANCEL, TRUE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("message " + std::to_string(c.message) + " wParam " + std::to_string(c.wParam));
        int shown = 0;
        user32_testing::SetModalDialogHook([&](HWND dialog) {
            ++shown;
            EndDialog(dialog, 7);
            // Called after EndDialog(dialog, 7), so an EndDialog inside the procedure replaces the
            // 7. For IDCANCEL the result becomes 0; for WM_INITDIALOG the answer is TRUE but the 7
            // stays.
            EXPECT_EQ(AboutDlgProc(dialog, c.message, c.wParam, 0), c.handled);
        });
        EXPECT_EQ(DialogBoxParamA(g_hInstance, "DIAL_ABOUT", g_hwndMain, AboutDlgProc, 0), c.boxResult);
        // The expectations in the hook count only if the hook ran, so its calls are counted.
        EXPECT_EQ(shown, 1);
    }
    // The hook refers to variables of the loop that are gone by now, so it must not stay
    // installed.
    user32_testing::SetModalDialogHook(nullptr);
    DestroyMainWindow();
}

TEST(AboutBox, EnterEscapeAndCloseAllCloseIt)
{
    CreateMainWindow();
    // Message, wParam and lParam of each way. Enter works through the default button, whose id is
    // IDCANCEL, and Escape stands for IDCANCEL in any dialog, so both keys end in the same
    // command.
    const UINT ways[][3] = {
        {WM_KEYDOWN, VK_RETURN, 0}, {WM_KEYDOWN, VK_ESCAPE, 0}, {WM_SYSCOMMAND, SC_CLOSE, 0}};
    for (const auto& way : ways) {
        bool shown = false;
        user32_testing::SetModalDialogHook([&](HWND dialog) {
            shown = true;
            // Keys go to the window with the focus, as typed ones do; the close command goes to
            // the dialog itself.
            HWND target = way[0] == WM_KEYDOWN ? GetFocus() : dialog;
            // Posted rather than sent, so that the message passes through the dialog's own message
            // loop, where keys are turned into commands. A sent message would go straight to the
            // window procedure.
            PostMessageA(target ? target : dialog, way[0], way[1], way[2]);
        });
        SendMessageA(g_hwndMain, WM_COMMAND, ID_ABOUT, 0);  // returns once the box closed
        EXPECT_TRUE(shown);
    }
    user32_testing::SetModalDialogHook(nullptr);
    DestroyMainWindow();
}

// One row of a dialog template as the test expects it. The rows are matched to child windows by
// position, so their order is part of the check.
struct ControlCase {
    int id;
    const char* className;
    LONG style;
    // In dialog units, converted to pixels before they are compared: a quarter of the font's base
    // width across, an eighth of its base height down.
    int x, y, cx, cy;
    // Null means that the text is not compared as a whole.
    const char* text;
};

// ID_EXIT stands here twice, for the Exit button and for the "Music" group. The button has to come
// first, because a lookup by id returns the first match.
const ControlCase kMainControls[] = {
    {ID_BLANK, "STATIC", 0x50000000, 255, 129, 16, 12, ""},
    {ID_HELP, "BUTTON", 0x50010000, 191, 135, 34, 14, "&Help..."},
    {ID_ABOUT, "BUTTON", 0x50010000, 234, 135, 34, 14, "A&bout..."},
    {ID_EXIT, "BUTTON", 0x50010000, 191, 157, 34, 14, "E&xit"},
    {ID_SONG_LIST, "LISTBOX", 0x50A00041, 7, 19, 268, 78, "LISTBOX"},
    {ID_QUEUE_GROUP, "BUTTON", 0x50000007, 7, 119, 68, 60, "Song Queue"},
    {ID_ADD_SONGS, "BUTTON", 0x50010000, 13, 135, 53, 14, "&Add Songs..."},
    {ID_CLEAR, "BUTTON", 0x50010000, 13, 157, 53, 14, "&Clear"},
    {ID_PLAY, "BUTTON", 0x50010000, 93, 135, 27, 14, "&Play"},
    {ID_PAUSE, "BUTTON", 0x50010000, 131, 135, 27, 14, "Pa&use"},
    {ID_NEXT, "BUTTON", 0x50010000, 93, 157, 27, 14, "&Next"},
    {ID_PREV, "BUTTON", 0x50010000, 131, 157, 27, 14, "P&rev."},
    {ID_EXIT, "BUTTON", 0x50000007, 87, 119, 84, 60, "Music"},
    {ID_MISC_GROUP, "BUTTON", 0x50000007, 184, 119, 91, 60, "Misc."},
    {ID_LOOP, "BUTTON", 0x50010003, 7, 99, 71, 15, "Continuous Loop"},
    {-1, "STATIC", 0x50020000, 7, 4, 81, 11, "Song Queue:"},
    {ID_STATUS, "STATIC", 0x50020000, 87, 103, 185, 11, ""},
};

// Rounds to the nearest whole number, with halves going up: 1 * 3 / 2 becomes (6 + 2) / 4 = 2.
// This holds for values that are not negative, as the template's are. The product is formed in 64
// bits so that it cannot overflow a LONG.
LONG MulDivRound(LONG a, LONG b, LONG c) { return (LONG)((2LL * a * b + c) / (2LL * c)); }

// The template names no font, so its units are those of the system font,
// whose base units the platform gives as 8 x 16.
const LONG kSystemBaseX = 8, kSystemBaseY = 16;

// The control is the template's: its id, class and style, and its top-left
// corner in system-font units. Returns where it is, for its size.
RECT ExpectControlOfTemplate(HWND child, const ControlCase& c)
{
    EXPECT_EQ(GetDlgCtrlID(child), c.id);
    EXPECT_EQ(user32_testing::ClassName(child), c.className);
    EXPECT_EQ(user32_testing::Style(child), c.style);
    RECT r = user32_testing::ChildRect(child);
    // With the base units 8 and 16 both axes come out doubled: the control at 255, 129 is expected
    // at pixel 510, 258.
    EXPECT_EQ(r.left, MulDivRound(c.x, kSystemBaseX, 4));
    EXPECT_EQ(r.top, MulDivRound(c.y, kSystemBaseY, 8));
    return r;
}

TEST(MainWindow, HasTheSeventeenControlsOfTheTemplateInOrder)
{
    HWND main = CreateMainWindow();
    ASSERT_NE(main, nullptr);
    std::vector<HWND> children = user32_testing::Children(main);
    // Must be fatal: the loop below uses the same index for the children and for the 17 rows of
    // kMainControls.
    ASSERT_EQ(children.size(), 17u);
    const LONG baseX = kSystemBaseX, baseY = kSystemBaseY;

    // The window itself: the template's style (not yet visible), its class,
    // and its place and client size, 26, 23 and 281 x 187 units.
    EXPECT_EQ(user32_testing::Style(main), 0x00CA00A0);
    EXPECT_EQ(user32_testing::ClassName(main), "Velmora 2");
    RECT place = user32_testing::ChildRect(main);
    EXPECT_EQ(place.left, MulDivRound(26, baseX, 4));
    EXPECT_EQ(place.top, MulDivRound(23, baseY, 8));
    RECT client;
    // The template's size is that of the client area, so the frame and caption are left out: 281 x
    // 187 units make 562 x 374 pixels.
    ASSERT_TRUE(GetClientRect(main, &client));
    EXPECT_EQ(client.right - client.left, MulDivRound(281, baseX, 4));
    EXPECT_EQ(client.bottom - client.top, MulDivRound(187, baseY, 8));

    for (size_t i = 0; i < children.size(); ++i) {
        const ControlCase& c = kMainControls[i];
        HWND child = children[i];
        SCOPED_TRACE("control " + std::to_string(i + 1));
        RECT r = ExpectControlOfTemplate(child, c);
        // The start value differs from each expected text, so a call that wrote nothing would not
        // pass for the controls whose text is empty.
        char text[100] = "?";
        GetWindowTextA(child, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(r.right - r.left, MulDivRound(c.cx, baseX, 4));
        // The list's 78 units are 156 pixels, so its height may be from 141 to 156: less than one
        // row of 16 may be missing.
        if (c.id == ID_SONG_LIST) {
            // The list drops the part of a row that its height leaves over.
            EXPECT_LE(r.bottom - r.top, MulDivRound(c.cy, baseY, 8));
            EXPECT_GT(r.bottom - r.top, MulDivRound(c.cy, baseY, 8) - baseY);
        } else {
            EXPECT_EQ(r.bottom - r.top, MulDivRound(c.cy, baseY, 8));
        }
        // IsWindowVisible is also false for a child whose parent is hidden, so a child's own
        // answer counts only once the main window is shown.
        EXPECT_TRUE(IsWindowVisible(child) || !IsWindowVisible(main));
    }
    EXPECT_EQ(GetDlgItem(main, ID_EXIT), children[3]) << "the Exit button comes before the group";
    EXPECT_EQ(Title(), "Velmora 2");
    EXPECT_FALSE(IsWindowVisible(main)) << "the template does not show the window";
    DestroyMainWindow();
}

// The address, title and notice have no text here; the test checks their line counts and the first
// line of the title instead. The OK button has the id IDCANCEL, which is what closes the box.
const ControlCase kAboutControls[] = {
    {ID_ABOUT_ADDRESS, "STATIC", 0x50000000, 9, 95, 130, 34, nullptr},
    {IDCANCEL, "BUTTON", 0x50010001, 54, 136, 40, 12, "&OK"},
    {ID_ABOUT_TITLE, "STATIC", 0x50000000, 9, 7, 104, 40, nullptr},
    {ID_ABOUT_ICON, "STATIC", 0x50000003, 118, 7, 18, 20, "ICONX"},
    {ID_ABOUT_NOTICE, "STATIC", 0x50000000, 9, 51, 136, 39, nullptr},
};

// Counts the breaks and adds one, so a text without a break, even an empty one, is one line.
int Lines(const std::string& text) { return 1 + (int)std::count(text.begin(), text.end(), '\n'); }

TEST(AboutBox, HasTheFiveControlsOfItsTemplateAndFocusOnOk)
{
    HWND main = CreateMainWindow();
    ASSERT_NE(main, nullptr);
    // "System" names the system font, so the units are the main window's.
    const LONG baseX = kSystemBaseX, baseY = kSystemBaseY;
    int shown = 0;
    // The box is modal, so its checks have to run in this hook while the box is open; SendMessageA
    // below does not return before it closes.
    user32_testing::SetModalDialogHook([&](HWND dialog) {
        ++shown;
        EXPECT_EQ(user32_testing::Style(dialog), (LONG)0x90C800C0);
        char caption[100] = "";
        GetWindowTextA(dialog, caption, sizeof caption);
        EXPECT_STREQ(caption, "Velmora 2");
        EXPECT_EQ(user32_testing::ClassName(dialog), "#32770") << "the platform's dialog class";
        // Placed at 12, 15 units from the owner's client area, 150 x 155 units.
        RECT owner = user32_testing::ChildRect(main), place = user32_testing::ChildRect(dialog);
        // Measured from the main window, so the result does not depend on where that window
        // stands: 12 and 15 units are 24 and 30 pixels.
        EXPECT_EQ(place.left - owner.left, MulDivRound(12, baseX, 4));
        EXPECT_EQ(place.top - owner.top, MulDivRound(15, baseY, 8));
        RECT client;
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.right - client.left, MulDivRound(150, baseX, 4));
        EXPECT_EQ(client.bottom - client.top, MulDivRound(155, baseY, 8));

        std::vector<HWND> children = user32_testing::Children(dialog);
        ASSERT_EQ(children.size(), 5u);
        // Gathered in template order, so index 0 is the address, 2 the title and 4 the notice.
        std::vector<std::string> texts;
        for (size_t i = 0; i < children.size(); ++i) {
            const ControlCase& c = kAboutControls[i];
            HWND child = children[i];
            SCOPED_TRACE("control " + std::to_string(i + 1));
            RECT r = ExpectControlOfTemplate(child, c);
            if (c.id == ID_ABOUT_ICON) {
                // An icon static takes the size of its icon, 32 x 32.
                EXPECT_EQ(r.right - r.left, 32);
                EXPECT_EQ(r.bottom - r.top, 32);
            } else {
                EXPECT_EQ(r.right - r.left, MulDivRound(c.cx, baseX, 4));
                EXPECT_EQ(r.bottom - r.top, MulDivRound(c.cy, baseY, 8));
            }
            // Unlike the main window's controls, these are checked while their parent is on the
            // screen, so plain visibility can be asked for.
            EXPECT_TRUE(IsWindowVisible(child));
            char text[300] = "";
            GetWindowTextA(child, text, sizeof text);
            texts.push_back(text);
            if (c.text != nullptr)
                EXPECT_STREQ(text, c.text);
        }
        // Address, title and notice: their line counts; the title's first line.
        EXPECT_EQ(Lines(texts[0]), 3);
        EXPECT_EQ(Lines(texts[2]), 4);
        EXPECT_EQ(texts[2].substr(0, texts[2].find('\n')), "Velmora 2 v. 2.00");
        EXPECT_EQ(Lines(texts[4]), 4);
        EXPECT_EQ(GetFocus(), children[1]) << "the OK button, the first tab stop";
        // Ends the modal loop; without it the command sent below would not come back.
        EndDialog(dialog, 0);
    });
    SendMessageA(main, WM_COMMAND, ID_ABOUT, 0);
    // Shows that the checks in the hook ran, and that the command opened a single box.
    EXPECT_EQ(shown, 1);
    user32_testing::SetModalDialogHook(nullptr);
    DestroyMainWindow();
}

// The window cannot be made from a class that does not exist, and WinMain reports this as a fatal
// error instead of going on without a window. The second box names the place, velmora/63.
TEST(MainWindowDeathTest, AClassThatIsNotRegisteredEndsInWindowError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            user32_testing::Reset();
            ReportBoxesOnStderr();
            // With a previous instance the class is not registered again, so
            // the template names a class that does not exist.
            char tail[] = "";
            WinMain(GetModuleHandleA(nullptr), (HINSTANCE)1, tail, SW_SHOW);
        },
        ::testing::ExitedWithCode(0),
        "caption=Velmora 2 - Fatal Error text=Window error.*\n.*text=velmora/63");
}

// A failed allocation ends in the same two boxes as a missing window class, with the same
// velmora/63. The expected output closes with $, so neither a further box nor the line "returned"
// may follow.
TEST(MainWindowDeathTest, NoMemoryForTheQueueEndsInWindowError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            user32_testing::Reset();
            ReportBoxesOnStderr();
            // Nothing was set up, so nothing is released: a help request
            // here would end in "Help error" instead.
            user32_testing::SetHelpHandler([](HWND, const std::string&, UINT) { return FALSE; });
            g_queue = nullptr;  // as at process start
            FailTheQueueAllocation();
            char tail[] = "";
            WinMain(GetModuleHandleA(nullptr), nullptr, tail, SW_SHOW);
            fprintf(stderr, "returned\n");
        },
        ::testing::ExitedWithCode(0),
        "\\[box owner=none caption=Velmora 2 - Fatal Error text=Window error type=0x2030\\]\n"
        "\\[box owner=none caption= text=velmora/63 type=0x2040\\]\n$");
}

}  // namespace
