#include "winmm/devices/soundfont.h"

#include "winmm/device.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace winmm::soundfont {

namespace {

// The SoundFont is loaded into a holder synthesiser that owns it and never
// plays; every playing synthesiser borrows it (fluid_synth_add_sfont, taken
// out again with fluid_synth_remove_sfont before it is deleted). So one
// copy of the samples serves songs at any rate, and a song whose rate is
// not the one guessed at preload costs a synthesiser, not a second load.
struct Player {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    int rate;
    bool lent;
};

enum class State { kUnloaded, kLoading, kLoaded };

struct Library {
    std::mutex mutex;
    std::condition_variable loaded;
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
};

// Never destroyed: a preload thread may still be running at exit.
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

// Runs one load with the state at kLoading; the lock is released meanwhile.
MCIERROR LoadLocked(Library& lib, std::unique_lock<std::mutex>& lock) {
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
    } else {
        if (!path.empty()) lib.failedPath = path;
        lib.state = State::kUnloaded;
        WarnOnceLocked(lib, warning);
    }
    lib.loaded.notify_all();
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

void DeletePlayer(Library& lib, Player& player) {
    fluid_synth_remove_sfont(player.synth, lib.sfont);
    delete_fluid_synth(player.synth);
    delete_fluid_settings(player.settings);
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

namespace {

void StartBackgroundLoadLocked(Library& lib) {
    lib.state = State::kLoading;
    std::thread([] {
        Library& lib = Lib();
        std::unique_lock<std::mutex> lock(lib.mutex);
        // The first song then finds a synthesiser at the output's rate.
        if (LoadLocked(lib, lock) == 0 && lib.players.empty()) {
            if (Player* player = AddPlayerLocked(lib, kRenderFormat.rate)) player->lent = false;
        }
    }).detach();
}

}  // namespace

void Preload() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    if (lib.state != State::kUnloaded || !lib.failedPath.empty() || lib.warned) return;
    StartBackgroundLoadLocked(lib);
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
    StartBackgroundLoadLocked(lib);
    return 0;
}

MCIERROR AcquireSynth(int rate, fluid_synth_t** synth) {
    *synth = nullptr;
    Library& lib = Lib();
    std::unique_lock<std::mutex> lock(lib.mutex);
    lib.loaded.wait(lock, [&] { return lib.state != State::kLoading; });
    if (lib.state == State::kUnloaded) {
        MCIERROR error = LoadLocked(lib, lock);
        if (error) return error;
    }
    for (Player& player : lib.players) {
        if (!player.lent && player.rate == rate) {
            player.lent = true;
            *synth = player.synth;
            return 0;
        }
    }
    Player* player = AddPlayerLocked(lib, rate);
    if (!player) return MCIERR_DRIVER;
    *synth = player->synth;
    return 0;
}

void ReleaseSynth(fluid_synth_t* synth) {
    if (!synth) return;
    Silence(synth);
    fluid_synth_system_reset(synth);
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    for (Player& player : lib.players) {
        if (player.synth == synth) player.lent = false;
    }
}

void Silence(fluid_synth_t* synth) {
    fluid_synth_all_sounds_off(synth, -1);
    // With no voice left only the reverb and chorus tails sound; run them
    // out (a fraction of a millisecond of work per block) until quiet.
    constexpr int kBlock = 512;
    float buffer[2 * kBlock];
    double rate = 44100;
    fluid_settings_getnum(fluid_synth_get_settings(synth), "synth.sample-rate", &rate);
    int maxBlocks = int(rate * 3 / kBlock);  // the default reverb dies well within that
    for (int i = 0; i < maxBlocks; ++i) {
        fluid_synth_write_float(synth, kBlock, buffer, 0, 2, buffer, 1, 2);
        float peak = 0;
        for (float v : buffer) peak = std::max(peak, std::fabs(v));
        if (peak < 2e-5f) break;  // below the step of 16-bit sound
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
    lib.loaded.wait(lock, [&] { return lib.state != State::kLoading; });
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

}  // namespace testing

}  // namespace winmm::soundfont
