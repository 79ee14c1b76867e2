#include "winmm/devices/soundfont.h"

#include "winmm/device.h"
#include "winmm/devices/sf2_view.h"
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
#include <list>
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

// How long an idle synthesiser keeps the samples of its last song, in case
// the next song (Next, the end-of-song chain) wants them again.
constexpr std::chrono::seconds kLetGoAfter(3);
// How long a synthesiser got ready ahead for the command line's song waits
// for that song to be opened.
constexpr std::chrono::seconds kAheadFor(10);

// The SoundFont's preset table with names alone (a view without zones) is
// loaded into a holder synthesiser that never plays: songs' program changes
// are replayed on it to find the presets they choose. Each playing
// synthesiser then loads a view of the SoundFont with the zones of its
// song's presets only, and pins them, which reads their samples; FluidSynth
// shares the samples of the same file among views, so the next song's view
// reads only what the last one did not have. A preset the song does not use
// has no zones in the view: choosing it (a reset, say) reads nothing.
struct Player {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    int rate;
    bool lent;
    int view = 0;  // FluidSynth's id of the loaded view, 0: none
    std::vector<std::pair<int, int>> presets;  // the view's pinned presets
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
    // The file's table, for views; without it (a file laid out otherwise)
    // every view is the whole file.
    sf2view::Layout layout;
    bool views = false;
    std::string failedPath;  // a file that did not load is not read again
    bool warned = false;
    bool pathsOverridden = false;
    std::vector<std::string> paths;
    bool whole = false;  // tests: the file read whole, every sample in memory
    std::list<Player> players;  // never moved: leases point at them

    // The worker: one thread, jobs in order.
    bool workerStarted = false;
    bool busy = false;
    bool held = false;
    bool quit = false;  // tests: the worker ends, as in a new process
    std::deque<std::function<void()>> jobs;

    // A song was closed at `retiredAt`: idle synthesiser's views go a little
    // later.
    bool retired = false;
    Clock::time_point retiredAt;

    // A lease got ready ahead, for the song the command line names, with
    // the key of its file; taken by the open of that file.
    std::shared_ptr<Lease> ahead;
    std::string aheadKey;
    Clock::time_point aheadAt;

