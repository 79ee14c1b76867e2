// The main window's events: command routing, drops, the list selection,
// the system menu, help, and every way of closing.
#include <gtest/gtest.h>

#include <shellapi.h>

#include <functional>
#include <string>

#include "circbuf.h"
#include "harness.h"
#include "kernel32/winpath.h"
#include "resource.h"
#include "user32/testing.h"

using namespace harness;

namespace {

// Every test starts with a fresh main window and drives it by messages, then looks at the queue,
// the title and the recorded media commands. The media layer is watched through its command texts,
// so the tests need no sound.
class Events : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(CreateMainWindow(), nullptr); }
    void TearDown() override { DestroyMainWindow(); }
    // SendMessageA returns after the window has handled the command, so its effects can be checked
    // without a Pump. The low word of wParam is the id and the high word the notification code; a
    // bare id therefore means code 0.
    static void Command(WPARAM wParam) { SendMessageA(g_hwndMain, WM_COMMAND, wParam, 0); }
};

TEST_F(Events, CommandsOutsideTheTableDoNothing)
{
    // A queued song makes a stray Play, Next or Clear visible in the checks at the end.
    g_queue->Add("C:\\A.MID");
    std::vector<int> ids;
    // The gaps between these ranges (110 to 113, 120, 123 and 140) are left out, as the window may
    // act on those ids. An id added to the command table has to be taken out here as well.
    for (int id = 103; id <= 109; ++id) ids.push_back(id);
    for (int id = 114; id <= 119; ++id) ids.push_back(id);
    for (int id : {121, 122}) ids.push_back(id);
    for (int id = 124; id <= 139; ++id) ids.push_back(id);
    for (int id : {0, 1, 2, 99, 141, 150, 151, 202, 203, 204, 1000, 0xFFFF}) ids.push_back(id);
    for (int id : ids) {
        for (WORD code : {0, 1, 2, 5, 0xFFFF}) {
            // The one pair in the grid that the window does act on: a new selection in the list
            // plays that entry.
            if (id == ID_SONG_LIST && code == LBN_SELCHANGE)
                continue;
            EXPECT_EQ(SendMessageA(g_hwndMain, WM_COMMAND, MAKEWPARAM(id, code), 0), 0);
        }
    }
    // Delivers anything the commands may have posted, so that a delayed effect would show too.
    Pump();
    EXPECT_TRUE(Media().commands.empty());
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Title(), "Velmora 2");
    EXPECT_TRUE(IsWindow(g_hwndMain));
}

TEST_F(Events, TableCommandsActWhateverTheNotificationCode)
{
    g_queue->Add("C:\\A.MID");
    // 7 lands in the high word; a table command is found by the low word alone.
    Command(MAKEWPARAM(ID_PLAY, 7));
    EXPECT_EQ(Title(), "Velmora 2 - [C:\\A.MID] ");
    Command(MAKEWPARAM(ID_CLEAR, 1));
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Title(), "Velmora 2");
}

