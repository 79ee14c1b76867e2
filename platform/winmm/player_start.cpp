// Started by the player's process entry only: the SoundFont's preset table is
// read from the start of the process on, beside the window's own start-up,
// so it is ready before anyone can press Play; and a MIDI song named on the
// command line gets its synthesiser ready there too, so that it sounds as
// soon as the window opens it, and the sound system is started for it while
// the window is built. Test programs, which choose their own
// SoundFont, do not link this and start nothing.
#include "winmm/player_start.h"

#include "winmm/devices/sequencer.h"
#include "winmm/devices/soundfont.h"
#include "winmm/mixer.h"

#include <strings.h>

#include <initializer_list>
#include <string>

namespace {

bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
    for (const char* ext : extensions) {
        size_t len = std::char_traits<char>::length(ext);
        if (path.size() > len && strcasecmp(path.c_str() + path.size() - len, ext) == 0) return true;
    }
    return false;
}

bool IsMidiName(const std::string& path) { return HasExtension(path, {".mid", ".midi", ".rmi"}); }

}  // namespace

namespace winmm {

void StartWithThePlayer(const std::string& commandLineFile) {
    // First of all, on the process's first thread: FluidSynth's settings,
    // which enumerate the sound system's devices as they are made.
    soundfont::Preload();
    if (IsMidiName(commandLineFile)) sequencer::PrepareAhead(commandLineFile);
    // After the settings: FluidSynth's look at the sound system comes first.
    if (IsMidiName(commandLineFile) || HasExtension(commandLineFile, {".wav"})) Mixer::Instance().PrepareDeviceAhead();
}

}  // namespace winmm
