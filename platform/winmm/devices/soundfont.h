// The process's one General MIDI SoundFont and the FluidSynth synthesisers
// that play it. The SoundFont is read once, on the library's worker: at
// first only its preset names (sf2_view.h), enough to choose presets as
// FluidSynth does. Each song's synthesiser then plays from a view of the
// file that holds the presets that song's notes use, and their samples,
// and, within a budget, those of the songs played before it
// (soundfont_cache.h): a song played again in the session, or a queue
// that comes round again, reads nothing. The worker also makes the songs'
// synthesisers, so the audio thread never waits for a file or a load.
//
// FluidSynth's settings are made once, on the thread that starts the
// library (the process entry, else the first open), before any sound
// device opens: making them enumerates the sound system's devices.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_H

#include <mmsystem.h>

#include <fluidsynth.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace winmm::soundfont {

// Makes FluidSynth's settings here and starts reading the SoundFont on the
// worker, and returns at once. Safe to call any number of times; meant for
// the process start, before any sound device opens.
void Preload();

// Where the SoundFont is looked for, in order: $VELMORA_SOUNDFONT, then
// default-GM.sf2, FluidR3_GM.sf2 and TimGM6mb.sf2 in /usr/share/sounds/sf2
// and in /usr/share/soundfonts.
std::vector<std::string> SearchPaths();

// For an open: makes sure a SoundFont will be there without waiting for it.
// Starts the library if nothing has started it, and fails at once with
// MCIERR_CANNOT_LOAD_DRIVER when no SoundFont file exists (saying once per
// process on stderr what to install), when the one found did not load, when
// FluidSynth's settings cannot be made, or when the worker cannot be
// started.
MCIERROR Prepare();

// Sends a song's events that choose presets (bank selects, program changes,
// system exclusive messages), in order, to `synth`; calls `chosen` with a
// channel when a note starts on it with a preset that may not have been
// reported yet (-1: every channel).
using PresetWalk = std::function<void(fluid_synth_t* synth, const std::function<void(int channel)>& chosen)>;

// One song's synthesiser, got ready on the worker: at the song's rate, at
// its power-on state, with a view of the SoundFont that holds the presets
// the walk chose and their samples (so that the song's own program changes
// never read the file, and presets it does not use take no memory).
struct Lease;

// Orders a synthesiser; null when the worker cannot be started. `key`
// names the song's file (FileKey); the one got ready ahead for that file,
// if any, is handed over at once. When the song's samples or its
// synthesiser cannot be had (no memory for them), the worker says so for
// `hostPath`, on stderr and to the desktop, and the lease fails.
std::shared_ptr<Lease> Order(int rate, PresetWalk walk, const std::string& key = "",
                             const std::string& hostPath = "");
// The identity of a song's file (device, inode, size, modification time),
// the same whatever path names it; empty when it is not a regular file.
std::string FileKey(const std::string& hostPath);
// At the start of the process, for the song its command line names: a
// synthesiser is got ready for the file of `key` on the worker, beside the
// window's start-up, with the walk that `source` makes there (none: not a
// song). An Order of that file takes it; unused, it goes after a while.
void PrepareAhead(const std::string& key, int rate, std::function<PresetWalk()> source,
                  const std::string& hostPath = "");

enum class LeaseState { kWaiting, kReady, kFailed };

// Never waits (the audio thread asks): kReady with *synth set once the
// synthesiser is there; kFailed with *error (MCIERR_CANNOT_LOAD_DRIVER: no
// SoundFont, or its presets cannot be read; MCIERR_DRIVER: no synthesiser
// at that rate; MCIERR_OUT_OF_MEMORY: no memory for the song's samples or
// its synthesiser).
LeaseState TryTake(Lease& lease, fluid_synth_t** synth, MCIERROR* error);

// Waits until the lease is ready or failed (the manual clock, tests).
void WaitSettled(Lease& lease);

// The song is closed: its synthesiser (now or when it is ready) is reset
// and kept for the next song, with the view it played from.
void Return(const std::shared_ptr<Lease>& lease);

// Ends every voice and clears the effects' tails at once, and brings the
// channels to their power-on state (the caller sends its controls again).
void Silence(fluid_synth_t* synth);

// The file that was loaded; empty until then.
std::string LoadedPath();

namespace testing {
// Replaces SearchPaths() (an empty list: no SoundFont anywhere).
void SetSearchPaths(const std::vector<std::string>& paths);
// Restores the real search paths.
void UseDefaultSearchPaths();
// Frees the SoundFont, every idle synthesiser and FluidSynth's settings,
// forgets the warning and the recent songs, and ends the worker, as in a
// new process. Only while no song holds a lease.
void Unload();
// The presets whose samples the players' views hold in memory.
size_t HeldPresets();
// How many synthesisers the worker has got ready for songs, and how many
// views it loaded for them.
size_t Fills();
size_t ViewsLoaded();
// How many players are lent (to songs, or to the worker for one).
size_t LentPlayers();
// The sample memory a view may hold for songs played before its own (0: a
// view holds its song's presets alone), and back to the default.
void SetRecentBudget(uint64_t bytes);
void UseDefaultRecentBudget();
// Faults on purpose, until turned off: FluidSynth's settings cannot be
// made; no preset can be pinned; getting a synthesiser ready throws
// (as when memory runs out).
void FailSettings(bool fail);
void FailPins(bool fail);
void ThrowInFill(bool fail);
// FluidSynth says, while a song's view is pinned, that a sample could not
// be loaded, as it does when its memory runs out (and pins the preset
// without it).
void FailSamples(bool fail);
// From the next load on (after Unload), reads the SoundFont whole with
// every sample in memory and no views, as FluidSynth loads a file on its
// own: the sound every view must match.
void LoadWhole(bool whole);
// Holds the worker before its next job until released (false), to show
// that nothing waits for it.
void HoldWorker(bool hold);
// Waits until the worker has done every job queued so far (a song's
// synthesiser ordered before is settled). Not while the worker is held.
void Drain();
}  // namespace testing

}  // namespace winmm::soundfont

#endif
