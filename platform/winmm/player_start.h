// What the player's process starts on the sound side before the program runs.
#pragma once

namespace winmm {

// Makes FluidSynth's settings on the calling thread, before any sound device
// opens; then reads the SoundFont's preset table on its worker and, when the
// command line names a MIDI song, gets that song's synthesiser ready beside
// the window's start-up. Test programs, which choose their own SoundFont,
// never call it (their first open makes the settings).
void StartWithThePlayer();

}  // namespace winmm
