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

// What still sounds of a song after it stopped: its synthesiser's notes
// releasing and the effects dying away, rendered into the mix until it falls
// below -90 dBFS or reaches its bound, faded out where the bound cuts it.
struct Ring {
    const DeviceOps* ops = nullptr;
    DeviceSong* song = nullptr;
    bool on = false;
    uint64_t rung = 0;      // frames rendered since it began
    uint64_t bound = 0;     // the frames it may ring at most
    uint64_t fadeFrom = 0;  // from here the gain falls in a straight line to 0 at bound
    float fadeGain = 1.0f;  // the gain at fadeFrom
    uint64_t quiet = 0;     // frames in a row below -90 dBFS
};

// One open song as the audio thread sees it. `playing`, `end_ms`, `ring`
// and `notice` change only with the mixer locked.
struct Voice {
    const DeviceOps* ops = nullptr;
    DeviceSong* song = nullptr;
    MCIDEVICEID id = 0;
    bool playing = false;
    bool startedAtEnd = false;  // plays nothing: ends with the output's next block
    uint32_t end_ms = 0;
    Ring ring;             // the song played to its end and rings out
    PendingNotice notice;  // the "notify" of the play in progress
    bool heard = false;    // the recorder has its first audible frame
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
    // For tests: runs each time the lock has been taken by Lock.
    void WatchLock(void (*observer)()) { lockObserver_.store(observer); }

    // With the mixer locked:
    void Add(Voice* voice);
    void Remove(Voice* voice);
    // The song is closed: it leaves the voices. What it still sounds rings
    // on in the mix: a song that played to its end goes on ringing out (at
    // most kEndRingMs from its end); one closed while playing is released
    // as note-offs would release it and rings at most kCloseRingMs. True
    // when the song rings on: the mixer then closes it itself, off the audio
    // thread, once it is quiet; false: the caller closes it now.
    bool Retire(Voice* voice);
    // Plays from the song's position to end_ms; a song already there (one of
    // no length) ends with the output's next block, its notice sent from
    // there as any song's end is: never back before the window had its turn.
    void Start(Voice* voice, uint32_t end_ms);
    // Stops rendering the voice (pause, stop, seek); the song keeps its place.
    void Halt(Voice* voice);

    const OutputOps* output() const { return output_; }

    // The gain of the whole output (0 to 1), applied after mixing; any
    // thread.
    void SetGain(float gain) { gain_.store(gain, std::memory_order_relaxed); }
    // For benchmarks: closed songs ring on, unheard.
    void LeaveTailsOutOfTheMix(bool leave) { tailsUnheard_.store(leave, std::memory_order_relaxed); }
    float gain() const { return gain_.load(std::memory_order_relaxed); }

    // Stops the output; the next EnsureOutput starts the chosen one afresh.
    void StopOutput();
    // Mixer not locked, with the commands held off: closes the songs whose
    // ring-out has ended (the audio thread only marks them).
    void CloseFinishedTails();
    // At the end of the process, with the commands held off and every song
    // retired: lets what still rings fade out within kExitRingMs, waiting no
    // longer than that (nothing waits on the manual clock), then stops the
    // output and closes every song that rang.
    void EndAtExit();
    // At the end of the process, when another thread holds the commands:
    // every voice leaves the mix, so that the audio thread takes nothing
    // from the devices that the process's end frees (the output and the
    // songs stay to that thread).
    void LeaveVoicesAtExit();

    // A song played to its end rings out at most 3 s: long enough for the
    // releases of a General MIDI set's instruments and the reverb to fall
    // below -90 dBFS as a rule (FluidSynth's own player plays on some 2 s
    // past a song's last event), short enough that a tail that never dies
    // (a held note, a looped sample) does not keep its synthesiser, and the
    // views its player keeps, under the next songs for long.
    static constexpr uint32_t kEndRingMs = 3000;
    static constexpr uint32_t kCloseRingMs = 500;
    static constexpr uint32_t kExitRingMs = 450;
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
    // Whether anything plays or rings.
    bool Busy() const;
    // Adds the ring's next `frames` frames into `out` (or only renders them,
    // unheard, without `heard`); false once it ended.
    bool RingInto(Ring& ring, float* out, int frames, bool heard = true);
    // Closes every song still ringing (the output stopped).
    void CloseAllTails();
    // Renders the voice into the mix, noting its first audible frame for
    // the recorder; at most kListenFrames.
    int RenderListened(Voice* voice, float* out, int frames);
    static constexpr int kListenFrames = 8192;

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
    std::atomic<void (*)()> lockObserver_{nullptr};
    std::atomic<bool> tailsUnheard_{false};
    std::vector<Ring> tails_;       // retired songs ringing out, then closed
    std::atomic<int> finished_{0};  // tails that ended and wait for their close
    std::vector<float> scratch_;    // one ring's block, made before any pull
    std::vector<float> listen_;     // a song's own block for the recorder
    int64_t pullStartNs_ = 0;       // CLOCK_REALTIME of the pull's start (recorder on)
    uint64_t pulledFrames_ = 0;     // frames the recorder saw pulled before this pull
};

}  // namespace winmm

#endif
