// The mixer: the open songs, summed into the one output of the process, and
// the choice of that output (SDL, else a silent clock; a manual clock or a
// file capture for tests).
//
// The environment chooses the output at start-up:
//   VELMORA_AUDIO_CAPTURE=/path/out.wav  write what would be heard to that
//                                        file (16-bit stereo), in real time;
//   VELMORA_AUDIO=silent                 no sound device: the silent clock;
//   otherwise                            SDL audio, else the silent clock.
#ifndef VELMORA_PLATFORM_WINMM_MIXER_H
#define VELMORA_PLATFORM_WINMM_MIXER_H

#include "winmm/device.h"
#include "winmm/notice.h"
#include "winmm/output.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace winmm {

// One open song as the audio thread sees it. `playing`, `end_ms` and
// `notice` change only with the mixer locked.
struct Voice {
    const DeviceOps* ops = nullptr;
    DeviceSong* song = nullptr;
    MCIDEVICEID id = 0;
    bool playing = false;
    uint32_t end_ms = 0;
    PendingNotice notice;  // the "notify" of the play in progress
};

class Mixer {
public:
    static Mixer& Instance();

    // Which output the next start opens.
    void ChooseManualClock();
    void ChooseCapture(const std::string& path);
    // Stops the output and goes back to the choice made from the
    // environment. Every voice must have been removed.
    void ForgetOutput();

    // UI thread, mixer not locked: starts the output if it has not started
    // yet, and moves to another output when the current one was lost.
    void EnsureOutput();

    // Serialises the UI thread with the pulling thread.
    void Lock();
    void Unlock();

    // With the mixer locked:
    void Add(Voice* voice);
    void Remove(Voice* voice);
    // Plays from the song's position to end_ms; a song already there ends at
    // once (its notice posted now).
    void Start(Voice* voice, uint32_t end_ms);
    // Stops rendering the voice (pause, stop, seek); the song keeps its place.
    void Halt(Voice* voice);

    const OutputOps* output() const { return output_; }

    // The gain of the whole output (0 to 1), applied after mixing; any
    // thread.
    void SetGain(float gain) { gain_.store(gain, std::memory_order_relaxed); }
    float gain() const { return gain_.load(std::memory_order_relaxed); }

    // Stops the output; the next EnsureOutput starts the chosen one afresh.
    void StopOutput();
    // With the commands held off: closes the sound device if it is still
    // idle (nothing has played for a while); the next play opens it again.
    void CloseIdleDevice();

private:
    enum class Choice { Environment, ManualClock, Capture };

    Mixer() = default;
    static void PullThunk(void* context, float* out, int frames);
    void Pull(float* out, int frames);
    bool StartOutput(const OutputOps* output);
    void StartFromEnvironment();
    void SwitchTo(const OutputOps* next);
    void Activate(bool active);
    void ApplyGain(float* out, int frames) const;

    Choice choice_ = Choice::Environment;
    std::string capturePath_;
    const OutputOps* output_ = nullptr;
    bool active_ = false;
    // Set when the sound device went away: the silent clock stands in and
    // the sound device is tried again from time to time.
    bool deviceLost_ = false;
    std::chrono::steady_clock::time_point lastRetry_;
    std::vector<Voice*> voices_;
    std::atomic<float> gain_{1.0f};
};

}  // namespace winmm

#endif
