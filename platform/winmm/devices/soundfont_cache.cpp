#include "winmm/devices/soundfont_cache.h"

#include <algorithm>
#include <numeric>

namespace winmm::soundfont {

namespace {

bool Holds(const PresetSet& outer, const PresetSet& inner) {
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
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
    std::vector<size_t> order(views.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return views[a].used < views[b].used; });
    std::vector<bool> gone(views.size(), false);
    for (size_t k = 0; k < order.size(); ++k) {
        PresetSet all = song;
        all.insert(elsewhere.begin(), elsewhere.end());
        for (size_t i = 0; i < views.size(); ++i) {
            if (!gone[i]) all.insert(views[i].presets.begin(), views[i].presets.end());
        }
        if (budget > 0 && bytes(all) <= budget) break;
        gone[order[k]] = true;
        plan.evict.push_back(order[k]);
    }
    return plan;
}

std::vector<size_t> PlanRoom(const PresetSet& staying, const std::vector<ParkedView>& parked, uint64_t budget,
                             const SampleBytesOf& bytes) {
    std::vector<size_t> gone;
    if (budget == 0) return gone;
    std::vector<size_t> order(parked.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return parked[a].used < parked[b].used; });
    std::vector<bool> left(parked.size(), true);
    for (size_t k = 0; k < order.size(); ++k) {
        PresetSet all = staying;
        for (size_t i = 0; i < parked.size(); ++i) {
            if (left[i]) all.insert(parked[i].presets->begin(), parked[i].presets->end());
        }
        if (bytes(all) <= budget) break;
        left[order[k]] = false;
        gone.push_back(order[k]);
    }
    return gone;
}

}  // namespace winmm::soundfont
