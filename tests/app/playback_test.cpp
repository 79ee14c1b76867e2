// Playback and the status line: the exact media commands of each operation
// in each state, the titles, the pause flag, and the line the device's
// answers make.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "circbuf.h"
#include "harness.h"
#include "resource.h"

using namespace harness;

namespace {

using Commands = std::vector<std::string>;

void Send(WPARAM command) { SendMessageA(g_hwndMain, WM_COMMAND, command, 0); }
// A notice of the open device, as the platform posts it.
void Notice(WPARAM outcome) { SendMessageA(g_hwndMain, MM_MCINOTIFY, outcome, (LPARAM)Media().device); }
void Loop(bool on) { CheckDlgButton(g_hwndMain, ID_LOOP, on ? BST_CHECKED : BST_UNCHECKED); }

// The three commands a song start sends, in order. The path is given in capitals, since an entry
// added as "c:\music\a.mid" is opened as "C:\MUSIC\A.MID".
Commands Opens(const std::string& path, const char* type = "sequencer")
{
    return {"open \"" + path + "\" type " + type + " alias snddev",
            "set snddev time format milliseconds", "play snddev notify"};
}

Commands Join(Commands a, const Commands& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A queue of three songs with the second one playing.
void ThreeSongsSecondPlaying()
{
    g_queue->Add("C:\\MUSIC\\A.MID");
    g_queue->Add("C:\\MUSIC\\B.MID");
    g_queue->Add("C:\\MUSIC\\C.MID");
    // A new queue stands at entry 0 with nothing playing, so ID_NEXT moves to entry 1 and opens B,
    // which gets device id 1. The close it sends first is refused, as nothing is open.
    Send(ID_NEXT);
}

void LastOfTwoPlaying()
{
    g_queue->Add("C:\\MUSIC\\A.MID");
    g_queue->Add("C:\\MUSIC\\B.MID");
    // Entry 1 is the last one here, so the next step forward has to wrap or stop.
    Send(ID_NEXT);
}

struct PlaybackCase {
    const char* name;
    // Setup and action are kept as functions because they must run against the window SetUp makes
    // for the test, after the table is built.
    std::function<void()> setup;
    std::function<void()> action;
    Commands sent;
    std::string title;
    int paused;
    int current;
};

class Playback : public ::testing::TestWithParam<PlaybackCase> {
protected:
    // A fatal failure here makes the test framework skip the test body, so no case runs against a
    // missing window.
    void SetUp() override { ASSERT_NE(CreateMainWindow(), nullptr); }
    void TearDown() override { DestroyMainWindow(); }
};

TEST_P(Playback, SendsExactlyTheseCommands)
{
    const PlaybackCase& c = GetParam();
    c.setup();
    Media().commands.clear();
    c.action();
    EXPECT_EQ(Media().commands, c.sent);
    EXPECT_EQ(Title(), c.title);
    EXPECT_EQ(g_paused, c.paused);
    EXPECT_EQ(g_queue->current, c.current);
}

const std::string kPlain = "Velmora 2";
std::string TitleOf(const std::string& path) { return "Velmora 2 - [" + path + "] "; }

// ID_PLAY sends no close first, so in PlayWhilePausedResumes the open of B is refused as a
// duplicate alias and the later play resumes the song. In ClearWhilePausedLeavesThePauseFlag the
// clear sends only a close and g_paused stays 1, so the next ID_PAUSE resumes: it sends play and
// ends at 0. The loop box decides what happens when the last song ends by itself: with it clear,
// current returns to 0 and nothing opens, while ID_NEXT wraps even then.
INSTANTIATE_TEST_SUITE_P(
    Table, Playback,
    ::testing::Values(
        PlaybackCase{"PlayOnAnEmptyQueue", [] {}, [] { Send(ID_PLAY); }, {}, kPlain, 0, 0},
        PlaybackCase{"PlayTheFirstEntry", [] { g_queue->Add("c:\\music\\a.mid"); },
                     [] { Send(ID_PLAY); }, Opens("C:\\MUSIC\\A.MID"), TitleOf("C:\\MUSIC\\A.MID"), 0, 0},
        PlaybackCase{"LastSongEndsWithoutLoop", LastOfTwoPlaying,
                     [] { Loop(false); Notice(MCI_NOTIFY_SUCCESSFUL); },
                     {"close snddev"}, kPlain, 0, 0},
        PlaybackCase{"LastSongEndsWithLoop", LastOfTwoPlaying,
                     [] { Loop(true); Notice(MCI_NOTIFY_SUCCESSFUL); },
                     Join({"close snddev"}, Opens("C:\\MUSIC\\A.MID")), TitleOf("C:\\MUSIC\\A.MID"), 0, 0},
        PlaybackCase{"ASongEndsAndTheNextPlays", ThreeSongsSecondPlaying,
                     [] { Notice(MCI_NOTIFY_SUCCESSFUL); },
                     Join({"close snddev"}, Opens("C:\\MUSIC\\C.MID")), TitleOf("C:\\MUSIC\\C.MID"), 0, 2},
        PlaybackCase{"NoticesOtherThanSuccessDoNothing", ThreeSongsSecondPlaying,
                     [] { Notice(MCI_NOTIFY_SUPERSEDED); Notice(MCI_NOTIFY_ABORTED); Notice(MCI_NOTIFY_FAILURE); },
                     {}, TitleOf("C:\\MUSIC\\B.MID"), 0, 1},
        PlaybackCase{"ASuccessOfADeviceClosedSinceDoesNothing", ThreeSongsSecondPlaying,
                     [] {
                         SendMessageA(g_hwndMain, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, (LPARAM)(Media().device - 1));
                         SendMessageA(g_hwndMain, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0);
                     },
                     {}, TitleOf("C:\\MUSIC\\B.MID"), 0, 1},
        PlaybackCase{"NextOnTheLastGoesToTheFirstWhateverTheBox", LastOfTwoPlaying,
                     [] { Loop(false); Send(ID_NEXT); },
                     Join({"close snddev"}, Opens("C:\\MUSIC\\A.MID")), TitleOf("C:\\MUSIC\\A.MID"), 0, 0},
        PlaybackCase{"PrevOnTheFirstGoesToTheLast",
                     [] { g_queue->Add("C:\\A.MID"); g_queue->Add("C:\\B.MID"); Send(ID_PLAY); },
                     [] { Send(ID_PREV); },
                     Join({"close snddev"}, Opens("C:\\B.MID")), TitleOf("C:\\B.MID"), 0, 1},
        PlaybackCase{"NextOnAnEmptyQueue", [] {}, [] { Send(ID_NEXT); }, {"close snddev"}, kPlain, 0, 0},
        PlaybackCase{"PrevOnAnEmptyQueue", [] {}, [] { Send(ID_PREV); }, {"close snddev"}, kPlain, 0, 0},
        PlaybackCase{"PauseTwice", ThreeSongsSecondPlaying, [] { Send(ID_PAUSE); Send(ID_PAUSE); },
                     {"pause snddev", "play snddev notify"}, TitleOf("C:\\MUSIC\\B.MID"), 0, 1},
        PlaybackCase{"PauseOnce", ThreeSongsSecondPlaying, [] { Send(ID_PAUSE); },
                     {"pause snddev"}, TitleOf("C:\\MUSIC\\B.MID"), 1, 1},
        PlaybackCase{"PauseWithNothingOpenStillToggles", [] {}, [] { Send(ID_PAUSE); },
                     {"pause snddev"}, kPlain, 1, 0},
        PlaybackCase{"ClearWhilePausedLeavesThePauseFlag", [] { ThreeSongsSecondPlaying(); Send(ID_PAUSE); },
                     [] { Send(ID_CLEAR); Send(ID_PAUSE); },
                     {"close snddev", "play snddev notify"}, kPlain, 0, 0},
        PlaybackCase{"PlayWhilePausedResumes", [] { ThreeSongsSecondPlaying(); Send(ID_PAUSE); },
                     [] { Send(ID_PLAY); }, Opens("C:\\MUSIC\\B.MID"), TitleOf("C:\\MUSIC\\B.MID"), 0, 1},
        PlaybackCase{"SelectionWhilePlaying", ThreeSongsSecondPlaying,
                     [] {
                         // LB_SETCURSEL sent by a program raises no selection notice, so the
                         // notice is sent by hand, with the control id in the low word and
                         // LBN_SELCHANGE in the high word.
                         SendMessageA(List(), LB_SETCURSEL, 2, 0);
                         Send(MAKEWPARAM(ID_SONG_LIST, LBN_SELCHANGE));
                     },
                     Join({"close snddev"}, Opens("C:\\MUSIC\\C.MID")), TitleOf("C:\\MUSIC\\C.MID"), 0, 2},
        PlaybackCase{"SongsAddedWhilePlayingLeaveTheSongPlaying", ThreeSongsSecondPlaying,
                     [] { g_queue->Add("C:\\MUSIC\\D.MID"); Send(ID_PLAY); },
                     Opens("C:\\MUSIC\\B.MID"), TitleOf("C:\\MUSIC\\B.MID"), 0, 1},
        PlaybackCase{"WaveInTheFileName", [] { g_queue->Add("C:\\SOUND\\A.WAV.MID"); },
                     [] { Send(ID_PLAY); }, Opens("C:\\SOUND\\A.WAV.MID", "waveaudio"),
                     TitleOf("C:\\SOUND\\A.WAV.MID"), 0, 0},
        PlaybackCase{"WaveOnlyInAFolderName", [] { g_queue->Add("C:\\X.WAV\\SONG.MID"); },
                     [] { Send(ID_PLAY); }, Opens("C:\\X.WAV\\SONG.MID"), TitleOf("C:\\X.WAV\\SONG.MID"), 0, 0},
        PlaybackCase{"LowerCaseWaveCounts", [] { g_queue->Add("c:\\a.wav"); },
                     [] { Send(ID_PLAY); }, Opens("C:\\A.WAV", "waveaudio"), TitleOf("C:\\A.WAV"), 0, 0},
        PlaybackCase{"AnyOtherNameIsASequence", [] { g_queue->Add("noext"); },
                     [] { Send(ID_PLAY); }, Opens("NOEXT"), TitleOf("NOEXT"), 0, 0},
        PlaybackCase{"ABlankInThePathStaysInsideTheQuotes", [] { g_queue->Add("C:\\MY SONGS\\A alias b.MID"); },
                     [] { Send(ID_PLAY); }, Opens("C:\\MY SONGS\\A ALIAS B.MID"),
                     TitleOf("C:\\MY SONGS\\A ALIAS B.MID"), 0, 0},
        PlaybackCase{"AnEntryWithItsOwnQuotesIsUsedAsItIs", [] { g_queue->Add("\"C:\\MY SONGS\\A.MID\""); },
                     [] { Send(ID_PLAY); },
                     {"open \"C:\\MY SONGS\\A.MID\" type sequencer alias snddev",
                      "set snddev time format milliseconds", "play snddev notify"},
                     TitleOf("\"C:\\MY SONGS\\A.MID\""), 0, 0},
        PlaybackCase{"EndSessionClosesOnlyWhenEnding", ThreeSongsSecondPlaying,
                     [] {
                         // A wParam of 0 says the session is not ending after all, so just the
                         // second message may send the close.
                         SendMessageA(g_hwndMain, WM_ENDSESSION, 0, 0);
                         SendMessageA(g_hwndMain, WM_ENDSESSION, 1, 0);
                     },
                     {"close snddev"}, TitleOf("C:\\MUSIC\\B.MID"), 0, 1}),
    [](const ::testing::TestParamInfo<PlaybackCase>& info) { return std::string(info.param.name); });

// With failOpen set the device stays closed, so the length query is refused and the position and
// mode queries are not sent. The title is not taken back, as it is set before the open is tried.
TEST_F(Playback, AFailedOpenKeepsThePathInTheTitleAndBlanksTheStatus)
{
    g_queue->Add("C:\\MISSING.MID");
    Media().failOpen = true;
    Send(ID_PLAY);
    EXPECT_EQ(Title(), TitleOf("C:\\MISSING.MID"));
    Media().commands.clear();
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(Media().commands, Commands{"status snddev length"});
    EXPECT_EQ(StatusText(), "");
}

TEST_F(Playback, TheTitleNamesTheSongBeforeItsOpenIsSent)
{
    g_queue->Add("C:\\MUSIC\\A.MID");
    std::vector<std::string> titles;
    // The hook runs inside each command and reads the title at that moment; looking after Send
    // returns could not show the order.
    Media().onCommand = [&](const std::string&) { titles.push_back(Title()); };
    Send(ID_PLAY);
    // The lambda refers to the local titles, so it must not outlive this test body and be called
    // by a later command.
    Media().onCommand = nullptr;
    // Starting with nothing open sends open, set and play, so three titles are taken.
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0], TitleOf("C:\\MUSIC\\A.MID")) << "the title as the open is sent";
}

