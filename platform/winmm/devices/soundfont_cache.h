// The view and cache policy of the SoundFont library: which presets a
// player's view of the SoundFont holds with their samples. A view holds
// the presets of the song it plays and, within a budget of sample memory,
// those of the songs played before it, the most recent first. A song whose
// presets the player's view already holds is served as it is: nothing is
// read, so Next and the end of a song in a queue that comes round again
// take no loading at all. A song that needs more gets a new view made of
// its presets and the recent songs' that fit; the samples the new view
// shares with the old one are not read again.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_CACHE_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_CACHE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <utility>

namespace winmm::soundfont {

using Preset = std::pair<int, int>;  // (bank, program)
using PresetSet = std::set<Preset>;

// The sample memory a set of presets takes once loaded.
using SampleBytesOf = std::function<uint64_t(const PresetSet&)>;

struct ViewChoice {
    bool keep = false;  // the player's view serves as it is
    PresetSet presets;  // otherwise: the presets of its new view
};

class RecentSongs {
public:
    // At most this many songs are remembered.
    static constexpr size_t kSongs = 32;

    // The view for a song with presets `song` on a player whose view holds
    // `held` (empty: none), with `budget` bytes of samples for the songs
    // before it; the song counts as the most recent from now on.
    ViewChoice Choose(const PresetSet& song, const PresetSet& held, uint64_t budget, const SampleBytesOf& bytes);

    void Forget() { songs_.clear(); }

private:
    std::deque<PresetSet> songs_;  // the most recent first
};

}  // namespace winmm::soundfont

#endif
