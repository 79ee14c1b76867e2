// The program's main window seen from outside, as an automation tool sees
// it: what it shows (the current song, the status line, the queue's rows)
// and the clicks and drops that drive it. Told of every change of its
// title and status line by the window system's events, never by polling.
#ifndef VELMORA_DESKTOP_MAIN_WINDOW_H
#define VELMORA_DESKTOP_MAIN_WINDOW_H

#include <QObject>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "desktop/window_text.h"
#include "user32/automation.h"

namespace desktop {

struct Shown {
    std::optional<std::string> song;      // the Windows path in the title
    std::optional<StatusLine> status;     // empty while no song is open
    // The status line has been written since the song began; until then it
    // still tells of the song before, so its times mean nothing yet and its
    // mode is a guess.
    bool statusCurrent = true;
    int rows = 0;                         // songs in the queue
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
    Playback playback() const { return PlaybackOf(shown_.status); }
    // Whether the window shows the mode of the current song yet.
    bool playbackKnown() const { return !shown_.song || shown_.statusCurrent; }

    // The host path of the current song, and its file name for people.
    std::string SongHostPath() const;
    std::string SongName() const;

    // Runs the step now if the window shows the current song's mode, or
    // else as soon as it does (within the status line's tick); a newer step
    // replaces one still waiting.
    void WhenPlaybackKnown(std::function<void()> step);

    // Whether the window takes clicks and drops now (not while a modal box
    // of the program has it disabled).
    bool TakesInput() const;
    // What a click on the button with that id does.
    void Click(int buttonId);
    // Adds the host file to the end of the queue, as a dropped file is added.
    bool Drop(const std::string& hostPath);
    // Brings the window to the front, restored.
    void Raise();

signals:
    // The song, the status line or the queue's size changed (one signal for
    // a burst of changes, sent from the event loop).
    void changed();
    void gone();

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD, DWORD);
    void Note(DWORD event, HWND hwnd);
    void Refresh();
    Shown Read() const;

    HWND hwnd_;
    HWINEVENTHOOK hook_ = nullptr;
    std::string titleFormat_, timeFormat_;
    Shown shown_;
    bool refreshDue_ = false;
    std::function<void()> waiting_;
    std::string titleSeen_;
    bool statusCurrent_ = true;
};

}  // namespace desktop

#endif
