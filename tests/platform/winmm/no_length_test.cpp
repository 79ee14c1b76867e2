// Songs of no length through the command strings, on the manual clock: a
// play of one ends with the output's next block, never inside the command,
// so a queue that plays it again at each notice waits for the output between
// rounds instead of spinning on notices.
#include "winmm/testing.h"
#include "kernel32/winpath.h"

#include "mci_client.h"
#include "midi_fixture.h"
#include "wave_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using midi_fixture::Smf;
using midi_fixture::Track;

struct NoLengthCase {
    const char* name;
    const char* type;  // the device
    bool midi;
};

class NoLengthTest : public ::testing::TestWithParam<NoLengthCase>, protected mci_client::MciClient {
protected:
    void SetUp() override { StartOnManualClock(); }
    void TearDown() override { EndOnManualClock(); }

    // The song of no length of the case, by its Windows path.
    std::string Song() {
        std::string host;
        if (GetParam().midi) {
            host = dir_.File("only-its-end.mid");
            EXPECT_TRUE(midi_fixture::WriteFile(host, Smf(0, 96, {Track().End()})));
        } else {
            host = dir_.File("no-samples.wav");
            EXPECT_TRUE(wave_fixture::Write(host, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, {}));
        }
        return winpath::ToWindows(host);
    }

    bool HaveDevice() { return !GetParam().midi || mci_client::HaveSoundFont(); }


    wave_fixture::TempDir dir_;
};

TEST_P(NoLengthTest, EndsWithTheOutputsNextBlock) {
    if (!HaveDevice()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    const std::string song = Song();
    ASSERT_EQ(Send("open " + song + " type " + GetParam().type + " alias snddev"), 0u);
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    EXPECT_EQ(Status("length"), "0");
    ASSERT_EQ(Send("play snddev notify"), 0u);
    EXPECT_TRUE(TakeNotices().empty()) << "the notice came back inside the play";
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(TakeNotices(), std::vector<int>{MCI_NOTIFY_SUCCESSFUL});
    EXPECT_EQ(Status("mode"), "stopped");
    EXPECT_EQ(Status("position"), "0");
    // Stopped before that block, it ends aborted, and only once.
    ASSERT_EQ(Send("play snddev notify"), 0u);
    ASSERT_EQ(Send("stop snddev"), 0u);
    winmm_testing::AdvanceClock(50);
    EXPECT_EQ(TakeNotices(), std::vector<int>{MCI_NOTIFY_ABORTED});
    EXPECT_EQ(Send("close snddev"), 0u);
}

TEST_P(NoLengthTest, ALoopOfItTakesOneBlockARound) {
    if (!HaveDevice()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    const std::string song = Song();
    // As the program loops one song: at each end, close, open, play again.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(Send("open " + song + " type " + GetParam().type + " alias snddev"), 0u);
        ASSERT_EQ(Send("play snddev notify"), 0u);
        EXPECT_TRUE(TakeNotices().empty()) << "round " << round;
        winmm_testing::AdvanceClock(1);
        EXPECT_EQ(TakeNotices(), std::vector<int>{MCI_NOTIFY_SUCCESSFUL}) << "round " << round;
        ASSERT_EQ(Send("close snddev"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, NoLengthTest,
                         ::testing::Values(NoLengthCase{"wave_with_no_samples", "waveaudio", false},
                                           NoLengthCase{"midi_with_only_its_end", "sequencer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
