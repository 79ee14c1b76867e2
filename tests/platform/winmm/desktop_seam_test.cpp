// What the desktop's bridges ask of the media layer beyond the command
// strings: the device's state, a seek that keeps the play going, a stop at
// the start, and the output's gain after mixing.
#include "desktop.h"
#include "winmm/testing.h"

#include "kernel32/winpath.h"
#include "wave_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

using wave_fixture::TempDir;

// Plays short generated wave songs through mciSendStringA and checks the platform calls that act
// on the same alias, such as MediaStateOf, SeekMedia and StopMediaAtStart. Tests that look at
// positions choose the manual clock first, so the results follow from the milliseconds advanced.
// The gain test captures the real output instead and blocks until the end notice arrives. Notices
// reach the fixture through an observer, which can run on another thread than the test; the vector
// is therefore used under the mutex only.
class SeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        winmm_testing::Reset();
        winmm_testing::SetNoticeObserver([this](HWND, WPARAM outcome, LPARAM) {
            std::lock_guard<std::mutex> lock(mutex_);
            notices_.push_back(UINT(outcome));
            arrived_.notify_all();
        });
    }
    void TearDown() override {
        // The observer holds this, so it must be gone before the fixture's members are destroyed.
        winmm_testing::SetNoticeObserver(nullptr);
        winmm_testing::Reset();
        // The gain outlasts the songs, so it is put back to full for the next test.
        platform::SetOutputGain(1.0);
    }
    // A wave song of constant level; its Windows path.
    std::string Song(int ms, float level) {
        // The name comes from the level, 0.25 giving level25.wav, so two songs of one level in the
        // same test would share a file.
        std::string path = dir_.File("level" + std::to_string(int(level * 100)) + ".wav");
        // Two values per frame: 1000 ms makes 44100 frames and 88200 samples.
        std::vector<float> samples(size_t(44100) * ms / 1000 * 2, level);
        EXPECT_TRUE(wave_fixture::Write(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples));
        return winpath::ToWindows(path);
    }
    void Send(const std::string& command) {
        // The window is a made-up handle, but it must not be null, since without a window no
        // notice is posted. The ASSERT leaves just this helper on a failure; the test goes on.
        ASSERT_EQ(mciSendStringA(command.c_str(), nullptr, 0, reinterpret_cast<HWND>(1)), 0u) << command;
    }
    std::vector<UINT> Notices() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notices_;
    }
    bool WaitForNotice() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a notice that came before the wait began as well as false wake-ups.
        // After 20 seconds the wait gives up and returns false.
        return arrived_.wait_for(lock, std::chrono::seconds(20), [this] { return !notices_.empty(); });
    }
    TempDir dir_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<UINT> notices_;
};

TEST_F(SeamTest, NothingOpenIsNoState) {
    platform::MediaState state = platform::MediaStateOf("snddev");
    EXPECT_FALSE(state.open);
    EXPECT_FALSE(platform::SeekMedia("snddev", 10));
    EXPECT_FALSE(platform::StopMediaAtStart("snddev"));
}

TEST_F(SeamTest, ASeekWhilePlayingGoesOnAndKeepsTheEndNotice) {
    winmm_testing::UseManualClock();
    Send("open " + Song(1000, 0.25f) + " type waveaudio alias snddev");
    Send("play snddev notify");
    winmm_testing::AdvanceClock(100);
    // Jumps from 100 to 600 and leaves 400 ms to play, so the end notice is due after 399 + 1 ms.
    // Unlike the "seek" command, this call does not abort the pending notice.
    ASSERT_TRUE(platform::SeekMedia("snddev", 600));
    platform::MediaState state = platform::MediaStateOf("snddev");
    EXPECT_TRUE(state.open && state.playing && !state.paused);
    EXPECT_EQ(state.positionMs, 600u);
    EXPECT_EQ(state.lengthMs, 1000u);
    winmm_testing::AdvanceClock(399);
    EXPECT_TRUE(Notices().empty());
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(Notices(), std::vector<UINT>{MCI_NOTIFY_SUCCESSFUL});
}

TEST_F(SeamTest, ASeekWhilePausedStaysPausedAndPastTheEndStopsThere) {
    winmm_testing::UseManualClock();
    Send("open " + Song(1000, 0.25f) + " type waveaudio alias snddev");
    Send("play snddev");
    Send("pause snddev");
    ASSERT_TRUE(platform::SeekMedia("snddev", 300));
    platform::MediaState state = platform::MediaStateOf("snddev");
    EXPECT_TRUE(state.paused && !state.playing);
    EXPECT_EQ(state.positionMs, 300u);
    // A target past the end is cut to the song's length, 1000 ms, and still counts as success.
    ASSERT_TRUE(platform::SeekMedia("snddev", 5000));
    EXPECT_EQ(platform::MediaStateOf("snddev").positionMs, 1000u);
}

TEST_F(SeamTest, StopPutsTheSongBackToItsStartAndPlayStartsItAgain) {
    winmm_testing::UseManualClock();
    Send("open " + Song(1000, 0.25f) + " type waveaudio alias snddev");
    Send("play snddev notify");
    winmm_testing::AdvanceClock(400);
    // Keeps the device open, unlike a close, so the later play needs no new open.
    ASSERT_TRUE(platform::StopMediaAtStart("snddev"));
    platform::MediaState state = platform::MediaStateOf("snddev");
    EXPECT_TRUE(state.open && !state.playing && !state.paused);
    EXPECT_EQ(state.positionMs, 0u);
    EXPECT_EQ(Notices(), std::vector<UINT>{MCI_NOTIFY_ABORTED});
    Send("play snddev");
    winmm_testing::AdvanceClock(250);
    // 250 and not 650: the play began at the start, not where the stop came.
    EXPECT_EQ(platform::MediaStateOf("snddev").positionMs, 250u);
}

