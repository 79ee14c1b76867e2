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
#include <cstring>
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
thread_local CountFluidErrors* g_fluidErrors = nullptr;

void OnFluidError(int level, const char* message, void* data) {
    if (g_fluidErrors) {
        // A sample that cannot be read or has no memory is left out of its
        // preset with an error, and the pin still succeeds: the load that
        // counted it fails, and its song says why, in one line.
        g_fluidErrors->Note(message);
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

}  // namespace

// On the thread that starts the library (the process entry, else the first
// open): the one place where making FluidSynth's settings can fail.
bool Library::MakeSettingsLocked() {
    if (holderSettings_ && playerSettings_) return true;
    QuietenFluidSynth();
    if (fault_ == Fault::kSettings) return false;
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
    holderSettings_ = holder;
    playerSettings_ = player;
    return true;
}

namespace {

// On the worker, before a load: views read the preset table only, and a
// preset's samples come when it is pinned; a file read whole has every
// sample read at once.
void SetSampleLoading(fluid_settings_t* holder, fluid_settings_t* player, bool dynamic) {
    for (fluid_settings_t* settings : {holder, player}) {
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", dynamic ? 1 : 0);
    }
}

}  // namespace

CountFluidErrors::CountFluidErrors() : outer_(g_fluidErrors) { g_fluidErrors = this; }

void CountFluidErrors::Note(const char* message) {
    ++count_;
    if (message && (std::strstr(message, "memory") || std::strstr(message, "Unable to load sample"))) forMemory_ = true;
}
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

}  // namespace

std::vector<std::string> Library::PathsLocked() {
    return pathsOverridden_ ? paths_ : SearchPaths();
}

