// The sequencer device's one entry outside its table of operations.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SEQUENCER_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SEQUENCER_H

#include <string>

namespace winmm::sequencer {

// Reads the MIDI song at `hostPath` on the SoundFont worker and gets its
// synthesiser ready there, so that opening the song later finds it ready
// (the song a player is started with). Does nothing for a file that is not
// a MIDI song.
void PrepareAhead(const std::string& hostPath);

}  // namespace winmm::sequencer

#endif
