// Getting a song's synthesiser ready, on the worker: the song's presets
// found by a walk on the holder, then a player lent for it made to play
// from a view that holds them, as the cache policy (soundfont_cache.h)
// plans it: the view it already plays from, a kept view made active, or a
// new view whose presets are pinned here, never on the audio thread.
#include "winmm/devices/soundfont_library.h"

#include "winmm/device.h"
#include "winmm/trouble.h"

#include <malloc.h>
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

namespace {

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

// On the worker, with the player lent: a new view of `presets`, pinned;
// FluidSynth's id of it, or FLUID_FAILED.
int LoadView(const Loaded& loaded, Player& player, const PresetSet& presets, MCIERROR* why) {
    *why = MCIERR_OUT_OF_MEMORY;
    if (!RoomFor(sf2view::SampleBytes(*loaded.layout, presets))) return FLUID_FAILED;
    sf2view::View view{loaded.layout.get(), sf2view::BuildTable(*loaded.layout, presets)};
    CountFluidErrors errors;
    int id = FLUID_FAILED;
    {
        sf2view::Through through(&view);
        id = fluid_synth_sfload(player.synth(), loaded.path.c_str(), 0);
    }
    if (id == FLUID_FAILED) return FLUID_FAILED;
    if (loaded.fault == Fault::kSample) fluid_log(FLUID_ERR, "Unable to load sample '%s', disabling", "test");
    // Pinning reads the samples, here and not on the audio thread; those
    // the last view has are shared, not read again. A preset that cannot be
    // pinned would be read when first played, on the audio thread: the
    // song fails instead, and the player keeps its last view. So it does
    // when FluidSynth left a sample out (its error counted): it would play
    // without it.
    for (const Preset& preset : presets) {
        if (loaded.fault == Fault::kPin || errors.count() > 0 ||
            fluid_synth_pin_preset(player.synth(), id, preset.first, preset.second) != FLUID_OK ||
            errors.count() > 0) {
            fluid_synth_sfunload(player.synth(), id, 1);
            // Not for want of memory: FluidSynth could not read the
            // samples from the SoundFont file (it was changed, say).
            if (!errors.forMemory()) *why = MCIERR_FILE_READ;
            return FLUID_FAILED;
        }
    }
    return id;
}

// On the worker, with `player` lent and idle, before it loads a new view:
// the other players' parked views that the plan let go. An idle player's
// is unloaded here; one whose synthesiser plays or rings out a song on the
// audio thread only leaves its list there (a short hold of its lock; no
// voice plays from a parked view, and its channels choose again from the
// views they play from), and is freed here, on this player, which no
// thread renders while it is lent to the worker. Without this, a player
// that rings out the last song while the next song's view loads would keep
// the views it parked over the budget until its tail ends.
void LetGoElsewhere(Player& player, const std::vector<Leaving>& leaving) {
    for (const Leaving& view : leaving) {
        fluid_synth_t* from = view.from->synth();
        if (!view.lent) {
            // Idle: only the worker touches it.
            fluid_synth_sfunload(from, view.id, 0);
            continue;
        }
        fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(from, view.id);
        if (!sfont || fluid_synth_remove_sfont(from, sfont) != FLUID_OK) continue;
        int moved = fluid_synth_add_sfont(player.synth(), sfont);
        if (moved != FLUID_FAILED) fluid_synth_sfunload(player.synth(), moved, 0);
    }
}

// On the worker, with the player lent and idle: the player made to play
// `song` (the presets the song plays) from a view that holds them, as the
// library plans it.
MCIERROR PlayFrom(Library& lib, const Loaded& loaded, Player& player, const PresetSet& song) {
    fluid_synth_t* synth = player.synth();
    const Switch step = lib.PlanSong(player, song, [&](const PresetSet& presets) {
        return sf2view::SampleBytes(*loaded.layout, presets);
    });
    if (step.kind == ViewPlan::kKeep) return 0;
    // The last song's view is parked, so that no channel plays from a kept
    // view (the close has reset the synthesiser).
    if (step.park != FLUID_FAILED) fluid_synth_set_bank_offset(synth, step.park, kParkedBank);
    if (step.kind == ViewPlan::kActivate) {
        fluid_synth_set_bank_offset(synth, step.play, 0);
        fluid_synth_program_reset(synth);  // the channels choose from it
        return 0;
    }
    // A new view. The views past the budget go first, so that the samples
    // in memory stay within it while the new one reads its own.
    fluid_synth_program_reset(synth);
    for (int id : step.unload) fluid_synth_sfunload(synth, id, 0);
    LetGoElsewhere(player, step.leaving);
    MCIERROR why = 0;
    int id = LoadView(loaded, player, song, &why);
    if (id == FLUID_FAILED) return why;
    fluid_synth_program_reset(synth);  // the channels choose from the new view
    lib.AddView(player, KeptView{id, song, step.now});
    return 0;
}

// On the worker: a synthesiser for the lease, with its song's presets in
// memory; 0 once the lease is settled (or its song closed), the error
// otherwise.
MCIERROR FillOrFail(const std::shared_ptr<Lease>& lease) {
    Library& lib = Lib();
    Loan loan;
    Loaded loaded;
    if (MCIERROR error = lib.LendForFill(lease->rate, &loan, &loaded)) return error;
    if (loaded.fault == Fault::kThrow) throw std::bad_alloc();
    Player& player = *loan;
    PresetSet song = Walk(loaded.holder, *lease);
    if (!loaded.layout) {
        // The file whole, every sample in memory: one load serves every song.
        if (!lib.HasViews(player)) {
            int id = fluid_synth_sfload(player.synth(), loaded.path.c_str(), 1);
            if (id == FLUID_FAILED) return MCIERR_CANNOT_LOAD_DRIVER;
            lib.AddView(player, KeptView{id, {}, 0});
        }
    } else if (MCIERROR error = PlayFrom(lib, loaded, player, song)) {
        return error;
    }
    if (Settle(*lease, LeaseState::kReady, 0, player.synth())) {
        loan.Hand();
    } else {
        // Closed while it was got ready: the player goes straight back.
        Silence(player.synth());
    }
    // Reading the table leaves freed blocks behind; give them back, once the
    // song no longer waits.
    malloc_trim(0);
    return 0;
}

}  // namespace

