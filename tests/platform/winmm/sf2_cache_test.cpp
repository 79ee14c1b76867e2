// The cache policy of the SoundFont library: which kept view a song plays
// from, and which views go for a new one, within the sample budget.
#include "winmm/devices/soundfont_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using winmm::soundfont::KeptView;
using winmm::soundfont::kNoView;
using winmm::soundfont::OtherView;
using winmm::soundfont::PlanView;
using winmm::soundfont::PresetSet;
using winmm::soundfont::ViewPlan;

// Every preset takes 10 bytes of samples; (0, 0) is shared, so it counts once.
uint64_t Bytes(const PresetSet& presets) { return 10 * presets.size(); }

TEST(Sf2CacheTest, PlansAViewForEachSong) {
    const PresetSet a{{0, 0}, {0, 1}}, b{{0, 0}, {0, 2}}, c{{0, 3}}, playing{{5, 5}, {5, 6}};
    const std::vector<KeptView> kept{{1, a, 5}, {2, b, 7}};
    const std::vector<OtherView> another{{&playing, 9, false}};
    struct Case {
        const char* name;
        PresetSet song;
        size_t active;
        std::vector<OtherView> others;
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
        {"the view another player plays from counts", c, 1, another, 50, ViewPlan::kLoad, 0, {0}},
        {"no budget: only the same presets serve", {{0, 1}}, 0, {}, 0, ViewPlan::kLoad, 0, {0, 1}},
        {"no budget, the same presets", a, 0, {}, 0, ViewPlan::kKeep, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewPlan plan = PlanView(c.song, kept, c.active, c.others, c.budget, Bytes);
        EXPECT_EQ(plan.kind, c.kind);
        if (c.kind == ViewPlan::kActivate) EXPECT_EQ(plan.index, c.index);
        EXPECT_EQ(plan.evict, c.evict);
        EXPECT_EQ(plan.elsewhere, std::vector<size_t>{});
    }
}

// Other players' parked views go, the least recently used first, while the
// library's views are over the budget with them; what stays (the song's
// presets, the views other players play from) is never counted twice, and
// no budget takes nothing away from another player.
TEST(Sf2CacheTest, MakesRoomAmongOtherPlayersParkedViews) {
    const PresetSet a{{0, 0}, {0, 1}}, b{{0, 0}, {0, 2}}, c{{0, 3}};
    const std::vector<OtherView> others{{&a, 5, true}, {&b, 3, true}, {&c, 9, true}};
    struct Case {
        const char* name;
        PresetSet song;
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
        ViewPlan plan = PlanView(c.song, {}, kNoView, others, c.budget, Bytes);
        EXPECT_EQ(plan.kind, ViewPlan::kLoad);
        EXPECT_EQ(plan.evict, std::vector<size_t>{});
        EXPECT_EQ(plan.elsewhere, c.gone);
    }
}

// Room for a new view is made in one pass over the whole library: the least
// recently used view goes first, whether this player keeps it or another
// player keeps it parked; the view another player plays from always stays.
TEST(Sf2CacheTest, MakesRoomLeastRecentlyUsedFirstAcrossPlayers) {
    const PresetSet mine{{0, 1}}, newer{{0, 2}}, older{{0, 3}}, oldest{{0, 4}}, playing{{0, 5}};
    const PresetSet song{{0, 9}};
    // Player A (getting the song ready) keeps views used at 6 and 8; player
    // B keeps parked ones used at 4 and 2, and plays from one used at 1.
    const std::vector<KeptView> a{{1, mine, 6}, {2, newer, 8}};
    const std::vector<OtherView> b{{&older, 4, true}, {&oldest, 2, true}, {&playing, 1, false}};
    struct Case {
        const char* name;
        uint64_t budget;
        std::vector<size_t> evict;      // A's own
        std::vector<size_t> elsewhere;  // B's
    };
    const Case cases[] = {
        {"everything fits", 60, {}, {}},
        {"B's older parked view goes before A's newer ones", 50, {}, {1}},
        {"then B's next", 40, {}, {1, 0}},
        {"then A's own, the older first", 30, {0}, {1, 0}},
        {"all that may go, and B's playing view stays", 10, {0, 1}, {1, 0}},
        {"no budget: A's own go, B keeps its own", 0, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewPlan plan = PlanView(song, a, 1, b, c.budget, Bytes);
        EXPECT_EQ(plan.kind, ViewPlan::kLoad);
        EXPECT_EQ(plan.evict, c.evict);
        EXPECT_EQ(plan.elsewhere, c.elsewhere);
    }
}

}  // namespace
