// Troubles of the sound side that a user should hear of (a song that cannot
// be opened, no sound device, no SoundFont), passed to the desktop's
// handler besides the line on stderr.
#ifndef VELMORA_PLATFORM_WINMM_TROUBLE_H
#define VELMORA_PLATFORM_WINMM_TROUBLE_H

#include <functional>
#include <string>

namespace winmm {

// What was written to stderr, in words. `hostPath` is empty for a trouble
// of no one song.
struct Trouble {
    std::string hostPath;
    std::string reason;
    // Set for a notice the sound survives (another SoundFont plays): its
    // summary, told besides a song's one trouble.
    std::string summary;
};

// Any thread but the audio thread. An empty path: a trouble of no one song.
void ReportTrouble(const std::string& hostPath, const std::string& reason);
// From any thread. Troubles that came before a handler was set are handed
// to it when it is (the latest few).
void SetTroubleHandler(std::function<void(const Trouble&)> handler);

// Something the sound survives but the user should know of (a SoundFont
// named that could not be used, another plays): told under `summary`,
// besides any trouble of a song.
void ReportNotice(const std::string& summary, const std::string& reason);

}  // namespace winmm

#endif
