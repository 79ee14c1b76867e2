// The outputs: which one the process chooses, the manual clock's counting,
// and the capture file.
#include "winmm/mixer.h"
#include "winmm/output.h"
#include "winmm/testing.h"

#include "kernel32/winpath.h"
#include "wave_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using wave_fixture::TempDir;

// Each test gets its own folder and a stereo song of 100 ms (4410 frames at 44100).
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops the output an earlier test may have left, since the choice is made at the first
        // play.
        winmm_testing::Reset();
        song_ = dir_.File("a.wav");
        ASSERT_TRUE(wave_fixture::Write(song_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                        wave_fixture::Signal(4410, 2, 44100)));
        // Converted only after the file is written: the fixture writes by the host path, the open
        // command takes the Windows one.
        song_ = winpath::ToWindows(song_);
    }
    void TearDown() override {
        // Resets while the capture folder still exists, then puts the environment back to the
        // silent output for the tests that follow.
        winmm_testing::Reset();
        unsetenv("VELMORA_AUDIO_CAPTURE");
        setenv("VELMORA_AUDIO", "silent", 1);
    }
    // The environment or the chosen output must be set before this call, because its play is what
    // picks the output.
    void OpenAndPlay() {
        ASSERT_EQ(mciSendStringA(("open " + song_ + " type waveaudio alias snddev").c_str(), nullptr, 0, nullptr), 0u);
        ASSERT_EQ(mciSendStringA("play snddev", nullptr, 0, nullptr), 0u);
    }
    TempDir dir_;
    std::string song_;
};

TEST_F(OutputTest, NoOutputUntilTheFirstPlay) {
    // The alias is not open yet, so the play fails, and a failed play must not start an output
    // either.
    EXPECT_EQ(mciSendStringA("play snddev notify", nullptr, 0, nullptr), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(winmm::Mixer::Instance().output(), nullptr);
    ASSERT_EQ(mciSendStringA(("open " + song_ + " alias snddev").c_str(), nullptr, 0, nullptr), 0u);
    EXPECT_EQ(winmm::Mixer::Instance().output(), nullptr);
    ASSERT_EQ(mciSendStringA("play snddev", nullptr, 0, nullptr), 0u);
    EXPECT_NE(winmm::Mixer::Instance().output(), nullptr);
}

TEST_F(OutputTest, SilentByEnvironment) {
    setenv("VELMORA_AUDIO", "silent", 1);
    OpenAndPlay();
    EXPECT_EQ(winmm::Mixer::Instance().output(), &winmm::kSilentClockOutput);
    char mode[81];
    EXPECT_EQ(mciSendStringA("status snddev mode", mode, sizeof mode, nullptr), 0u);
    EXPECT_STREQ(mode, "playing");
}

TEST_F(OutputTest, CaptureByEnvironmentWritesAWaveFile) {
    const std::string path = dir_.File("capture.wav");
    setenv("VELMORA_AUDIO_CAPTURE", path.c_str(), 1);
    OpenAndPlay();
    EXPECT_EQ(winmm::Mixer::Instance().output(), &winmm::kCaptureOutput);
    // Letting the output go before the read ends the capture, so the file is read in its finished
    // state.
    winmm_testing::Reset();
    SF_INFO info;
    wave_fixture::Read(path, &info);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

TEST_F(OutputTest, CaptureThatCannotBeWrittenFallsBackToTheSilentClock) {
    // The parent folders do not exist, so the file cannot be created; the play inside
    // OpenAndPlay() must succeed all the same.
    winmm_testing::UseCapture(dir_.File("no/such/folder/capture.wav"));
    OpenAndPlay();
    EXPECT_EQ(winmm::Mixer::Instance().output(), &winmm::kSilentClockOutput);
}

TEST_F(OutputTest, ManualClockChosenByTheTest) {
    winmm_testing::UseManualClock();
    OpenAndPlay();
    EXPECT_EQ(winmm::Mixer::Instance().output(), &winmm::kManualClockOutput);
}

// The manual clock on its own: frames are pulled only while active, and
// t milliseconds from activation always come to ceil(t * rate / 1000).
TEST(ManualClock, CountsFramesFromActivation) {
    winmm_testing::Reset();
    // Static so that the lambda can use it without a capture, which lets it convert to a plain
    // function pointer. It is zeroed separately because it would keep its value if the test ran
    // again in one process.
    static int64_t pulled;
    pulled = 0;
    auto pull = [](void*, float*, int frames) { pulled += frames; };
    const winmm::OutputOps& clock = winmm::kManualClockOutput;
    ASSERT_TRUE(clock.start(pull, nullptr, winmm::kRenderFormat));
    // Started but not active: this time passes without a pull and does not count towards the
    // totals below.
    winmm::AdvanceManualClock(100);
    EXPECT_EQ(pulled, 0);
    clock.lock();
    clock.set_active(true);
    clock.unlock();
    // The totals run from activation, at 44100 frames a second: 1 ms is 44.1, so 45; 2 ms is 88.2,
    // so 89; 10 ms is exactly 441; 1013 ms is 44673.3, so 44674. Rounding each advance by itself
    // would give 90 after the second step.
    const struct {
        unsigned advance;
        int64_t total;
    } kSteps[] = {{1, 45}, {1, 89}, {8, 441}, {1000, 44541}, {3, 44674}};
    for (const auto& step : kSteps) {
        winmm::AdvanceManualClock(step.advance);
        EXPECT_EQ(pulled, step.total) << step.advance;
    }
    // The active flag is changed under the lock here as well, as at activation.
    clock.lock();
    clock.set_active(false);
    clock.unlock();
    winmm::AdvanceManualClock(1000);
    EXPECT_EQ(pulled, 44674);
    clock.stop();
}

}  // namespace
