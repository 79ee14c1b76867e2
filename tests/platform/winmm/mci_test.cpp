// mciSendStringA on wave files with the manual clock: aliases, errors,
// return buffers, mode words, positions and the notices.
#include "winmm/testing.h"

#include "kernel32/winpath.h"
#include "wave_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using wave_fixture::TempDir;

// An arbitrary value that is never used as a real window; tests only compare it with the window a
// notice reports. It has to be non-null, because a command sent with a null window posts no notice
// even when it says notify.
HWND const kWindow = reinterpret_cast<HWND>(0x5150);

// One observed notice, holding the three arguments of the observer in their order.
struct Notice {
    HWND window;
    WPARAM outcome;
    // The id that the open answered, so that a test with two open devices can tell whose notice
    // came.
    LPARAM device;
};

// Every test starts with two wave files on disk, nothing open and the clock standing still. Time
// passes only through AdvanceClock, which is why positions and notices can be checked to the
// millisecond.
class MciTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes before the manual clock is chosen, because a reset drops that choice. It
        // also starts the device ids at 1 again, and several tests compare ids literally.
        winmm_testing::Reset();
        winmm_testing::UseManualClock();
        // The observer holds a pointer to this fixture, so TearDown must remove it before the
        // fixture is destroyed.
        winmm_testing::SetNoticeObserver([this](HWND w, WPARAM outcome, LPARAM id) {
            std::lock_guard<std::mutex> lock(mutex_);
            notices_.push_back({w, outcome, id});
        });
        // One second of 44.1 kHz stereo, and a 22.05 kHz mono file of 0.75 s.
        song_ = Make("SONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100);
        // 0.75 s at 22050 Hz is 16537.5 frames. Rounded up to 16538 the file lasts just over 750
        // ms, and its length reads as "750".
        other_ = Make("other.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 16538);
    }
    void TearDown() override {
        winmm_testing::Reset();
        winmm_testing::SetNoticeObserver(nullptr);
    }

    // The file as the program names it: its Windows path, upper-cased.
    std::string Make(const std::string& name, int format, int rate, int channels, int64_t frames) {
        // The file on disk keeps the case of its name while the returned path is upper-cased:
        // other.wav is opened as OTHER.WAV. Opening it therefore relies on a lookup that ignores
        // case.
        std::string host = dir_.File(name);
        EXPECT_TRUE(wave_fixture::Write(host, format, rate, channels, wave_fixture::Signal(frames, channels, rate)));
        std::string windows = winpath::ToWindows(host);
        // The cast to unsigned char matters, since toupper is undefined for negative values other
        // than EOF.
        for (char& c : windows) c = char(toupper(static_cast<unsigned char>(c)));
        return windows;
    }

    // For commands where only the error counts: there is no return buffer, but kWindow is given,
    // so a notify has somewhere to go.
    MCIERROR Send(const std::string& command) { return mciSendStringA(command.c_str(), nullptr, 0, kWindow); }

    // Sends a command and gives back its answer, or "error N" if it failed, so that a comparison
    // with the expected answer also shows the error code when it does not match.
    std::string Ask(const std::string& command, MCIERROR* result = nullptr) {
        // The buffer starts with text no command answers, so an answer that was never written
        // cannot pass for an empty one.
        char buffer[81] = "garbage";
        MCIERROR err = mciSendStringA(command.c_str(), buffer, sizeof buffer, kWindow);
        if (result) *result = err;
        return err ? "error " + std::to_string(err) : std::string(buffer);
    }

    // An empty argument means song_. The path goes in without quotes, so it must not contain
    // blanks. A failed ASSERT leaves only this helper, and the calling test runs on.
    void OpenSong(const std::string& file = "") {
        ASSERT_EQ(Send("open " + (file.empty() ? song_ : file) + " type waveaudio alias snddev"), 0u);
        ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    }

    // Swapping empties the store, so each call returns just the notices since the call before.
    // Tests use this to tell what came before a step from what came after it.
    std::vector<Notice> TakeNotices() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Notice> taken;
        taken.swap(notices_);
        return taken;
    }

    // Takes the notices as well, so their windows and devices are gone afterwards. Use TakeNotices
    // where those matter.
    std::vector<WPARAM> TakeOutcomes() {
        std::vector<WPARAM> outcomes;
        for (const Notice& n : TakeNotices()) outcomes.push_back(n.outcome);
        return outcomes;
    }

    TempDir dir_;
    std::string song_, other_;
    // Guards notices_, which the observer fills and TakeNotices empties.
    std::mutex mutex_;
    std::vector<Notice> notices_;
};

