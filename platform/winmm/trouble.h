// Troubles of the sound side that a user should hear of (a song that cannot
// be opened, no sound device, no SoundFont), passed to the desktop's
// handler besides the line on stderr.
#ifndef VELMORA_PLATFORM_WINMM_TROUBLE_H
#define VELMORA_PLATFORM_WINMM_TROUBLE_H

#include <string>

namespace winmm {

// Any thread but the audio thread. An empty path: a trouble of no one song.
void ReportTrouble(const std::string& hostPath, const std::string& reason);

// Something the sound survives but the user should know of (a SoundFont
// named that could not be used, another plays): told under `summary`,
// besides any trouble of a song.
void ReportNotice(const std::string& summary, const std::string& reason);

}  // namespace winmm

#endif