Switch Library::PlanSong(Player& player, const PresetSet& song, const SampleBytesOf& bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    const uint64_t now = ++songs_;
    std::vector<OtherView> others;
    std::vector<std::pair<Player*, size_t>> where;  // the player and index of each of `others`
    for (Player& other : players_) {
        if (&other == &player) continue;
        for (size_t i = 0; i < other.views_.size(); ++i) {
            others.push_back(OtherView{&other.views_[i].presets, other.views_[i].used, i != other.active_});
            where.push_back({&other, i});
        }
    }
    const ViewPlan plan = PlanView(song, player.views_, player.active_, others, budget_, bytes);
    Switch step;
    step.kind = plan.kind;
    step.now = now;
    std::vector<KeptView>& views = player.views_;
    if (plan.kind == ViewPlan::kKeep) {
        views[player.active_].used = now;
        return step;
    }
    if (player.active_ != kNoView) step.park = views[player.active_].id;
    if (plan.kind == ViewPlan::kActivate) {
        step.play = views[plan.index].id;
        views[plan.index].used = now;
        player.active_ = plan.index;
        return step;
    }
    // A new view: the views that go leave the lists now; the worker unloads
    // them before it loads the new one.
    std::vector<KeptView> kept;
    for (size_t i = 0; i < views.size(); ++i) {
        if (std::find(plan.evict.begin(), plan.evict.end(), i) != plan.evict.end()) {
            step.unload.push_back(views[i].id);
        } else {
            kept.push_back(views[i]);
        }
    }
    views = std::move(kept);
    player.active_ = kNoView;
    for (size_t g : plan.elsewhere) {
        Player& other = *where[g].first;
        step.leaving.push_back(Leaving{&other, other.views_[where[g].second].id, other.lent_});
    }
    for (const Leaving& view : step.leaving) {
        Player& other = *view.from;
        const int activeId = other.active_ < other.views_.size() ? other.views_[other.active_].id : FLUID_FAILED;
        const int id = view.id;
        other.views_.erase(std::remove_if(other.views_.begin(), other.views_.end(),
                                          [id](const KeptView& kept) { return kept.id == id; }),
                           other.views_.end());
        other.active_ = kNoView;
        for (size_t i = 0; i < other.views_.size(); ++i) {
            if (other.views_[i].id == activeId) other.active_ = i;
        }
    }
    return step;
}

bool Library::HasViews(const Player& player) {
    std::lock_guard<std::mutex> guard(mutex_);
    return !player.views_.empty();
}

void Library::AddView(Player& player, KeptView view) {
    std::lock_guard<std::mutex> guard(mutex_);
    player.views_.push_back(std::move(view));
    player.active_ = player.views_.size() - 1;
    ++viewsLoaded_;
}

void Fill(const std::shared_ptr<Lease>& lease) {
    MCIERROR error = MCIERR_OUT_OF_MEMORY;
    try {
        error = FillOrFail(lease);
    } catch (const std::exception&) {
        // No memory for the walk, say: the song fails, the process goes on;
        // the player lent for it has gone back with its loan.
    }
    if (!error) return;
    if (error == MCIERR_OUT_OF_MEMORY || error == MCIERR_FILE_READ) {
        // Said before the song sees its failure, so that the desktop hears
        // this reason first (a missing SoundFont was said where it failed).
        std::string path;
        {
            std::lock_guard<std::mutex> guard(lease->mutex);
            path = lease->hostPath;
        }
        const char* why = error == MCIERR_OUT_OF_MEMORY ? "there is not enough memory for its sounds"
                                                         : "its sounds cannot be read from the SoundFont";
        std::fprintf(stderr, "velmora: cannot play %s: %s\n", path.empty() ? "a song" : path.c_str(), why);
        std::fflush(stderr);
        if (!path.empty()) ReportTrouble(path, why);
    }
    Settle(*lease, LeaseState::kFailed, error, nullptr);
}

}  // namespace winmm::soundfont