TEST_F(Events, LoopBoxClickChangesNothingAtOnce)
{
    g_queue->Add("C:\\A.MID");
    SendMessageA(GetDlgItem(g_hwndMain, ID_LOOP), WM_LBUTTONDOWN, 0, MAKELPARAM(3, 3));
    SendMessageA(GetDlgItem(g_hwndMain, ID_LOOP), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    Pump();
    // The box flips its own mark on a click. No command goes to the media layer, although a song
    // is queued.
    EXPECT_EQ(IsDlgButtonChecked(g_hwndMain, ID_LOOP), (UINT)BST_CHECKED);
    EXPECT_TRUE(Media().commands.empty());
}

TEST_F(Events, ClearEmptiesTheQueueClosesAndRestoresTheTitle)
{
    g_queue->Add("C:\\A.MID");
    Command(ID_PLAY);
    // Drops the open and play commands, so that just what Clear sends is compared.
    Media().commands.clear();
    Command(ID_CLEAR);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(g_queue->count, 0);
    EXPECT_EQ(Title(), "Velmora 2");
    EXPECT_EQ(Media().commands, std::vector<std::string>{"close snddev"});
}

TEST_F(Events, DroppedFilesJoinInOrderThenPlayOnce)
{
    std::string dir = TempDir() + "/drop";
    std::string a = MakeFile(dir + "/one.mid");
    std::string b = MakeFile(dir + "/Two Songs.wav");
    user32_testing::DropFiles(g_hwndMain, {a, b});
    Pump();
    ASSERT_EQ(Rows().size(), 2u);
    std::string wa = winpath::ToWindows(a), wb = winpath::ToWindows(b);
    // The queue holds its paths in capitals. The cast is needed because toupper is undefined for
    // the negative values that a plain char can hold.
    for (auto& c : wa) c = (char)toupper((unsigned char)c);
    for (auto& c : wb) c = (char)toupper((unsigned char)c);
    EXPECT_EQ(Rows()[0], wa);
    EXPECT_EQ(Rows()[1], wb);
    // The play that follows the drop starts at the first dropped song, not at the last one added.
    EXPECT_EQ(Highlight(), 0);
    EXPECT_EQ(Title(), "Velmora 2 - [" + wa + "] ");
    // One play sends three commands: open, set time format, play. A play for each of the two files
    // would send more.
    ASSERT_EQ(Media().commands.size(), 3u);
    EXPECT_EQ(Media().commands[0], "open \"" + wa + "\" type sequencer alias snddev");
}

TEST_F(Events, ADropWithNoFilesStillPlays)
{
    g_queue->Add("C:\\A.MID");
    user32_testing::DropFiles(g_hwndMain, {});
    Pump();
    EXPECT_EQ(Title(), "Velmora 2 - [C:\\A.MID] ");
    // The drop adds nothing, yet the three commands of one full play are sent for the song already
    // in the queue.
    EXPECT_EQ(Media().commands.size(), 3u);
}

TEST_F(Events, AnOverlongDroppedPathIsSkippedWhole)
{
    // The two lengths lie on both sides of the limit: 1 + 1022 = 1023 characters are taken, 1 +
    // 1023 = 1024 are not.
    std::string fits = "/" + std::string(1022, 'f');     // 1023 characters
    std::string tooLong = "/" + std::string(1023, 'g');  // 1024 characters
    user32_testing::DropFiles(g_hwndMain, {tooLong, fits, "/short.mid"});
    Pump();
    // Three files were dropped. The long one neither leaves a shortened row of G's nor keeps the
    // files after it from being added.
    ASSERT_EQ(Rows().size(), 2u);
    // The slash turns into a backslash, and no drive letter is put before it.
    EXPECT_EQ(Rows()[0], "\\" + std::string(1022, 'F'));
    EXPECT_EQ(Rows()[1], "\\SHORT.MID");
    EXPECT_TRUE(IsWindow(g_hwndMain));
}

TEST_F(Events, UserSelectionByKeyAndMousePlaysTheEntry)
{
    g_queue->Add("C:\\A.MID");
    g_queue->Add("C:\\B.MID");
    g_queue->Add("C:\\C.MID");
    // Starts the first entry, so the key below moves the selection from row 0 to row 1.
    Command(ID_PLAY);
    Media().commands.clear();

    SendMessageA(List(), WM_KEYDOWN, VK_DOWN, 0);
    Pump();
    EXPECT_EQ(g_queue->current, 1);
    EXPECT_EQ(Title(), "Velmora 2 - [C:\\B.MID] ");
    // Guards the two indexed reads that follow.
    ASSERT_GE(Media().commands.size(), 2u);
    // The open song has to be closed first, since each song is opened under the same alias,
    // snddev.
    EXPECT_EQ(Media().commands[0], "close snddev");
    EXPECT_EQ(Media().commands[1], "open \"C:\\B.MID\" type sequencer alias snddev");

    // A click on the first row.
    SendMessageA(List(), WM_LBUTTONDOWN, 0, MAKELPARAM(10, 3));
    // Height 3 falls within the first row, so the click selects entry 0.
    SendMessageA(List(), WM_LBUTTONUP, 0, MAKELPARAM(10, 3));
    Pump();
    EXPECT_EQ(g_queue->current, 0);
    EXPECT_EQ(Title(), "Velmora 2 - [C:\\A.MID] ");

    // The list's other notices do nothing.
    Media().commands.clear();
    // Of the list's notices only a changed selection plays, so a double click does not start the
    // song a second time.
    Command(MAKEWPARAM(ID_SONG_LIST, LBN_DBLCLK));
    Command(MAKEWPARAM(ID_SONG_LIST, LBN_SETFOCUS));
    EXPECT_TRUE(Media().commands.empty());
    EXPECT_EQ(g_queue->current, 0);
}

TEST_F(Events, SystemMenuHasThePlatformItemsThenPauseAndOnTop)
{
    std::vector<user32_testing::MenuItem> items =
        user32_testing::MenuItems(GetSystemMenu(g_hwndMain, FALSE));
    // Needed before the unsigned n - 4 below, which would wrap round on a shorter menu. The
    // program's four items are counted from the end, because the platform's own items come before
    // them.
    ASSERT_GE(items.size(), 4u);
    size_t n = items.size();
    EXPECT_TRUE(items[n - 4].separator);
    EXPECT_EQ(items[n - 3].id, (UINT_PTR)ID_SYS_PAUSE);
    EXPECT_EQ(items[n - 3].text, "Pa&use");
    EXPECT_TRUE(items[n - 2].separator);
    EXPECT_EQ(items[n - 1].id, (UINT_PTR)ID_SYS_ON_TOP);
    EXPECT_EQ(items[n - 1].text, "Always on &Top");
    EXPECT_FALSE(items[n - 1].checked);
    EXPECT_FALSE(items[n - 1].grayed);
}

// Reads the mark from the menu itself rather than from g_onTop, so the tests catch the two falling
// out of step. A missing item also gives false; it is the check for true that shows the item is
// there.
bool OnTopChecked()
{
    for (const auto& item : user32_testing::MenuItems(GetSystemMenu(g_hwndMain, FALSE)))
        if (item.id == ID_SYS_ON_TOP)
            return item.checked;
    return false;
}

// Reads the Pause item's mark in the same way; false again covers a menu without the item.
bool PauseChecked()
{
    for (const auto& item : user32_testing::MenuItems(GetSystemMenu(g_hwndMain, FALSE)))
        if (item.id == ID_SYS_PAUSE)
            return item.checked;
    return false;
}

TEST_F(Events, AlwaysOnTopToggles)
{
    // Shown first, so that the toggles act on a visible window.
    ShowWindow(g_hwndMain, SW_SHOW);
    RECT before;
    GetWindowRect(g_hwndMain, &before);
    SendMessageA(g_hwndMain, WM_SYSCOMMAND, ID_SYS_ON_TOP, 0);
    EXPECT_EQ(g_onTop, 1);
    // The flag, the window's real place in the stacking and the menu mark are three separate
    // states, and a toggle has to change all of them together.
    EXPECT_TRUE(user32_testing::IsTopmost(g_hwndMain));
    EXPECT_TRUE(OnTopChecked());
    SendMessageA(g_hwndMain, WM_SYSCOMMAND, ID_SYS_ON_TOP, 0);
    EXPECT_EQ(g_onTop, 0);
    EXPECT_FALSE(user32_testing::IsTopmost(g_hwndMain));
    EXPECT_FALSE(OnTopChecked());
    RECT after;
    GetWindowRect(g_hwndMain, &after);
    // Only the size is compared here; the place on the screen is checked in
    // AlwaysOnTopKeepsThePlaceAndShowsTheWindow.
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
}

TEST_F(Events, PauseItemIsThePauseButtonAndItsMarkFollowsThePauseState)
{
    g_queue->Add("C:\\A.MID");
    Command(ID_PLAY);
    // Leaves the pause command alone in the record.
    Media().commands.clear();
    SendMessageA(g_hwndMain, WM_SYSCOMMAND, ID_SYS_PAUSE, 0);
    EXPECT_EQ(g_paused, 1);
    EXPECT_EQ(Media().commands, std::vector<std::string>{"pause snddev"});
    // The mark is brought up to date when a menu is about to open, so the test sends that message
    // itself before it looks.
    SendMessageA(g_hwndMain, WM_INITMENU, (WPARAM)GetSystemMenu(g_hwndMain, FALSE), 0);
    EXPECT_TRUE(PauseChecked());
    Command(ID_PAUSE);
    EXPECT_EQ(g_paused, 0);
    // A null menu handle does as well: the update does not depend on the handle in wParam.
    SendMessageA(g_hwndMain, WM_INITMENU, 0, 0);
    EXPECT_FALSE(PauseChecked());
}

TEST_F(Events, HelpOpensTheIndexOfTheFileNextToTheExecutable)
{
    std::vector<std::pair<std::string, UINT>> calls;
    user32_testing::SetHelpHandler([&](HWND, const std::string& file, UINT command) {
        calls.emplace_back(file, command);
        return TRUE;
    });
    Command(ID_HELP);
    // The accelerator's code 1 in the high word must lead to the same help call as the button's 0.
    Command(MAKEWPARAM(ID_HELP, 1));  // F1 and Alt+h arrive from the accelerators
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].second, (UINT)HELP_INDEX);
    std::string help = calls[0].first;
    // "\VELMORA.HLP" has 12 characters, so this keeps the substr below from starting before the
    // text.
    ASSERT_GT(help.size(), 12u);
    EXPECT_EQ(help.substr(help.size() - 12), "\\VELMORA.HLP");
    EXPECT_EQ(help, g_helpPath);
}