TEST_F(Playback, EveryCommandNamesTheMainWindowButTheLaterStatusQueries)
{
    // The walk covers each kind of command looked for below: A starts, the timer asks for its
    // three values, pause and resume follow, ID_NEXT opens B as waveaudio, the selection returns
    // to A, the end of A opens B, and ID_PREV goes back to A.
    g_queue->Add("C:\\A.MID");
    g_queue->Add("C:\\B.WAV");
    Send(ID_PLAY);
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    Send(ID_PAUSE);
    Send(ID_PAUSE);
    Send(ID_NEXT);
    SendMessageA(List(), LB_SETCURSEL, 0, 0);
    Send(MAKEWPARAM(ID_SONG_LIST, LBN_SELCHANGE));
    Notice(MCI_NOTIFY_SUCCESSFUL);
    Send(ID_PREV);
    SendMessageA(g_hwndMain, WM_ENDSESSION, 1, 0);
    Send(ID_CLEAR);

    // Only the position and mode queries go without a window for notices.
    std::vector<std::string> seen;
    for (const auto& call : Media().calls) {
        bool later = call.first == "status snddev position" || call.first == "status snddev mode";
        EXPECT_EQ(call.second, later ? nullptr : g_hwndMain) << call.first;
        seen.push_back(call.first);
    }
    // Without this, the check above would also pass if a command had never been sent.
    for (const char* command : {"open \"C:\\A.MID\" type sequencer alias snddev",
                                "open \"C:\\B.WAV\" type waveaudio alias snddev", "play snddev notify",
                                "set snddev time format milliseconds", "pause snddev", "close snddev",
                                "status snddev length", "status snddev position", "status snddev mode"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), command), seen.end()) << command;
}

