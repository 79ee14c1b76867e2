// Media notices: MM_MCINOTIFY to the window that asked with "notify".
#ifndef VELMORA_PLATFORM_WINMM_NOTICE_H
#define VELMORA_PLATFORM_WINMM_NOTICE_H

#include <mmsystem.h>

#include <cstdint>

namespace winmm {

// A notice one command asked for and has not received yet.
struct PendingNotice {
    bool pending = false;
    HWND window = nullptr;
};

// Posts MM_MCINOTIFY (wParam the outcome, lParam the device id) to the
// window; nothing for a null window. For the threads that carry out
// commands: notices the audio thread queued go first, so they arrive in the
// order they fell due.
void PostNotice(HWND window, UINT outcome, MCIDEVICEID device);

// Posts `outcome` for the pending notice, if there is one, and clears it.
void Settle(PendingNotice* notice, UINT outcome, MCIDEVICEID device);

// The same from the audio thread (one at a time, under the output's lock):
// the notice goes into a queue of fixed size without allocating or
// waiting, and the notice courier thread posts it.
void SettleFromAudio(PendingNotice* notice, UINT outcome, MCIDEVICEID device);

// Starts the courier if it is not running; false when it cannot start
// (queued notices then go out with the next command's, or at once from
// the audio thread if the queue is full).
bool StartNoticeCourier();

// Posts every queued notice now, on the caller's thread (the manual clock
// does so after each advance).
void DeliverQueuedNotices();

// The sound device is idle from `sinceNs` on (CLOCK_REALTIME; 0: it is
// playing again). Safe from the audio thread. When it stays idle for
// kIdleCloseNs, the courier runs the idle action (closing the device, whose
// own thread would otherwise wake dozens of times a second for nothing).
void WatchIdle(int64_t sinceNs);
void SetIdleAction(void (*action)());

// From the audio thread, never waiting: songs that rang out wait for their
// close, which frees and locks; the courier runs the close action for them.
void AskToCloseFromAudio();
void SetCloseAction(void (*action)());
constexpr int64_t kIdleCloseNs = 2000000000;

}  // namespace winmm

#endif
