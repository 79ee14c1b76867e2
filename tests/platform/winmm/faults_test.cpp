// Faults of the machine seen by the media layer: threads that cannot start
// and a SoundFont that takes for ever. A command that needed what failed
// fails with an error number; nothing waits for what may never finish.
#include "winmm/device.h"
#include "winmm/devices/soundfont.h"
#include "winmm/testing.h"

#include "kernel32/winpath.h"
#include "midi_fixture.h"
#include "wave_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

namespace soundfont = winmm::soundfont;
using midi_fixture::Smf;
using midi_fixture::Track;

bool HaveSoundFont() {
    struct stat st;
    for (const std::string& path : soundfont::SearchPaths())
        if (::stat(path.c_str(), &st) == 0) return true;
    return false;
}

class FaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VELMORA_AUDIO", "silent", 1);
        winmm_testing::Reset();
        song_ = winpath::ToWindows(dir_.File("song.wav"));
        ASSERT_TRUE(wave_fixture::Write(dir_.File("song.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                        wave_fixture::Signal(44100, 2, 44100)));
        midi_ = winpath::ToWindows(dir_.File("song.mid"));
        ASSERT_TRUE(midi_fixture::WriteFile(dir_.File("song.mid"),
                                            Smf(0, 480, {Track().NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).End()})));
    }
    void TearDown() override {
        winmm_testing::FailThreadStarts(false);
        soundfont::testing::HoldWorker(false);
        winmm_testing::Reset();
        soundfont::testing::Unload();
    }
    static MCIERROR Send(const std::string& command, std::string* answer = nullptr) {
        char buffer[64] = {};
        MCIERROR error = mciSendStringA(command.c_str(), buffer, sizeof buffer, nullptr);
        if (answer) *answer = buffer;
        return error;
    }
    static std::string Status(const char* item) {
        std::string answer;
        EXPECT_EQ(Send(std::string("status snddev ") + item, &answer), 0u);
        return answer;
    }

    wave_fixture::TempDir dir_;
    std::string song_;
    std::string midi_;
};

TEST_F(FaultsTest, AnOutputWhoseThreadCannotStartFailsThePlayUntilItCan) {
    ASSERT_EQ(Send("open " + song_ + " type waveaudio alias snddev"), 0u);
    winmm_testing::FailThreadStarts(true);
    EXPECT_EQ(Send("play snddev notify"), MCIERR_HARDWARE);
    EXPECT_EQ(Status("mode"), "stopped");
    winmm_testing::FailThreadStarts(false);
    EXPECT_EQ(Send("play snddev"), 0u);
    EXPECT_EQ(Status("mode"), "playing");
    EXPECT_EQ(Send("close snddev"), 0u);
}

TEST_F(FaultsTest, ASoundFontWorkerThatCannotStartFailsTheOpen) {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    soundfont::testing::Unload();
    winmm_testing::FailThreadStarts(true);
    EXPECT_EQ(Send("open " + midi_ + " type sequencer alias snddev"), MCIERR_CANNOT_LOAD_DRIVER);
    winmm_testing::FailThreadStarts(false);
    EXPECT_EQ(Send("open " + midi_ + " type sequencer alias snddev"), 0u);
    EXPECT_EQ(Send("close snddev"), 0u);
}

// While the SoundFont worker is stuck, a song plays without sound and
// without moving, and closing it, stopping the output and the end of the
// process do not wait for the worker.
TEST_F(FaultsTest, NothingWaitsForASoundFontThatNeverLoads) {
    if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    soundfont::testing::Unload();
    soundfont::testing::HoldWorker(true);
    ASSERT_EQ(Send("open " + midi_ + " type sequencer alias snddev"), 0u);
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    ASSERT_EQ(Send("play snddev notify"), 0u);
    EXPECT_EQ(Status("mode"), "playing");
    EXPECT_EQ(Status("position"), "0");
    EXPECT_EQ(Send("pause snddev"), 0u);
    EXPECT_EQ(Send("close snddev"), 0u);
    winmm_testing::Reset();  // stops the output and its thread
    // The same through the table of operations: not ready, renders nothing.
    winmm::DeviceSong* song = nullptr;
    ASSERT_EQ(winmm::kSequencerDevice.open(dir_.File("song.mid"), winmm::kRenderFormat, &song), 0u);
    EXPECT_FALSE(winmm::kSequencerDevice.ready(song, false));
    float out[64] = {};
    EXPECT_EQ(winmm::kSequencerDevice.render(song, out, 32, 0xFFFFFFFF), 0);
    EXPECT_EQ(winmm::kSequencerDevice.position_ms(song), 0u);
    winmm::kSequencerDevice.close(song);
}

}  // namespace

namespace {

// Songs still open when the process ends are closed by the media layer, so
// nothing they hold is left behind (with the leak checker on, a child that
// leaked would end with the checker's exit code instead of 0).
TEST_F(FaultsTest, DevicesStillOpenAtTheEndOfTheProcessAreClosed) {
    const bool midi = HaveSoundFont();
    EXPECT_EXIT(
        {
            if (Send("open " + song_ + " type waveaudio alias one") != 0) std::_Exit(3);
            if (Send("play one") != 0) std::_Exit(4);
            if (midi && Send("open " + midi_ + " type sequencer alias two") != 0) std::_Exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The process ends while another thread holds the media commands (the
// courier closing an idle device, say): the end waits a moment for it, and
// where it has to go without, the audio thread takes nothing more from the
// devices that the process's end then frees (a use after free before,
// which AddressSanitizer ends the process for).
TEST_F(FaultsTest, TheProcessEndsWhileAnotherThreadHoldsTheCommands) {
    for (unsigned held : {50u, 2000u}) {
        SCOPED_TRACE(held);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (mciSendStringA(("open " + song_ + " type waveaudio alias snddev").c_str(), nullptr, 0, nullptr) ||
                mciSendStringA("play snddev", nullptr, 0, nullptr))
                ::_exit(3);
            ::usleep(100 * 1000);
            winmm_testing::HoldCommandsOnAnotherThread(held);
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
