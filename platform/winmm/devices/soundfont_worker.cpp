/*
 * Runs jobs one at a time on a detached thread that starts with the first post. Posting, holding
 * and stopping change the shared state under one mutex and wake Loop, which looks at that state
 * afresh on every pass. Stop returns once Loop has emptied the queue and cleared the running flag,
 * after which a later post starts a new thread.
 */
#include "winmm/devices/soundfont_worker.h"

#include "winmm/threads.h"

#include <thread>
#include <utility>

namespace winmm::soundfont {

// Called with mutex_ held; the new thread blocks on it in Loop until the caller has queued its
// job.
bool Worker::StartLocked() {
    if (running_) return true;
    std::thread thread;
    if (!StartThread([this] { Loop(); }, &thread)) return false;
    thread.detach();  // never waited for: the end of the process does not depend on it
    running_ = true;
    return true;
}

bool Worker::Post(Job job) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!StartLocked()) return false;
    jobs_.push_back(std::move(job));
    work_.notify_all();
    return true;
}

bool Worker::PostAt(Clock::time_point when, Job job) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!StartLocked()) return false;
    timed_.emplace(when, std::move(job));
    work_.notify_all();
    return true;
}

void Worker::Hold(bool hold) {
    std::lock_guard<std::mutex> guard(mutex_);
    held_ = hold;
    work_.notify_all();
}

void Worker::Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = false;
    timed_.clear();
    if (!running_) return;
    stop_ = true;
    work_.notify_all();
    ended_.wait(lock, [&] { return !running_; });
}

void Worker::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Job job;
        // The order of the branches is the priority: queued jobs, then a due timed job, then
        // stopping, so a stop takes effect only with the queue empty.
        if (!held_ && !jobs_.empty()) {
            job = std::move(jobs_.front());
            jobs_.pop_front();
        } else if (!held_ && !timed_.empty() && timed_.begin()->first <= Clock::now()) {
            job = std::move(timed_.begin()->second);
            timed_.erase(timed_.begin());
        } else if (stop_ && !held_) {
            stop_ = false;
            running_ = false;
            timed_.clear();
            ended_.notify_all();
            return;
        } else if (!held_ && !timed_.empty()) {
            // A copy: the job may be gone (Stop) while this waits.
            const Clock::time_point due = timed_.begin()->first;
            work_.wait_until(lock, due);
            continue;
        } else {
            work_.wait(lock);
            continue;
        }
        // Unlocked while the job runs, so that others, and the job itself, can post.
        lock.unlock();
        job();
        job = nullptr;  // what the job held goes outside the lock
        lock.lock();
    }
}

}  // namespace winmm::soundfont
