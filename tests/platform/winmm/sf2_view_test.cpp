// Views of a SoundFont: a table with every preset header but the zones of a
// few presets must sound exactly as the whole file does for those presets,
// choose presets as the whole file does, and refuse files it cannot view.
#include "winmm/devices/sf2_view.h"

#include "sf2_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using winmm::sf2view::Layout;
using winmm::sf2view::Preset;
using winmm::sf2view::Through;
using winmm::sf2view::View;
namespace sv = winmm::sf2view;

struct Synth {
    explicit Synth(bool dynamic) {
        settings = new_fluid_settings();
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", dynamic ? 1 : 0);
        synth = new_fluid_synth(settings);
        fluid_synth_add_sfloader(synth, sv::NewLoader(settings));
    }
    ~Synth() {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    fluid_settings_t* settings;
    fluid_synth_t* synth;
};

// Notes across the keyboard on `preset`, held, released and rung out past
// the samples' ends; the rendered sound.
std::vector<float> Play(fluid_synth_t* synth, const Preset& preset, int blocks = 80) {
    const int channel = preset.first == 128 ? 9 : 0;
    fluid_synth_bank_select(synth, channel, preset.first == 128 ? 0 : preset.first);
    fluid_synth_program_change(synth, channel, preset.second);
    fluid_synth_cc(synth, channel, 1, 90);  // the fixture's modulators listen to the wheel
    std::vector<float> out;
    float block[2 * 512];
    for (int key = 30; key < 100; key += 9) fluid_synth_noteon(synth, channel, key, 100);
    for (int i = 0; i < blocks; ++i) {
        fluid_synth_write_float(synth, 512, block, 0, 2, block, 1, 2);
        out.insert(out.end(), block, block + 1024);
        if (i == blocks * 3 / 8) {
            for (int key = 30; key < 100; key += 9) fluid_synth_noteoff(synth, channel, key);
        }
    }
    fluid_synth_system_reset(synth);
    return out;
}

float Peak(const std::vector<float>& sound) {
    float peak = 0;
    for (float v : sound) peak = std::max(peak, std::abs(v));
    return peak;
}

class Sf2ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        const char* dir = std::getenv("TMPDIR");
        base_ = std::string(dir && *dir ? dir : "/tmp") + "/velmora_sf2_" + std::to_string(getpid()) + "_";
    }
    void TearDown() override {
        for (const std::string& f : files_) std::remove(f.c_str());
    }
    std::string Write(const std::string& name, const sf2_fixture::Bytes& bytes) {
        std::string path = base_ + name;
        EXPECT_TRUE(midi_fixture::WriteFile(path, bytes));
        files_.push_back(path);
        return path;
    }

    // Every preset of `path`, loaded whole at once (the reference) and
    // through a view of that preset alone with its samples read one by one.
    // Every preset of `path`, loaded whole at once (the reference) and
    // through a view with its samples read one by one: for each preset a
    // view of it alone, on new synthesisers so that nothing of an earlier
    // preset differs (even the order voices are mixed in shows in the last
    // bit); or, for sets of many presets (`together`), one view of them all,
    // played preset after preset in step with the whole file.
    void ExpectEveryPresetAsInTheWholeFile(const std::string& path, bool together = false) {
        Layout layout;
        ASSERT_TRUE(sv::ReadLayout(path, &layout));
        std::vector<Preset> presets = sv::PresetsOf(layout);
        ASSERT_FALSE(presets.empty());
        std::unique_ptr<Synth> whole, viewed;
        View view{&layout, {}};
        auto load = [&](const std::set<Preset>& wanted) {
            whole = std::make_unique<Synth>(false);
            viewed = std::make_unique<Synth>(true);
            ASSERT_NE(fluid_synth_sfload(whole->synth, path.c_str(), 1), FLUID_FAILED);
            view.table = sv::BuildTable(layout, wanted);
            Through through(&view);
            int id = fluid_synth_sfload(viewed->synth, path.c_str(), 1);
            ASSERT_NE(id, FLUID_FAILED);
            for (const Preset& p : wanted) ASSERT_EQ(fluid_synth_pin_preset(viewed->synth, id, p.first, p.second), FLUID_OK);
        };
        if (together) load(std::set<Preset>(presets.begin(), presets.end()));
        for (const Preset& preset : presets) {
            SCOPED_TRACE(std::to_string(preset.first) + "/" + std::to_string(preset.second));
            if (!together) load({preset});
            std::vector<float> expected = Play(whole->synth, preset, together ? 24 : 80);
            EXPECT_GT(Peak(expected), 0.0f);
            EXPECT_EQ(Play(viewed->synth, preset, together ? 24 : 80), expected);
        }
    }

    std::string base_;
    std::vector<std::string> files_;
};