TEST_F(Playback, TheLongestEntryReachesTitleAndOpenCommandWhole)
{
    // 3 + 1020 gives 1023 characters, 1024 with the terminator. Capital letters are used because
    // entries are turned to capitals, so the path can be compared as it is.
    std::string path = "C:\\" + std::string(1020, 'L');
    g_queue->Add(path.c_str());
    Send(ID_PLAY);
    EXPECT_EQ(Title(), TitleOf(path));
    ASSERT_FALSE(Media().commands.empty());
    EXPECT_EQ(Media().commands[0], "open \"" + path + "\" type sequencer alias snddev");
}

TEST_F(Playback, TheLastSongWithoutLoopBlanksTheNextStatus)
{
    // The loop box is not touched, so this rests on a new window having it clear.
    LastOfTwoPlaying();
    Notice(MCI_NOTIFY_SUCCESSFUL);
    Media().commands.clear();
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(Media().commands, Commands{"status snddev length"});
    EXPECT_EQ(StatusText(), "");
    // The queue's current entry is back at 0 by now, yet row 1 stays selected, so the two must not
    // be taken for the same thing.
    EXPECT_EQ(Highlight(), 1) << "the highlight stays until a song is asked for";
}

// The hours do not wrap at a day and may grow past two digits: 86399 is 23 * 3600 + 59 * 60 + 59,
// while 360000 / 3600 gives 100.
TEST(FormatHms, HoursMinutesSeconds)
{
    struct {
        LONG seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {59, "00:00:59"}, {65, "00:01:05"}, {200, "00:03:20"},
                 {3600, "01:00:00"}, {86399, "23:59:59"}, {360000, "100:00:00"}};
    for (const auto& c : cases) {
        char out[81];
        FormatHms(c.seconds, out);
        EXPECT_STREQ(out, c.text) << c.seconds;
    }
}

