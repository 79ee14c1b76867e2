// The hooks tests steer the SoundFont library by (soundfont.h, testing).
#include "winmm/devices/soundfont_library.h"

#include <algorithm>
#include <future>

namespace winmm::soundfont {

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

void FailSamples(bool fail) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.mutex);
    lib.fault = fail ? Fault::kSample : Fault::kNone;
}

void HoldWorker(bool hold) { TheWorker().Hold(hold); }

void Drain() {
    std::promise<void> done;
    std::future<void> drained = done.get_future();
    if (TheWorker().Post([&done] { done.set_value(); })) drained.wait();
}

}  // namespace testing

}  // namespace winmm::soundfont