TEST_F(Sf2ViewTest, EveryPresetSoundsAsInTheWholeFile) {
    // Packed: a sample read on its own must not end on its neighbour's
    // first words (the burst is followed at once by the loud square).
    for (auto layout : {sf2_fixture::kPacked, sf2_fixture::kPadded}) {
        SCOPED_TRACE(layout == sf2_fixture::kPacked ? "packed" : "padded");
        ExpectEveryPresetAsInTheWholeFile(Write("font.sf2", sf2_fixture::SoundFont(layout)));
    }
}

TEST_F(Sf2ViewTest, EveryPresetOfTheSmallGeneralMidiSetSoundsAsInTheWholeFile) {
    const std::string path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) GTEST_SKIP() << "no " << path;
    ExpectEveryPresetAsInTheWholeFile(path, true);
}

TEST_F(Sf2ViewTest, PresetsLeftOutAreChosenAsInTheWholeFileAndSilent) {
    std::string path = Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked));
    Layout layout;
    ASSERT_TRUE(sv::ReadLayout(path, &layout));
    Synth whole(false), viewed(true);
    ASSERT_NE(fluid_synth_sfload(whole.synth, path.c_str(), 1), FLUID_FAILED);
    View view{&layout, sv::BuildTable(layout, {{0, 1}})};
    {
        Through through(&view);
        int id = fluid_synth_sfload(viewed.synth, path.c_str(), 1);
        ASSERT_NE(id, FLUID_FAILED);
        fluid_synth_pin_preset(viewed.synth, id, 0, 1);
    }
    // (channel, bank, program) asked for; FluidSynth's fallbacks (a
    // missing program, a missing kit) must land where they do with the
    // whole file.
    struct Ask {
        int channel, bank, program;
    };
    for (Ask ask : {Ask{0, 0, 0}, Ask{0, 0, 1}, Ask{0, 0, 77}, Ask{3, 5, 1}, Ask{9, 0, 0}, Ask{9, 0, 12}}) {
        SCOPED_TRACE(std::to_string(ask.channel) + ":" + std::to_string(ask.bank) + "/" + std::to_string(ask.program));
        int chosen[2][3];
        for (int k = 0; k < 2; ++k) {
            fluid_synth_t* s = k ? viewed.synth : whole.synth;
            fluid_synth_bank_select(s, ask.channel, ask.bank);
            fluid_synth_program_change(s, ask.channel, ask.program);
            int sfont = 0;
            fluid_synth_get_program(s, ask.channel, &sfont, &chosen[k][1], &chosen[k][2]);
        }
        EXPECT_EQ(chosen[1][1], chosen[0][1]);
        EXPECT_EQ(chosen[1][2], chosen[0][2]);
    }
    fluid_synth_system_reset(viewed.synth);
    EXPECT_GT(Peak(Play(viewed.synth, {0, 1})), 0.0f);
    // In the file, not in the view: nothing but the last of the reverb's
    // tail of the notes before.
    EXPECT_LT(Peak(Play(viewed.synth, {0, 0})), 1e-6f);
    EXPECT_LT(Peak(Play(viewed.synth, {128, 0})), 1e-6f);
}

