// The program on the real stand-in: songs open, play to their end on a
// manual clock and are followed by the next one, as a user hears them.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "circbuf.h"
#include "comdlg32/testing.h"
#include "harness.h"
#include "kernel32/winpath.h"
#include "resource.h"
#include "user32/testing.h"
#include "winmm/testing.h"

using namespace harness;

namespace {

// A format-0 file: one note for `ms` milliseconds at the default tempo.
std::string WriteMidi(const std::string& path, int ms)
{
    // The tick rate here must agree with the one in the header below, whose last two bytes are
    // 0x01E0, or 480. For 1500 ms this gives 1440 ticks.
    int ticks = ms * 480 / 500;  // 480 ticks a quarter, 500 ms a quarter
    std::vector<unsigned char> track = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64};
    std::vector<unsigned char> delta;
    // A variable-length number: seven bits a byte, high part first, with the top bit set on each
    // byte but the last. 1440 is 11 * 128 + 32, so 0x20 is written first and 0x8B is then put
    // before it, giving 8B 20. The first flag makes the loop run once for zero ticks too, which
    // still need one byte.
    for (int v = ticks, first = 1; first || v > 0; v >>= 7, first = 0)
        delta.insert(delta.begin(), (unsigned char)((v & 0x7F) | (first ? 0 : 0x80)));
    track.insert(track.end(), delta.begin(), delta.end());
    for (unsigned char b : {0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})
        track.push_back(b);
    std::ofstream out(path, std::ios::binary);
    // The length is given because the literal contains zero bytes, which would end it early as a C
    // string.
    out.write("MThd\0\0\0\6\0\0\0\1\1\xE0", 14);
    unsigned n = (unsigned)track.size();
    // The chunk length is stored high byte first, whatever the byte order of the machine. It is
    // taken after the closing bytes are added: 7 + 2 + 7 = 16 for a song of 1500 ms.
    unsigned char size[4] = {(unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8),
                             (unsigned char)n};
    out.write("MTrk", 4);
    out.write((const char*)size, 4);
    out.write((const char*)track.data(), track.size());
    // The stream closes when the function returns, so the caller gets the path of a complete file.
    return path;
}

std::string WriteWave(const std::string& path, int ms)
{
    SF_INFO info = {};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // One sample per frame, as the file is mono: 500 ms gives 11025. The product is computed in
    // int, which holds it up to about 97 seconds.
    std::vector<short> samples(22050 * ms / 1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (short)(8000 * std::sin(i * 2 * M_PI * 440 / 22050));
    sf_write_short(f, samples.data(), (sf_count_t)samples.size());
    // Closing completes the header with the final length, which the player needs for the song's
    // duration.
    sf_close(f);
    return path;
}

// Follows the queue's own rule of changing only a to z, independent of the locale, so that
// expected rows and titles match for paths with other bytes. The argument is a copy; the caller's
// path keeps its case for use on the host.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
    return s;
}

class Run : public ::testing::Test {
protected:
    static void SetUpTestSuite() { winmm_testing::UseManualClock(); }
    void SetUp() override
    {
        winmm_testing::Reset();
        winmm_testing::UseManualClock();
        ASSERT_NE(MakeMainWindow(), nullptr);
        std::string dir = TempDir() + "/run";
        midi_ = WriteMidi(MakeFile(dir + "/tune one.mid"), 1500);
        // WriteWave makes no folder, so the folder has to exist before this call; keep the
        // MakeFile call ahead of it.
        wave_ = WriteWave(dir + "/chime.wav", 500);
    }
    void TearDown() override
    {
        winmm_testing::Reset();
        DestroyMainWindow();
    }
    void Add(const std::string& hostPath) { g_queue->Add(winpath::ToWindows(hostPath).c_str()); }
    // Moving the clock lets a song end and post its notice; pumping the messages is what makes the
    // program act on it. LateNotice does the two steps apart to get in between.
    void Advance(unsigned ms)
    {
        winmm_testing::AdvanceClock(ms);
        Pump();
    }
    // Host paths, not Windows ones: Add converts them for the queue, and tests convert and
    // upper-case them to compare titles.
    std::string midi_, wave_;
};

