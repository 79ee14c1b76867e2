#include "winmm/devices/soundfont.h"

#include "winmm/device.h"
#include "winmm/threads.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace winmm::soundfont {

// A song's claim on a synthesiser, shared by the song and the worker.
struct Lease {
    int rate = 0;
    PresetWalk walk;
    std::mutex mutex;
    std::condition_variable settled;
    LeaseState state = LeaseState::kWaiting;
    MCIERROR error = 0;
    fluid_synth_t* synth = nullptr;
    bool returned = false;  // the song is closed
    std::vector<std::pair<int, int>> presets;  // (bank, program) held for the song
};

namespace {

using Clock = std::chrono::steady_clock;
using Preset = std::pair<int, int>;

// How long the samples of presets no song uses stay, in case the next song
// (Next, the end-of-song chain) wants them again.
constexpr std::chrono::seconds kLetGoAfter(3);

// The SoundFont is loaded into a holder synthesiser that owns it and never
// plays; every playing synthesiser borrows it (fluid_synth_add_sfont, taken
// out again with fluid_synth_remove_sfont before it is deleted). So one
// copy of the samples serves songs at any rate.
struct Player {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    int rate;
    bool lent;
};

enum class State { kUnloaded, kLoading, kLoaded };

struct Library {
    std::mutex mutex;
    std::condition_variable work;  // a job came, or the worker is released
    std::condition_variable idle;  // the worker has nothing left to do
    State state = State::kUnloaded;
    fluid_settings_t* holderSettings = nullptr;
    fluid_synth_t* holder = nullptr;
    fluid_sfont_t* sfont = nullptr;
    std::string path;
    std::string failedPath;  // a file that did not load is not read again
    bool warned = false;
    bool pathsOverridden = false;
    std::vector<std::string> paths;
    std::vector<Player> players;

    // The worker: one thread, jobs in order.
    bool workerStarted = false;
    bool busy = false;
    bool held = false;
    bool quit = false;  // tests: the worker ends, as in a new process
    std::deque<std::function<void()>> jobs;

