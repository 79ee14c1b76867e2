// Inside the SoundFont library (not for its users): the library's state,
// its players, and what its rooms call of one another. soundfont.cpp loads
// the SoundFont and lends players; soundfont_views.cpp gets a song's
// synthesiser ready from the views a player keeps; soundfont_testing.cpp
// holds the hooks tests steer it by.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_LIBRARY_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_LIBRARY_H

#include "winmm/devices/sf2_view.h"
#include "winmm/devices/soundfont.h"
#include "winmm/devices/soundfont_cache.h"
#include "winmm/devices/soundfont_lease.h"
#include "winmm/devices/soundfont_worker.h"

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace winmm::soundfont {

// One synthesiser at one rate with the views of the SoundFont it keeps.
// The SoundFont's preset table with names alone (a view without zones) is
// loaded into a holder synthesiser that never plays: songs' program
// changes are replayed on it to find the presets they choose. A player
// plays from a view with the zones of its song's presets, pinned, which
// reads their samples; FluidSynth shares the samples of the same file among
// views, so a new view reads only what no kept view has. A preset a view
// leaves out has no zones in it: choosing it (a reset, say) reads nothing.
struct Player {
    fluid_synth_t* synth = nullptr;
    int rate = 0;
    bool lent = false;
    std::vector<KeptView> views;  // soundfont_cache.h
    size_t active = kNoView;      // the view the last song played from
};

using Clock = std::chrono::steady_clock;

// With no budget for recent songs, how long an idle player keeps the
// samples of its last song, in case the next song wants them again.
constexpr std::chrono::seconds kLetGoAfter(3);
// How long a synthesiser got ready ahead for the command line's song waits
// for that song to be opened.
constexpr std::chrono::seconds kAheadFor(10);
// The sample memory a player's kept views may hold together. A General
// MIDI song takes 10-40 MB of the large set's samples, and the songs of a
// queue share many (the pianos, the standard kit): this holds a queue of a
// few songs of the large set within the program's memory bounds (some
// 100 MB in all), and the small set whole.
constexpr uint64_t kRecentBudget = uint64_t(56) << 20;
// Where a kept view waits while another is active: a bank offset past any
// bank a song can choose, so that no choice of preset finds it.
constexpr int kParkedBank = 1 << 20;

enum class State { kUnloaded, kLoading, kLoaded };

enum class Fault { kNone, kSettings, kPin, kThrow, kSample };

struct Library {
    std::mutex mutex;
    // FluidSynth's settings, made once, before any sound device opens: the
    // library enumerates the sound system's devices while it makes them.
    // The holder's, and the players' (whose rate is set before each new
    // player; nothing else changes once a synthesiser has read them).
    fluid_settings_t* holderSettings = nullptr;
    fluid_settings_t* playerSettings = nullptr;

    State state = State::kUnloaded;
    fluid_synth_t* holder = nullptr;
    std::string path;
    // The file's table, for views; without it (a file laid out otherwise)
    // the file is loaded whole with every sample.
    sf2view::Layout layout;
    bool views = false;
    std::string failedPath;  // a file that did not load is not read again
    bool warned = false;
    bool pathsOverridden = false;
    std::vector<std::string> paths;
    bool whole = false;  // tests: the file read whole, every sample in memory
    std::list<Player> players;  // never moved: loans point at them
    uint64_t budget = kRecentBudget;
    uint64_t songs = 0;   // songs got ready, for the views' recency on every player
    uint64_t closes = 0;  // songs closed: a let-go is for the last one only

    // A lease got ready ahead, for the song the command line names, with
    // the key of its file; taken by the open of that file.
    std::shared_ptr<Lease> ahead;
    std::string aheadKey;

    size_t fills = 0;  // synthesisers got ready for songs, for tests
    size_t views_loaded = 0;
    Fault fault = Fault::kNone;
};

// The process's library and its worker; never destroyed (the worker may
// still be running at exit).
Library& Lib();
Worker& TheWorker();

// soundfont.cpp: the library's own work.
fluid_synth_t* NewSynth(fluid_settings_t* settings);
// Whether the process can still map `bytes` and a margin (before a load).
bool RoomFor(uint64_t bytes);
MCIERROR EnsureLoadedLocked(Library& lib, std::unique_lock<std::mutex>& lock);
MCIERROR StartLocked(Library& lib);
Player* LendLocked(Library& lib, int rate);
void TakeBackLocked(Library& lib, fluid_synth_t* synth);
void RetireLocked(Library& lib);
void LetGoIdleLocked(Library& lib);
void DeletePlayer(Player& player);

// While one lives, FluidSynth's errors on this thread are counted here
// instead of written out.
class CountFluidErrors {
public:
    CountFluidErrors();
    ~CountFluidErrors();
    uint64_t count() const { return count_; }

private:
    uint64_t count_ = 0;
    uint64_t* outer_;
};

// soundfont_views.cpp: on the worker, a synthesiser for the lease, with its
// song's presets in memory; a failure settles the lease with its error.
void Fill(const std::shared_ptr<Lease>& lease);


}  // namespace winmm::soundfont

#endif
