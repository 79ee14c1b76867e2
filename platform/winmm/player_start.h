// What the player's process starts on the sound side before the program runs.
#pragma once

#include <string>

namespace winmm {

// Makes FluidSynth's settings on the calling thread, before any sound device
// opens; then reads the SoundFont's preset table on its worker and, when
// `commandLineFile` (the one path the program takes from its command line;
// empty: none) is a MIDI song, gets that song's synthesiser ready beside the
// window's start-up. Test programs, which choose their own SoundFont,
// never call it (their first open makes the settings).
void StartWithThePlayer(const std::string& commandLineFile);

}  // namespace winmm