struct StatusCase {
    const char* name;
    std::string length, position, mode;
    bool failMode;
    std::string line;
    bool failPosition = false;
};

class StatusLine : public ::testing::TestWithParam<StatusCase> {
protected:
    void SetUp() override { ASSERT_NE(CreateMainWindow(), nullptr); }
    void TearDown() override { DestroyMainWindow(); }
};

TEST_P(StatusLine, ShowsPositionLengthAndMode)
{
    const StatusCase& c = GetParam();
    // A device must be open, or the timer would stop after the length query.
    g_queue->Add("C:\\A.MID");
    Send(ID_PLAY);
    Media().length = c.length;
    Media().position = c.position;
    // Set after ID_PLAY, because the play command itself puts the scripted mode to "playing".
    Media().mode = c.mode;
    Media().failMode = c.failMode;
    Media().failPosition = c.failPosition;
    Media().commands.clear();
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    // The same three queries are expected in every row: a refused position does not hold back the
    // mode query.
    EXPECT_EQ(Media().commands,
              (Commands{"status snddev length", "status snddev position", "status snddev mode"}));
    EXPECT_EQ(StatusText(), c.line);
}

// Milliseconds are cut to whole seconds, not rounded: 59999 gives 00:00:59 and 999 gives 00:00:00.
// Text is read as far as it is a number, so "abc" counts as 0 and " +2500x" as 2500, shown as 2
// seconds. A failing mode leaves the brackets empty, since the wrapper clears the buffer first.
// The line holds at most 80 characters: the part up to the bracket takes 28, so 52 of the 70
// letters fit and the closing bracket is lost.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusLine,
    ::testing::Values(
        StatusCase{"Playing", "200900", "65400", "playing", false, "Time:  00:01:05 / 00:03:20 (playing)"},
        StatusCase{"Truncated", "59999", "999", "paused", false, "Time:  00:00:00 / 00:00:59 (paused)"},
        StatusCase{"OneHour", "3600000", "0", "stopped", false, "Time:  00:00:00 / 01:00:00 (stopped)"},
        StatusCase{"HundredHours", "360000000", "1000", "playing", false,
                   "Time:  00:00:01 / 100:00:00 (playing)"},
        StatusCase{"ModeFails", "200900", "65400", "playing", true, "Time:  00:01:05 / 00:03:20 ()"},
        // A failing position query is not acted on: its empty answer reads 0.
        StatusCase{"PositionFails", "200900", "65400", "playing", false, "Time:  00:00:00 / 00:03:20 (playing)", true},
        StatusCase{"NotNumbers", "abc", " +2500x", "playing", false, "Time:  00:00:02 / 00:00:00 (playing)"},
        StatusCase{"LongModeIsCut", "1000", "0", std::string(70, 'm'), false,
                   "Time:  00:00:00 / 00:00:01 (" + std::string(80 - 28, 'm')}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(StatusLine, NothingOpenSendsOnlyTheLengthQueryAndEmptiesTheLine)
{
    // Old text is put in first, so an empty line proves that the timer cleared it.
    SetDlgItemTextA(g_hwndMain, ID_STATUS, "old text");
    SendMessageA(g_hwndMain, WM_TIMER, 7, 0);
    // The list was not cleared in this test, so it also shows that making the window sends no
    // media command.
    EXPECT_EQ(Media().commands, Commands{"status snddev length"});
    EXPECT_EQ(StatusText(), "");
}

}  // namespace