TEST(EventsDeathTest, HelpThatFailsIsFatal)
{
    // In this style the child process runs the test program afresh up to this statement instead of
    // going on from a fork, which matters in a program that may have threads. The window is made
    // inside the statement, so it belongs to the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CreateMainWindow();
            user32_testing::SetHelpHandler([](HWND, const std::string&, UINT) { return FALSE; });
            user32_testing::SetMessageBoxHandler([](const user32_testing::MessageBoxCall& box) {
                // EXPECT_EXIT matches its pattern against the child's stderr, so the boxes are
                // printed there. Two are expected in order: the fatal report, then one with an
                // empty caption that holds the source place.
                fprintf(stderr, "[%s|%s]\n", box.caption.c_str(), box.text.c_str());
                return IDOK;
            });
            SendMessageA(g_hwndMain, WM_COMMAND, ID_HELP, 0);
        },
        ::testing::ExitedWithCode(0), "\\[Velmora 2 - Fatal Error\\|Help error\\]\n\\[\\|velmora/454\\]");
}

TEST_F(Events, EveryDropIsReleasedBeforeThePlayThatFollows)
{
    std::string a = MakeFile(TempDir() + "/release/one.mid");
    // A value that no right run gives: if no open command came, it would stay 99 and fail the
    // check for 1.
    size_t releasedAtOpen = 99;
    // Runs as each command reaches the media layer. The rfind from position 0 is a test for the
    // prefix "open ", so the count is taken at the moment the play begins.
    Media().onCommand = [&](const std::string& command) {
        if (command.rfind("open ", 0) == 0)
            releasedAtOpen = FinishedDrops().size();
    };
    user32_testing::DropFiles(g_hwndMain, {a});
    Pump();
    // The hook refers to a local variable by reference, so it is taken away as soon as its work is
    // done.
    Media().onCommand = nullptr;
    EXPECT_EQ(releasedAtOpen, 1u);
    user32_testing::DropFiles(g_hwndMain, {});                              // no files
    user32_testing::DropFiles(g_hwndMain, {"/" + std::string(1023, 'g')});  // one that is skipped
    Pump();
    std::vector<HDROP> released = FinishedDrops();
    // One for the song, one for the empty drop and one for the drop whose only path, 1024
    // characters long, is skipped.
    ASSERT_EQ(released.size(), 3u);
    // The index 0xFFFFFFFF asks for the number of files. The first and third drops would answer 1
    // if their handles were still live; the empty one answers 0 either way.
    for (HDROP drop : released)
        EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 0u) << "the handle is gone";
}

