// The SoundFont library: FluidSynth's settings, the SoundFont's load, the
// players (synthesisers), and what songs order from them. Its rooms: the
// worker that runs its jobs (soundfont_worker.h), the owner types of songs'
// and the worker's claims (soundfont_lease.h), the policy of which views a
// player keeps (soundfont_cache.h), getting a song's synthesiser ready from
// them (soundfont_views.cpp) and the views themselves (sf2_view.h).
#include "winmm/devices/soundfont_library.h"

#include "winmm/device.h"
#include "winmm/trouble.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

namespace winmm::soundfont {

Library& Lib() {
    static Library* library = new Library;
    return *library;
}

Worker& TheWorker() {
    static Worker* worker = new Worker;
    return *worker;
}

namespace {

// FluidSynth's errors while a song's samples load on this thread (the
// worker's, see CountFluidErrors); elsewhere they go to stderr as FluidSynth
// writes them.
thread_local uint64_t* g_fluidErrors = nullptr;

void OnFluidError(int level, const char* message, void* data) {
    if (g_fluidErrors) {
        // A sample that cannot be read or has no memory is left out of its
        // preset with an error, and the pin still succeeds: the load that
        // counted it fails, and its song says why, in one line.
        ++*g_fluidErrors;
        return;
    }
    fluid_default_log_function(level, message, data);
}

void QuietenFluidSynth() {
    fluid_set_log_function(FLUID_PANIC, OnFluidError, nullptr);
    fluid_set_log_function(FLUID_ERR, OnFluidError, nullptr);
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

}  // namespace

CountFluidErrors::CountFluidErrors() : outer_(g_fluidErrors) { g_fluidErrors = &count_; }
CountFluidErrors::~CountFluidErrors() { g_fluidErrors = outer_; }

// FluidSynth's SoundFont reader does not survive every allocation that
// fails (it can crash on its way out), so a view is loaded only when the
// process can still map what it will take: its samples and a margin for
// the table and FluidSynth's own objects. Under an address-space limit the
// song then fails with its error number instead.
bool RoomFor(uint64_t bytes) {
    constexpr uint64_t kMargin = uint64_t(16) << 20;
    size_t length = size_t(bytes + kMargin);
    void* room = ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    ::munmap(room, length);
    return true;
}

// A synthesiser for `settings` whose SoundFonts are read through views.
fluid_synth_t* NewSynth(fluid_settings_t* settings) {
    // FluidSynth's first synthesiser starts GLib, which ends the process
    // when an allocation fails.
    if (!RoomFor(0)) return nullptr;
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth) return nullptr;
    if (fluid_sfloader_t* loader = sf2view::NewLoader(settings)) fluid_synth_add_sfloader(synth, loader);
    return synth;
}

namespace {

// Why `path` cannot be the SoundFont: empty when it is a file this process
// can read.
std::string WhyNotUsable(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return "was not found";
    if (!S_ISREG(st.st_mode)) return "is not a file";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "cannot be read";
    ::close(fd);
    return "";
}

bool IsFile(const std::string& path) { return WhyNotUsable(path).empty(); }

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

// The SoundFont to load. A file named in VELMORA_SOUNDFONT that cannot be
// used gives way to the next one found, and the user hears of it once, on
// stderr and in a notification, with the file that plays instead (none
// found: the line of no SoundFont says so).
std::string ChooseLocked(Library& lib) {
    const std::vector<std::string> paths = PathsLocked(lib);
    std::string path = FirstExisting(paths);
    static bool told = false;  // under lib.mutex
    const char* named = lib.pathsOverridden ? nullptr : std::getenv("VELMORA_SOUNDFONT");
    if (told || !named || !*named || path.empty() || path == named) return path;
    told = true;
    const std::string why = WhyNotUsable(named);
    std::fprintf(stderr,
                 "velmora: the SoundFont %s (VELMORA_SOUNDFONT) %s; MIDI songs play with %s instead\n",
                 named, why.c_str(), path.c_str());
    std::fflush(stderr);
    ReportNotice("Velmora 2 plays another SoundFont", std::string("the SoundFont ") + named +
                                                          " (VELMORA_SOUNDFONT) " + why +
                                                          "; MIDI songs play with " + path + " instead");
    return path;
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

}  // namespace

// On the worker: reads the SoundFont's names into the holder, unless it is
// there already; the lock is let go while the file is read, so that opens
// and closes never wait for a load.
MCIERROR EnsureLoadedLocked(Library& lib, std::unique_lock<std::mutex>& lock) {
    if (lib.state == State::kLoaded) return 0;
    std::string path = ChooseLocked(lib);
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
    struct stat st;
    uint64_t wholeBytes = views || ::stat(path.c_str(), &st) != 0 ? 0 : uint64_t(st.st_size);
    const bool room = RoomFor(wholeBytes);
    if (holder && room) {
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
    if (!holder && !room) {
        // Out of memory, not a broken file: a later open tries again.
        lib.state = State::kUnloaded;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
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

namespace {

// Unloads an idle player's views, and with them the samples no other
// view holds; its channels are left with no preset until the next view.
void DropViews(Player& player) {
    for (const KeptView& view : player.views) fluid_synth_sfunload(player.synth, view.id, 1);
    player.views.clear();
    player.active = kNoView;
}

}  // namespace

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
    if (ChooseLocked(lib).empty()) {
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
    std::string path = ChooseLocked(lib);
    if (path.empty()) {
        WarnOnceLocked(lib, kNotFound);
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    if (path == lib.failedPath) return MCIERR_CANNOT_LOAD_DRIVER;  // said when it failed
    return StartLocked(lib);
}

std::shared_ptr<Lease> Order(int rate, PresetWalk walk, const std::string& key, const std::string& hostPath) {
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
            lease->hostPath = hostPath;
            return lease;
        }
        unused = std::move(lib.ahead);
    }
    if (unused) Return(unused);  // another song came first
    auto lease = std::make_shared<Lease>();
    lease->rate = rate;
    lease->walk = std::move(walk);
    lease->hostPath = hostPath;
    if (!TheWorker().Post([lease] { Fill(lease); })) return nullptr;
    return lease;
}

void PrepareAhead(const std::string& key, int rate, std::function<PresetWalk()> source,
                  const std::string& hostPath) {
    Library& lib = Lib();
    auto lease = std::make_shared<Lease>();
    lease->rate = rate;
    lease->hostPath = hostPath;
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
    // within a few short blocks. At most 18 blocks of 64 frames are rendered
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
    // The voices' last blocks went on into the reverb after its reset, and
    // its delay lines keep them where the output does not show them yet: 35
    // ms on, the last song's reverb would come out under the next one (some
    // -60 dBFS). A second reset, now that no voice sounds, clears them.
    fluid_synth_system_reset(synth);
    fluid_synth_write_float(synth, kBlock, buffer, 0, 2, buffer, 1, 2);
}

std::string LoadedPath() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    return lib.state == State::kLoaded ? lib.path : std::string();
}

}  // namespace winmm::soundfont
