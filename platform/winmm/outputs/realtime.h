// A thread that pulls the mixer in real time, by the system clock, for the
// outputs that have no sound hardware to pace them (the silent clock, the
// file capture). It sleeps while nothing plays.
#ifndef VELMORA_PLATFORM_WINMM_OUTPUTS_REALTIME_H
#define VELMORA_PLATFORM_WINMM_OUTPUTS_REALTIME_H

#include "winmm/output.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace winmm {

class RealTimeClock {
public:
    // Receives each pulled block, outside the lock.
    using Sink = std::function<void(const float* frames, int count)>;

    // Pulls `blockFrames` frames at a time, each when its time has come.
    bool Start(PullFn pull, void* context, const RenderFormat& format, int blockFrames, Sink sink);
    void Stop();
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    // With the lock held.
    void SetActive(bool active);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    PullFn pull_ = nullptr;
    void* context_ = nullptr;
    RenderFormat format_ = kRenderFormat;
    int blockFrames_ = 1024;
    Sink sink_;
    bool active_ = false;
    bool quit_ = false;
};

}  // namespace winmm

#endif
