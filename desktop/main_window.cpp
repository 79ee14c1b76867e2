// The main window seen from outside: window events in, clicks and drops out.
#include "desktop/main_window.h"

#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "host/host.h"
#include "kernel32/winpath.h"
#include "resource.h"
#include "shell32/drop.h"
#include "user32/automation.h"

namespace desktop {
namespace {

std::vector<MainWindow*>& watchers() {
    static auto* w = new std::vector<MainWindow*>;
    return *w;
}

std::string ProgramText(UINT id) {
    char text[256] = "";
    LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return text;
}

}  // namespace

bool Shown::operator==(const Shown& o) const {
    bool sameStatus = status.has_value() == o.status.has_value() &&
                      (!status || (status->positionSeconds == o.status->positionSeconds &&
                                   status->lengthSeconds == o.status->lengthSeconds &&
                                   status->mode == o.status->mode));
    return song == o.song && sameStatus && statusCurrent == o.statusCurrent && rows == o.rows;
}

MainWindow::MainWindow(HWND hwnd)
    : hwnd_(hwnd), titleFormat_(ProgramText(IDS_TITLE_FMT)), timeFormat_(ProgramText(IDS_TIME_FMT)) {
    watchers().push_back(this);
    titleSeen_ = user32::TextOf(hwnd_);
    // A song whose status line is still blank has only just begun.
    statusCurrent_ = !SongInTitle(titleFormat_, titleSeen_) || !user32::TextOf(GetDlgItem(hwnd_, ID_STATUS)).empty();
    hook_ = SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_NAMECHANGE, nullptr, OnEvent, 0, 0,
                            WINEVENT_OUTOFCONTEXT);
    shown_ = Read();
}

MainWindow::~MainWindow() {
    if (hook_) UnhookWinEvent(hook_);
    auto& all = watchers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void CALLBACK MainWindow::OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD, DWORD) {
    for (MainWindow* w : std::vector<MainWindow*>(watchers())) w->Note(event, hwnd);
}

void MainWindow::Note(DWORD event, HWND hwnd) {
    if (!hwnd_) return;
    if (event == EVENT_OBJECT_DESTROY && hwnd == hwnd_) {
        hwnd_ = nullptr;
        QTimer::singleShot(0, this, [this]() { emit gone(); });
        return;
    }
    if (event != EVENT_OBJECT_NAMECHANGE) return;
    if (hwnd == hwnd_) {
        // Told in order, so a song that begins makes the status line old
        // until the line is next written.
        std::string title = user32::TextOf(hwnd_);
        if (SongInTitle(titleFormat_, title) != SongInTitle(titleFormat_, titleSeen_)) statusCurrent_ = false;
        titleSeen_ = title;
    } else if (hwnd == GetDlgItem(hwnd_, ID_STATUS)) {
        statusCurrent_ = true;
    } else {
        return;
    }
    // The window is in the middle of its own work: look once it is done.
    if (refreshDue_) return;
    refreshDue_ = true;
    QTimer::singleShot(0, this, [this]() { Refresh(); });
}

void MainWindow::Refresh() {
    refreshDue_ = false;
    if (!hwnd_) return;
    Shown now = Read();
    if (now == shown_) return;
    shown_ = now;
    if (waiting_ && playbackKnown()) {
        std::function<void()> step = std::move(waiting_);
        waiting_ = nullptr;
        step();
    }
    emit changed();
}

void MainWindow::WhenPlaybackKnown(std::function<void()> step) {
    if (playbackKnown())
        step();
    else
        waiting_ = std::move(step);
}

Shown MainWindow::Read() const {
    Shown s;
    if (!hwnd_) return s;
    s.song = SongInTitle(titleFormat_, user32::TextOf(hwnd_));
    s.status = ReadStatusLine(timeFormat_, user32::TextOf(GetDlgItem(hwnd_, ID_STATUS)));
    s.statusCurrent = statusCurrent_;
    if (s.status && !statusCurrent_) s.status->positionSeconds = s.status->lengthSeconds = 0;
    // The list box is the platform's own control: asking it runs none of
    // the program's code.
    if (HWND list = GetDlgItem(hwnd_, ID_SONG_LIST)) s.rows = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
    return s;
}

std::string MainWindow::SongHostPath() const {
    if (!shown_.song) return std::string();
    return winpath::ToHost(*shown_.song);
}

std::string MainWindow::SongName() const {
    if (!shown_.song) return std::string();
    std::string host = SongHostPath();
    std::string name = host.substr(host.find_last_of('/') + 1);
    if (access(host.c_str(), F_OK) == 0 && !name.empty()) return name;
    const std::string& song = *shown_.song;
    return song.substr(song.find_last_of('\\') + 1);
}

// A user cannot click into the window while one of its modal boxes has it
// disabled; neither can the desktop.
bool MainWindow::TakesInput() const { return hwnd_ && IsWindowEnabled(hwnd_); }

void MainWindow::Click(int buttonId) {
    if (!TakesInput()) return;
    HWND button = GetDlgItem(hwnd_, buttonId);
    // Posted, as input is: the program sees the click from its own loop.
    if (button && IsWindowEnabled(button)) PostMessageA(button, BM_CLICK, 0, 0);
}

bool MainWindow::Drop(const std::string& hostPath) {
    if (!TakesInput() || !shell::AcceptsFiles(hwnd_)) return false;
    shell::DeliverDrop(hwnd_, {hostPath});
    return true;
}

void MainWindow::Raise() {
    if (!hwnd_) return;
    if (IsIconic(hwnd_)) PostMessageA(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
    host::Activate(hwnd_);
}

}  // namespace desktop
