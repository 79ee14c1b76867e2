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
    if (!RoomFor(sf2view::SampleBytes(*loaded.layout, presets))) return FLUID_FAILED;
    sf2view::View view{loaded.layout, sf2view::BuildTable(*loaded.layout, presets)};
    CountFluidErrors errors;
    int id = FLUID_FAILED;
    {
        sf2view::Through through(&view);
        id = fluid_synth_sfload(player.synth, loaded.path.c_str(), 0);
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
            fluid_synth_pin_preset(player.synth, id, preset.first, preset.second) != FLUID_OK ||
            errors.count() > 0) {
            fluid_synth_sfunload(player.synth, id, 1);
            return FLUID_FAILED;
        }
    }
    return id;
}

// A parked view taken from another player, to be unloaded on the worker.
struct Leaving {
    Player* from;
    int id;
    bool lent;
};

// On the worker, with `player` lent and idle, before it loads a new view
// of `song`: when what stays (the song's presets, the player's own views,
// the views other players play from) and the other players' parked views
// are over the budget, parked views of other players go too, so that the
// budget holds for the whole library. Without it, a player that rings out
// the last song while the next song's view loads would keep the views it
// parked over the budget until its tail ends.
void MakeRoomElsewhere(Library& lib, const Loaded& loaded, Player& player, const PresetSet& song) {
    std::vector<Leaving> leaving;
    {
        std::lock_guard<std::mutex> guard(lib.mutex);
        PresetSet staying = song;
        for (const KeptView& view : player.views) staying.insert(view.presets.begin(), view.presets.end());
        std::vector<ParkedView> parked;
        std::vector<std::pair<Player*, int>> where;
        for (Player& other : lib.players) {
            if (&other == &player) continue;
            for (size_t i = 0; i < other.views.size(); ++i) {
                const KeptView& view = other.views[i];
                if (i == other.active) {
                    staying.insert(view.presets.begin(), view.presets.end());
                } else {
                    parked.push_back(ParkedView{&view.presets, view.used});
                    where.push_back({&other, view.id});
                }
            }
        }
        std::vector<size_t> gone = PlanRoom(staying, parked, lib.budget, [&](const PresetSet& presets) {
            return sf2view::SampleBytes(*loaded.layout, presets);
        });
        for (size_t g : gone) {
            Player& other = *where[g].first;
            const int id = where[g].second;
            const int activeId = other.active < other.views.size() ? other.views[other.active].id : FLUID_FAILED;
            other.views.erase(std::remove_if(other.views.begin(), other.views.end(),
                                             [id](const KeptView& view) { return view.id == id; }),
                              other.views.end());
            other.active = kNoView;
            for (size_t i = 0; i < other.views.size(); ++i) {
                if (other.views[i].id == activeId) other.active = i;
            }
            leaving.push_back(Leaving{&other, id, other.lent});
        }
    }
    for (const Leaving& view : leaving) {
        if (!view.lent) {
            // Idle: only the worker touches it.
            fluid_synth_sfunload(view.from->synth, view.id, 0);
            continue;
        }
        // Its synthesiser plays or rings out on the audio thread: the view
        // only leaves its list there (a short hold of its lock; no voice
        // plays from a parked view, and its channels choose again from the
        // views they play from), and is freed here, on this player, which
        // no thread renders while it is lent to the worker.
        fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(view.from->synth, view.id);
        if (!sfont || fluid_synth_remove_sfont(view.from->synth, sfont) != FLUID_OK) continue;
        int moved = fluid_synth_add_sfont(player.synth, sfont);
        if (moved != FLUID_FAILED) fluid_synth_sfunload(player.synth, moved, 0);
    }
}

