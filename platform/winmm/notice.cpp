/*
 * Delivers the outcome of media commands to their windows and takes slow work off the audio
 * thread. That thread puts a notice into a fixed ring and wakes the courier, a detached thread
 * that empties it; a thread posting directly empties the ring first, which keeps the order. The
 * same semaphore wakes the courier to run the close action or to time an idle device. Both actions
 * run with g_deliverMutex free, so they may post notices themselves.
 */
#include "winmm/notice.h"
#include "winmm/trouble.h"

#include "winmm/testing.h"
#include "winmm/threads.h"

#include <semaphore.h>
#include <time.h>

#include <cerrno>

#include <array>
#include <atomic>
#include <mutex>

namespace winmm {
namespace {

std::mutex g_observerMutex;
// Called with g_observerMutex held, so an observer must not replace itself from inside the call.
// While set, it receives every notice instead of the window, even one for a null window.
std::function<void(HWND, WPARAM, LPARAM)> g_observer;

void Deliver(HWND window, UINT outcome, MCIDEVICEID device) {
    {
        std::lock_guard<std::mutex> lock(g_observerMutex);
        if (g_observer) {
            g_observer(window, outcome, LPARAM(device));
            return;
        }
    }
    if (window) PostMessageA(window, MM_MCINOTIFY, WPARAM(outcome), LPARAM(device));
}

struct Queued {
    HWND window;
    UINT outcome;
    MCIDEVICEID device;
};

// One producer at a time (the pulling thread, under the output's lock) and
// consumers serialised by g_deliverMutex: a ring of fixed size.
constexpr uint32_t kQueueSize = 64;
std::array<Queued, kQueueSize> g_queue;
// Both counters run on freely and only the slot index is reduced: head 70 and tail 66 mean four
// notices, in slots 2 to 5. Wrapping at 2^32 does no harm, as 64 divides it.
std::atomic<uint32_t> g_head{0};  // next slot to write
std::atomic<uint32_t> g_tail{0};  // next slot to read
std::mutex g_deliverMutex;
std::atomic<bool> g_courier{false};
sem_t g_wake;

void DeliverQueuedLocked() {
    for (;;) {
        uint32_t tail = g_tail.load(std::memory_order_relaxed);
        if (tail == g_head.load(std::memory_order_acquire)) return;
        // Copied before the tail moves on, since the producer may then reuse the slot.
        Queued item = g_queue[tail % kQueueSize];
        g_tail.store(tail + 1, std::memory_order_release);
        // A device fails while it plays only when its synthesiser never
        // got its SoundFont.
        if (item.outcome == MCI_NOTIFY_FAILURE)
            ReportTrouble("", "the song cannot sound: no General MIDI SoundFont could be loaded");
        Deliver(item.window, item.outcome, item.device);
    }
}

std::atomic<int64_t> g_idleSince{0};
std::atomic<void (*)()> g_idleAction{nullptr};
std::atomic<bool> g_closeAsked{false};
std::atomic<void (*)()> g_closeAction{nullptr};

void CourierLoop() {
    for (;;) {
        int64_t since = g_idleSince.load();
        if (since != 0) {
            // sem_timedwait wants an absolute CLOCK_REALTIME time: idle since 5.5 s gives 7.5 s,
            // split into 7 s and 500000000 ns.
            int64_t due = since + kIdleCloseNs;
            timespec ts{time_t(due / 1000000000), long(due % 1000000000)};
            if (sem_timedwait(&g_wake, &ts) != 0 && errno == ETIMEDOUT) {
                void (*action)() = g_idleAction.load();
                // Runs the action only if the idle start is still the one waited for; the 0 makes
                // it run once per idle spell.
                if (g_idleSince.compare_exchange_strong(since, 0) && action) action();
                continue;
            }
        } else if (sem_wait(&g_wake) != 0) {
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(g_deliverMutex);
            DeliverQueuedLocked();
        }
        // Cleared before the action runs, so a request made meanwhile gets another round.
        if (g_closeAsked.exchange(false)) {
            if (void (*action)() = g_closeAction.load()) action();
        }
    }
}

}  // namespace

void DeliverQueuedNotices() {
    std::lock_guard<std::mutex> lock(g_deliverMutex);
    DeliverQueuedLocked();
}

void PostNotice(HWND window, UINT outcome, MCIDEVICEID device) {
    std::lock_guard<std::mutex> lock(g_deliverMutex);
    DeliverQueuedLocked();
    Deliver(window, outcome, device);
}

void Settle(PendingNotice* notice, UINT outcome, MCIDEVICEID device) {
    if (!notice->pending) return;
    notice->pending = false;
    PostNotice(notice->window, outcome, device);
}

void SettleFromAudio(PendingNotice* notice, UINT outcome, MCIDEVICEID device) {
    if (!notice->pending) return;
    notice->pending = false;
    uint32_t head = g_head.load(std::memory_order_relaxed);
    if (head - g_tail.load(std::memory_order_acquire) >= kQueueSize) {
        // Sixty-four notices nobody has taken: better late in order than lost.
        PostNotice(notice->window, outcome, device);
        return;
    }
    g_queue[head % kQueueSize] = {notice->window, outcome, device};
    // Publishes the filled slot; the consumer's acquire load of the head pairs with this.
    g_head.store(head + 1, std::memory_order_release);
    if (g_courier.load(std::memory_order_acquire)) sem_post(&g_wake);
}

void WatchIdle(int64_t sinceNs) {
    // Only a changed value wakes the courier, which then recomputes or drops its deadline.
    if (g_idleSince.exchange(sinceNs) != sinceNs && g_courier.load(std::memory_order_acquire)) sem_post(&g_wake);
}

void SetIdleAction(void (*action)()) { g_idleAction.store(action); }

void AskToCloseFromAudio() {
    g_closeAsked.store(true);
    if (g_courier.load(std::memory_order_acquire)) sem_post(&g_wake);
}

void SetCloseAction(void (*action)()) { g_closeAction.store(action); }

bool StartNoticeCourier() {
    static std::mutex startMutex;
    std::lock_guard<std::mutex> lock(startMutex);
    if (g_courier.load()) return true;
    static bool initialised = (sem_init(&g_wake, 0, 0) == 0);
    if (!initialised) return false;
    std::thread thread;
    // A failed start leaves g_courier false, so a later call tries again with the same semaphore.
    if (!StartThread(CourierLoop, &thread)) return false;
    thread.detach();  // sleeps in sem_wait; nothing at exit waits for it
    g_courier.store(true);
    return true;
}

}  // namespace winmm

namespace winmm_testing {

void SetNoticeObserver(std::function<void(HWND, WPARAM, LPARAM)> observer) {
    std::lock_guard<std::mutex> lock(winmm::g_observerMutex);
    winmm::g_observer = std::move(observer);
}

}  // namespace winmm_testing