    size_t fills = 0;  // synthesisers got ready for songs, for tests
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

fluid_settings_t* MakeSettings(double rate, bool holder, bool whole) {
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    if (holder) {
        // The holder never plays: keep it as small as FluidSynth allows.
        fluid_settings_setint(settings, "synth.polyphony", 1);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
    } else {
        // Default polyphony; reverb and chorus on at their defaults.
        fluid_settings_setint(settings, "synth.reverb.active", 1);
        fluid_settings_setint(settings, "synth.chorus.active", 1);
    }
    // Read the preset table only; a preset's samples come when it is pinned
    // (or chosen), and go when nothing uses it.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", whole ? 0 : 1);
    return settings;
}

// A synthesiser for `settings` whose SoundFonts are read through views.
fluid_synth_t* NewSynth(fluid_settings_t* settings) {
    fluid_synth_t* synth = settings ? new_fluid_synth(settings) : nullptr;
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

// Loads the SoundFont's names (without the lock held). On success fills
// the holder fields and the layout; returns the error otherwise.
MCIERROR LoadFrom(const std::vector<std::string>& paths, const std::string& failedPath, bool whole,
                  fluid_settings_t** settingsOut, fluid_synth_t** holderOut, fluid_sfont_t** sfontOut,
                  std::string* pathOut, sf2view::Layout* layout, bool* views, std::string* warning) {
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
    fluid_settings_t* settings = MakeSettings(44100.0, true, whole);
    fluid_synth_t* holder = NewSynth(settings);
    *views = !whole && sf2view::ReadLayout(path, layout);
    sf2view::View names{layout, {}};
    if (*views) names.table = sf2view::BuildTable(*layout, {});
    int id = FLUID_FAILED;
    if (holder) {
        sf2view::Through through(*views ? &names : nullptr);
        // Every channel gets its power-on preset at once, so that a walk
        // sees what a song's first notes play with before any program
        // change.
        id = fluid_synth_sfload(holder, path.c_str(), 1);
    }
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

// Unloads an idle synthesiser's view, and with it the samples no other
// view holds; its channels are left with no preset until the next view.
void DropView(Player& player) {
    if (!player.view) return;
    fluid_synth_sfunload(player.synth, player.view, 1);
    player.view = 0;
    player.presets.clear();
}

// The idle synthesisers let go of their last songs' samples.
void LetGoRetiredLocked(Library& lib) {
    for (Player& player : lib.players) {
        if (!player.lent) DropView(player);
    }
    lib.retired = false;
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
    sf2view::Layout layout;
    bool views = false;
    MCIERROR error = LoadFrom(paths, failedPath, lib.whole, &settings, &holder, &sfont, &path, &layout, &views, &warning);
    lock.lock();
    if (error == 0) {
        lib.holderSettings = settings;
        lib.holder = holder;
        lib.sfont = sfont;
        lib.path = path;
        lib.layout = std::move(layout);
        lib.views = views;
        lib.state = State::kLoaded;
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
    Player player{MakeSettings(rate, false, lib.whole), nullptr, rate, true};
    player.synth = NewSynth(player.settings);
    if (!player.synth) {
        if (player.settings) delete_fluid_settings(player.settings);
        return nullptr;
    }
    lib.players.push_back(player);
    return &lib.players.back();
}

Player* LendLocked(Library& lib, int rate) {
    for (Player& player : lib.players) {
        if (!player.lent && player.rate == rate) {
            player.lent = true;
            return &player;
        }
    }
    return AddPlayerLocked(lib, rate);
}

void TakeBackLocked(Library& lib, fluid_synth_t* synth) {
    for (Player& player : lib.players) {
        if (player.synth == synth) player.lent = false;
    }
}

void DeletePlayer(Player& player) {
    delete_fluid_synth(player.synth);  // and the view it loaded
    delete_fluid_settings(player.settings);
}

void RetireLocked(Library& lib) {
    lib.retired = true;
    lib.retiredAt = Clock::now();
    lib.work.notify_all();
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
        RetireLocked(lib);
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
    ++lib.fills;
    Player* player = LendLocked(lib, lease->rate);
    // Both stay as they are while the SoundFont is loaded.
    const sf2view::Layout* layout = lib.views ? &lib.layout : nullptr;
    const std::string path = lib.path;
    lock.unlock();
    if (!player) {
        Settle(*lease, LeaseState::kFailed, MCIERR_DRIVER, nullptr, {});
        return;
    }
    // Every preset the song plays notes with, found by letting a
    // synthesiser choose them (FluidSynth's own rules of banks, drum
    // channels and fallbacks): the holder, which never plays, so the song's
    // own synthesiser starts untouched.
    fluid_synth_t* walker = lib.holder;
    std::set<Preset> chosen;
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
        std::lock_guard<std::mutex> guard(lease->mutex);
        walk.swap(lease->walk);
    }
    if (walk) walk(walker, note);
    walk = nullptr;
    fluid_synth_system_reset(walker);
    // A file without a view loads whole, every preset with its zones: then
    // what a reset chooses is pinned too, so that no choice on the audio
    // thread reads samples.
    if (!layout) chosen.insert({{0, 0}, {128, 0}});
    std::vector<Preset> presets(chosen.begin(), chosen.end());
    if (player->view && player->presets == presets) {
        // The last song's view holds just these: it serves as it is (the
        // close reset the synthesiser).
        lock.lock();
        LetGoRetiredLocked(lib);
        lock.unlock();
        Settle(*lease, LeaseState::kReady, 0, player->synth, std::move(presets));
        return;
    }
    sf2view::View view{layout, {}};
    if (layout) view.table = sf2view::BuildTable(*layout, chosen);
    int id = FLUID_FAILED;
    {
        sf2view::Through through(layout ? &view : nullptr);
        id = fluid_synth_sfload(player->synth, path.c_str(), 0);
        // Pinning reads the samples, here and not on the audio thread; those
        // the last song's view has are shared, not read again.
        if (id != FLUID_FAILED) {
            for (const Preset& preset : presets) fluid_synth_pin_preset(player->synth, id, preset.first, preset.second);
        }
    }
    if (id == FLUID_FAILED) {
        lock.lock();
        player->lent = false;
        lock.unlock();
        Settle(*lease, LeaseState::kFailed, MCIERR_CANNOT_LOAD_DRIVER, nullptr, {});
        return;
    }
    // The last song's view goes; the channels choose from the new one.
    if (player->view) {
        fluid_synth_sfunload(player->synth, player->view, 1);
    } else {
        fluid_synth_program_reset(player->synth);
    }
    lock.lock();
    player->view = id;
    player->presets = presets;
    // The songs before this one are done with theirs.
    LetGoRetiredLocked(lib);
    lock.unlock();
    Settle(*lease, LeaseState::kReady, 0, player->synth, std::move(presets));
    // Reading the table leaves freed blocks behind; give them back, once the
    // song no longer waits.
    malloc_trim(0);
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
            if (lib.ahead && !lib.held) {
                // The song got ready ahead was not opened in time: let it go.
                if (lib.work.wait_until(lock, lib.aheadAt + kAheadFor) == std::cv_status::timeout &&
                    lib.ahead && Clock::now() >= lib.aheadAt + kAheadFor) {
                    std::shared_ptr<Lease> ahead = std::move(lib.ahead);
                    lock.unlock();
                    Return(ahead);
                    lock.lock();
                }
            } else if (lib.retired && !lib.held) {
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
    std::lock_guard<std::mutex> guard(lib.mutex);
    if (!PostLocked(lib, [lease] { Fill(lease); })) return nullptr;
    return lease;
}

void PrepareAhead(const std::string& key, int rate, std::function<PresetWalk()> source) {
    Library& lib = Lib();
    auto lease = std::make_shared<Lease>();
    lease->rate = rate;
    std::lock_guard<std::mutex> guard(lib.mutex);
    if (key.empty() || lib.ahead) return;
    bool posted = PostLocked(lib, [lease, source = std::move(source)] {
        // Reading the song is the worker's, beside the window's start-up.
        PresetWalk walk = source ? source() : PresetWalk();
        Library& lib = Lib();
        {
            std::lock_guard<std::mutex> leaseGuard(lease->mutex);
            if (!lease->walk) lease->walk = std::move(walk);
            walk = lease->walk;
        }
        if (!walk) {
            // Not a song after all, and nobody opened it: nothing to get ready.
            std::unique_lock<std::mutex> lock(lib.mutex);
            if (lib.ahead == lease) lib.ahead.reset();
            lock.unlock();
            Settle(*lease, LeaseState::kFailed, MCIERR_CANNOT_LOAD_DRIVER, nullptr, {});
            return;
        }
        Fill(lease);
    });
    if (!posted) return;
    lib.ahead = lease;
    lib.aheadKey = key;
    lib.aheadAt = Clock::now();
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
    if (synth || !presets.empty()) RetireLocked(lib);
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
    // A synthesiser got ready ahead and never taken goes back first.
    if (std::shared_ptr<Lease> ahead = std::move(lib.ahead)) {
        lock.unlock();
        Return(ahead);
        lock.lock();
    }
    LetGoRetiredLocked(lib);
    for (auto it = lib.players.begin(); it != lib.players.end();) {
        if (it->lent) {
            ++it;
        } else {
            DeletePlayer(*it);
            it = lib.players.erase(it);
        }
    }
    if (lib.players.empty() && lib.holder) {
        delete_fluid_synth(lib.holder);  // frees the SoundFont it owns
        delete_fluid_settings(lib.holderSettings);
        lib.holder = nullptr;
        lib.holderSettings = nullptr;
        lib.sfont = nullptr;
        lib.path.clear();
        lib.layout = sf2view::Layout{};
        lib.views = false;
        lib.state = State::kUnloaded;
    }
    lib.failedPath.clear();
    lib.warned = false;
    lib.fills = 0;
}

size_t HeldPresets() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    size_t held = 0;
    for (const Player& player : lib.players) held += player.presets.size();
    return held;
}

size_t Fills() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    return lib.fills;
}

void LoadWhole(bool whole) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.whole = whole;
}

void HoldWorker(bool hold) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.held = hold;
    lib.work.notify_all();
}

}  // namespace testing

}  // namespace winmm::soundfont
