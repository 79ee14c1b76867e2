// The SoundFont library's budget across its players, through the sequencer
// device: when a new view needs room, the least recently used view of the
// whole library goes first, whichever player keeps it.
#include "winmm/device.h"
#include "winmm/devices/sequencer.h"
#include "winmm/devices/sf2_view.h"
#include "winmm/devices/soundfont.h"

#include "midi_fixture.h"
#include "sf2_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using midi_fixture::Bytes;
using midi_fixture::Smf;
using midi_fixture::Track;
namespace soundfont = winmm::soundfont;

const winmm::DeviceOps& Sequencer() { return winmm::kSequencerDevice; }

class Sf2LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("TMPDIR");
        base_ = std::string(dir && *dir ? dir : "/tmp") + "/velmora_sf2lib_" + std::to_string(getpid()) + "_";
        font_ = Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked));
        soundfont::testing::SetSearchPaths({font_});
    }
    void TearDown() override {
        for (winmm::DeviceSong* s : open_) Sequencer().close(s);
        for (const std::string& f : files_) std::remove(f.c_str());
        soundfont::testing::Unload();
        soundfont::testing::UseDefaultSearchPaths();
        soundfont::testing::UseDefaultRecentBudget();
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        std::string path = base_ + name;
        EXPECT_TRUE(midi_fixture::WriteFile(path, bytes));
        files_.push_back(path);
        return path;
    }
    // Opens the song and plays its first 100 ms, as an output would once
    // the song is ready; the peak of what it played.
    winmm::DeviceSong* Play(const Bytes& file, float* peak) {
        winmm::DeviceSong* song = nullptr;
        EXPECT_EQ(Sequencer().open(Write("song.mid", file), {44100, 2}, &song), 0u);
        if (!song) return nullptr;
        open_.push_back(song);
        EXPECT_TRUE(Sequencer().ready(song, true));
        std::vector<float> out(2 * 4410, 0.0f);
        Sequencer().render(song, out.data(), 4410, 0xFFFFFFFF);
        *peak = 0;
        for (float v : out) *peak = std::max(*peak, std::fabs(v));
        return song;
    }
    void Close(winmm::DeviceSong* song) {
        open_.erase(std::remove(open_.begin(), open_.end(), song), open_.end());
        Sequencer().close(song);
    }

    std::string base_, font_;
    std::vector<std::string> files_;
    std::vector<winmm::DeviceSong*> open_;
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
