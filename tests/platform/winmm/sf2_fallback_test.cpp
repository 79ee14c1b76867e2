// A song whose banks, programs or drum kits the SoundFont lacks sounds as
// FluidSynth plays it with the whole file loaded: every fallback the
// synthesiser makes (a missing bank to bank 0, a missing program to the
// bank's first, a missing kit to the standard kit) lands on a preset whose
// samples the song's view holds.
#include "winmm/device.h"
#include "winmm/devices/sequencer.h"
#include "winmm/devices/soundfont.h"

#include "midi_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using midi_fixture::Bytes;
using midi_fixture::Smf;
using midi_fixture::Track;
namespace soundfont = winmm::soundfont;

// What a song asks for: a melodic preset on one channel (a rhythm part,
// choosing from the kits' bank, when `rhythm`) and a kit on channel 10.
struct Ask {
    int bank;
    int program;
    int kit;
};

constexpr int kRhythmBank = 128;

std::vector<Ask> Asks() {
    const int kits[] = {0, 1, 8, 25, 127};
    std::vector<Ask> asks;
    int k = 0;
    for (int bank : {0, 1, 8, 16, 127, kRhythmBank}) {
        for (int program : {0, 4, 19, 48, 80, 127}) asks.push_back({bank, program, kits[k++ % 5]});
    }
    return asks;
}

// Bank 128 is the kits' bank: a channel reaches it when a GS message makes
// it a rhythm part (here channel 4).
Bytes SongOf(const Ask& ask) {
    Track t;
    int channel = 0;
    if (ask.bank == kRhythmBank) {
        channel = 3;
        t.Event(0, {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x14, 0x15, 0x01, 0x16, 0xF7});
    } else {
        t.Event(0, {uint8_t(0xB0 | channel), 0, uint8_t(ask.bank)}).Event(0, {uint8_t(0xB0 | channel), 32, 0});
    }
    t.Program(0, channel, ask.program).Program(0, 9, ask.kit);
    for (int key : {36, 48, 60, 72}) t.NoteOn(0, channel, key, 100);
    for (int key : {35, 38, 42, 49}) t.NoteOn(0, 9, key, 110);
    t.NoteOff(360, channel, 36);
    for (int key : {48, 60, 72}) t.NoteOff(0, channel, key);
    for (int key : {35, 38, 42, 49}) t.NoteOff(0, 9, key);
    return Smf(0, 480, {t.End(120)});
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class Sf2FallbackTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!Exists(GetParam())) GTEST_SKIP() << "no " << GetParam();
        const char* dir = std::getenv("TMPDIR");
        base_ = std::string(dir && *dir ? dir : "/tmp") + "/velmora_fallback_" + std::to_string(getpid()) + "_";
        soundfont::testing::SetSearchPaths({GetParam()});
    }
    void TearDown() override {
        soundfont::testing::Unload();
        soundfont::testing::LoadWhole(false);
        soundfont::testing::UseDefaultSearchPaths();
        for (const std::string& f : files_) std::remove(f.c_str());
    }

    // Every song of `asks`, one after the other as a queue plays them,
    // rendered whole in the output's blocks.
    std::vector<std::vector<float>> RenderAll(const std::vector<Ask>& asks) {
        std::vector<std::vector<float>> sounds;
        for (size_t i = 0; i < asks.size(); ++i) {
            std::string path = base_ + std::to_string(i) + ".mid";
            EXPECT_TRUE(midi_fixture::WriteFile(path, SongOf(asks[i])));
            files_.push_back(path);
            winmm::DeviceSong* song = nullptr;
            EXPECT_EQ(winmm::kSequencerDevice.open(path, {44100, 2}, &song), 0u);
            if (!song) {
                sounds.emplace_back();
                continue;
            }
            EXPECT_TRUE(winmm::kSequencerDevice.ready(song, true));
            std::vector<float> out;
            std::vector<float> block(2 * 441);
            for (;;) {
                std::fill(block.begin(), block.end(), 0.0f);
                int got = winmm::kSequencerDevice.render(song, block.data(), 441, 0xFFFFFFFF);
                if (got <= 0) break;
                out.insert(out.end(), block.begin(), block.begin() + 2 * got);
            }
            winmm::kSequencerDevice.close(song);
            sounds.push_back(std::move(out));
        }
        return sounds;
    }

    std::string base_;
    std::vector<std::string> files_;
};

float Peak(const std::vector<float>& v) {
    float peak = 0;
    for (float x : v) peak = std::max(peak, std::fabs(x));
    return peak;
}

TEST_P(Sf2FallbackTest, EveryFallbackSoundsAsWithTheWholeSoundFont) {
    const std::vector<Ask> asks = Asks();
    soundfont::testing::LoadWhole(true);
    const std::vector<std::vector<float>> whole = RenderAll(asks);
    soundfont::testing::Unload();
    soundfont::testing::LoadWhole(false);
    const std::vector<std::vector<float>> viewed = RenderAll(asks);
    ASSERT_EQ(whole.size(), asks.size());
    ASSERT_EQ(viewed.size(), asks.size());
    for (size_t i = 0; i < asks.size(); ++i) {
        SCOPED_TRACE("bank " + std::to_string(asks[i].bank) + " program " + std::to_string(asks[i].program) +
                     ", kit " + std::to_string(asks[i].kit));
        EXPECT_GT(Peak(whole[i]), 0.01f);
        ASSERT_EQ(viewed[i].size(), whole[i].size());
        size_t differ = 0;
        float worst = 0;
        for (size_t s = 0; s < whole[i].size(); ++s) {
            float d = std::fabs(viewed[i][s] - whole[i][s]);
            if (d > 0) ++differ;
            worst = std::max(worst, d);
        }
        EXPECT_EQ(differ, 0u) << "worst difference " << worst << " (peak " << Peak(whole[i]) << ", viewed peak "
                              << Peak(viewed[i]) << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(GeneralMidiSets, Sf2FallbackTest,
                         ::testing::Values("/usr/share/sounds/sf2/TimGM6mb.sf2",
                                           "/usr/share/sounds/sf2/FluidR3_GM.sf2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "TimGM6mb" : "FluidR3_GM");
                         });

}  // namespace