TEST_F(Run, SongsChainToTheEndAndStopWithoutTheLoopBox)
{
    Add(midi_);
    Add(wave_);
    SendMessageA(g_hwndMain, WM_COMMAND, ID_PLAY, 0);
    EXPECT_EQ(Title(), "Velmora 2 - [" + Upper(winpath::ToWindows(midi_)) + "] ");

    Advance(1000);
    // The status text is refreshed by the timer message, sent by hand here so that the check does
    // not wait for a real timer.
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    // Times are cut to whole seconds, not rounded: the length of 1500 ms shows as 00:00:01.
    EXPECT_EQ(StatusText(), "Time:  00:00:01 / 00:00:01 (playing)");

    Advance(500);  // the tune ends; the chime follows at once
    EXPECT_EQ(g_queue->current, 1);
    EXPECT_EQ(Title(), "Velmora 2 - [" + Upper(winpath::ToWindows(wave_)) + "] ");
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "Time:  00:00:00 / 00:00:00 (playing)");

    Advance(500);
    // After the last song the queue is back on its first entry, but nothing plays: the title has
    // no song and the status is empty.
    EXPECT_EQ(Title(), "Velmora 2");
    EXPECT_EQ(g_queue->current, 0);
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "");
}

TEST_F(Run, WithTheLoopBoxTheQueueStartsOver)
{
    Add(wave_);
    // CheckDlgButton changes the box without sending a click notification, so the program has to
    // read the box's state itself.
    CheckDlgButton(g_hwndMain, ID_LOOP, BST_CHECKED);
    SendMessageA(g_hwndMain, WM_COMMAND, ID_PLAY, 0);
    Advance(500);
    EXPECT_EQ(Title(), "Velmora 2 - [" + Upper(winpath::ToWindows(wave_)) + "] ");
    // With one song the title is the same before and after the restart. The status text adds that
    // the song is playing from 0 again.
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "Time:  00:00:00 / 00:00:00 (playing)");
}

TEST_F(Run, PauseHoldsThePositionAndResumeGoesOn)
{
    Add(midi_);
    SendMessageA(g_hwndMain, WM_COMMAND, ID_PLAY, 0);
    Advance(1200);
    SendMessageA(g_hwndMain, WM_COMMAND, ID_PAUSE, 0);
    // Far more than the 300 ms that remain of the song, so a clock that ran on during the pause
    // would end it and empty the status text.
    Advance(5000);
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "Time:  00:00:01 / 00:00:01 (paused)");
    EXPECT_EQ(g_queue->current, 0);
    SendMessageA(g_hwndMain, WM_COMMAND, ID_PAUSE, 0);
    Advance(300);
    EXPECT_EQ(Title(), "Velmora 2") << "the song ended after its remaining 300 ms";
}

TEST_F(Run, ABadFileStopsTheChainOnItsEntry)
{
    std::string bad = MakeFile(TempDir() + "/run/broken.mid");
    Add(bad);
    Add(wave_);
    SendMessageA(g_hwndMain, WM_COMMAND, ID_PLAY, 0);
    // Time enough for the 500 ms chime to play through if the chain had skipped the broken entry.
    // Only the user's Next moves on, and it starts the chime without a further Play.
    Advance(2000);
    EXPECT_EQ(g_queue->current, 0);
    EXPECT_EQ(Title(), "Velmora 2 - [" + Upper(winpath::ToWindows(bad)) + "] ");
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "");
    SendMessageA(g_hwndMain, WM_COMMAND, ID_NEXT, 0);
    EXPECT_EQ(g_queue->current, 1);
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "Time:  00:00:00 / 00:00:00 (playing)");
}

TEST_F(Run, SongsChosenInAFolderWithABlankPlayThroughTheirShortNames)
{
    std::string dir = TempDir() + "/my music";
    std::string first = WriteMidi(MakeFile(dir + "/first song.mid"), 1000);
    std::string second = WriteWave(dir + "/b.wav", 500);
    comdlg32_testing::SetDialogHandler([&](const comdlg32::FileRequest& request) {
        EXPECT_TRUE(request.multiSelect);
        return comdlg32::FileAnswer{true, {first, second}, 1};
    });
    SendMessageA(g_hwndMain, WM_COMMAND, ID_ADD_SONGS, 0);
    // The handler refers to locals of this test, so it must be removed before they go out of
    // scope.
    comdlg32_testing::SetDialogHandler(nullptr);

    std::string folder = Upper(winpath::ToShortWindows(dir));
    ASSERT_EQ(Rows(), (std::vector<std::string>{folder + "\\" + Upper(winpath::ShortName(dir, "first song.mid")),
                                                folder + "\\B.WAV"}));
    // No Play command was sent: adding songs to the empty queue has already started the first one.
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "Time:  00:00:00 / 00:00:01 (playing)");
    Advance(1000);
    EXPECT_EQ(g_queue->current, 1);
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "Time:  00:00:00 / 00:00:00 (playing)");
}