TEST_F(Events, AlwaysOnTopKeepsThePlaceAndShowsTheWindow)
{
    RECT before;
    GetWindowRect(g_hwndMain, &before);
    // The fixture leaves the window hidden, so its being visible below comes from the toggles.
    ASSERT_FALSE(IsWindowVisible(g_hwndMain));
    SendMessageA(g_hwndMain, WM_SYSCOMMAND, ID_SYS_ON_TOP, 0);
    SendMessageA(g_hwndMain, WM_SYSCOMMAND, ID_SYS_ON_TOP, 0);
    std::vector<WindowPosCall> calls = WindowPosCalls();
    // One placing call for each toggle; this also keeps the index into order within its two
    // entries.
    ASSERT_EQ(calls.size(), 2u);
    const HWND order[] = {HWND_TOPMOST, HWND_NOTOPMOST};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].hwnd, g_hwndMain);
        EXPECT_EQ(calls[i].insertAfter, order[i]);
        // 0x1 + 0x2 + 0x40 = 0x43. The first two flags make the call ignore size and place, so the
        // zeros checked below cannot move or shrink the window.
        EXPECT_EQ(calls[i].flags, 0x43u) << "SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW";
        // Joined by bitwise or, the four values give 0 only if each of them is 0.
        EXPECT_EQ(calls[i].x | calls[i].y | calls[i].cx | calls[i].cy, 0);
    }
    EXPECT_TRUE(IsWindowVisible(g_hwndMain));
    RECT after;
    GetWindowRect(g_hwndMain, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
}

