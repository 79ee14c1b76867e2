// The SoundFont library's budget across its players, through the sequencer
// device: when a new view needs room, the least recently used view of the
// whole library goes first, whichever player keeps it.
#include "sequencer_fixture.h"

namespace sequencer_testing {
namespace {

// The sequencer's fixture with the small test SoundFont of its own, the
// library's only one.
class Sf2LibraryTest : public SequencerTest {
protected:
    void SetUp() override {
        SequencerTest::SetUp();
        font_ = Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked));
        soundfont::testing::SetSearchPaths({font_});
    }
    // Opens the song and plays its first 100 ms, as an output would once
    // the song is ready; the peak of what it played.
    winmm::DeviceSong* Play(const Bytes& file, float* peak) {
        winmm::DeviceSong* song = Open(file);
        *peak = song ? Peak(Render(song, 100)) : 0.0f;
        return song;
    }

    std::string font_;
};

// Player A plays the pad, then the kit, which plays on: the pad's view is
// parked on A. Player B, made for the lead while the kit plays, keeps the
// lead's view, newer than the pad's. The kit on B wants a view of its own:
// with room for the lead's and the kit's samples alone, A's older pad view
// goes and B's newer lead view stays, so the lead plays again on B with
// nothing loaded.
TEST_F(Sf2LibraryTest, TheLeastRecentlyUsedViewOfAnyPlayerGoesFirst) {
    const Bytes lead = Smf(0, 480, {Track().Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End()});
    const Bytes pad = Smf(0, 480, {Track().Program(0, 0, 1).NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()});
    const Bytes kit = Smf(0, 480, {Track().NoteOn(0, 9, 40, 100).NoteOff(480, 9, 40).End()});
    winmm::sf2view::Layout layout;
    ASSERT_TRUE(winmm::sf2view::ReadLayout(font_, &layout));
    const uint64_t leadAndKit = winmm::sf2view::SampleBytes(layout, {{0, 0}, {128, 0}});
    ASSERT_GT(winmm::sf2view::SampleBytes(layout, {{0, 0}, {0, 1}, {128, 0}}), leadAndKit);

    float peak = 0;
    soundfont::testing::SetRecentBudget(uint64_t(1) << 20);  // everything fits
    winmm::DeviceSong* s = Play(pad, &peak);  // on A
    ASSERT_NE(s, nullptr);
    EXPECT_GT(peak, 0.01f);
    Close(s);
    winmm::DeviceSong* playing = Play(kit, &peak);  // on A, the pad's view parked
    ASSERT_NE(playing, nullptr);
    EXPECT_GT(peak, 0.01f);
    s = Play(lead, &peak);  // on B
    ASSERT_NE(s, nullptr);
    EXPECT_GT(peak, 0.01f);
    Close(s);
    EXPECT_EQ(soundfont::testing::HeldPresets(), 3u);
    EXPECT_EQ(soundfont::testing::ViewsLoaded(), 3u);

    // Room now for the lead's and the kit's samples alone.
    soundfont::testing::SetRecentBudget(leadAndKit);
    s = Play(kit, &peak);  // on B, a view of its own
    ASSERT_NE(s, nullptr);
    EXPECT_GT(peak, 0.01f);
    Close(s);
    EXPECT_EQ(soundfont::testing::ViewsLoaded(), 4u);
    EXPECT_EQ(soundfont::testing::HeldPresets(), 2u);  // the lead's and the kit's; the pad's went

    s = Play(lead, &peak);  // on B again, from the view it kept
    ASSERT_NE(s, nullptr);
    EXPECT_GT(peak, 0.01f);
    Close(s);
    EXPECT_EQ(soundfont::testing::ViewsLoaded(), 4u);
    Close(playing);
}

}  // namespace
}  // namespace sequencer_testing
