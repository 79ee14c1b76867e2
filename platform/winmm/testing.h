// Hooks that tests use to watch and drive the media layer.
#ifndef VELMORA_PLATFORM_WINMM_TESTING_H
#define VELMORA_PLATFORM_WINMM_TESTING_H

#include <mmsystem.h>

#include <functional>
#include <string>

namespace winmm_testing {

// Called after every mciSendStringA with the command text as given and the
// result; pass nullptr to stop watching. Kept across Reset.
void SetCommandObserver(std::function<void(const std::string& command, MCIERROR result)> observer);

// While set, every MM_MCINOTIFY notice (window, outcome, device id) is handed
// to the observer instead of being posted, so the media layer can be tested
// without a window system. It may run on the notice courier's thread or, on
// the manual clock, on the test's own with the output's lock held: record,
// do not call back into mciSendStringA. Kept across Reset;
// pass nullptr to post again.
void SetNoticeObserver(std::function<void(HWND window, WPARAM outcome, LPARAM deviceId)> observer);

// From now on the process renders on a manual clock: nothing plays until
// AdvanceClock, which renders that much sound on the caller's thread and
// posts the notices that fall due. Call before the first command.
void UseManualClock();
void AdvanceClock(unsigned milliseconds);

// From now on the process renders into a 16-bit stereo WAV file at `path`
// in real time (for tests that inspect the sound itself). Call before the
// first command. `blockFrames`: the frames pulled at a time.
void UseCapture(const std::string& path, int blockFrames = 441);

// While set, the songs closed while they play still ring out (their
// synthesisers go on as ever) but out of what the output takes, so that a
// benchmark hears the next song's own first sound. Reset clears it.
void LeaveClosedSongsOutOfTheMix(bool leave);

// While set, every thread the process starts with the default attributes
// (the media layer's among them) really fails to start, as when the process
// has no memory left for a stack: the host refuses it and std::thread throws.
void FailThreadStarts(bool fail);

// While set, runs on the caller's thread each time a command (or a call of
// the desktop's seam) has locked the mixer, with the lock held: what a test
// does there happens where the audio thread would wait for it. nullptr
// stops it; Reset leaves it.
void SetMixerLockObserver(void (*observer)());

// Another thread takes the media commands' lock and holds it for
// `milliseconds`, as a command or the courier's close does there; returns
// once it holds it.
void HoldCommandsOnAnotherThread(unsigned milliseconds);

// Closes every open device (posting no notices) and forgets the output, so
// the next test starts from a fresh process state: device ids count from 1
// again and the next output is chosen as at start-up.
void Reset();

}  // namespace winmm_testing

#endif
