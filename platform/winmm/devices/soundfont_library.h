// Inside the SoundFont library (not for its users): the library, its
// players, and what its rooms call of one another. soundfont.cpp loads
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
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace winmm::soundfont {

using Clock = std::chrono::steady_clock;

// With no budget for recent songs, how long an idle player keeps the
// samples of its last song, in case the next song wants them again.
constexpr std::chrono::seconds kLetGoAfter(3);
// How long a synthesiser got ready ahead for the command line's song waits
// for that song to be opened.
constexpr std::chrono::seconds kAheadFor(10);
// The views' budget, 56 MB: the sample memory the kept views of every
// player may hold together. A General MIDI song takes 10-40 MB of the large
// set's samples, and the songs of a queue share many (the pianos, the
// standard kit): this holds a loop of five songs of the large set, so that
// each plays again with nothing read (a smaller budget makes that loop
// miss), while the whole program stays near its memory goal of some 110
// MB; and it holds the small set whole.
constexpr uint64_t kRecentBudget = uint64_t(56) << 20;
// Where a kept view waits while another is active: a bank offset past any
// bank a song can choose, so that no choice of preset finds it.
constexpr int kParkedBank = 1 << 20;

enum class State { kUnloaded, kLoading, kLoaded };

enum class Fault { kNone, kSettings, kPin, kThrow, kSample };

// One synthesiser at one rate with the views of the SoundFont it keeps.
// The SoundFont's preset table with names alone (a view without zones) is
// loaded into a holder synthesiser that never plays: songs' program
// changes are replayed on it to find the presets they choose. A player
// plays from a view with the zones of its song's presets, pinned, which
// reads their samples; FluidSynth shares the samples of the same file among
// views, so a new view reads only what no kept view has. A preset a view
// leaves out has no zones in it: choosing it (a reset, say) reads nothing.
// What it keeps changes only through the library, under its lock.
class Player {
public:
    Player(fluid_synth_t* synth, int rate) : synth_(synth), rate_(rate) {}
    // Made with the player, never changed. Whoever the player is lent to
    // (a song's audio thread, or the worker) is the one that plays it.
    fluid_synth_t* synth() const { return synth_; }

private:
    friend class Library;
    fluid_synth_t* const synth_;
    const int rate_;
    bool lent_ = true;
    std::vector<KeptView> views_;  // soundfont_cache.h
    size_t active_ = kNoView;      // the view the last song played from
};

// What a fill reads of the loaded SoundFont, taken under the lock; it
// stays as it is while the SoundFont is loaded, and the layout is shared,
// so the worker reads it without the lock.
struct Loaded {
    fluid_synth_t* holder = nullptr;  // the worker's alone once loaded
    std::string path;
    std::shared_ptr<const sf2view::Layout> layout;  // null: the file is read whole
    Fault fault = Fault::kNone;
};

// A parked view taken from another player, to be unloaded on the worker.
struct Leaving {
    Player* from;
    int id;
    bool lent;
};

// What the worker does to the synthesiser of the player lent to it for a
// song, as the library planned it: the library's lists already say it is
// done, and FluidSynth's ids are here, so that the worker does it without
// the lock.
struct Switch {
    ViewPlan::Kind kind = ViewPlan::kLoad;
    int park = FLUID_FAILED;        // the last song's view, parked first (if any)
    int play = FLUID_FAILED;        // kActivate: the kept view made active
    std::vector<int> unload;        // kLoad: the player's own views that go
    std::vector<Leaving> leaving;   // kLoad: the other players' parked views that go
    uint64_t now = 0;               // kLoad: the new view's recency
};

// The process's SoundFont library: FluidSynth's settings, the SoundFont,
// its players and the views they keep, the synthesiser got ready ahead.
// Every method takes the library's lock itself (those named ...Locked are
// its own, called with the lock held); none holds it while a file is read
// or a synthesiser plays. The audio thread never takes it.
class Library {
public:
    // soundfont.cpp: as soundfont.h says.
    void Preload();
    MCIERROR Prepare();
    std::shared_ptr<Lease> Order(int rate, PresetWalk walk, const std::string& key, const std::string& hostPath);
    void PrepareAhead(const std::string& key, int rate, std::function<PresetWalk()> source,
                      const std::string& hostPath);
    void Return(const std::shared_ptr<Lease>& lease);
    std::string LoadedPath();

    // On the worker, for a fill: the SoundFont loaded if it is not yet,
    // then a player at `rate` lent to the worker (`loan`) and what the fill
    // reads of the SoundFont; the error when there is none.
    MCIERROR LendForFill(int rate, Loan* loan, Loaded* loaded);
    // A lent player back to the library, idle (a loan ends).
    void GiveBack(Player* player);

    // soundfont_views.cpp, on the worker, with `player` lent to it: how the
    // player plays a song with presets `song`, planned over every player's
    // views and written into the library's lists at once.
    Switch PlanSong(Player& player, const PresetSet& song, const SampleBytesOf& bytes);
    // Whether the player keeps any view.
    bool HasViews(const Player& player);
    // A view loaded for the song now got ready: the one the player plays from.
    void AddView(Player& player, KeptView view);

    // soundfont_testing.cpp: the hooks of soundfont.h's testing.
    void SetSearchPaths(bool overridden, const std::vector<std::string>& paths);
    void UnloadForTests();
    size_t HeldPresets();
    size_t Fills();
    size_t ViewsLoaded();
    size_t LentPlayers();
    void SetBudget(uint64_t bytes);
    void SetWhole(bool whole);
    void SetFault(Fault fault);

private:
    bool MakeSettingsLocked();
    std::vector<std::string> PathsLocked();
    std::string ChooseLocked();
    void WarnOnceLocked(const std::string& line);
    MCIERROR EnsureLoadedLocked(std::unique_lock<std::mutex>& lock);
    MCIERROR StartLocked();
    Player* LendLocked(int rate);
    void TakeBackLocked(fluid_synth_t* synth);
    void RetireLocked();
    void LetGoIdleLocked();

    std::mutex mutex_;
    // FluidSynth's settings, made once, before any sound device opens: the
    // library enumerates the sound system's devices while it makes them.
    // The holder's, and the players' (whose rate is set before each new
    // player; nothing else changes once a synthesiser has read them).
    fluid_settings_t* holderSettings_ = nullptr;
    fluid_settings_t* playerSettings_ = nullptr;

    State state_ = State::kUnloaded;
    fluid_synth_t* holder_ = nullptr;
    std::string path_;
    // The file's table, for views; without it (a file laid out otherwise)
    // the file is loaded whole with every sample.
    std::shared_ptr<const sf2view::Layout> layout_;
    bool viewable_ = false;
    std::string failedPath_;  // a file that did not load is not read again
    bool warned_ = false;
    bool choiceTold_ = false;  // the SoundFont played instead of the one named, told once
    bool pathsOverridden_ = false;
    std::vector<std::string> paths_;
    bool whole_ = false;  // tests: the file read whole, every sample in memory
    std::list<Player> players_;  // never moved: loans point at them
    uint64_t budget_ = kRecentBudget;
    uint64_t songs_ = 0;   // songs got ready, for the views' recency on every player
    uint64_t closes_ = 0;  // songs closed: a let-go is for the last one only

    // A lease got ready ahead, for the song the command line names, with
    // the key of its file; taken by the open of that file.
    std::shared_ptr<Lease> ahead_;
    std::string aheadKey_;

    size_t fills_ = 0;  // synthesisers got ready for songs, for tests
    size_t viewsLoaded_ = 0;
    Fault fault_ = Fault::kNone;
};

// The process's library and its worker; never destroyed (the worker may
// still be running at exit).
Library& Lib();
Worker& TheWorker();

// soundfont.cpp: FluidSynth's own work, outside the library's lock.
fluid_synth_t* NewSynth(fluid_settings_t* settings);
// Whether the process can still map `bytes` and a margin (before a load).
bool RoomFor(uint64_t bytes);

// While one lives, FluidSynth's errors on this thread are counted here
// instead of written out.
class CountFluidErrors {
public:
    CountFluidErrors();
    ~CountFluidErrors();
    uint64_t count() const { return count_; }
    // Whether one of them was for want of memory: no memory for a sample
    // (FluidSynth leaves it out) or none at all. Other errors are the
    // SoundFont file's own (it cannot be read again, say).
    bool forMemory() const { return forMemory_; }
    void Note(const char* message);

private:
    uint64_t count_ = 0;
    bool forMemory_ = false;
    CountFluidErrors* outer_;
};

// soundfont_views.cpp: on the worker, a synthesiser for the lease, with its
// song's presets in memory; a failure settles the lease with its error.
void Fill(const std::shared_ptr<Lease>& lease);


}  // namespace winmm::soundfont

#endif