TEST_F(Sf2ViewTest, ReadsTheLayoutOfASoundFontWithItsTableLast) {
    Layout layout;
    ASSERT_TRUE(sv::ReadLayout(Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPadded)), &layout));
    EXPECT_EQ(sv::PresetsOf(layout), (std::vector<Preset>{{0, 0}, {0, 1}, {128, 0}}));
}

// What the kept views' budget counts: the samples a set of presets plays,
// each once however many presets (and so views) play it, as FluidSynth's
// sample cache holds one copy of a sample of the same file for every view.
TEST_F(Sf2ViewTest, CountsASampleSharedByPresetsOnce) {
    Layout layout;
    ASSERT_TRUE(sv::ReadLayout(Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPadded)), &layout));
    // The fixture's samples and the 46 words FluidSynth reads after each.
    const uint64_t sine = 2 * (2000 + 46), burst = 2 * (900 + 46), square = 2 * (1200 + 46);
    const struct {
        std::set<Preset> presets;
        uint64_t bytes;
    } cases[] = {
        {{}, 0},
        {{{0, 0}}, sine},                               // Lead: the sine
        {{{0, 1}}, square + sine},                      // Pad: the square and the same sine
        {{{0, 0}, {0, 1}}, square + sine},              // both: the sine once
        {{{128, 0}}, burst},                            // the kit
        {{{0, 0}, {0, 1}, {128, 0}}, sine + square + burst},
        {{{5, 5}}, 0},                                  // not in the file
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sv::SampleBytes(layout, c.presets), c.bytes) << c.presets.size() << " presets";
    }
}

// The offset of a part's first record in the fixture, for damaging it.
size_t PartAt(const sf2_fixture::Bytes& font, const char* id) {
    for (size_t i = 0; i + 8 <= font.size(); ++i) {
        if (std::equal(id, id + 4, font.begin() + long(i))) return i + 8;
    }
    return 0;
}

TEST_F(Sf2ViewTest, RefusesFilesItCannotView) {
    using Damage = void (*)(sf2_fixture::Bytes&);
    struct Case {
        const char* name;
        sf2_fixture::Layout layout;
        Damage damage;
    };
    const Case cases[] = {
        {"another chunk after the table", sf2_fixture::kJunkAfter, [](sf2_fixture::Bytes&) {}},
        {"not a RIFF file", sf2_fixture::kPacked, [](sf2_fixture::Bytes& f) { f[0] = 'X'; }},
        {"a RIFF file of another kind", sf2_fixture::kPacked, [](sf2_fixture::Bytes& f) { f[8] = 'W'; }},
        {"cut short", sf2_fixture::kPacked, [](sf2_fixture::Bytes& f) { f.resize(f.size() - 30); }},
        {"a part missing", sf2_fixture::kPacked, [](sf2_fixture::Bytes& f) { f[PartAt(f, "pmod") - 8] = 'x'; }},
        {"a bag past the last", sf2_fixture::kPacked,
         [](sf2_fixture::Bytes& f) { f[PartAt(f, "phdr") + 38 + 24] = 40; }},
        {"generators out of order", sf2_fixture::kPacked,
         [](sf2_fixture::Bytes& f) { f[PartAt(f, "ibag") + 4] = 200; }},
        {"a record cut in two", sf2_fixture::kPacked, [](sf2_fixture::Bytes& f) { f[PartAt(f, "inst") - 4] += 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sf2_fixture::Bytes font = sf2_fixture::SoundFont(c.layout);
        c.damage(font);
        Layout layout;
        EXPECT_FALSE(sv::ReadLayout(Write("bad.sf2", font), &layout));
        EXPECT_TRUE(sv::PresetsOf(layout).empty());
    }
    Layout layout;
    EXPECT_FALSE(sv::ReadLayout(base_ + "missing.sf2", &layout));
}

}  // namespace
