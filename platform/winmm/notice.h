// Media notices: MM_MCINOTIFY to the window that asked with "notify".
#ifndef VELMORA_PLATFORM_WINMM_NOTICE_H
#define VELMORA_PLATFORM_WINMM_NOTICE_H

#include <mmsystem.h>

namespace winmm {

// A notice one command asked for and has not received yet.
struct PendingNotice {
    bool pending = false;
    HWND window = nullptr;
};

// Posts MM_MCINOTIFY (wParam the outcome, lParam the device id) to the
// window; nothing for a null window. Safe from any thread: the audio thread
// uses it for the notice at the end of a song.
void PostNotice(HWND window, UINT outcome, MCIDEVICEID device);

// Posts `outcome` for the pending notice, if there is one, and clears it.
void Settle(PendingNotice* notice, UINT outcome, MCIDEVICEID device);

}  // namespace winmm

#endif
