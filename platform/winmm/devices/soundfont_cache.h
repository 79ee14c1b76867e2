// The view and cache policy of the SoundFont library: which views of the
// SoundFont a player keeps, and which one a song plays from. A player keeps
// the views of recent songs, each with its presets pinned (their samples in
// memory, shared among the views), within a budget of sample memory that
// holds for the whole library; the one a song plays from is active, the
// others are parked at a bank no program change reaches, so they take no
// part in choosing presets. A song whose presets a kept view holds makes
// that view active: nothing is read, so Next and the end of a song in a
// queue that comes round again take no loading at all. Any other song gets
// a view of its own presets: first the least recently used views of the
// whole library (the player's own, and the other players' parked ones) go
// until the samples of what stays and of the song fit the budget; then the
// new view reads only the samples that no view left holds.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_CACHE_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_CACHE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace winmm::soundfont {

using Preset = std::pair<int, int>;  // (bank, program)
using PresetSet = std::set<Preset>;

// The sample memory a set of presets takes once loaded.
using SampleBytesOf = std::function<uint64_t(const PresetSet&)>;

struct KeptView {
    int id = 0;          // FluidSynth's id of the loaded view
    PresetSet presets;   // pinned
    uint64_t used = 0;   // when a song last played from it (larger: later)
};

// A view of another of the library's players, as a plan for a new view
// sees it: the one it plays from (or rings out, or played last) stays; a
// parked one may go.
struct OtherView {
    const PresetSet* presets = nullptr;
    uint64_t used = 0;
    bool parked = false;
};

struct ViewPlan {
    enum Kind { kKeep, kActivate, kLoad } kind = kLoad;
    size_t index = 0;            // kActivate: the kept view to play from
    // kLoad: the kept views that go before the new one loads: the player's
    // own (indices into its views) and the other players' parked ones
    // (indices into `others`).
    std::vector<size_t> evict;
    std::vector<size_t> elsewhere;
};

constexpr size_t kNoView = size_t(-1);

// The plan for a song with presets `song` on a player that keeps `views`,
// `active` the one its last song played from (kNoView: none), while the
// library's other players keep `others`: the budget is the library's, for
// all of them, and a new view makes room in one pass over every view that
// may go, the least recently used first, whichever player keeps it. With
// no budget, a view serves only a song of exactly its presets, and a new
// view replaces every other of its player (the other players keep theirs).
ViewPlan PlanView(const PresetSet& song, const std::vector<KeptView>& views, size_t active,
                  const std::vector<OtherView>& others, uint64_t budget, const SampleBytesOf& bytes);

}  // namespace winmm::soundfont

#endif
