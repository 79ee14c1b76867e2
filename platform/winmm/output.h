// Where rendered sound goes, as a table of operations: SDL2 audio, a silent
// real-time clock, a manual clock for tests, a capture to a file. One output
// serves the whole process; it pulls frames from the mixer's callback.
#ifndef VELMORA_PLATFORM_WINMM_OUTPUT_H
#define VELMORA_PLATFORM_WINMM_OUTPUT_H

#include "winmm/device.h"

#include <functional>
#include <string>

namespace winmm {

// Fills `out` with `frames` interleaved float frames (the mixer). Runs on the
// output's thread, with the output's lock held.
using PullFn = void (*)(void* context, float* out, int frames);

struct OutputOps {
    const char* name;
    // Starts pulling from `pull` at `format` (always kRenderFormat; an output
    // whose hardware wants another format converts). Starts inactive: nothing
    // is pulled until set_active(true). False when the output cannot start
    // (no sound device, say).
    bool (*start)(PullFn pull, void* context, const RenderFormat& format);
    // Stops pulling; when it returns, no pull runs and none will.
    void (*stop)();
    // Serialise the UI thread's changes with the pulling thread.
    void (*lock)();
    void (*unlock)();
    // Pulls while active; idles at no cost while not (nothing plays). Called
    // with the lock held, from the UI thread or from inside a pull.
    void (*set_active)(bool active);
    // True once the output has stopped delivering on its own (the sound
    // device went away); the mixer then moves the songs to another output.
    bool (*lost)();
};

extern const OutputOps kSdlOutput;          // outputs/sdl.cpp
extern const OutputOps kSilentClockOutput;  // outputs/silent.cpp
extern const OutputOps kManualClockOutput;  // outputs/manual.cpp
extern const OutputOps kCaptureOutput;      // outputs/capture.cpp

// Starts SDL's audio (its driver, the sound server) ahead, on a thread of
// its own; the SDL output's first start waits for it if it has not finished.
// The device itself still opens only at that start.
void StartSdlAhead();

// The manual clock: renders `milliseconds` of sound on the caller's thread
// (nothing while inactive). Time is counted in whole frames, rounded up, so
// that after t milliseconds in all at least t milliseconds have been pulled.
void AdvanceManualClock(unsigned milliseconds);
// Forgets the time counted so far (a fresh clock).
void ResetManualClock();
// Tests that inspect the sound: every block the manual clock pulls is handed
// to `listener` too, on the advancing thread (nullptr: no one listens).
void ListenToManualClock(std::function<void(const float* frames, int count)> listener);

// The file the capture output writes (16-bit stereo WAV). Set before start.
void SetCapturePath(const std::string& path);
// The frames the capture output pulls at a time (441, 10 ms, unless set;
// benchmarks set the sound device's block to hear what it would). Set
// before start.
void SetCaptureBlockFrames(int frames);

}  // namespace winmm

#endif
