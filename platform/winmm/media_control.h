// What the media side offers beyond the command strings, for which the
// platform has no call: the mode, position and length of the device open
// under an alias read in one step, a seek that keeps the end notice
// pending, a stop back to the start, word of every change of mode, and
// the gain of the whole output.
#ifndef VELMORA_PLATFORM_WINMM_MEDIA_CONTROL_H
#define VELMORA_PLATFORM_WINMM_MEDIA_CONTROL_H

#include <cstdint>
#include <functional>
#include <string>

namespace winmm {

struct MediaState {
    bool open = false;
    bool playing = false;
    bool paused = false;      // neither: stopped
    uint32_t positionMs = 0;
    uint32_t lengthMs = 0;
};
MediaState MediaStateOf(const std::string& alias);
// Moves the position (clamped to the length); a playing song goes on from
// there, a paused one stays paused, and the end notice the program waits
// for stays pending. False when nothing is open under the alias.
bool SeekMedia(const std::string& alias, uint32_t ms);
// Stops the song and puts it back to its start ("stopped"); a "play" starts
// it again from there.
bool StopMediaAtStart(const std::string& alias);
// Runs (on the thread of the command) after every command that may have
// changed a device's mode; empty removes it.
void SetMediaChangeHandler(std::function<void()> handler);

// The gain of the whole output, 0 to 1, applied after mixing; it holds for
// the rest of the process.
void SetOutputGain(double gain);
double OutputGain();

}  // namespace winmm

#endif
