// The thread's message queue: posted messages (from any thread), input
// from the host, timers, the quit request, and the modal loops that keep
// dispatching it.
#ifndef VELMORA_PLATFORM_USER32_QUEUE_H
#define VELMORA_PLATFORM_USER32_QUEUE_H

#include <windows.h>

#include <functional>
#include <string>

namespace user32 {

// What the keyboard looked like when a key message was made; the host
// attaches it so TranslateMessage and the accelerators see the same state
// as the person at the keyboard.
struct KeyState {
    bool valid = false;
    bool shift = false;
    bool control = false;
    bool alt = false;
    std::string text;  // the characters the key typed, as the toolkit says
};

// Input from the host, queued like any posted message.
void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const KeyState& keys = {});
// Mouse input at a point of a top-level window's client area. The window
// it belongs to is settled when the message is fetched, as the platform
// does, so a capture taken by an earlier message in the queue applies.
void PostMouseInput(HWND topLevel, UINT msg, WPARAM wParam, POINT point);
// Work that must run on the UI thread from the queue, not from inside the
// toolkit's event handling (thread-safe).
void PostTask(std::function<void()> task);

// The thread that runs the message loop (the first to fetch messages or
// create a window) and whether the caller is on it.
void NoteUiThread();
bool OnUiThread();

// The modifier state as of the last key message fetched.
bool ShiftHeld();
bool ControlHeld();

void KillWindowTimers(HWND hwnd);

// Fetches and dispatches messages until finished() holds. A quit request
// ends it early and is kept for the loop outside; then it returns false.
// filter may handle a message first (dialog keys); true means handled.
bool RunModalLoop(const std::function<bool()>& finished,
                  const std::function<bool(MSG&)>& filter = nullptr);
// Wakes a modal loop that waits, so it looks at its finished() again.
void WakeModalLoop();

// For a loop the toolkit runs on its own (a menu or a message box of the
// toolkit's, run inside one of its widgets): the milliseconds until the
// program's queue has work (0: now; -1: none), and the dispatch of what is
// there and due, so that timers, notices and tasks go on in every modal
// loop, as they do on the platform. A quit request stays for the program.
int MillisecondsToProgramWork();
void DispatchProgramWork();

void SetIdleHookInternal(std::function<void()> hook);
void PumpAll();
void ResetQueue();

}  // namespace user32

#endif
