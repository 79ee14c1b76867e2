#include "winmm/devices/soundfont_cache.h"

#include <algorithm>
#include <numeric>

namespace winmm::soundfont {

namespace {

bool Holds(const PresetSet& outer, const PresetSet& inner) {
    // Both sets are sorted, which std::includes needs; an empty song is held by any view.
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

// Of `count` views, the least recently used first, those that go until the
// samples of `staying` and of the views left are within the budget (every
// one of them without a budget).
template <typename UsedOf, typename PresetsOf>
std::vector<size_t> OldestPastBudget(const PresetSet& staying, size_t count, UsedOf used, PresetsOf presets,
                                     uint64_t budget, const SampleBytesOf& bytes) {
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return used(a) < used(b); });
    std::vector<bool> left(count, true);
    std::vector<size_t> gone;
    for (size_t k = 0; k < order.size(); ++k) {
        PresetSet all = staying;
        for (size_t i = 0; i < count; ++i) {
            if (left[i]) all.insert(presets(i).begin(), presets(i).end());
        }
        if (budget > 0 && bytes(all) <= budget) break;
        left[order[k]] = false;
        gone.push_back(order[k]);
    }
    return gone;
}

}  // namespace

ViewPlan PlanView(const PresetSet& song, const std::vector<KeptView>& views, size_t active,
                  const std::vector<OtherView>& others, uint64_t budget, const SampleBytesOf& bytes) {
    ViewPlan plan;
    auto serves = [&](size_t i) { return budget > 0 ? Holds(views[i].presets, song) : views[i].presets == song; };
    if (active < views.size() && serves(active)) {
        plan.kind = ViewPlan::kKeep;
        return plan;
    }
    size_t best = kNoView;
    for (size_t i = 0; i < views.size(); ++i) {
        if (serves(i) && (best == kNoView || views[i].used > views[best].used)) best = i;
    }
    if (best != kNoView) {
        plan.kind = ViewPlan::kActivate;
        plan.index = best;
        return plan;
    }
    // A new view: what stays is the song's own presets and the views the
    // other players play from; the player's own views and the other
    // players' parked ones may go, the least recently used first, while the
    // samples of what stays and of what is left are over the budget. With
    // no budget the player's own views all go, and no other player's.
    plan.kind = ViewPlan::kLoad;
    PresetSet staying = song;
    struct Candidate {
        const PresetSet* presets;
        uint64_t used;
        bool own;
        size_t index;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < views.size(); ++i) candidates.push_back({&views[i].presets, views[i].used, true, i});
    for (size_t j = 0; j < others.size(); ++j) {
        if (!others[j].parked) {
            staying.insert(others[j].presets->begin(), others[j].presets->end());
        } else if (budget > 0) {
            candidates.push_back({others[j].presets, others[j].used, false, j});
        }
    }
    std::vector<size_t> gone = OldestPastBudget(
        staying, candidates.size(), [&](size_t k) { return candidates[k].used; },
        [&](size_t k) -> const PresetSet& { return *candidates[k].presets; }, budget, bytes);
    for (size_t k : gone) (candidates[k].own ? plan.evict : plan.elsewhere).push_back(candidates[k].index);
    return plan;
}

}  // namespace winmm::soundfont