void Library::WarnOnceLocked(const std::string& line) {
    if (warned_ || line.empty()) return;
    warned_ = true;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The SoundFont to load. A file named in VELMORA_SOUNDFONT that cannot be
// used gives way to the next one found, and the user hears of it once, on
// stderr and in a notification, with the file that plays instead (none
// found: the line of no SoundFont says so).
std::string Library::ChooseLocked() {
    std::string path = FirstExisting(PathsLocked());
    const char* named = pathsOverridden_ ? nullptr : std::getenv("VELMORA_SOUNDFONT");
    if (choiceTold_ || !named || !*named || path.empty() || path == named) return path;
    choiceTold_ = true;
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

// On the worker: reads the SoundFont's names into the holder, unless it is
// there already; the lock is let go while the file is read, so that opens
// and closes never wait for a load.
MCIERROR Library::EnsureLoadedLocked(std::unique_lock<std::mutex>& lock) {
    if (state_ == State::kLoaded) return 0;
    std::string path = ChooseLocked();
    if (path.empty()) {
        state_ = State::kUnloaded;
        WarnOnceLocked(kNotFound);
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    if (path == failedPath_ || !holderSettings_) {
        state_ = State::kUnloaded;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    state_ = State::kLoading;
    const bool whole = whole_;
    fluid_settings_t* settings = holderSettings_;
    fluid_settings_t* playerSettings = playerSettings_;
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
        state_ = State::kUnloaded;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    if (!holder) {
        failedPath_ = path;
        state_ = State::kUnloaded;
        WarnOnceLocked(CannotLoad(path));
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    holder_ = holder;
    path_ = path;
    layout_ = std::make_shared<const sf2view::Layout>(std::move(layout));
    viewable_ = views;
    state_ = State::kLoaded;
    return 0;
}

// The idle players unload their views, and with them the samples no other
// view holds; their channels are left with no preset until the next view.
void Library::LetGoIdleLocked() {
    for (Player& player : players_) {
        if (player.lent_) continue;
        for (const KeptView& view : player.views_) fluid_synth_sfunload(player.synth_, view.id, 1);
        player.views_.clear();
        player.active_ = kNoView;
    }
}

// A player at `rate`, lent at once: an idle one, else a new one; null when
// FluidSynth cannot make one.
Player* Library::LendLocked(int rate) {
    for (Player& player : players_) {
        if (!player.lent_ && player.rate_ == rate) {
            player.lent_ = true;
            return &player;
        }
    }
    // FluidSynth's own bounds for the rate; outside them it would clamp and
    // play at the wrong pitch and speed.
    if (rate < 8000 || rate > 96000) return nullptr;
    fluid_settings_setnum(playerSettings_, "synth.sample-rate", rate);
    fluid_synth_t* synth = NewSynth(playerSettings_);
    if (!synth) return nullptr;
    players_.emplace_back(synth, rate);
    return &players_.back();
}

void Library::TakeBackLocked(fluid_synth_t* synth) {
    for (Player& player : players_) {
        if (player.synth_ == synth) player.lent_ = false;
    }
}

// A song was closed: with no budget for recent songs, the idle players let
// go of their views a little later, unless another song came meanwhile.
void Library::RetireLocked() {
    uint64_t close = ++closes_;
    if (budget_ > 0) return;
    TheWorker().PostAt(Clock::now() + kLetGoAfter, [this, close] {
        std::lock_guard<std::mutex> guard(mutex_);
        if (closes_ == close) LetGoIdleLocked();
    });
}

// Starts the library on the calling thread: FluidSynth's settings, then
// the load on the worker; the error when it cannot start.
MCIERROR Library::StartLocked() {
    if (!MakeSettingsLocked()) return MCIERR_CANNOT_LOAD_DRIVER;
    if (state_ != State::kUnloaded) return 0;
    state_ = State::kLoading;
    bool posted = TheWorker().Post([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        EnsureLoadedLocked(lock);
        lock.unlock();
        // Parsing the preset table leaves freed blocks behind; give them back.
        malloc_trim(0);
    });
    if (!posted) {
        state_ = State::kUnloaded;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    return 0;
}

void Library::GiveBack(Player* player) {
    std::lock_guard<std::mutex> guard(mutex_);
    player->lent_ = false;
}

void GiveBack(Player* player) { Lib().GiveBack(player); }

// Under one hold of the lock, so that the player and what the fill reads
// belong to the same load. A player lent is in the loan before anything
// can throw.
MCIERROR Library::LendForFill(int rate, Loan* loan, Loaded* loaded) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (MCIERROR error = EnsureLoadedLocked(lock)) return error;
    ++fills_;
    *loan = Loan(LendLocked(rate));
    // Within FluidSynth's rates a synthesiser fails for want of memory
    // (its voices, its effects).
    if (!*loan) return rate < 8000 || rate > 96000 ? MCIERR_DRIVER : MCIERR_OUT_OF_MEMORY;
    *loaded = Loaded{holder_, path_, viewable_ ? layout_ : nullptr, fault_};
    return 0;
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

void Library::Preload() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!failedPath_.empty() || warned_) return;
    if (ChooseLocked().empty()) {
        // Nothing to load; settings are still made here, at the start.
        MakeSettingsLocked();
        return;
    }
    StartLocked();
}

MCIERROR Library::Prepare() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ != State::kUnloaded) return 0;
    std::string path = ChooseLocked();
    if (path.empty()) {
        WarnOnceLocked(kNotFound);
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    if (path == failedPath_) return MCIERR_CANNOT_LOAD_DRIVER;  // said when it failed
    return StartLocked();
}

std::shared_ptr<Lease> Library::Order(int rate, PresetWalk walk, const std::string& key,
                                      const std::string& hostPath) {
    std::shared_ptr<Lease> unused;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (ahead_ && !key.empty() && key == aheadKey_ && ahead_->rate == rate) {
            // Got ready ahead for this very file: the song's own walk serves
            // if the worker has not walked the file yet.
            std::shared_ptr<Lease> lease = std::move(ahead_);
            std::lock_guard<std::mutex> leaseGuard(lease->mutex);
            if (!lease->walk) lease->walk = std::move(walk);
            lease->hostPath = hostPath;
            return lease;
        }
        unused = std::move(ahead_);
    }
    if (unused) Return(unused);  // another song came first
    auto lease = std::make_shared<Lease>();
    lease->rate = rate;
    lease->walk = std::move(walk);
    lease->hostPath = hostPath;
    if (!TheWorker().Post([lease] { Fill(lease); })) return nullptr;
    return lease;
}

void Library::PrepareAhead(const std::string& key, int rate, std::function<PresetWalk()> source,
                           const std::string& hostPath) {
    auto lease = std::make_shared<Lease>();
    lease->rate = rate;
    lease->hostPath = hostPath;
    std::lock_guard<std::mutex> guard(mutex_);
    if (key.empty() || ahead_) return;
    bool posted = TheWorker().Post([this, lease, source = std::move(source)] {
        // Reading the song is the worker's, beside the window's start-up.
        PresetWalk walk = source ? source() : PresetWalk();
        {
            std::lock_guard<std::mutex> leaseGuard(lease->mutex);
            if (!lease->walk) lease->walk = std::move(walk);
            walk = lease->walk;
        }
        if (!walk) {
            // Not a song after all, and nobody opened it: nothing to get ready.
            std::unique_lock<std::mutex> lock(mutex_);
            if (ahead_ == lease) ahead_.reset();
            lock.unlock();
            Settle(*lease, LeaseState::kFailed, MCIERR_CANNOT_LOAD_DRIVER, nullptr);
            return;
        }
        Fill(lease);
    });
    if (!posted) return;
    ahead_ = lease;
    aheadKey_ = key;
    // Not opened in time: let go of it.
    TheWorker().PostAt(Clock::now() + kAheadFor, [this, lease] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ahead_ != lease) return;
        ahead_.reset();
        lock.unlock();
        Return(lease);
    });
}

void Library::Return(const std::shared_ptr<Lease>& lease) {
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
    std::lock_guard<std::mutex> guard(mutex_);
    if (synth) TakeBackLocked(synth);
    RetireLocked();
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

std::string Library::LoadedPath() {
    std::lock_guard<std::mutex> guard(mutex_);
    return state_ == State::kLoaded ? path_ : std::string();
}

void Preload() { Lib().Preload(); }
MCIERROR Prepare() { return Lib().Prepare(); }
std::shared_ptr<Lease> Order(int rate, PresetWalk walk, const std::string& key, const std::string& hostPath) {
    return Lib().Order(rate, std::move(walk), key, hostPath);
}
void PrepareAhead(const std::string& key, int rate, std::function<PresetWalk()> source,
                  const std::string& hostPath) {
    Lib().PrepareAhead(key, rate, std::move(source), hostPath);
}
void Return(const std::shared_ptr<Lease>& lease) { Lib().Return(lease); }
std::string LoadedPath() { return Lib().LoadedPath(); }

}  // namespace winmm::soundfont
