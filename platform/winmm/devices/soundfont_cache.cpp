#include "winmm/devices/soundfont_cache.h"

#include <algorithm>
#include <numeric>

namespace winmm::soundfont {

namespace {

bool Holds(const PresetSet& outer, const PresetSet& inner) {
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
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return used(a) < used(b); });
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
                  const PresetSet& elsewhere, uint64_t budget, const SampleBytesOf& bytes) {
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
    // A new view: the least recently used kept views go while the samples
    // of what stays and the song's own are over the budget.
    plan.kind = ViewPlan::kLoad;
    PresetSet staying = song;
    staying.insert(elsewhere.begin(), elsewhere.end());
    plan.evict = OldestPastBudget(
        staying, views.size(), [&](size_t i) { return views[i].used; },
        [&](size_t i) -> const PresetSet& { return views[i].presets; }, budget, bytes);
    return plan;
}

std::vector<size_t> PlanRoom(const PresetSet& staying, const std::vector<ParkedView>& parked, uint64_t budget,
                             const SampleBytesOf& bytes) {
    if (budget == 0) return {};
    return OldestPastBudget(
        staying, parked.size(), [&](size_t i) { return parked[i].used; },
        [&](size_t i) -> const PresetSet& { return *parked[i].presets; }, budget, bytes);
}

}  // namespace winmm::soundfont