TEST_F(SeamTest, CommandsThatMayChangeTheModeAreTold) {
    winmm_testing::UseManualClock();
    int told = 0;
    // The handler refers to a local variable and is therefore removed before the test ends.
    platform::SetMediaChangeHandler([&told] { ++told; });
    Send("open " + Song(1000, 0.25f) + " type waveaudio alias snddev");
    Send("play snddev");
    char answer[64];
    mciSendStringA("status snddev mode", answer, sizeof answer, nullptr);
    mciSendStringA("STATUS snddev position", answer, sizeof answer, nullptr);
    Send("close snddev");
    platform::SetMediaChangeHandler(nullptr);
    // Open, play and close are told; the two status queries are not, whatever the case of their
    // verb.
    EXPECT_EQ(told, 3);
}

// The gain scales the mixed output, kept until it is changed; the capture
// shows what would be heard.
TEST_F(SeamTest, TheGainScalesWhatIsHeard) {
    const std::string capture = dir_.File("heard.wav");
    winmm_testing::UseCapture(capture);
    platform::SetOutputGain(0.5);
    EXPECT_DOUBLE_EQ(platform::OutputGain(), 0.5);
    Send("open " + Song(100, 0.5f) + " type waveaudio alias snddev");
    Send("play snddev notify");
    ASSERT_TRUE(WaitForNotice());
    // Stops the output before the capture file is read.
    winmm_testing::Reset();
    SF_INFO info;
    std::vector<float> heard = wave_fixture::Read(capture, &info);
    float loudest = 0;
    for (float s : heard) loudest = std::max(loudest, s);
    // A level of 0.5 at gain 0.5 gives 0.25; the tolerance leaves room for the rounding of 16-bit
    // samples.
    EXPECT_NEAR(loudest, 0.25f, 0.002f);
    // Gains outside 0 to 1 are cut to the nearer limit, not refused.
    platform::SetOutputGain(3.0);
    EXPECT_DOUBLE_EQ(platform::OutputGain(), 1.0);
    platform::SetOutputGain(-1.0);
    EXPECT_DOUBLE_EQ(platform::OutputGain(), 0.0);
}

// Whatever number the desktop asks for, the gain stays within 0..1; no
// number at all (NaN) leaves it as it was.
TEST_F(SeamTest, TheGainIsAlwaysANumberFrom0To1) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double asked;
        double kept;
    } cases[] = {{0.5, 0.5}, {nan, 0.5}, {inf, 1.0}, {nan, 1.0}, {-inf, 0.0}, {nan, 0.0}, {-1.0, 0.0},
                 {0.0, 0.0}, {1.0, 1.0}, {2.0, 1.0}, {-nan, 1.0}, {0.25, 0.25}};
    for (const auto& c : cases) {
        platform::SetOutputGain(c.asked);
        EXPECT_DOUBLE_EQ(platform::OutputGain(), c.kept) << c.asked;
    }
}

// Gone when the mixer is next locked: a seek that still needed the file
// there would find nothing to read.
std::string g_goneWhenLocked;
void RemoveTheFile() {
    if (!g_goneWhenLocked.empty()) std::remove(g_goneWhenLocked.c_str());
}

// The desktop's seek in a file that cannot seek (GSM 6.10) takes the path a
// seek command takes: the file is read up to the place before the mixer is
// locked, and only swapped in under the lock.
TEST_F(SeamTest, ASeekInAFileThatCannotSeekIsReadBeforeTheLock) {
    winmm_testing::UseManualClock();
    const std::string path = dir_.File("gsm.wav");
    std::vector<float> samples(size_t(8000) * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 20) % 2 ? 0.25f : -0.25f;
    ASSERT_TRUE(wave_fixture::Write(path, SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, samples));
    Send("open " + winpath::ToWindows(path) + " type waveaudio alias snddev");
    Send("play snddev notify");
    winmm_testing::AdvanceClock(100);
    for (bool playing : {true, false}) {
        if (!playing) Send("pause snddev");
        g_goneWhenLocked = path;
        winmm_testing::SetMixerLockObserver(RemoveTheFile);
        const bool sought = platform::SeekMedia("snddev", 1234);
        winmm_testing::SetMixerLockObserver(nullptr);
        ASSERT_TRUE(sought);
        platform::MediaState state = platform::MediaStateOf("snddev");
        EXPECT_EQ(state.positionMs, 1234u);
        EXPECT_EQ(state.playing, playing);
        EXPECT_EQ(state.lengthMs, 2000u);
        ASSERT_TRUE(wave_fixture::Write(path, SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, samples));
    }
    // It plays on from there to its end, and its notice comes then.
    Send("play snddev");
    winmm_testing::AdvanceClock(765);
    EXPECT_TRUE(Notices().empty());
    winmm_testing::AdvanceClock(5);
    EXPECT_EQ(Notices(), std::vector<UINT>{MCI_NOTIFY_SUCCESSFUL});
}

}  // namespace
