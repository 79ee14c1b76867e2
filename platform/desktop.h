// What the Linux desktop's bridges (desktop/) ask of the platform beyond the
// Windows calls they make: the few things Windows has no call for. Files
// handed over as a drop, the window brought forward, the program's command
// arguments replaced before it starts, the media device's mode, position,
// length, seek and stop, the output's gain, the troubles the platform
// would otherwise only write to stderr, and the words a screen reader hears
// when a window changes. Its one owner is desktop.cpp, which
// passes each request on to the folder that answers it; no folder of the
// platform includes this header, so every include of it runs from desktop/
// down.
#ifndef VELMORA_PLATFORM_DESKTOP_H
#define VELMORA_PLATFORM_DESKTOP_H

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/accessibility.h"
#include "host/media_keys.h"
#include "winmm/media_control.h"
#include "winmm/trouble.h"

namespace platform {

// --- files and windows (shell32, user32, kernel32) -------------------------

// Posts WM_DROPFILES to the window with the host paths, in order, as the
// file manager's drop does; false when the window takes no drops.
bool DeliverDrop(HWND hwnd, const std::vector<std::string>& hostPaths);
// Every drop (from the file manager or DeliverDrop) passes through the
// filter first, which may replace its paths (a folder by the songs in it).
// An empty filter removes it.
void SetDropFilter(std::function<std::vector<std::string>(const std::vector<std::string>&)> filter);
// A window's text as the window system keeps it, read without sending the
// window a message (so without running the program's window procedure), as
// the window system's own clients read it.
std::string WindowText(HWND hwnd);
// Brings the top-level window to the front and gives it the keyboard.
void ActivateWindow(HWND hwnd);
// The host path a Windows path of the program names.
std::string HostPathOf(const std::string& windowsPath);
// Whether the Windows path names an existing file (not a folder), resolved
// as the program's own file-status query resolves it.
bool NamesFile(const std::string& windowsPath);
// Runs the task on the window's thread once the input posted before it (a
// click the desktop posted) has been handled.
void AfterPostedInput(std::function<void()> task);
// The program's command arguments from now on (before its start reads
// them): the arguments after the executable's name.
void SetProgramArguments(const std::vector<std::string>& arguments);

// The keyboard's media keys, for which Windows has no message the program
// handles: offered while one of its top-level windows has the keyboard.
// The handler returns true when it took the key; empty removes it.
using MediaKey = host::MediaKey;
void SetMediaKeyHandler(std::function<bool(HWND topLevel, MediaKey key)> handler);

// What a screen reader hears when a top-level window changes: the platform
// tells what changed (its title, its status line's text, its list's rows)
// and shows the words a reader made for each top-level window gives as the
// status line's notification. Without readers no news is told.
using NewsScene = host::NewsScene;
using NewsReader = host::NewsReader;
void SetNewsReaders(std::function<std::unique_ptr<NewsReader>()> make);

// --- the media device open under an alias (winmm) --------------------------

// The mode, position and length of the device read in one step, a seek
// that keeps the end notice pending, a stop back to the start, word of every
// change of mode and the gain of the whole output, as winmm/media_control.h
// declares them.
using MediaState = winmm::MediaState;
using winmm::MediaStateOf;
using winmm::OutputGain;
using winmm::SeekMedia;
using winmm::SetMediaChangeHandler;
using winmm::SetOutputGain;
using winmm::StopMediaAtStart;

// --- troubles --------------------------------------------------------------

// A song the device cannot open, the sound device or the SoundFont missing:
// what was written to stderr, in words. `hostPath` is empty for a trouble
// of no one song.
using Trouble = winmm::Trouble;
// From any thread; troubles that came before a handler was set are handed
// to it when it is (winmm/trouble.h).
using winmm::SetTroubleHandler;

}  // namespace platform

#endif
