// The hooks tests steer the SoundFont library by (soundfont.h, testing).
#include "winmm/devices/soundfont_library.h"

#include <algorithm>
#include <future>

namespace winmm::soundfont {

// Gives tests a way to set the library's state and read its counts. The functions in the testing
// namespace forward to the process's one library or its worker, and the library's methods take its
// lock. The setters only store a value, which later work picks up: a new budget, say, unloads
// nothing until the next song is planned. Unloading is the one hook with an order to keep: worker,
// lease got ready ahead, idle players, then the holder and the settings.
void Library::SetSearchPaths(bool overridden, const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> guard(mutex_);
    pathsOverridden_ = overridden;
    paths_ = paths;
}

void Library::UnloadForTests() {
    // Called before the lock is taken, as the worker's fills take that lock themselves.
    TheWorker().Stop();
    std::unique_lock<std::mutex> lock(mutex_);
    // A synthesiser got ready ahead and never taken goes back first.
    if (std::shared_ptr<Lease> ahead = std::move(ahead_)) {
        // Return takes this lock itself, and a std::mutex cannot be locked twice by one thread.
        lock.unlock();
        Return(ahead);
        TheWorker().Stop();  // the let-go Return may have queued
        lock.lock();
    }
    LetGoIdleLocked();
    for (auto it = players_.begin(); it != players_.end();) {
        // A lent player stays, since a loan or a song still uses its synthesiser.
        if (it->lent_) {
            ++it;
        } else {
            delete_fluid_synth(it->synth_);  // and the view it loaded
            it = players_.erase(it);
        }
    }
    // The settings must outlive the synthesisers made from them, so one player still lent keeps
    // all of this loaded.
    if (players_.empty()) {
        if (holder_) delete_fluid_synth(holder_);  // frees the SoundFont it owns
        holder_ = nullptr;
        path_.clear();
        layout_.reset();
        viewable_ = false;
        state_ = State::kUnloaded;
        // As in a new process: the settings are made again at the next start.
        if (holderSettings_) delete_fluid_settings(holderSettings_);
        if (playerSettings_) delete_fluid_settings(playerSettings_);
        holderSettings_ = playerSettings_ = nullptr;
    }
    failedPath_.clear();
    warned_ = false;
    fills_ = 0;
    viewsLoaded_ = 0;
}

size_t Library::HeldPresets() {
    std::lock_guard<std::mutex> guard(mutex_);
    PresetSet held;
    for (const Player& player : players_) {
        // A preset in several views counts once: {(0,0), (0,1)} and {(0,1), (128,0)} give 3. A
        // file loaded whole adds none, as its view lists no presets.
        for (const KeptView& view : player.views_) held.insert(view.presets.begin(), view.presets.end());
    }
    return held.size();
}

size_t Library::Fills() {
    std::lock_guard<std::mutex> guard(mutex_);
    return fills_;
}

size_t Library::ViewsLoaded() {
    std::lock_guard<std::mutex> guard(mutex_);
    return viewsLoaded_;
}

size_t Library::LentPlayers() {
    std::lock_guard<std::mutex> guard(mutex_);
    return size_t(std::count_if(players_.begin(), players_.end(), [](const Player& p) { return p.lent_; }));
}

void Library::SetBudget(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    budget_ = bytes;
}

void Library::SetWhole(bool whole) {
    std::lock_guard<std::mutex> guard(mutex_);
    whole_ = whole;
}

void Library::SetFault(Fault fault) {
    std::lock_guard<std::mutex> guard(mutex_);
    // One field holds the fault, so setting one replaces the last, and turning any of them off
    // clears whichever was set.
    fault_ = fault;
}

namespace testing {

void SetSearchPaths(const std::vector<std::string>& paths) { Lib().SetSearchPaths(true, paths); }
void UseDefaultSearchPaths() { Lib().SetSearchPaths(false, {}); }
void Unload() { Lib().UnloadForTests(); }
size_t HeldPresets() { return Lib().HeldPresets(); }
size_t Fills() { return Lib().Fills(); }
size_t ViewsLoaded() { return Lib().ViewsLoaded(); }
size_t LentPlayers() { return Lib().LentPlayers(); }
void SetRecentBudget(uint64_t bytes) { Lib().SetBudget(bytes); }
void UseDefaultRecentBudget() { SetRecentBudget(kRecentBudget); }
void LoadWhole(bool whole) { Lib().SetWhole(whole); }
void FailSettings(bool fail) { Lib().SetFault(fail ? Fault::kSettings : Fault::kNone); }
void FailPins(bool fail) { Lib().SetFault(fail ? Fault::kPin : Fault::kNone); }
void ThrowInFill(bool fail) { Lib().SetFault(fail ? Fault::kThrow : Fault::kNone); }
void FailSamples(bool fail) { Lib().SetFault(fail ? Fault::kSample : Fault::kNone); }
void HoldWorker(bool hold) { TheWorker().Hold(hold); }

void Drain() {
    std::promise<void> done;
    std::future<void> drained = done.get_future();
    // Waits only if the job was accepted; otherwise nothing would fulfil the promise.
    if (TheWorker().Post([&done] { done.set_value(); })) drained.wait();
}

}  // namespace testing

}  // namespace winmm::soundfont
