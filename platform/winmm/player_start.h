// What the player's process starts on the sound side before the program runs.
#pragma once

namespace winmm {

// Reads the SoundFont's preset table on its worker and, when the command line
// names a MIDI song, gets that song's synthesiser ready beside the window's
// start-up. Test programs, which choose their own SoundFont, never call it.
void StartWithThePlayer();

}  // namespace winmm