    // Presets whose samples are pinned in memory, with the number of open
    // songs (and the power-on state) holding each.
    std::map<Preset, int> held_presets;
    // Presets of closed songs, let go a little later.
    std::vector<Preset> retired;
    Clock::time_point retiredAt;
};

// Never destroyed: the worker may still be running at exit.
Library& Lib() {
    static Library* library = new Library;
    return *library;
}

void QuietenFluidSynth() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only real errors reach stderr; FluidSynth's warnings and notes
        // (missing presets, memory pinning) mean nothing to the user.
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

fluid_settings_t* MakeSettings(double rate, bool holder) {
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    if (holder) {
        // The holder never plays: keep it as small as FluidSynth allows.
        fluid_settings_setint(settings, "synth.polyphony", 1);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        // Read the preset table only; a preset's samples come when it is
        // chosen or pinned, and go when nothing uses it.
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    } else {
        // Default polyphony; reverb and chorus on at their defaults.
        fluid_settings_setint(settings, "synth.reverb.active", 1);
        fluid_settings_setint(settings, "synth.chorus.active", 1);
    }
    return settings;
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

// Loads the SoundFont (without the lock held: it takes a while). On
// success fills the holder fields; returns the error otherwise.
MCIERROR LoadFrom(const std::vector<std::string>& paths, const std::string& failedPath,
                  fluid_settings_t** settingsOut, fluid_synth_t** holderOut,
                  fluid_sfont_t** sfontOut, std::string* pathOut, std::string* warning) {
    QuietenFluidSynth();
    std::string path = FirstExisting(paths);
    if (path.empty()) {
        *warning = kNotFound;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    *pathOut = path;
    if (path == failedPath) return MCIERR_CANNOT_LOAD_DRIVER;
    *warning = "velmora: cannot load the SoundFont " + path +
               ", so MIDI songs cannot play; reinstall it with 'apt-get install --reinstall "
               "fluid-soundfont-gm' (or 'timgm6mb-soundfont'), or name another .sf2 file in "
               "VELMORA_SOUNDFONT";
    fluid_settings_t* settings = MakeSettings(44100.0, true);
    fluid_synth_t* holder = settings ? new_fluid_synth(settings) : nullptr;
    int id = holder ? fluid_synth_sfload(holder, path.c_str(), 0) : FLUID_FAILED;
    fluid_sfont_t* sfont = id != FLUID_FAILED ? fluid_synth_get_sfont_by_id(holder, id) : nullptr;
    if (!sfont) {
        if (holder) delete_fluid_synth(holder);
        if (settings) delete_fluid_settings(settings);
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    *settingsOut = settings;
    *holderOut = holder;
    *sfontOut = sfont;
    return 0;
}

void HoldLocked(Library& lib, const Preset& preset) {
    if (lib.held_presets[preset]++ == 0) {
        fluid_synth_pin_preset(lib.holder, fluid_sfont_get_id(lib.sfont), preset.first, preset.second);
    }
}

void LetGoLocked(Library& lib, const Preset& preset) {
    auto it = lib.held_presets.find(preset);
    if (it == lib.held_presets.end()) return;
    if (--it->second == 0) {
        fluid_synth_unpin_preset(lib.holder, fluid_sfont_get_id(lib.sfont), preset.first, preset.second);
        lib.held_presets.erase(it);
    }
}

void LetGoRetiredLocked(Library& lib) {
    for (const Preset& preset : lib.retired) LetGoLocked(lib, preset);
    lib.retired.clear();
}

// On the worker: reads the SoundFont unless it is there already.
MCIERROR EnsureLoadedLocked(Library& lib, std::unique_lock<std::mutex>& lock) {
    if (lib.state == State::kLoaded) return 0;
    lib.state = State::kLoading;
    std::vector<std::string> paths = PathsLocked(lib);
    std::string failedPath = lib.failedPath;
    lock.unlock();
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* holder = nullptr;
    fluid_sfont_t* sfont = nullptr;
    std::string path, warning;
    MCIERROR error = LoadFrom(paths, failedPath, &settings, &holder, &sfont, &path, &warning);
    lock.lock();
    if (error == 0) {
        lib.holderSettings = settings;
        lib.holder = holder;
        lib.sfont = sfont;
        lib.path = path;
        lib.state = State::kLoaded;
        // What a synthesiser chooses at power-on (the piano everywhere,
        // the standard kit on the drum channel) stays for good.
        HoldLocked(lib, {0, 0});
        HoldLocked(lib, {128, 0});
    } else {
        if (!path.empty()) lib.failedPath = path;
        lib.state = State::kUnloaded;
        WarnOnceLocked(lib, warning);
    }
    return error;
}

// A new playing synthesiser at `rate`, lent at once; null when FluidSynth
// cannot make one.
Player* AddPlayerLocked(Library& lib, int rate) {
    // FluidSynth's own bounds for the rate; outside them it would clamp and
    // play at the wrong pitch and speed.
    if (rate < 8000 || rate > 96000) return nullptr;
    Player player{MakeSettings(rate, false), nullptr, rate, true};
    if (player.settings) player.synth = new_fluid_synth(player.settings);
    if (!player.synth || fluid_synth_add_sfont(player.synth, lib.sfont) == FLUID_FAILED) {
        if (player.synth) delete_fluid_synth(player.synth);
        if (player.settings) delete_fluid_settings(player.settings);
        return nullptr;
    }
    fluid_synth_program_reset(player.synth);
    lib.players.push_back(player);
    return &lib.players.back();
}

fluid_synth_t* LendLocked(Library& lib, int rate) {
    for (Player& player : lib.players) {
        if (!player.lent && player.rate == rate) {
            player.lent = true;
            return player.synth;
        }
    }
    Player* player = AddPlayerLocked(lib, rate);
    return player ? player->synth : nullptr;
}

void TakeBackLocked(Library& lib, fluid_synth_t* synth) {
    for (Player& player : lib.players) {
        if (player.synth == synth) player.lent = false;
    }
}

void DeletePlayer(Library& lib, Player& player) {
    fluid_synth_remove_sfont(player.synth, lib.sfont);
    delete_fluid_synth(player.synth);
    delete_fluid_settings(player.settings);
}

void Settle(Lease& lease, LeaseState state, MCIERROR error, fluid_synth_t* synth,
            std::vector<Preset> presets) {
    Library& lib = Lib();
    std::unique_lock<std::mutex> guard(lease.mutex);
    if (lease.returned) {
        // Closed while it was being made ready: straight back.
        guard.unlock();
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (synth) TakeBackLocked(lib, synth);
        lib.retired.insert(lib.retired.end(), presets.begin(), presets.end());
        lib.retiredAt = Clock::now();
        return;
    }
    lease.state = state;
    lease.error = error;
    lease.synth = synth;
    lease.presets = std::move(presets);
    lease.settled.notify_all();
}

// On the worker: a synthesiser for the lease, with its song's presets in
// memory.
void FillOrFail(const std::shared_ptr<Lease>& lease);

void Fill(const std::shared_ptr<Lease>& lease) {
    try {
        FillOrFail(lease);
    } catch (const std::exception&) {
        // No memory for the walk, say: the song fails, the process goes on.
        Settle(*lease, LeaseState::kFailed, MCIERR_CANNOT_LOAD_DRIVER, nullptr, {});
    }
}

void FillOrFail(const std::shared_ptr<Lease>& lease) {
    Library& lib = Lib();
    std::unique_lock<std::mutex> lock(lib.mutex);
    if (MCIERROR error = EnsureLoadedLocked(lib, lock)) {
        lock.unlock();
        Settle(*lease, LeaseState::kFailed, error, nullptr, {});
        return;
    }
    fluid_synth_t* synth = LendLocked(lib, lease->rate);
    lock.unlock();
    if (!synth) {
        Settle(*lease, LeaseState::kFailed, MCIERR_DRIVER, nullptr, {});
        return;
    }
    // Every preset the song will choose, found by letting a synthesiser
    // choose them (FluidSynth's own rules of banks, drum channels and
    // fallbacks): the holder, which never plays, so the song's own
    // synthesiser starts untouched. Choosing reads their samples, here and
    // not on the audio thread.
    fluid_synth_t* walker = lib.holder;
    std::set<Preset> chosen;
    auto note = [&](int channel) {
        int first = channel < 0 ? 0 : channel;
        int last = channel < 0 ? fluid_synth_count_midi_channels(walker) - 1 : channel;
        for (int c = first; c <= last; ++c) {
            int sfont = 0, bank = 0, program = 0;
            if (fluid_synth_get_program(walker, c, &sfont, &bank, &program) == FLUID_OK) {
                chosen.insert({bank, program});
            }
        }
    };
    if (lease->walk) lease->walk(walker, note);
    fluid_synth_system_reset(walker);
    std::vector<Preset> presets(chosen.begin(), chosen.end());
    lock.lock();
    for (const Preset& preset : presets) HoldLocked(lib, preset);
    // The songs before this one are done with theirs.
    LetGoRetiredLocked(lib);
    lock.unlock();
    // Reading the file leaves freed blocks behind; give them back.
    malloc_trim(0);
    Settle(*lease, LeaseState::kReady, 0, synth, std::move(presets));
}

void WorkerLoop() {
    Library& lib = Lib();
    std::unique_lock<std::mutex> lock(lib.mutex);
    for (;;) {
        if (lib.quit && lib.jobs.empty()) {
            lib.quit = false;
            lib.workerStarted = false;
            lib.busy = false;
            lib.idle.notify_all();
            return;
        }
        if (lib.jobs.empty() || lib.held) {
            lib.busy = false;
            lib.idle.notify_all();
            if (!lib.retired.empty() && !lib.held) {
                // Nothing to do but, a little later, let go of the presets
                // of closed songs; then sleep until the next job.
                if (lib.work.wait_until(lock, lib.retiredAt + kLetGoAfter) == std::cv_status::timeout &&
                    lib.jobs.empty() && Clock::now() >= lib.retiredAt + kLetGoAfter) {
                    LetGoRetiredLocked(lib);
                }
            } else if (!lib.quit) {
                lib.work.wait(lock);
            }
            continue;
        }
        std::function<void()> job = std::move(lib.jobs.front());
        lib.jobs.pop_front();
        lib.busy = true;
        lock.unlock();
        job();
        lock.lock();
    }
}

// Queues a job for the worker, starting it the first time; false when the
// worker cannot be started.
bool PostLocked(Library& lib, std::function<void()> job) {
    if (!lib.workerStarted) {
        std::thread thread;
        if (!StartThread(WorkerLoop, &thread)) return false;
        thread.detach();  // never waited for: exit does not depend on it
        lib.workerStarted = true;
    }
    lib.jobs.push_back(std::move(job));
    lib.busy = true;
    lib.work.notify_all();
    return true;
}

void LoadJob() {
    Library& lib = Lib();
    std::unique_lock<std::mutex> lock(lib.mutex);
    EnsureLoadedLocked(lib, lock);
    lock.unlock();
    // Parsing the preset table leaves freed blocks behind; give them back.
    malloc_trim(0);
}

void StartLoadLocked(Library& lib) {
    if (PostLocked(lib, LoadJob)) lib.state = State::kLoading;
}

}  // namespace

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
    if (lib.state != State::kUnloaded || !lib.failedPath.empty() || lib.warned) return;
    StartLoadLocked(lib);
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
    StartLoadLocked(lib);
    return lib.state == State::kLoading ? 0 : MCIERR_CANNOT_LOAD_DRIVER;
}

std::shared_ptr<Lease> Order(int rate, PresetWalk walk) {
    auto lease = std::make_shared<Lease>();
    lease->rate = rate;
    lease->walk = std::move(walk);
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    if (!PostLocked(lib, [lease] { Fill(lease); })) return nullptr;
    return lease;
}

LeaseState TryTake(Lease& lease, fluid_synth_t** synth, MCIERROR* error) {
    std::unique_lock<std::mutex> guard(lease.mutex, std::try_to_lock);
    if (!guard.owns_lock()) return LeaseState::kWaiting;
    if (lease.state == LeaseState::kReady) *synth = lease.synth;
    if (lease.state == LeaseState::kFailed) *error = lease.error;
    return lease.state;
}

void WaitSettled(Lease& lease) {
    std::unique_lock<std::mutex> guard(lease.mutex);
    lease.settled.wait(guard, [&] { return lease.state != LeaseState::kWaiting; });
}

void Return(const std::shared_ptr<Lease>& lease) {
    if (!lease) return;
    fluid_synth_t* synth = nullptr;
    std::vector<Preset> presets;
    {
        std::lock_guard<std::mutex> guard(lease->mutex);
        lease->returned = true;
        synth = lease->synth;
        lease->synth = nullptr;
        presets.swap(lease->presets);
    }
    // Cheap: the synthesiser is clean for the next song at once.
    if (synth) Silence(synth);
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    if (synth) TakeBackLocked(lib, synth);
    if (!presets.empty()) {
        lib.retired.insert(lib.retired.end(), presets.begin(), presets.end());
        lib.retiredAt = Clock::now();
        lib.work.notify_all();
    }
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
    Library& lib = Lib();
    std::unique_lock<std::mutex> lock(lib.mutex);
    lib.held = false;
    if (lib.workerStarted) lib.quit = true;
    lib.work.notify_all();
    lib.idle.wait(lock, [&] { return !lib.workerStarted && lib.jobs.empty(); });
    LetGoRetiredLocked(lib);
    std::vector<Player> kept;
    for (Player& player : lib.players) {
        if (player.lent) {
            kept.push_back(player);
        } else {
            DeletePlayer(lib, player);
        }
    }
    lib.players = kept;
    if (lib.players.empty() && lib.holder) {
        for (const auto& [preset, count] : lib.held_presets) {
            fluid_synth_unpin_preset(lib.holder, fluid_sfont_get_id(lib.sfont), preset.first, preset.second);
        }
        lib.held_presets.clear();
        delete_fluid_synth(lib.holder);  // frees the SoundFont it owns
        delete_fluid_settings(lib.holderSettings);
        lib.holder = nullptr;
        lib.holderSettings = nullptr;
        lib.sfont = nullptr;
        lib.path.clear();
        lib.state = State::kUnloaded;
    }
    lib.failedPath.clear();
    lib.warned = false;
}

size_t HeldPresets() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    return lib.held_presets.size();
}

void HoldWorker(bool hold) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.held = hold;
    lib.work.notify_all();
}

}  // namespace testing

}  // namespace winmm::soundfont
