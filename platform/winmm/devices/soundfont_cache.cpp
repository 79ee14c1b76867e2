#include "winmm/devices/soundfont_cache.h"

#include <algorithm>

namespace winmm::soundfont {

namespace {

bool Holds(const PresetSet& outer, const PresetSet& inner) {
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

}  // namespace

ViewChoice RecentSongs::Choose(const PresetSet& song, const PresetSet& held, uint64_t budget,
                               const SampleBytesOf& bytes) {
    songs_.erase(std::remove(songs_.begin(), songs_.end(), song), songs_.end());
    songs_.push_front(song);
    if (songs_.size() > kSongs) songs_.pop_back();

    ViewChoice choice;
    // The view serves if it holds the song's presets and no more than the
    // budget allows (with no budget: exactly the song's).
    if (!held.empty() && Holds(held, song) && (held == song || bytes(held) <= budget)) {
        choice.keep = true;
        return choice;
    }
    choice.presets = song;
    if (budget == 0) return choice;
    // The songs before it, the most recent first, while their samples fit.
    for (size_t i = 1; i < songs_.size(); ++i) {
        PresetSet wider = choice.presets;
        wider.insert(songs_[i].begin(), songs_[i].end());
        if (wider.size() == choice.presets.size()) continue;
        if (bytes(wider) > budget) break;
        choice.presets = std::move(wider);
    }
    return choice;
}

}  // namespace winmm::soundfont
