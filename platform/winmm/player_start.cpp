// Linked into the player's executable only: the SoundFont's preset table is
// read from the start of the process on, beside the window's own start-up,
// so it is ready before anyone can press Play. Test programs, which choose
// their own SoundFont, do not link this and start nothing.
#include "winmm/devices/soundfont.h"

namespace {

struct StartWithThePlayer {
    StartWithThePlayer() { winmm::soundfont::Preload(); }
} g_startWithThePlayer;

}  // namespace
