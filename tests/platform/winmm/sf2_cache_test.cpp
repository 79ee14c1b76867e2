// The cache policy of the SoundFont library: which kept view a song plays
// from, and which views go for a new one, within the sample budget.
#include "winmm/devices/soundfont_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using winmm::soundfont::KeptView;
using winmm::soundfont::kNoView;
using winmm::soundfont::ParkedView;
using winmm::soundfont::PlanRoom;
using winmm::soundfont::PlanView;
using winmm::soundfont::PresetSet;
using winmm::soundfont::ViewPlan;

// Every preset takes 10 bytes of samples; (0, 0) is shared, so it counts once.
uint64_t Bytes(const PresetSet& presets) { return 10 * presets.size(); }

TEST(Sf2CacheTest, PlansAViewForEachSong) {
    const PresetSet a{{0, 0}, {0, 1}}, b{{0, 0}, {0, 2}}, c{{0, 3}};
    const std::vector<KeptView> kept{{1, a, 5}, {2, b, 7}};
    struct Case {
        const char* name;
        PresetSet song;
        size_t active;
        PresetSet elsewhere;
        uint64_t budget;
        ViewPlan::Kind kind;
        size_t index;
        std::vector<size_t> evict;
    };
    const Case cases[] = {
        {"the active view holds the song", {{0, 1}}, 0, {}, 100, ViewPlan::kKeep, 0, {}},
        {"a parked view holds it", {{0, 2}}, 0, {}, 100, ViewPlan::kActivate, 1, {}},
        {"the most recent of two that hold it", {{0, 0}}, kNoView, {}, 100, ViewPlan::kActivate, 1, {}},
        {"a new song within the budget", c, 1, {}, 40, ViewPlan::kLoad, 0, {}},
        {"the least recently used goes first", c, 1, {}, 30, ViewPlan::kLoad, 0, {0}},
        {"other players' views count", c, 1, {{5, 5}, {5, 6}}, 50, ViewPlan::kLoad, 0, {0}},
        {"no budget: only the same presets serve", {{0, 1}}, 0, {}, 0, ViewPlan::kLoad, 0, {0, 1}},
        {"no budget, the same presets", a, 0, {}, 0, ViewPlan::kKeep, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewPlan plan = PlanView(c.song, kept, c.active, c.elsewhere, c.budget, Bytes);
        EXPECT_EQ(plan.kind, c.kind);
        if (c.kind == ViewPlan::kActivate) EXPECT_EQ(plan.index, c.index);
        EXPECT_EQ(plan.evict, c.evict);
    }
}

// Other players' parked views go, the least recently used first, while the
// library's views are over the budget with them; what stays is never
// counted twice, and no budget takes nothing away.
TEST(Sf2CacheTest, MakesRoomAmongOtherPlayersParkedViews) {
    const PresetSet a{{0, 0}, {0, 1}}, b{{0, 0}, {0, 2}}, c{{0, 3}};
    const std::vector<ParkedView> parked{{&a, 5}, {&b, 3}, {&c, 9}};
    struct Case {
        const char* name;
        PresetSet staying;
        uint64_t budget;
        std::vector<size_t> gone;
    };
    const Case cases[] = {
        {"everything fits", {{0, 4}}, 60, {}},
        {"the least recently used goes first", {{0, 4}}, 40, {1}},
        {"then the next", {{0, 4}}, 30, {1, 0}},
        {"a shared preset counts once", {{0, 0}, {0, 4}}, 40, {1}},
        {"all of them, if what stays is too much alone", {{0, 4}, {0, 5}, {0, 6}, {0, 7}}, 30, {1, 0, 2}},
        {"no budget", {{0, 4}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanRoom(c.staying, parked, c.budget, Bytes), c.gone);
    }
}

}  // namespace
