// The SoundFont library: FluidSynth's settings, the SoundFont's load, the
// players (synthesisers) and what songs order from them. Its rooms: the
// worker that runs its jobs (soundfont_worker.h), the owner types of songs'
// and the worker's claims (soundfont_lease.h), the policy of which presets
// a view holds (soundfont_cache.h) and the views themselves (sf2_view.h).
#include "winmm/devices/soundfont.h"

#include "winmm/device.h"
#include "winmm/devices/sf2_view.h"
#include "winmm/devices/soundfont_cache.h"
#include "winmm/devices/soundfont_lease.h"
#include "winmm/devices/soundfont_worker.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <new>
#include <utility>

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
    uint64_t songs = 0;           // songs got ready on it, for the views' recency
};

namespace {

using Clock = std::chrono::steady_clock;

// With no budget for recent songs, how long an idle player keeps the
// samples of its last song, in case the next song wants them again.
constexpr std::chrono::seconds kLetGoAfter(3);
// How long a synthesiser got ready ahead for the command line's song waits
// for that song to be opened.
constexpr std::chrono::seconds kAheadFor(10);
// The sample memory a player's kept views may hold together. A General
// MIDI song takes 10-40 MB of the large set's samples, and the songs of a
// queue share many (the pianos, the standard kit): this holds a queue of
// ten or so songs; the small set fits whole.
constexpr uint64_t kRecentBudget = uint64_t(72) << 20;
// Where a kept view waits while another is active: a bank offset past any
// bank a song can choose, so that no choice of preset finds it.
constexpr int kParkedBank = 1 << 20;

enum class State { kUnloaded, kLoading, kLoaded };

enum class Fault { kNone, kSettings, kPin, kThrow };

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
    uint64_t closes = 0;  // songs closed: a let-go is for the last one only

    // A lease got ready ahead, for the song the command line names, with
    // the key of its file; taken by the open of that file.
    std::shared_ptr<Lease> ahead;
    std::string aheadKey;

    size_t fills = 0;  // synthesisers got ready for songs, for tests
    size_t views_loaded = 0;
    Fault fault = Fault::kNone;
};

// Never destroyed: the worker may still be running at exit.
Library& Lib() {
    static Library* library = new Library;
    return *library;
}

Worker& TheWorker() {
    static Worker* worker = new Worker;
    return *worker;
}

void QuietenFluidSynth() {
    // Only real errors reach stderr; FluidSynth's warnings and notes
    // (missing presets, memory pinning) mean nothing to the user.
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
}

// On the thread that starts the library (the process entry, else the first
// open): the one place where making FluidSynth's settings can fail.
bool MakeSettingsLocked(Library& lib) {
    if (lib.holderSettings && lib.playerSettings) return true;
    QuietenFluidSynth();
    if (lib.fault == Fault::kSettings) return false;
    fluid_settings_t* holder = new_fluid_settings();
    fluid_settings_t* player = holder ? new_fluid_settings() : nullptr;
    if (!player) {
        if (holder) delete_fluid_settings(holder);
        return false;
    }
    // The holder never plays: as small as FluidSynth allows.
    fluid_settings_setnum(holder, "synth.sample-rate", 44100.0);
    fluid_settings_setint(holder, "synth.polyphony", 1);
    fluid_settings_setint(holder, "synth.reverb.active", 0);
    fluid_settings_setint(holder, "synth.chorus.active", 0);
    // Players: default polyphony; reverb and chorus on at their defaults.
    fluid_settings_setint(player, "synth.reverb.active", 1);
    fluid_settings_setint(player, "synth.chorus.active", 1);
    lib.holderSettings = holder;
    lib.playerSettings = player;
    return true;
}

// On the worker, before a load: views read the preset table only, and a
// preset's samples come when it is pinned; a file read whole has every
// sample read at once.
void SetSampleLoading(fluid_settings_t* holder, fluid_settings_t* player, bool dynamic) {
    for (fluid_settings_t* settings : {holder, player}) {
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", dynamic ? 1 : 0);
    }
}

// A synthesiser for `settings` whose SoundFonts are read through views.
fluid_synth_t* NewSynth(fluid_settings_t* settings) {
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) return nullptr;
    if (fluid_sfloader_t* loader = sf2view::NewLoader(settings)) fluid_synth_add_sfloader(synth, loader);
    return synth;
}

