// The view and cache policy of the SoundFont library: which views of the
// SoundFont a player keeps, and which one a song plays from. A player keeps
// the views of recent songs, each with its presets pinned (their samples in
// memory, shared among the views), within a budget of sample memory; the
// one a song plays from is active, the others are parked at a bank no
// program change reaches, so they take no part in choosing presets. A song
// whose presets a kept view holds makes that view active: nothing is read,
// so Next and the end of a song in a queue that comes round again take no
// loading at all. Any other song gets a view of its own presets: first the
// least recently used views go until the samples of what stays and of the
// song fit the budget; then the new view reads only the samples that no
// view left holds.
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

struct ViewPlan {
    enum Kind { kKeep, kActivate, kLoad } kind = kLoad;
    size_t index = 0;            // kActivate: the kept view to play from
    std::vector<size_t> evict;   // kLoad: the kept views that go before the new one loads
};

constexpr size_t kNoView = size_t(-1);

// The plan for a song with presets `song` on a player that keeps `views`,
// `active` the one its last song played from (kNoView: none), while the
// library's other players keep views of `elsewhere`: the budget is the
// library's, for all of them. With no budget, a view serves only a song of
// exactly its presets, and a new view replaces every other.
ViewPlan PlanView(const PresetSet& song, const std::vector<KeptView>& views, size_t active,
                  const PresetSet& elsewhere, uint64_t budget, const SampleBytesOf& bytes);

// A parked view of another player (one that plays or rings out a song, or
// waits idle), which a new view may make go.
struct ParkedView {
    const PresetSet* presets = nullptr;
    uint64_t used = 0;
};

// When a new view loads and what stays (`staying`: the song's presets, the
// player's own views that stay, and the views other players play from) with
// the other players' parked views is over the budget, the parked views go,
// the least recently used first, until it fits: the budget holds for the
// whole library, whichever player keeps what. The indices into `parked`
// that go; none with no budget.
std::vector<size_t> PlanRoom(const PresetSet& staying, const std::vector<ParkedView>& parked, uint64_t budget,
                             const SampleBytesOf& bytes);

}  // namespace winmm::soundfont

#endif
