// The process's one General MIDI SoundFont and the FluidSynth synthesisers
// that play it: loaded once (in the background after Preload, else on the
// first open) and shared by every open song.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_H

#include <mmsystem.h>

#include <fluidsynth.h>

#include <string>
#include <vector>

namespace winmm::soundfont {

// Starts loading the SoundFont on a background thread and returns at once;
// the first open then waits only for what is left. Safe to call any number
// of times from any thread. Meant for the process start, after the window.
void Preload();

// Where the SoundFont is looked for, in order: $VELMORA_SOUNDFONT, then
// default-GM.sf2, FluidR3_GM.sf2 and TimGM6mb.sf2 in /usr/share/sounds/sf2
// and in /usr/share/soundfonts.
std::vector<std::string> SearchPaths();

// For an open: makes sure a SoundFont will be there without waiting for it.
// Starts the background load if nothing has started it, and fails at once
// with MCIERR_CANNOT_LOAD_DRIVER when no SoundFont file exists (saying once
// per process on stderr what to install) or when the one found did not load.
MCIERROR Prepare();

// Lends a synthesiser at `rate` frames a second, with the SoundFont loaded
// (waiting for it if needed), reset to its power-on state. Fails with
// MCIERR_CANNOT_LOAD_DRIVER when no SoundFont can be loaded, saying once per
// process on stderr what to install; MCIERR_DRIVER when the synthesiser
// cannot be made at that rate.
MCIERROR AcquireSynth(int rate, fluid_synth_t** synth);

// Takes a lent synthesiser back (silenced and reset), kept for the next song.
void ReleaseSynth(fluid_synth_t* synth);

// Ends every voice at once and lets the effects' tails run out, so that
// nothing from before sounds when rendering starts again.
void Silence(fluid_synth_t* synth);

// The file that was loaded; empty until then.
std::string LoadedPath();

namespace testing {
// Replaces SearchPaths() (an empty list: no SoundFont anywhere).
void SetSearchPaths(const std::vector<std::string>& paths);
// Restores the real search paths.
void UseDefaultSearchPaths();
// Frees the SoundFont and every idle synthesiser and forgets the warning, as
// in a new process. Only while no synthesiser is lent.
void Unload();
}  // namespace testing

}  // namespace winmm::soundfont

#endif
