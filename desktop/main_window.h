// The program's main window seen from outside, as an automation tool sees
// it: what it shows (the current song, the queue's rows, the Continuous
// Loop box), the media device it plays on, and the clicks and drops that
// drive it. Told of every change by the window system's events and by the
// media device, never by polling.
#ifndef VELMORA_DESKTOP_MAIN_WINDOW_H
#define VELMORA_DESKTOP_MAIN_WINDOW_H

#include <QObject>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/folder_walks.h"
#include "desktop/window_text.h"
#include "platform/desktop.h"
#include "user32/automation.h"

namespace desktop {

struct Shown {
    std::optional<std::string> song;  // the Windows path in the title
    platform::MediaState media;       // the device the song plays on
    int rows = 0;                     // songs in the queue
    bool loop = false;                // the Continuous Loop box
    bool operator==(const Shown& o) const;
};

class MainWindow : public QObject {
    Q_OBJECT
public:
    explicit MainWindow(HWND hwnd);
    ~MainWindow() override;

    HWND handle() const { return hwnd_; }
    bool alive() const { return hwnd_ != nullptr; }
    const Shown& shown() const { return shown_; }
    // The device's mode now, as media players name it.
    Playback playback() const;
    // The device's position and length now, in milliseconds.
    platform::MediaState media() const;

    // The current song as the program opens it (without the quotes an
    // entry may bring), its host path (for a song that names no file, the
    // name the user gave, made absolute) and its file name for people.
    std::string SongPath() const;
    std::string SongHostPath() const;
    std::string SongName() const;

    // Whether the window takes clicks and drops now (not while a modal box
    // of the program has it disabled).
    bool TakesInput() const;
    // What a click on the button with that id does. The click is posted, as
    // input is; until the program has handled it, Play, Pause and PlayPause
    // go by the mode it brings, not by the device's mode of now.
    void Click(int buttonId);
    // Adds the host files to the end of the queue, as dropped files are, a
    // folder standing for its songs. The folders are walked off this thread
    // and the songs join the queue after those of every earlier drop; `done`
    // runs once they have, with their count. With `playFirst`, where no song
    // is open then, the first of them plays (the program would start the
    // queue's current entry again). False when the window takes no drops now.
    bool Drop(const std::vector<std::string>& hostPaths, bool playFirst = false,
              std::function<void(size_t songs)> done = {});
    // Brings the window to the front, restored.
    void Raise();

    // The one way the desktop's controls (media keys, the media-player
    // interface) drive playback: each looks at the device's mode first, so
    // Pause on a paused song leaves it paused.
    void Play();
    void Pause();
    void PlayPause();
    // The song stops and goes back to its start; Play starts it again.
    void Stop();
    // Moves the current song's position; false with no song open.
    bool Seek(uint32_t ms);
    // Checks or clears the Continuous Loop box, as a click on it does.
    void SetLoop(bool loop);

signals:
    // The song, the device's mode, the queue's size or the loop box changed
    // (one signal for a burst of changes, sent from the event loop).
    void changed();
    void gone();

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD, DWORD);
    void Note(DWORD event, HWND hwnd);
    void RefreshSoon();
    void Refresh();
    Shown Read() const;
    bool DropNow(const std::vector<std::string>& hostPaths, bool playFirst);
    // The mode the desktop's clicks still in the window's queue bring, else
    // the device's.
    Playback Intended() const;
    std::optional<Playback> AimOf(int buttonId) const;


    HWND hwnd_;
    HWINEVENTHOOK hook_ = nullptr;
    std::string titleFormat_;
    std::string alias_;  // the media device's alias in the program's commands
    Shown shown_;
    bool refreshDue_ = false;
    FolderWalks* walks_;
    // What the last click the desktop posted aims for, while any of them is
    // still in the window's queue.
    std::optional<Playback> aimed_;
    int clicksInFlight_ = 0;
};

}  // namespace desktop

#endif
