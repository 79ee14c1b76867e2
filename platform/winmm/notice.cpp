#include "winmm/notice.h"

#include "winmm/testing.h"
#include "winmm/threads.h"

#include <semaphore.h>

#include <array>
#include <atomic>
#include <mutex>

namespace winmm {
namespace {

std::mutex g_observerMutex;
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
std::atomic<uint32_t> g_head{0};  // next slot to write
std::atomic<uint32_t> g_tail{0};  // next slot to read
std::mutex g_deliverMutex;
std::atomic<bool> g_courier{false};
sem_t g_wake;

void DeliverQueuedLocked() {
    for (;;) {
        uint32_t tail = g_tail.load(std::memory_order_relaxed);
        if (tail == g_head.load(std::memory_order_acquire)) return;
        Queued item = g_queue[tail % kQueueSize];
        g_tail.store(tail + 1, std::memory_order_release);
        Deliver(item.window, item.outcome, item.device);
    }
}

void CourierLoop() {
    for (;;) {
        while (sem_wait(&g_wake) != 0) {
        }
        std::lock_guard<std::mutex> lock(g_deliverMutex);
        DeliverQueuedLocked();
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
    g_head.store(head + 1, std::memory_order_release);
    if (g_courier.load(std::memory_order_acquire)) sem_post(&g_wake);
}

bool StartNoticeCourier() {
    static std::mutex startMutex;
    std::lock_guard<std::mutex> lock(startMutex);
    if (g_courier.load()) return true;
    static bool initialised = (sem_init(&g_wake, 0, 0) == 0);
    if (!initialised) return false;
    std::thread thread;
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