// A failure of the help engine or of the About box ends the process with
// the fatal report, watched from a child process.
struct FatalCase {
    // Becomes the last part of the test's name, so it may hold letters and digits only, without
    // blanks.
    const char* name;
    // Both steps run in the child process: fault prepares the failure and action then triggers it.
    std::function<void()> fault;   // after the window is made
    std::function<void()> action;
    // A regular expression for the child's stderr. Its closing $ allows nothing after the report,
    // so the line "went on" would fail the match.
    const char* report;
};

class FatalEvents : public ::testing::TestWithParam<FatalCase> {};

// The action must not return: the report has to end the process, with code 0 although the end is a
// fatal one.
TEST_P(FatalEvents, ShowTheReportAndEndWithCodeZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FatalCase& c = GetParam();
    EXPECT_EXIT(
        {
            CreateMainWindow();
            user32_testing::SetMessageBoxHandler([](const user32_testing::MessageBoxCall& box) {
                fprintf(stderr, "[%s|%s]\n", box.caption.c_str(), box.text.c_str());
                return IDOK;
            });
            c.fault();
            c.action();
            fprintf(stderr, "went on\n");
        },
        ::testing::ExitedWithCode(0), c.report);
}

// Each case becomes a test of its own, named after its name field by the function at the end.
INSTANTIATE_TEST_SUITE_P(
    Faults, FatalEvents,
    ::testing::Values(
        FatalCase{"HelpThatCannotBeReleasedAtDestroy",
                  [] {
                      // Only the release at the window's end fails; other help calls succeed, so
                      // the report can come from no earlier one.
                      user32_testing::SetHelpHandler([](HWND, const std::string&, UINT command) {
                          return command == HELP_QUIT ? FALSE : TRUE;
                      });
                  },
                  [] { DestroyWindow(g_hwndMain); },
                  "\\[Velmora 2 - Fatal Error\\|Help error\\]\n\\[\\|velmora/482\\]\n$"},
        FatalCase{"AnAboutBoxThatCannotBeCreated", [] { FailTheNextDialogBox(); },
                  [] { SendMessageA(g_hwndMain, WM_COMMAND, ID_ABOUT, 0); },
                  "\\[Velmora 2 - Fatal Error\\|Cannot create dialog box\\]\n\\[\\|velmora/463\\]\n$"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

// The keyboard table: every entry, tried on a window of its own that
// records the command it is sent.
std::vector<std::pair<WPARAM, LPARAM>> g_recorded;

// Records every command in g_recorded, which the test empties before each key. Returning true for
// WM_INITDIALOG lets the dialog set its own focus; false for the rest leaves those messages to the
// default handling.
INT_PTR CALLBACK RecordCommands(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_recorded.emplace_back(wParam, lParam);
    return message == WM_INITDIALOG;
}

TEST_F(Events, EachKeyOfTheTableSendsItsCommand)
{
    HACCEL accel = LoadAcceleratorsA(g_hInstance, "ACCELS");
    ASSERT_NE(accel, nullptr);
    // A separate window takes the commands, so that keys such as Exit or Add Songs are tested
    // without being carried out. The About template serves merely as a ready-made dialog.
    HWND recorder = CreateDialogParamA(g_hInstance, "DIAL_ABOUT", nullptr, RecordCommands, 0);
    ASSERT_NE(recorder, nullptr);
    // Bit 29 of a key message's lParam is set while Alt is held.
    const LPARAM alt = 1 << 29;
    struct {
        UINT message;
        WPARAM key;
        LPARAM lParam;
        int command;  // 0: no entry matches
    } cases[] = {
        {WM_SYSCHAR, 'a', alt, ID_ADD_SONGS}, {WM_SYSCHAR, 'p', alt, ID_PLAY},  {WM_SYSCHAR, 'u', alt, ID_PAUSE},
        {WM_SYSCHAR, 'n', alt, ID_NEXT},      {WM_SYSCHAR, 'r', alt, ID_PREV},  {WM_SYSCHAR, 'h', alt, ID_HELP},
        {WM_KEYDOWN, VK_F1, 0, ID_HELP},      {WM_SYSCHAR, 'b', alt, ID_ABOUT}, {WM_SYSCHAR, 'x', alt, ID_EXIT},
        {WM_SYSCHAR, 'c', alt, ID_CLEAR},
        // Only the small letters with Alt: Shift or Caps Lock, or no Alt, match nothing.
        {WM_SYSCHAR, 'A', alt, 0},            {WM_SYSCHAR, 'P', alt, 0},        {WM_CHAR, 'u', 0, 0},
        {WM_SYSCHAR, 'l', alt, 0},            {WM_KEYDOWN, 0x71 /* F2 */, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        g_recorded.clear();
        MSG msg = {};
        msg.hwnd = recorder;
        msg.message = c.message;
        msg.wParam = c.key;
        msg.lParam = c.lParam;
        // Both sides are made bool first: the call gives some nonzero value for a match, while the
        // table gives a command id.
        EXPECT_EQ(TranslateAcceleratorA(recorder, accel, &msg) != 0, c.command != 0);
        if (c.command == 0) {
            EXPECT_TRUE(g_recorded.empty());
            continue;
        }
        // Exactly one command for each matching key; the reads of g_recorded[0] rely on it.
        ASSERT_EQ(g_recorded.size(), 1u);
        // The 1 in the high word marks a command that comes from an accelerator; a menu would give
        // 0 there.
        EXPECT_EQ(g_recorded[0].first, (WPARAM)MAKEWPARAM(c.command, 1));
        EXPECT_EQ(g_recorded[0].second, 0);
    }
    // The recorder is the test's own window; the fixture takes care of the main window.
    DestroyWindow(recorder);
}

TEST_F(Events, EndSessionClosesTheDeviceOnlyWhenTheSessionEnds)
{
    g_queue->Add("C:\\A.MID");
    Command(ID_PLAY);
    Media().commands.clear();
    // wParam tells whether the session really ends. With 0 the shutdown was called off, so the
    // song must play on.
    SendMessageA(g_hwndMain, WM_ENDSESSION, 0, 0);
    EXPECT_TRUE(Media().commands.empty());
    SendMessageA(g_hwndMain, WM_ENDSESSION, 1, 0);
    EXPECT_EQ(Media().commands, std::vector<std::string>{"close snddev"});
    // The device is closed but the window stays, since the message is not a request to close it.
    EXPECT_TRUE(IsWindow(g_hwndMain));
}

// Whole runs of WinMain's own loop, in a child process each, scripted from
// the loop's idle moments.
void RunWinMain(const char* tail, std::function<bool(int step)> script)
{
    // Does not return: the process ends in exit below, so this must run within EXPECT_EXIT. The
    // boxes and help calls are printed to stderr, where the caller's pattern can see them and
    // their order.
    user32_testing::Reset();
    user32_testing::SetMessageBoxHandler([](const user32_testing::MessageBoxCall& box) {
        fprintf(stderr, "[box %s]\n", box.text.c_str());
        return IDOK;
    });
    user32_testing::SetHelpHandler([](HWND, const std::string&, UINT command) {
        fprintf(stderr, "[help %u]\n", command);
        return TRUE;
    });
    // Static, so that the idle hook, a lambda without captures, can reach both.
    static int step;
    static std::function<bool(int)> s;
    step = 0;
    s = script;
    user32_testing::SetIdleHook([] {
        // A script ends a run that hangs by returning false: code 3 then fails the expected code
        // 0. The step has already been raised here, so stopping at the call with 20 prints 21.
        if (!s(step++)) {
            fprintf(stderr, "[script stopped at step %d]\n", step);
            exit(3);
        }
    });
    // WinMain takes a writable command line, so the literal is copied. The + 1 takes in the
    // closing zero; an empty tail thus still gives one valid character.
    std::vector<char> line(tail, tail + strlen(tail) + 1);
    int result = WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), SW_SHOW);
    // Printed after the loop has ended, so it shows whether closing emptied the queue.
    fprintf(stderr, "[queue %d]\n", (int)g_queue->count);
    exit(result);
}

// One message that should close the program, posted as the user's action would bring it.
struct CloseCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class Closing : public ::testing::TestWithParam<CloseCase> {};

// The pattern fixes the order: help is released (2 is HELP_QUIT), then the loop ends with an empty
// queue. The (.|\n)* between them lets other lines come in between.
TEST_P(Closing, EndsWithCodeZeroAfterHelpQuitAndAnEmptyList)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A copy, which the script then captures by value.
    CloseCase c = GetParam();
    EXPECT_EXIT(RunWinMain("C:\\A.MID",
                           [c](int step) {
                               // Posted at the first idle moment, when the window is up and the
                               // song from the command line is queued.
                               if (step == 0)
                                   PostMessageA(g_hwndMain, c.message, c.wParam, c.lParam);
                               // Steps 0 to 19 go on and step 20 stops the run, so a message that
                               // fails to close the window ends the test instead of hanging it.
                               return step < 20;
                           }),
                ::testing::ExitedWithCode(0), "\\[help 2\\](.|\n)*\\[queue 0\\]");
}

// The messages are posted, not sent, so they pass through WinMain's own loop. AltX depends on
// that, as the loop is where the key is turned into the Exit command.
INSTANTIATE_TEST_SUITE_P(
    Ways, Closing,
    ::testing::Values(CloseCase{"ExitButton", WM_COMMAND, ID_EXIT, 0},
                      CloseCase{"AltX", WM_SYSCHAR, 'x', 1 << 29},
                      CloseCase{"CloseBox", WM_SYSCOMMAND, SC_CLOSE, 0},
                      CloseCase{"AltF4", WM_SYSKEYDOWN, VK_F4, 1 << 29},
                      CloseCase{"CloseRequest", WM_CLOSE, 0, 0}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST(LoopDeathTest, TheCommandLineSongIsQueuedAfterTheWindowIsShown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWinMain("c:\\songs\\a.mid",
                           [](int step) {
                               // The first idle moment comes after the start-up work, so the
                               // window, the row and the title are all settled when they are
                               // printed.
                               if (step == 0) {
                                   fprintf(stderr, "[visible %d rows %d title %s]\n",
                                           IsWindowVisible(g_hwndMain),
                                           (int)SendMessageA(List(), LB_GETCOUNT, 0, 0),
                                           Title().c_str());
                                   PostMessageA(g_hwndMain, WM_CLOSE, 0, 0);
                               }
                               // There is no step limit here; the WM_CLOSE posted at step 0 is
                               // what ends the run.
                               return true;
                           }),
                ::testing::ExitedWithCode(0),
                "\\[visible 1 rows 1 title Velmora 2 - \\[C:\\\\SONGS\\\\A.MID\\] \\]");
}

TEST(LoopDeathTest, NoTailQueuesNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWinMain("",
                           [](int step) {
                               // Compared with the test above, the plain title also shows that an
                               // empty command line starts no song.
                               if (step == 0) {
                                   fprintf(stderr, "[rows %d title %s]\n",
                                           (int)SendMessageA(List(), LB_GETCOUNT, 0, 0),
                                           Title().c_str());
                                   PostMessageA(g_hwndMain, WM_CLOSE, 0, 0);
                               }
                               return true;
                           }),
                ::testing::ExitedWithCode(0), "\\[rows 0 title Velmora 2\\]");
}

}  // namespace