// On the worker, with the player lent and idle: the player made to play
// `song` (the presets the song plays) from a view that holds them, as the
// cache policy plans it.
MCIERROR PlayFrom(Library& lib, const Loaded& loaded, Player& player, const PresetSet& song) {
    ViewPlan plan;
    uint64_t now = 0;
    {
        std::lock_guard<std::mutex> guard(lib.mutex);
        now = ++lib.songs;
        PresetSet elsewhere;
        for (const Player& other : lib.players) {
            if (&other == &player) continue;
            for (const KeptView& view : other.views) elsewhere.insert(view.presets.begin(), view.presets.end());
        }
        plan = PlanView(song, player.views, player.active, elsewhere, lib.budget,
                        [&](const PresetSet& presets) { return sf2view::SampleBytes(*loaded.layout, presets); });
    }
    if (plan.kind == ViewPlan::kKeep) {
        std::lock_guard<std::mutex> guard(lib.mutex);
        player.views[player.active].used = now;
        return 0;
    }
    // The last song's view is parked, so that no channel plays from a kept
    // view (the close has reset the synthesiser).
    if (player.active != kNoView) {
        fluid_synth_set_bank_offset(player.synth, player.views[player.active].id, kParkedBank);
    }
    if (plan.kind == ViewPlan::kActivate) {
        fluid_synth_set_bank_offset(player.synth, player.views[plan.index].id, 0);
        fluid_synth_program_reset(player.synth);  // the channels choose from it
        std::lock_guard<std::mutex> guard(lib.mutex);
        player.views[plan.index].used = now;
        player.active = plan.index;
        return 0;
    }
    // A new view. The views past the budget go first, so that the samples
    // in memory stay within it while the new one reads its own.
    fluid_synth_program_reset(player.synth);
    std::vector<KeptView> kept;
    for (size_t i = 0; i < player.views.size(); ++i) {
        if (std::find(plan.evict.begin(), plan.evict.end(), i) != plan.evict.end()) {
            fluid_synth_sfunload(player.synth, player.views[i].id, 0);
        } else {
            kept.push_back(player.views[i]);
        }
    }
    {
        std::lock_guard<std::mutex> guard(lib.mutex);
        player.views = kept;
        player.active = kNoView;
    }
    MakeRoomElsewhere(lib, loaded, player, song);
    int id = LoadView(loaded, player, song);
    if (id == FLUID_FAILED) return MCIERR_OUT_OF_MEMORY;
    fluid_synth_program_reset(player.synth);  // the channels choose from the new view
    kept.push_back(KeptView{id, song, now});
    std::lock_guard<std::mutex> guard(lib.mutex);
    player.views = std::move(kept);
    player.active = player.views.size() - 1;
    ++lib.views_loaded;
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
        // Within FluidSynth's rates a synthesiser fails for want of memory
        // (its voices, its effects).
        if (!loan) return lease->rate < 8000 || lease->rate > 96000 ? MCIERR_DRIVER : MCIERR_OUT_OF_MEMORY;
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

}  // namespace

void Fill(const std::shared_ptr<Lease>& lease) {
    MCIERROR error = MCIERR_OUT_OF_MEMORY;
    try {
        error = FillOrFail(lease);
    } catch (const std::exception&) {
        // No memory for the walk, say: the song fails, the process goes on;
        // the player lent for it has gone back with its loan.
    }
    if (!error) return;
    if (error == MCIERR_OUT_OF_MEMORY) {
        // Said before the song sees its failure, so that the desktop hears
        // this reason first (a missing SoundFont was said where it failed).
        std::string path;
        {
            std::lock_guard<std::mutex> guard(lease->mutex);
            path = lease->hostPath;
        }
        const char why[] = "there is not enough memory for its sounds";
        std::fprintf(stderr, "velmora: cannot play %s: %s\n", path.empty() ? "a song" : path.c_str(), why);
        std::fflush(stderr);
        if (!path.empty()) ReportTrouble(path, why);
    }
    Settle(*lease, LeaseState::kFailed, error, nullptr);
}

}  // namespace winmm::soundfont
