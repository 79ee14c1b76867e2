// A MIDI file cut short in its last track, through the command strings on
// the manual clock: it opens, its length is that of what is there, and it
// plays to that end with its notice.
#include "winmm/testing.h"
#include "kernel32/winpath.h"

#include "mci_client.h"
#include "midi_fixture.h"
#include "wave_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using midi_fixture::Bytes;
using midi_fixture::Smf;
using midi_fixture::Track;

class CutSongTest : public ::testing::Test, protected mci_client::MciClient {
protected:
    void SetUp() override { StartOnManualClock(); }
    void TearDown() override { EndOnManualClock(); }
    wave_fixture::TempDir dir_;
};

TEST_F(CutSongTest, PlaysWhatThereIsOfItsLastTrack) {
    if (!mci_client::HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    // A piano note of a second, then a second track of two notes that the
    // end of the file cuts inside the second one's note-off.
    Bytes whole = Smf(1, 480, {Track().Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).End(),
                               Track().NoteOn(0, 1, 64, 100).NoteOff(480, 1, 64).NoteOn(0, 1, 67, 100)
                                   .NoteOff(1920, 1, 67).End()});
    Bytes cut(whole.begin(), whole.end() - 6);
    std::string host = dir_.File("cut download.mid");
    ASSERT_TRUE(midi_fixture::WriteFile(host, cut));
    ASSERT_EQ(Send("open \"" + winpath::ToWindows(host) + "\" type sequencer alias snddev"), 0u);
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    EXPECT_EQ(Status("length"), "1000");  // its last whole event: the first track's note-off
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(999);
    EXPECT_TRUE(Notices().empty());
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(Notices(), std::vector<int>{MCI_NOTIFY_SUCCESSFUL});
    EXPECT_EQ(Send("close snddev"), 0u);
}

}  // namespace