// Declared outside the unnamed namespace, since inside it this would name a different function,
// local to this file.
int VelmoraProcessEntry(void);  // the program's own process entry, renamed

namespace {

// The process entry as a launcher starts it: the show state it asks for
// reaches the window, as the command line's tail reaches the queue.
TEST(LoopDeathTest, TheProcessEntryPassesOnTheShowStateAndTheTail)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // show is the text put into VELMORA_SHOW and seen the pattern for the window's state: 7 starts
    // it minimised, which still counts as visible, 0 hidden, and an empty text shown as usual.
    struct {
        const char* show;
        const char* seen;
    } cases[] = {{"7", "\\[visible 1 iconic 1 rows 1\\]"},
                 {"0", "\\[visible 0 iconic 0 rows 1\\]"},
                 {"", "\\[visible 1 iconic 0 rows 1\\]"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                setenv("VELMORA_SHOW", c.show, 1);
                user32_testing::Reset();
                user32_testing::SetMessageBoxHandler([](const user32_testing::MessageBoxCall& box) {
                    fprintf(stderr, "[box %s]\n", box.text.c_str());
                    return IDOK;
                });
                user32_testing::SetHelpHandler([](HWND, const std::string&, UINT) { return TRUE; });
                user32_testing::SetIdleHook([] {
                    // Static within the hook, so it lasts from one idle moment to the next; the
                    // state is printed and the close posted just once.
                    static int step;
                    if (step++ == 0) {
                        // The test's own arguments are the tail: one song.
                        fprintf(stderr, "[visible %d iconic %d rows %d]\n", IsWindowVisible(g_hwndMain) ? 1 : 0,
                                IsIconic(g_hwndMain) ? 1 : 0, (int)SendMessageA(List(), LB_GETCOUNT, 0, 0));
                        PostMessageA(g_hwndMain, WM_CLOSE, 0, 0);
                    }
                });
                VelmoraProcessEntry();
            },
            ::testing::ExitedWithCode(0), c.seen)
            << "VELMORA_SHOW=" << c.show;
    }
}