using Outcomes = std::vector<WPARAM>;

// Ids count upwards and a closed one is not handed out again: after device 2 is closed the next
// open answers 3. The last open also shows that a quoted path is accepted.
TEST_F(MciTest, OpenAnswersTheDeviceId) {
    EXPECT_EQ(Ask("open " + song_ + " type waveaudio alias snddev"), "1");
    EXPECT_EQ(Ask("open " + other_ + " type waveaudio alias second"), "2");
    EXPECT_EQ(Send("close second"), 0u);
    EXPECT_EQ(Ask("open \"" + other_ + "\" type waveaudio alias third"), "3");
}

TEST_F(MciTest, DeviceIdOfANameIsTheOpenDevicesAndZeroWithoutOne) {
    EXPECT_EQ(mciGetDeviceIDA("snddev"), 0u);
    EXPECT_EQ(mciGetDeviceIDA(nullptr), 0u);
    EXPECT_EQ(Ask("open " + song_ + " type waveaudio alias snddev"), "1");
    EXPECT_EQ(Ask("open " + other_ + " type waveaudio alias second"), "2");
    EXPECT_EQ(mciGetDeviceIDA("snddev"), 1u);
    EXPECT_EQ(mciGetDeviceIDA("SndDev"), 1u) << "names ignore case";
    EXPECT_EQ(mciGetDeviceIDA("second"), 2u);
    EXPECT_EQ(Send("close snddev"), 0u);
    EXPECT_EQ(mciGetDeviceIDA("snddev"), 0u);
    // Device 2 is still open and id 1 is not reused, so the alias comes back with id 3.
    EXPECT_EQ(Ask("open " + song_ + " type waveaudio alias snddev"), "3");
    EXPECT_EQ(mciGetDeviceIDA("snddev"), 3u) << "the alias now names the new device";
}

TEST_F(MciTest, ErrorsOfOpen) {
    // The two notes.txt rows differ only in the type. Without one the extension has to name a
    // device, and txt names none; with waveaudio given, the content is judged and found invalid. A
    // folder counts as a file not found.
    const struct {
        std::string command;
        MCIERROR expected;
    } kCases[] = {
        {"open " + dir_.File("missing.wav") + " type waveaudio alias snddev", MCIERR_FILE_NOT_FOUND},
        {"open " + winpath::ToWindows(dir_.path()) + " type waveaudio alias snddev", MCIERR_FILE_NOT_FOUND},
        {"open " + song_ + " type videodisc alias snddev", MCIERR_INVALID_DEVICE_NAME},
        {"open " + dir_.File("notes.txt") + " alias snddev", MCIERR_INVALID_DEVICE_NAME},
        {"open " + dir_.File("notes.txt") + " type waveaudio alias snddev", MCIERR_INVALID_FILE},
        {"open " + dir_.File("empty.wav") + " type waveaudio alias snddev", MCIERR_INVALID_FILE},
    };
    // The table holds only command strings, so these files need not exist until the loop runs.
    // missing.wav is never created.
    std::ofstream(dir_.File("notes.txt")) << "not a sound at all\n";
    std::ofstream(dir_.File("empty.wav"));
    for (const auto& c : kCases) {
        // With notify added, each row also shows that a failed command posts nothing, which is
        // checked once after the loop.
        EXPECT_EQ(Send(c.command + " notify"), c.expected) << c.command;
        // A failed open must not leave its alias behind, or the next row would fail with a
        // duplicate alias instead of its own error.
        EXPECT_EQ(Send("status snddev mode"), MCIERR_INVALID_DEVICE_NAME) << c.command;
    }
    EXPECT_TRUE(TakeNotices().empty());
}

