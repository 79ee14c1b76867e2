/*
 * A worker thread pulls one block each time the steady clock reaches that block's due time, then
 * passes it to the sink if one is set. The mutex is held during the pull but released for the
 * sink, so slow sink work doesn't hold up callers of Lock. Start joins an earlier thread before
 * replacing the fields it reads.
 */
#include "winmm/outputs/realtime.h"

#include "winmm/threads.h"

#include <chrono>

namespace winmm {

bool RealTimeClock::Start(PullFn pull, void* context, const RenderFormat& format, int blockFrames, Sink sink) {
    Stop();
    pull_ = pull;
    context_ = context;
    format_ = format;
    blockFrames_ = blockFrames;
    sink_ = std::move(sink);
    active_ = false;
    quit_ = false;
    return StartThread([this] { Run(); }, &thread_);
}

// Must be called without the lock held, since it takes the mutex itself and then waits for Run to
// return.
void RealTimeClock::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RealTimeClock::SetActive(bool active) {
    active_ = active;
    wake_.notify_all();
}

void RealTimeClock::Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<float> block(size_t(blockFrames_) * size_t(format_.channels));
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (!active_) {
            wake_.wait(lock, [this] { return quit_ || active_; });
            continue;
        }
        // Time is counted in frames from the moment playing began, so the
        // blocks never drift from the clock.
        const Clock::time_point base = Clock::now();
        uint64_t frames = 0;
        while (!quit_ && active_) {
            frames += uint64_t(blockFrames_);
            // At 44100 Hz with 441-frame blocks, the third block has frames = 1323 and falls due
            // 30 ms after base.
            auto due = base + std::chrono::nanoseconds(frames * 1000000000ull / uint64_t(format_.rate));
            if (wake_.wait_until(lock, due, [this] { return quit_ || !active_; })) break;
            pull_(context_, block.data(), blockFrames_);
            if (sink_) {
                lock.unlock();
                sink_(block.data(), blockFrames_);
                lock.lock();
            }
        }
    }
}

}  // namespace winmm