TEST_F(Run, OneSongChosenWithBlanksInItsPathPlaysUnderItsReadableName)
{
    std::string dir = TempDir() + "/my music";
    std::string song = WriteMidi(MakeFile(dir + "/a long song.mid"), 1000);
    comdlg32_testing::SetDialogHandler([&](const comdlg32::FileRequest&) {
        return comdlg32::FileAnswer{true, {song}, 1};
    });
    SendMessageA(g_hwndMain, WM_COMMAND, ID_ADD_SONGS, 0);
    comdlg32_testing::SetDialogHandler(nullptr);

    // Unlike the choice of several files above, a single file keeps its long path, blanks
    // included, in both the row and the title.
    std::string longPath = Upper(winpath::ToWindows(song));
    ASSERT_EQ(Rows(), std::vector<std::string>{longPath});
    EXPECT_EQ(Title(), "Velmora 2 - [" + longPath + "] ");
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "Time:  00:00:00 / 00:00:01 (playing)");
}

// A song's end notice that is still queued when the user moves to another
// song belongs to the song that ended, not to the one that started since.
struct LateNoticeCase {
    const char* name;
    std::function<void()> userAction;  // while A's end notice waits in the queue
    int current;                       // the song playing once the notice is handled
    int afterItsEnd;                   // and once that one has played to its end
};

// Run already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LateNotice : public Run, public ::testing::WithParamInterface<LateNoticeCase> {};

TEST_P(LateNotice, DoesNotEndTheSongThatStartedAfterIt)
{
    std::string dir = TempDir() + "/late";
    Add(WriteMidi(MakeFile(dir + "/a.mid"), 500));
    Add(WriteMidi(MakeFile(dir + "/b.mid"), 1000));
    Add(WriteMidi(MakeFile(dir + "/c.mid"), 1000));
    SendMessageA(g_hwndMain, WM_COMMAND, ID_PLAY, 0);

    winmm_testing::AdvanceClock(600);  // A ends: its notice is posted, not yet handled
    GetParam().userAction();
    Pump();
    // Had the old notice been taken for the new song, the queue would have moved one entry too
    // far: after Next, for example, current would be 2 instead of 1.
    EXPECT_EQ(g_queue->current, GetParam().current);
    SendMessageA(g_hwndMain, WM_TIMER, 1, 0);
    EXPECT_EQ(StatusText(), "Time:  00:00:00 / 00:00:01 (playing)");

    Advance(1000);  // the chain at the end of a song goes on as before
    EXPECT_EQ(g_queue->current, GetParam().afterItsEnd);
}

// A free function, because the table's lambdas are made outside the fixture. The window handle is
// read when a lambda runs, by which time SetUp has made the window.
void Command(WPARAM id) { SendMessageA(g_hwndMain, WM_COMMAND, id, 0); }

// The queue holds entries 0 to 2 and entry 0 has just ended. Prev wraps from 0 to 2; when that
// last song ends without the loop box, current returns to 0, hence the pair 2, 0.
INSTANTIATE_TEST_SUITE_P(
    Actions, LateNotice,
    ::testing::Values(
        LateNoticeCase{"Next", [] { Command(ID_NEXT); }, 1, 2},
        LateNoticeCase{"Prev", [] { Command(ID_PREV); }, 2, 0},
        LateNoticeCase{"Selection",
                       [] {
                           SendMessageA(List(), LB_SETCURSEL, 1, 0);
                           // Setting the selection by message does not notify the parent, so the
                           // notification that a click would cause is sent as well: control id in
                           // the low word, code in the high word.
                           Command(MAKEWPARAM(ID_SONG_LIST, LBN_SELCHANGE));
                       },
                       1, 2},
        // Play on the song that has just ended goes on to the next once.
        LateNoticeCase{"Play", [] { Command(ID_PLAY); }, 1, 2}),
    [](const ::testing::TestParamInfo<LateNoticeCase>& info) { return std::string(info.param.name); });

}  // namespace