// Each failed open says in one line on stderr which file and why.
TEST_F(MciTest, AFailedOpenSaysWhyInOneLine) {
    std::ofstream(dir_.File("NOTES.MID")) << "not a song at all\n";
    std::ofstream(dir_.File("NOTES.WAV")) << "not a sound at all\n";
    const std::string notesMid = winpath::ToWindows(dir_.File("NOTES.MID"));
    const std::string notesWav = winpath::ToWindows(dir_.File("NOTES.WAV"));
    const std::string missing = winpath::ToWindows(dir_.File("GONE.MID"));
    const struct {
        std::string command;
        std::string line;
    } kCases[] = {
        {"open " + notesMid + " type sequencer alias snddev",
         "velmora: cannot open " + notesMid + ": the file is not a valid MIDI file\n"},
        {"open " + notesWav + " type waveaudio alias snddev",
         "velmora: cannot open " + notesWav + ": the file is not a valid wave file\n"},
        {"open " + missing + " type sequencer alias snddev",
         "velmora: cannot open " + missing + ": the file was not found\n"},
    };
    // The whole of stderr is compared, so a second line or a changed path would fail as surely as
    // a wrong reason.
    for (const auto& c : kCases) {
        ::testing::internal::CaptureStderr();
        EXPECT_NE(Send(c.command), 0u);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
    // An open that works says nothing; nor does the open that Play sends
    // while a song is playing, which the alias in use refuses by design.
    ::testing::internal::CaptureStderr();
    OpenSong();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    // This file is missing too, yet no line is printed, unlike the third case above: the alias in
    // use settles the matter first.
    EXPECT_NE(Send("open " + missing + " type sequencer alias snddev"), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(MciTest, CommandsToAnAliasThatIsNotOpen) {
    // Each verb is tried, since each has to look up the alias before it does anything else that
    // could give a different error.
    for (const char* command : {"play snddev notify", "pause snddev", "close snddev", "stop snddev",
                                "status snddev length", "set snddev time format milliseconds",
                                "seek snddev to start", "resume snddev"}) {
        EXPECT_EQ(Send(command), MCIERR_INVALID_DEVICE_NAME) << command;
    }
    OpenSong();
    EXPECT_EQ(Send("close snddev"), 0u);
    EXPECT_EQ(Send("status snddev length"), MCIERR_INVALID_DEVICE_NAME);
    // Neither the refused "play snddev notify" nor the close of a song that was never played may
    // post a notice.
    EXPECT_TRUE(TakeNotices().empty());
}

TEST_F(MciTest, AliasesIgnoreCaseAndDefaultToTheElement) {
    OpenSong();
    EXPECT_EQ(Ask("status SNDDEV length"), "1000");
    // Without an alias the path itself becomes the device's name, which is why the status below
    // can use it.
    EXPECT_EQ(Ask("open " + other_), "2");
    EXPECT_EQ(Ask("status " + other_ + " length"), "750");
    // Opening the same file again without an alias gives MCIERR_DEVICE_OPEN, not the
    // MCIERR_DUPLICATE_ALIAS that a repeated explicit alias gives.
    EXPECT_EQ(Send("open " + other_), MCIERR_DEVICE_OPEN);
    EXPECT_EQ(Send("close all"), 0u);
    EXPECT_EQ(Send("status snddev length"), MCIERR_INVALID_DEVICE_NAME);
}

TEST_F(MciTest, SecondOpenUnderTheAliasLeavesTheSongPlaying) {
    OpenSong();
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(300);
    // The refused opens must touch neither the song nor its pending notice. The clock then runs
    // 300 + 200 + 500 = 1000 ms, the song's length, and exactly one successful notice has come.
    EXPECT_EQ(Send("open " + other_ + " type waveaudio alias snddev"), MCIERR_DUPLICATE_ALIAS);
    EXPECT_EQ(Send("open " + other_ + " type sequencer alias snddev"), MCIERR_DUPLICATE_ALIAS);
    EXPECT_EQ(Ask("status snddev length"), "1000");
    EXPECT_EQ(Ask("status snddev mode"), "playing");
    winmm_testing::AdvanceClock(200);
    EXPECT_EQ(Ask("status snddev position"), "500");
    winmm_testing::AdvanceClock(500);
    EXPECT_EQ(TakeOutcomes(), Outcomes({MCI_NOTIFY_SUCCESSFUL}));
}

TEST_F(MciTest, ReturnBufferTooShort) {
    OpenSong();
    const struct {
        // The size counts the terminator: "1000" needs 5 bytes, so 4 is too short and 5 is just
        // enough.
        UINT size;
        MCIERROR expected;
    } kCases[] = {{4, MCIERR_PARAM_OVERFLOW}, {5, 0}, {1, MCIERR_PARAM_OVERFLOW}, {81, 0}};
    for (const auto& c : kCases) {
        // Left uninitialised on purpose of the check below: after an overflow the call itself must
        // have written an empty string, not a shortened answer.
        char buffer[81];
        EXPECT_EQ(mciSendStringA("status snddev length", buffer, c.size, nullptr), c.expected) << c.size;
        if (c.expected == 0) EXPECT_STREQ(buffer, "1000");
        else EXPECT_STREQ(buffer, "");
    }
    // No buffer at all takes any answer.
    EXPECT_EQ(mciSendStringA("status snddev mode", nullptr, 0, nullptr), 0u);
    // An open whose id does not fit opens nothing.
    char tiny[1];
    // One byte holds only the terminator, so even a one-digit id does not fit. The status that
    // follows shows the alias x was not kept.
    EXPECT_EQ(mciSendStringA(("open " + other_ + " alias x").c_str(), tiny, 1, nullptr), MCIERR_PARAM_OVERFLOW);
    EXPECT_EQ(Send("status x length"), MCIERR_INVALID_DEVICE_NAME);
}

TEST_F(MciTest, ModeWordsAndPositionsThroughASong) {
    OpenSong();
    EXPECT_EQ(Ask("status snddev mode"), "stopped");
    EXPECT_EQ(Ask("status snddev position"), "0");
    EXPECT_EQ(Ask("status snddev ready"), "true");
    EXPECT_EQ(Ask("status snddev time format"), "milliseconds");
    ASSERT_EQ(Send("play snddev notify"), 0u);
    EXPECT_EQ(Ask("status snddev mode"), "playing");
    winmm_testing::AdvanceClock(250);
    EXPECT_EQ(Ask("status snddev position"), "250");
    ASSERT_EQ(Send("pause snddev"), 0u);
    EXPECT_EQ(Ask("status snddev mode"), "paused");
    // Five times the song's length passes while it is paused. If the clock still counted for it,
    // the song would have ended here.
    winmm_testing::AdvanceClock(5000);
    EXPECT_EQ(Ask("status snddev position"), "250");  // a paused song stands still
    ASSERT_EQ(Send("play snddev notify"), 0u);       // and resumes from there
    EXPECT_EQ(Ask("status snddev mode"), "playing");
    // 250 ms were played before the pause, so 749 more reach 999 and the next one reaches the end
    // at 1000. The position stays there after the song stops instead of going back to 0.
    winmm_testing::AdvanceClock(749);
    EXPECT_EQ(Ask("status snddev position"), "999");
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(Ask("status snddev mode"), "stopped");
    EXPECT_EQ(Ask("status snddev position"), "1000");
}

TEST_F(MciTest, SuccessExactlyAtTheEnd) {
    for (const std::string& file : {song_, other_}) {
        OpenSong(file);
        std::string length = Ask("status snddev length");
        unsigned ms = unsigned(std::stoul(length));
        ASSERT_EQ(Send("play snddev notify"), 0u);
        // Stopping one millisecond short and then taking the last one pins the notice to the exact
        // length, 1000 ms for the first file and 750 ms for the second.
        winmm_testing::AdvanceClock(ms - 1);
        EXPECT_TRUE(TakeNotices().empty()) << file;
        winmm_testing::AdvanceClock(1);
        std::vector<Notice> notices = TakeNotices();
        ASSERT_EQ(notices.size(), 1u) << file;
        EXPECT_EQ(notices[0].window, kWindow);
        EXPECT_EQ(notices[0].outcome, WPARAM(MCI_NOTIFY_SUCCESSFUL));
        EXPECT_EQ(Ask("status snddev position"), length);
        // More time after the end must not post the notice again.
        winmm_testing::AdvanceClock(1000);
        EXPECT_TRUE(TakeNotices().empty());
        // The close is also needed for the next round, which opens the other file under the same
        // alias.
        ASSERT_EQ(Send("close snddev"), 0u);
        EXPECT_TRUE(TakeNotices().empty()) << "nothing was pending any more";
    }
}

TEST_F(MciTest, NoticeNamesTheDevice) {
    // Another device is opened first so that the song gets id 2. With the song alone its id would
    // be 1, and a notice that always said 1 would pass.
    ASSERT_EQ(Ask("open " + other_ + " alias first"), "1");
    OpenSong();
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(1000);
    std::vector<Notice> notices = TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].device, LPARAM(2));
}

// What becomes of a pending "play snddev notify" when the next command comes.
struct CutCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    std::vector<std::string> commands;  // sent 200 ms into the song
    // Compared as a list, so the order of the notices counts as well as their number.
    Outcomes beforeEnd;                 // posted by the commands
    Outcomes atEnd;                     // posted when the song would have ended
};

