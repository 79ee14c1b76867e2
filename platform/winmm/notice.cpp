#include "winmm/notice.h"

#include "winmm/testing.h"

#include <mutex>

namespace winmm {
namespace {

std::mutex g_observerMutex;
std::function<void(HWND, WPARAM, LPARAM)> g_observer;

}  // namespace

void PostNotice(HWND window, UINT outcome, MCIDEVICEID device) {
    {
        std::lock_guard<std::mutex> lock(g_observerMutex);
        if (g_observer) {
            g_observer(window, outcome, LPARAM(device));
            return;
        }
    }
    if (window) PostMessageA(window, MM_MCINOTIFY, WPARAM(outcome), LPARAM(device));
}

void Settle(PendingNotice* notice, UINT outcome, MCIDEVICEID device) {
    if (!notice->pending) return;
    notice->pending = false;
    PostNotice(notice->window, outcome, device);
}

}  // namespace winmm

namespace winmm_testing {

void SetNoticeObserver(std::function<void(HWND, WPARAM, LPARAM)> observer) {
    std::lock_guard<std::mutex> lock(winmm::g_observerMutex);
    winmm::g_observer = std::move(observer);
}

}  // namespace winmm_testing