bool IsFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> PathsLocked(Library& lib) {
    return lib.pathsOverridden ? lib.paths : SearchPaths();
}

void WarnOnceLocked(Library& lib, const std::string& line) {
    if (lib.warned || line.empty()) return;
    lib.warned = true;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::string FirstExisting(const std::vector<std::string>& paths) {
    for (const std::string& candidate : paths) {
        if (IsFile(candidate)) return candidate;
    }
    return "";
}

const char kNotFound[] =
    "velmora: no General MIDI SoundFont found, so MIDI songs cannot play; install one "
    "with 'apt-get install fluid-soundfont-gm' (or 'timgm6mb-soundfont'), or name an "
    ".sf2 file in VELMORA_SOUNDFONT";

std::string CannotLoad(const std::string& path) {
    return "velmora: cannot load the SoundFont " + path +
           ", so MIDI songs cannot play; reinstall it with 'apt-get install --reinstall "
           "fluid-soundfont-gm' (or 'timgm6mb-soundfont'), or name another .sf2 file in "
           "VELMORA_SOUNDFONT";
}

// On the worker: reads the SoundFont's names into the holder, unless it is
// there already; the lock is let go while the file is read, so that opens
// and closes never wait for a load.
MCIERROR EnsureLoadedLocked(Library& lib, std::unique_lock<std::mutex>& lock) {
    if (lib.state == State::kLoaded) return 0;
    std::string path = FirstExisting(PathsLocked(lib));
    if (path.empty()) {
        lib.state = State::kUnloaded;
        WarnOnceLocked(lib, kNotFound);
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    if (path == lib.failedPath || !lib.holderSettings) {
        lib.state = State::kUnloaded;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    lib.state = State::kLoading;
    const bool whole = lib.whole;
    fluid_settings_t* settings = lib.holderSettings;
    fluid_settings_t* playerSettings = lib.playerSettings;
    lock.unlock();
    // The settings are the worker's alone from here on.
    sf2view::Layout layout;
    bool views = !whole && sf2view::ReadLayout(path, &layout);
    SetSampleLoading(settings, playerSettings, views);
    fluid_synth_t* holder = NewSynth(settings);
    sf2view::View names{&layout, {}};
    if (views) names.table = sf2view::BuildTable(layout, {});
    int id = FLUID_FAILED;
    if (holder) {
        sf2view::Through through(views ? &names : nullptr);
        // Every channel gets its power-on preset at once, so that a walk
        // sees what a song's first notes play with before any program
        // change.
        id = fluid_synth_sfload(holder, path.c_str(), 1);
    }
    if (id == FLUID_FAILED && holder) {
        delete_fluid_synth(holder);
        holder = nullptr;
    }
    lock.lock();
    if (!holder) {
        lib.failedPath = path;
        lib.state = State::kUnloaded;
        WarnOnceLocked(lib, CannotLoad(path));
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    lib.holder = holder;
    lib.path = path;
    lib.layout = std::move(layout);
    lib.views = views;
    lib.state = State::kLoaded;
    return 0;
}

// Unloads an idle player's views, and with them the samples no other
// view holds; its channels are left with no preset until the next view.
void DropViews(Player& player) {
    for (const KeptView& view : player.views) fluid_synth_sfunload(player.synth, view.id, 1);
    player.views.clear();
    player.active = kNoView;
}

void LetGoIdleLocked(Library& lib) {
    for (Player& player : lib.players) {
        if (!player.lent) DropViews(player);
    }
}

void DeletePlayer(Player& player) {
    delete_fluid_synth(player.synth);  // and the view it loaded
}

// A player at `rate`, lent at once: an idle one, else a new one; null when
// FluidSynth cannot make one.
Player* LendLocked(Library& lib, int rate) {
    for (Player& player : lib.players) {
        if (!player.lent && player.rate == rate) {
            player.lent = true;
            return &player;
        }
    }
    // FluidSynth's own bounds for the rate; outside them it would clamp and
    // play at the wrong pitch and speed.
    if (rate < 8000 || rate > 96000) return nullptr;
    fluid_settings_setnum(lib.playerSettings, "synth.sample-rate", rate);
    fluid_synth_t* synth = NewSynth(lib.playerSettings);
    if (!synth) return nullptr;
    lib.players.push_back(Player{synth, rate, true});
    return &lib.players.back();
}

void TakeBackLocked(Library& lib, fluid_synth_t* synth) {
    for (Player& player : lib.players) {
        if (player.synth == synth) player.lent = false;
    }
}

// A song was closed: with no budget for recent songs, the idle players let
// go of their views a little later, unless another song came meanwhile.
void RetireLocked(Library& lib) {
    uint64_t close = ++lib.closes;
    if (lib.budget > 0) return;
    TheWorker().PostAt(Clock::now() + kLetGoAfter, [close] {
        Library& lib = Lib();
        std::lock_guard<std::mutex> guard(lib.mutex);
        if (lib.closes == close) LetGoIdleLocked(lib);
    });
}

// Resets the holder after a walk, however the walk ends.
struct WalkedOn {
    fluid_synth_t* synth;
    ~WalkedOn() { fluid_synth_system_reset(synth); }
};

// On the worker: every preset the song plays notes with, found by letting
// the holder choose them (FluidSynth's own rules of banks, drum channels
// and fallbacks), so the song's own synthesiser starts untouched. Only the
// worker uses the holder once it is loaded.
PresetSet Walk(fluid_synth_t* walker, Lease& lease) {
    PresetSet chosen;
    auto note = [&](int channel) {
        int first = channel < 0 ? 0 : channel;
        int last = channel < 0 ? fluid_synth_count_midi_channels(walker) - 1 : channel;
        for (int c = first; c <= last; ++c) {
            // The preset the channel plays with, after FluidSynth's
            // fallbacks (a missing bank or kit), not the one asked for.
            if (fluid_preset_t* preset = fluid_synth_get_channel_preset(walker, c)) {
                chosen.insert({fluid_preset_get_banknum(preset), fluid_preset_get_num(preset)});
            }
        }
    };
    PresetWalk walk;
    {
        // Walked once: what the walk holds (a song read ahead on its own)
        // goes with it.
        std::lock_guard<std::mutex> guard(lease.mutex);
        walk.swap(lease.walk);
    }
    WalkedOn reset{walker};
    if (walk) walk(walker, note);
    return chosen;
}

// What a fill reads of the library under its lock; all of it stays as it
// is while the SoundFont is loaded.
struct Loaded {
    fluid_synth_t* holder;
    std::string path;
    const sf2view::Layout* layout;  // null: the file is read whole
    Fault fault;
};

// On the worker, with the player lent: a new view of `presets`, pinned;
// FluidSynth's id of it, or FLUID_FAILED.
int LoadView(const Loaded& loaded, Player& player, const PresetSet& presets) {
    sf2view::View view{loaded.layout, sf2view::BuildTable(*loaded.layout, presets)};
    int id = FLUID_FAILED;
    {
        sf2view::Through through(&view);
        id = fluid_synth_sfload(player.synth, loaded.path.c_str(), 0);
    }
    if (id == FLUID_FAILED) return FLUID_FAILED;
    // Pinning reads the samples, here and not on the audio thread; those
    // the last view has are shared, not read again. A preset that cannot be
    // pinned would be read when first played, on the audio thread: the
    // song fails instead, and the player keeps its last view.
    for (const Preset& preset : presets) {
        if (loaded.fault == Fault::kPin ||
            fluid_synth_pin_preset(player.synth, id, preset.first, preset.second) != FLUID_OK) {
            fluid_synth_sfunload(player.synth, id, 1);
            return FLUID_FAILED;
        }
    }
    return id;
}

// On the worker, with the player lent and idle: the player made to play
// `song` (the presets the song plays) from a view that holds them, as the
// cache policy plans it.
MCIERROR PlayFrom(Library& lib, const Loaded& loaded, Player& player, const PresetSet& song) {
    ViewPlan plan;
    {
        std::lock_guard<std::mutex> guard(lib.mutex);
        plan = PlanView(song, player.views, player.active, lib.budget,
                        [&](const PresetSet& presets) { return sf2view::SampleBytes(*loaded.layout, presets); });
    }
    const uint64_t now = ++player.songs;
    if (plan.kind == ViewPlan::kKeep) {
        std::lock_guard<std::mutex> guard(lib.mutex);
        player.views[player.active].used = now;
        return 0;
    }
    int id = 0;
    if (plan.kind == ViewPlan::kLoad) {
        id = LoadView(loaded, player, song);
        if (id == FLUID_FAILED) return MCIERR_CANNOT_LOAD_DRIVER;
    }
    // The last song's view is parked and the song's made active; the
    // channels choose from it (the close has reset the synthesiser).
    if (player.active != kNoView) fluid_synth_set_bank_offset(player.synth, player.views[player.active].id, kParkedBank);
    if (plan.kind == ViewPlan::kActivate) fluid_synth_set_bank_offset(player.synth, player.views[plan.index].id, 0);
    fluid_synth_program_reset(player.synth);
    // Views past the budget go now that no channel plays from them.
    std::vector<KeptView> kept;
    size_t active = kNoView;
    for (size_t i = 0; i < player.views.size(); ++i) {
        if (std::find(plan.evict.begin(), plan.evict.end(), i) != plan.evict.end()) {
            fluid_synth_sfunload(player.synth, player.views[i].id, 0);
            continue;
        }
        if (plan.kind == ViewPlan::kActivate && i == plan.index) active = kept.size();
        kept.push_back(player.views[i]);
    }
    if (plan.kind == ViewPlan::kLoad) {
        active = kept.size();
        kept.push_back(KeptView{id, song, now});
        ++lib.views_loaded;
    }
    kept[active].used = now;
    std::lock_guard<std::mutex> guard(lib.mutex);
    player.views = std::move(kept);
    player.active = active;
    return 0;
}

// On the worker: a synthesiser for the lease, with its song's presets in
// memory; 0 once the lease is settled (or its song closed), the error
// otherwise.
MCIERROR FillOrFail(const std::shared_ptr<Lease>& lease) {
    Library& lib = Lib();
    Loan loan;
    Loaded loaded;
    {
        std::unique_lock<std::mutex> lock(lib.mutex);
        if (MCIERROR error = EnsureLoadedLocked(lib, lock)) return error;
        ++lib.fills;
        loan = Loan(LendLocked(lib, lease->rate));
        if (!loan) return MCIERR_DRIVER;
        loaded = Loaded{lib.holder, lib.path, lib.views ? &lib.layout : nullptr, lib.fault};
    }
    if (loaded.fault == Fault::kThrow) throw std::bad_alloc();
    Player& player = *loan;
    PresetSet song = Walk(loaded.holder, *lease);
    if (!loaded.layout) {
        // The file whole, every sample in memory: one load serves every song.
        if (player.views.empty()) {
            int id = fluid_synth_sfload(player.synth, loaded.path.c_str(), 1);
            if (id == FLUID_FAILED) return MCIERR_CANNOT_LOAD_DRIVER;
            std::lock_guard<std::mutex> guard(lib.mutex);
            player.views.push_back(KeptView{id, {}, 0});
            player.active = 0;
            ++lib.views_loaded;
        }
    } else if (MCIERROR error = PlayFrom(lib, loaded, player, song)) {
        return error;
    }
    if (Settle(*lease, LeaseState::kReady, 0, player.synth)) {
        loan.Hand();
    } else {
        // Closed while it was got ready: the player goes straight back.
        Silence(player.synth);
    }
    // Reading the table leaves freed blocks behind; give them back, once the
    // song no longer waits.
    malloc_trim(0);
    return 0;
}

void Fill(const std::shared_ptr<Lease>& lease) {
    MCIERROR error = MCIERR_CANNOT_LOAD_DRIVER;
    try {
        error = FillOrFail(lease);
    } catch (const std::exception&) {
        // No memory for the walk, say: the song fails, the process goes on;
        // the player lent for it has gone back with its loan.
    }
    if (error) Settle(*lease, LeaseState::kFailed, error, nullptr);
}

// Starts the library on the calling thread: FluidSynth's settings, then
// the load on the worker; the error when it cannot start.
MCIERROR StartLocked(Library& lib) {
    if (!MakeSettingsLocked(lib)) return MCIERR_CANNOT_LOAD_DRIVER;
    if (lib.state != State::kUnloaded) return 0;
    lib.state = State::kLoading;
    bool posted = TheWorker().Post([] {
        Library& lib = Lib();
        std::unique_lock<std::mutex> lock(lib.mutex);
        EnsureLoadedLocked(lib, lock);
        lock.unlock();
        // Parsing the preset table leaves freed blocks behind; give them back.
        malloc_trim(0);
    });
    if (!posted) {
        lib.state = State::kUnloaded;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    return 0;
}

}  // namespace

void GiveBack(Player* player) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    player->lent = false;
}

std::string FileKey(const std::string& hostPath) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

std::vector<std::string> SearchPaths() {
    std::vector<std::string> paths;
    if (const char* env = std::getenv("VELMORA_SOUNDFONT"); env && *env) paths.push_back(env);
    for (const char* dir : {"/usr/share/sounds/sf2/", "/usr/share/soundfonts/"}) {
        for (const char* name : {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"}) {
            paths.push_back(std::string(dir) + name);
        }
    }
    return paths;
}

void Preload() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    if (!lib.failedPath.empty() || lib.warned) return;
    if (FirstExisting(PathsLocked(lib)).empty()) {
        // Nothing to load; settings are still made here, at the start.
        MakeSettingsLocked(lib);
        return;
    }
    StartLocked(lib);
}

MCIERROR Prepare() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    if (lib.state != State::kUnloaded) return 0;
    std::string path = FirstExisting(PathsLocked(lib));
    if (path.empty()) {
        WarnOnceLocked(lib, kNotFound);
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    if (path == lib.failedPath) return MCIERR_CANNOT_LOAD_DRIVER;  // said when it failed
    return StartLocked(lib);
}

std::shared_ptr<Lease> Order(int rate, PresetWalk walk, const std::string& key) {
    Library& lib = Lib();
    std::shared_ptr<Lease> unused;
    {
        std::lock_guard<std::mutex> guard(lib.mutex);
        if (lib.ahead && !key.empty() && key == lib.aheadKey && lib.ahead->rate == rate) {
            // Got ready ahead for this very file: the song's own walk serves
            // if the worker has not walked the file yet.
            std::shared_ptr<Lease> lease = std::move(lib.ahead);
            std::lock_guard<std::mutex> leaseGuard(lease->mutex);
            if (!lease->walk) lease->walk = std::move(walk);
            return lease;
        }
        unused = std::move(lib.ahead);
    }
    if (unused) Return(unused);  // another song came first
    auto lease = std::make_shared<Lease>();
    lease->rate = rate;
    lease->walk = std::move(walk);
    if (!TheWorker().Post([lease] { Fill(lease); })) return nullptr;
    return lease;
}

void PrepareAhead(const std::string& key, int rate, std::function<PresetWalk()> source) {
    Library& lib = Lib();
    auto lease = std::make_shared<Lease>();
    lease->rate = rate;
    std::lock_guard<std::mutex> guard(lib.mutex);
    if (key.empty() || lib.ahead) return;
    bool posted = TheWorker().Post([lease, source = std::move(source)] {
        // Reading the song is the worker's, beside the window's start-up.
        PresetWalk walk = source ? source() : PresetWalk();
        {
            std::lock_guard<std::mutex> leaseGuard(lease->mutex);
            if (!lease->walk) lease->walk = std::move(walk);
            walk = lease->walk;
        }
        if (!walk) {
            // Not a song after all, and nobody opened it: nothing to get ready.
            Library& lib = Lib();
            std::unique_lock<std::mutex> lock(lib.mutex);
            if (lib.ahead == lease) lib.ahead.reset();
            lock.unlock();
            Settle(*lease, LeaseState::kFailed, MCIERR_CANNOT_LOAD_DRIVER, nullptr);
            return;
        }
        Fill(lease);
    });
    if (!posted) return;
    lib.ahead = lease;
    lib.aheadKey = key;
    // Not opened in time: let go of it.
    TheWorker().PostAt(Clock::now() + kAheadFor, [lease] {
        Library& lib = Lib();
        std::unique_lock<std::mutex> lock(lib.mutex);
        if (lib.ahead != lease) return;
        lib.ahead.reset();
        lock.unlock();
        Return(lease);
    });
}

void Return(const std::shared_ptr<Lease>& lease) {
    if (!lease) return;
    fluid_synth_t* synth = nullptr;
    {
        std::lock_guard<std::mutex> guard(lease->mutex);
        lease->returned = true;
        synth = lease->synth;
        lease->synth = nullptr;
    }
    // Cheap: the synthesiser is clean for the next song at once.
    if (synth) Silence(synth);
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    if (synth) TakeBackLocked(lib, synth);
    RetireLocked(lib);
}

void Silence(fluid_synth_t* synth) {
    // The voices end at the synthesiser's next block and the effects clear
    // at the block after the reset; what little rings on after that dies
    // within a few short blocks. At most 16 blocks of 64 frames are rendered
    // here and thrown away: a fraction of a millisecond, whatever the tails.
    constexpr int kBlock = 64;
    float buffer[2 * kBlock];
    fluid_synth_all_sounds_off(synth, -1);
    fluid_synth_write_float(synth, kBlock, buffer, 0, 2, buffer, 1, 2);
    fluid_synth_system_reset(synth);
    for (int i = 0; i < 16; ++i) {
        fluid_synth_write_float(synth, kBlock, buffer, 0, 2, buffer, 1, 2);
        float peak = 0;
        for (float v : buffer) peak = std::max(peak, v < 0 ? -v : v);
        if (i > 0 && peak < 2e-5f) break;  // below the step of 16-bit sound
    }
}

std::string LoadedPath() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    return lib.state == State::kLoaded ? lib.path : std::string();
}

namespace testing {

void SetSearchPaths(const std::vector<std::string>& paths) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.pathsOverridden = true;
    lib.paths = paths;
}

void UseDefaultSearchPaths() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.pathsOverridden = false;
    lib.paths.clear();
}

void Unload() {
    TheWorker().Stop();
    Library& lib = Lib();
    std::unique_lock<std::mutex> lock(lib.mutex);
    // A synthesiser got ready ahead and never taken goes back first.
    if (std::shared_ptr<Lease> ahead = std::move(lib.ahead)) {
        lock.unlock();
        Return(ahead);
        TheWorker().Stop();  // the let-go Return may have queued
        lock.lock();
    }
    LetGoIdleLocked(lib);
    for (auto it = lib.players.begin(); it != lib.players.end();) {
        if (it->lent) {
            ++it;
        } else {
            DeletePlayer(*it);
            it = lib.players.erase(it);
        }
    }
    if (lib.players.empty()) {
        if (lib.holder) delete_fluid_synth(lib.holder);  // frees the SoundFont it owns
        lib.holder = nullptr;
        lib.path.clear();
        lib.layout = sf2view::Layout{};
        lib.views = false;
        lib.state = State::kUnloaded;
        // As in a new process: the settings are made again at the next start.
        if (lib.holderSettings) delete_fluid_settings(lib.holderSettings);
        if (lib.playerSettings) delete_fluid_settings(lib.playerSettings);
        lib.holderSettings = lib.playerSettings = nullptr;
    }
    lib.failedPath.clear();
    lib.warned = false;
    lib.fills = 0;
    lib.views_loaded = 0;
}

size_t HeldPresets() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    PresetSet held;
    for (const Player& player : lib.players) {
        for (const KeptView& view : player.views) held.insert(view.presets.begin(), view.presets.end());
    }
    return held.size();
}

size_t Fills() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    return lib.fills;
}

size_t ViewsLoaded() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    return lib.views_loaded;
}

size_t LentPlayers() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    return size_t(std::count_if(lib.players.begin(), lib.players.end(), [](const Player& p) { return p.lent; }));
}

void SetRecentBudget(uint64_t bytes) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.budget = bytes;
}

void UseDefaultRecentBudget() { SetRecentBudget(kRecentBudget); }

void LoadWhole(bool whole) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.whole = whole;
}

void FailSettings(bool fail) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.fault = fail ? Fault::kSettings : Fault::kNone;
}

void FailPins(bool fail) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.fault = fail ? Fault::kPin : Fault::kNone;
}

void ThrowInFill(bool fail) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.fault = fail ? Fault::kThrow : Fault::kNone;
}

void HoldWorker(bool hold) { TheWorker().Hold(hold); }

}  // namespace testing

}  // namespace winmm::soundfont