// Takes the files, clock and helpers from MciTest and one row of kCutCases from GetParam.
class MciCutTest : public MciTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(MciCutTest, Outcomes) {
    OpenSong();
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(200);
    // Results are ignored because some rows send commands that are meant to fail.
    for (const std::string& command : GetParam().commands) Send(command);
    EXPECT_EQ(TakeOutcomes(), GetParam().beforeEnd);
    // Enough for each case to finish: 800 ms remain of a song that plays on, and 1000 ms of one
    // started again from 0.
    winmm_testing::AdvanceClock(2000);
    EXPECT_EQ(TakeOutcomes(), GetParam().atEnd);
}

// A play with notify replaces the pending notice, while a plain play leaves it to come at the end.
// A play with a from position aborts it and, having no notify of its own, ends silently. In the
// errors row, 5000 lies beyond the 1000 ms song, and the failed commands change nothing. The
// status with notify supersedes the play's notice and then succeeds at once, so both notices come
// before the end and none is left for it.
const CutCase kCutCases[] = {
    {"NewerPlaySupersedes", {"play snddev notify"}, {MCI_NOTIFY_SUPERSEDED}, {MCI_NOTIFY_SUCCESSFUL}},
    {"PlainPlayKeepsTheNotice", {"play snddev"}, {}, {MCI_NOTIFY_SUCCESSFUL}},
    {"PlayFromAborts", {"play snddev from 0"}, {MCI_NOTIFY_ABORTED}, {}},
    {"StopAborts", {"stop snddev"}, {MCI_NOTIFY_ABORTED}, {}},
    {"CloseAborts", {"close snddev"}, {MCI_NOTIFY_ABORTED}, {}},
    {"SeekAborts", {"seek snddev to start"}, {MCI_NOTIFY_ABORTED}, {}},
    {"WavePauseKeepsTheNoticeUntilResume", {"pause snddev", "resume snddev"}, {}, {MCI_NOTIFY_SUCCESSFUL}},
    {"ResumeByPlayNotify", {"pause snddev", "play snddev notify"}, {MCI_NOTIFY_SUPERSEDED},
     {MCI_NOTIFY_SUCCESSFUL}},
    {"PausedSongNeverEnds", {"pause snddev"}, {}, {}},
    {"ErrorsLeaveTheNotice", {"play snddev notify from 5000", "play snddev nonsense", "status snddev"}, {},
     {MCI_NOTIFY_SUCCESSFUL}},
    {"StatusNotifySupersedes", {"status snddev mode notify"}, {MCI_NOTIFY_SUPERSEDED, MCI_NOTIFY_SUCCESSFUL}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, MciCutTest, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// Unlike a wave song, whose pause keeps the notice for later, the sequencer aborts it at the
// pause. Playing again needs its own notify: 100 ms are gone of 500, so the new notice is due
// after 400, checked as 399 and then 1.
TEST_F(MciTest, SequencerPauseAbortsTheNotice) {
    // Half a second: one note of a quarter at the default tempo.
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                 'M', 'T', 'r', 'k', 0, 0, 0, 13, 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60,
                                 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    const std::string host = dir_.File("NOTE.MID");
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    MCIERROR opened = Send("open " + winpath::ToWindows(host) + " type sequencer alias snddev");
    // Only this error skips the test. Any other failure to open is caught by the assertion that
    // follows.
    if (opened == MCIERR_CANNOT_LOAD_DRIVER) GTEST_SKIP() << "no SoundFont installed";
    ASSERT_EQ(opened, 0u);
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    EXPECT_EQ(Ask("status snddev length"), "500");
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(100);
    ASSERT_EQ(Send("pause snddev"), 0u);
    EXPECT_EQ(TakeOutcomes(), Outcomes({MCI_NOTIFY_ABORTED}));
    EXPECT_EQ(Ask("status snddev mode"), "paused");
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(399);
    EXPECT_TRUE(TakeNotices().empty());
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(TakeOutcomes(), Outcomes({MCI_NOTIFY_SUCCESSFUL}));
    EXPECT_EQ(Ask("status snddev mode"), "stopped");
}

TEST_F(MciTest, NotifyWithoutWindowPostsNothing) {
    OpenSong();
    // Sent directly, since Send would pass kWindow. The play itself still succeeds.
    ASSERT_EQ(mciSendStringA("play snddev notify", nullptr, 0, nullptr), 0u);
    winmm_testing::AdvanceClock(2000);
    EXPECT_TRUE(TakeNotices().empty());
}

TEST_F(MciTest, PlayFromToAndSeek) {
    OpenSong();
    // From 100 to 300 takes 200 ms. The notice comes at the "to" position, not at the end of the
    // song, and the position stays at 300.
    ASSERT_EQ(Send("play snddev from 100 to 300 notify"), 0u);
    winmm_testing::AdvanceClock(199);
    EXPECT_TRUE(TakeNotices().empty());
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(TakeOutcomes(), Outcomes({MCI_NOTIFY_SUCCESSFUL}));
    EXPECT_EQ(Ask("status snddev position"), "300");
    // The length itself is a valid position but one more is not: 1001 is refused, while the seek
    // to the end below lands on 1000.
    EXPECT_EQ(Send("play snddev to 1001"), MCIERR_OUTOFRANGE);
    EXPECT_EQ(Send("play snddev to 200"), MCIERR_OUTOFRANGE);  // already past it
    EXPECT_EQ(Send("seek snddev to 1001"), MCIERR_OUTOFRANGE);
    ASSERT_EQ(Send("seek snddev to end"), 0u);
    EXPECT_EQ(Ask("status snddev position"), "1000");
    ASSERT_EQ(Send("seek snddev to 640"), 0u);
    EXPECT_EQ(Ask("status snddev position"), "640");
    ASSERT_EQ(Send("seek snddev to start"), 0u);
    EXPECT_EQ(Ask("status snddev position"), "0");
    // Playing at the end ends with the output's next block: its notice is
    // never back inside the play.
    ASSERT_EQ(Send("seek snddev to end"), 0u);
    ASSERT_EQ(Send("play snddev notify"), 0u);
    EXPECT_TRUE(TakeNotices().empty());
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(TakeOutcomes(), Outcomes({MCI_NOTIFY_SUCCESSFUL}));
    EXPECT_EQ(Ask("status snddev mode"), "stopped");
}

TEST_F(MciTest, CommandObserverSeesEveryCommand) {
    std::vector<std::pair<std::string, MCIERROR>> seen;
    // The lambda refers to the local vector, so the observer must be removed before the test
    // returns.
    winmm_testing::SetCommandObserver([&](const std::string& c, MCIERROR r) { seen.push_back({c, r}); });
    Send("status snddev length");
    OpenSong();
    winmm_testing::SetCommandObserver(nullptr);
    Send("close snddev");
    // The three are the refused status and the open and set of OpenSong. Commands that fail are
    // reported too, and the close comes after the observer was removed.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, "status snddev length");
    EXPECT_EQ(seen[0].second, MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(seen[2].first, "set snddev time format milliseconds");
    EXPECT_EQ(seen[2].second, 0u);
}

TEST_F(MciTest, APathWithBlanksOpensOnlyWhenQuoted) {
    // 4410 frames at 44100 Hz are 100 ms, the length expected at the end.
    std::string spaced = Make("MY SONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 4410);
    // Without quotes the path ends at its blank. The test asks only for some error here, and that
    // the alias was not opened.
    EXPECT_NE(Send("open " + spaced + " type waveaudio alias snddev"), 0u);
    EXPECT_EQ(Send("status snddev length"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(Send("open \"" + spaced + "\" type waveaudio alias snddev"), 0u);
    EXPECT_EQ(Ask("status snddev length"), "100");
}

TEST_F(MciTest, NullAndHugeCommands) {
    EXPECT_EQ(mciSendStringA(nullptr, nullptr, 0, nullptr), MCIERR_MISSING_PARAMETER);
    std::string huge(100000, 'x');
    // The error is about the command's size, not about the unknown word it consists of.
    EXPECT_EQ(Send(huge), MCIERR_PARAM_OVERFLOW);
}

TEST_F(MciTest, ResetClosesEverythingQuietly) {
    OpenSong();
    ASSERT_EQ(Send("play snddev notify"), 0u);
    // A reset drops the pending notice, where a close would post it as aborted. It also forgets
    // the manual clock, which has to be chosen again, and the ids, so the next open answers 1.
    winmm_testing::Reset();
    EXPECT_EQ(Send("status snddev mode"), MCIERR_INVALID_DEVICE_NAME);
    winmm_testing::UseManualClock();
    EXPECT_EQ(Ask("open " + song_ + " alias snddev"), "1");
    EXPECT_TRUE(TakeNotices().empty());
}

}  // namespace