TEST(LoopDeathTest, AcceleratorsMatchLowerCaseAltLettersAndF1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWinMain("C:\\A.MID",
                           [](int step) {
                               // Each step posts one message, and the next idle moment comes after
                               // it has been handled. A step can therefore print what the step
                               // before it brought about.
                               switch (step) {
                               case 0:  // Alt+Shift+c gives 'C': not Clear
                                   PostMessageA(g_hwndMain, WM_SYSCHAR, 'C', 1 << 29);
                                   break;
                               case 1:
                                   // Still one row: the capital letter matched no entry, so the
                                   // queue was not cleared.
                                   fprintf(stderr, "[after upper %d]\n",
                                           (int)SendMessageA(List(), LB_GETCOUNT, 0, 0));
                                   // Shows up in the output as [help 3], 3 being HELP_INDEX.
                                   PostMessageA(g_hwndMain, WM_KEYDOWN, VK_F1, 0);
                                   break;
                               case 2:
                                   PostMessageA(g_hwndMain, WM_SYSCHAR, 'c', 1 << 29);
                                   break;
                               case 3:
                                   // The small letter did clear the queue. The two counts with the
                                   // help line between them prove that the keys were handled in
                                   // the order posted.
                                   fprintf(stderr, "[after lower %d]\n",
                                           (int)SendMessageA(List(), LB_GETCOUNT, 0, 0));
                                   PostMessageA(g_hwndMain, WM_CLOSE, 0, 0);
                                   break;
                               }
                               return true;
                           }),
                ::testing::ExitedWithCode(0),
                "\\[after upper 1\\]\n\\[help 3\\]\n\\[after lower 0\\]");
}

}  // namespace
