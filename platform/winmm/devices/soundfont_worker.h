// The SoundFont library's worker: one thread that runs jobs in the order
// they come, and jobs due at a time once their time has come. Loading the
// SoundFont, getting songs' synthesisers ready and letting go of what
// closed songs held all run here, never on the window's or the audio
// thread. The thread starts with the first job and is never waited for at
// exit (it may be in the middle of a load).
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_WORKER_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SOUNDFONT_WORKER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace winmm::soundfont {

class Worker {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    // Queues `job`, starting the thread if it is not running; false when
    // the thread cannot be started (the job is dropped).
    bool Post(Job job);
    // Queues `job` to run at `when` or later, after the jobs queued before
    // that time.
    bool PostAt(Clock::time_point when, Job job);

    // Tests: holds the worker before its next job until released.
    void Hold(bool hold);
    // Tests: runs what is queued now (not the timed jobs, which are
    // dropped), then ends the thread, as in a new process.
    void Stop();

private:
    bool StartLocked();
    void Loop();

    std::mutex mutex_;
    std::condition_variable work_;  // a job came, the worker is released or asked to stop
    std::condition_variable ended_;
    std::deque<Job> jobs_;
    std::multimap<Clock::time_point, Job> timed_;
    bool running_ = false;
    bool held_ = false;
    bool stop_ = false;
};

}  // namespace winmm::soundfont

#endif
