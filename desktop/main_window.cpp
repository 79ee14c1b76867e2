// The main window seen from outside: window and media events in, clicks
// and drops out.
#include "desktop/main_window.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "desktop/given_names.h"
#include "resource.h"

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

// The alias the program's media commands name: the last word of its close
// command.
std::string DeviceAlias() {
    std::string close = ProgramText(IDS_MCI_CLOSE);
    size_t end = close.find_last_not_of(' ');
    if (end == std::string::npos) return std::string();
    size_t start = close.find_last_of(' ', end);
    return close.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

bool Shown::operator==(const Shown& o) const {
    return song == o.song && media.open == o.media.open && media.playing == o.media.playing &&
           media.paused == o.media.paused && media.lengthMs == o.media.lengthMs && rows == o.rows &&
           loop == o.loop;
}

MainWindow::MainWindow(HWND hwnd)
    : hwnd_(hwnd),
      titleFormat_(ProgramText(IDS_TITLE_FMT)),
      alias_(DeviceAlias()),
      walks_(new FolderWalks([this](const std::vector<std::string>& songs,
                                    bool playFirst) { return DropNow(songs, playFirst); },
                             this)) {
    watchers().push_back(this);
    hook_ = SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_NAMECHANGE, nullptr, OnEvent, 0, 0,
                            WINEVENT_OUTOFCONTEXT);
    // Any thread may send a media command; the look is taken on this one.
    platform::SetMediaChangeHandler([this] {
        QMetaObject::invokeMethod(this, [this] { RefreshSoon(); }, Qt::QueuedConnection);
    });
    shown_ = Read();
}

MainWindow::~MainWindow() {
    platform::SetMediaChangeHandler(nullptr);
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
        walks_->Abandon();
        platform::SetMediaChangeHandler(nullptr);
        QTimer::singleShot(0, this, [this]() { emit gone(); });
        return;
    }
    const bool ours = hwnd == hwnd_ || hwnd == GetDlgItem(hwnd_, ID_STATUS) ||
                      hwnd == GetDlgItem(hwnd_, ID_SONG_LIST) || hwnd == GetDlgItem(hwnd_, ID_LOOP);
    if (!ours) return;
    if (event != EVENT_OBJECT_NAMECHANGE && event != EVENT_OBJECT_STATECHANGE && event != EVENT_OBJECT_REORDER)
        return;
    RefreshSoon();
}

// The window is in the middle of its own work: look once it is done.
void MainWindow::RefreshSoon() {
    if (refreshDue_ || !hwnd_) return;
    refreshDue_ = true;
    QTimer::singleShot(0, this, [this]() { Refresh(); });
}

void MainWindow::Refresh() {
    refreshDue_ = false;
    if (!hwnd_) return;
    Shown now = Read();
    if (now == shown_) return;
    shown_ = now;
    emit changed();
}

Shown MainWindow::Read() const {
    Shown s;
    if (!hwnd_) return s;
    s.song = SongInTitle(titleFormat_, platform::WindowText(hwnd_));
    s.media = platform::MediaStateOf(alias_);
    // The controls are the platform's own: asking them runs none of the
    // program's code.
    if (HWND list = GetDlgItem(hwnd_, ID_SONG_LIST)) s.rows = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
    s.loop = IsDlgButtonChecked(hwnd_, ID_LOOP) == BST_CHECKED;
    return s;
}

Playback MainWindow::playback() const {
    platform::MediaState m = media();
    if (m.playing) return Playback::Playing;
    if (m.paused) return Playback::Paused;
    return Playback::Stopped;
}

platform::MediaState MainWindow::media() const { return platform::MediaStateOf(alias_); }

std::string MainWindow::SongPath() const { return shown_.song ? EntryAsOpened(*shown_.song) : std::string(); }

std::string MainWindow::SongHostPath() const {
    if (!shown_.song) return std::string();
    // A song that names no file is named as the user gave it.
    return AsGiven(platform::HostPathOf(SongPath()));
}

std::string MainWindow::SongName() const {
    if (!shown_.song) return std::string();
    std::string host = SongHostPath();
    std::string name = host.substr(host.find_last_of('/') + 1);
    if (!name.empty()) return name;
    std::string song = SongPath();
    return song.substr(song.find_last_of('\\') + 1);
}

// A user cannot click into the window while one of its modal boxes has it
// disabled; neither can the desktop.
bool MainWindow::TakesInput() const { return hwnd_ && IsWindowEnabled(hwnd_); }

// What a click brings: Play, Next and Prev play (where there is a song);
// Pause toggles between playing and paused, as the program's Pause does.
std::optional<Playback> MainWindow::AimOf(int buttonId) const {
    switch (buttonId) {
    case ID_PLAY:
    case ID_NEXT:
    case ID_PREV:
        if (shown_.rows > 0) return Playback::Playing;
        return std::nullopt;
    case ID_PAUSE:
        switch (Intended()) {
        case Playback::Playing: return Playback::Paused;
        case Playback::Paused: return Playback::Playing;
        default: return std::nullopt;
        }
    default:
        return std::nullopt;
    }
}

Playback MainWindow::Intended() const { return aimed_ ? *aimed_ : playback(); }

void MainWindow::Click(int buttonId) {
    if (!TakesInput()) return;
    HWND button = GetDlgItem(hwnd_, buttonId);
    if (!button || !IsWindowEnabled(button)) return;
    const std::optional<Playback> aim = AimOf(buttonId);
    // Posted, as input is: the program sees the click from its own loop.
    if (!PostMessageA(button, BM_CLICK, 0, 0) || !aim) return;
    // Two requests before the program has seen the first click must not
    // both decide on the mode of before it: Pause twice stays paused.
    aimed_ = aim;
    ++clicksInFlight_;
    QPointer<MainWindow> self(this);
    platform::AfterPostedInput([self] {
        if (self && --self->clicksInFlight_ == 0) self->aimed_.reset();
    });
}

bool MainWindow::Drop(const std::vector<std::string>& hostPaths, bool playFirst,
                      std::function<void(size_t)> done) {
    if (!TakesInput()) return false;
    walks_->Hand(hostPaths, playFirst, std::move(done));
    return true;
}

// The songs of a drop, walked: into the queue now.
bool MainWindow::DropNow(const std::vector<std::string>& hostPaths, bool playFirst) {
    if (!TakesInput()) return false;
    HWND list = GetDlgItem(hwnd_, ID_SONG_LIST);
    const LRESULT before = list ? SendMessageA(list, LB_GETCOUNT, 0, 0) : 0;
    const bool idle = !media().open;
    if (!platform::DeliverDrop(hwnd_, hostPaths)) return false;
    if (playFirst && idle && list && before > 0) {
        // Once the drop is in (posted after it, so in order), the first new
        // row is chosen as a user's click on it chooses it.
        PostMessageA(list, LB_SETCURSEL, WPARAM(before), 0);
        PostMessageA(hwnd_, WM_COMMAND, MAKEWPARAM(ID_SONG_LIST, LBN_SELCHANGE), LPARAM(list));
    }
    return true;
}

void MainWindow::Raise() {
    if (!hwnd_) return;
    if (IsIconic(hwnd_)) PostMessageA(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
    platform::ActivateWindow(hwnd_);
}

void MainWindow::Play() {
    if (Intended() != Playback::Playing) Click(ID_PLAY);
}

void MainWindow::Pause() {
    if (Intended() == Playback::Playing) Click(ID_PAUSE);
}

void MainWindow::PlayPause() {
    if (Intended() == Playback::Playing)
        Click(ID_PAUSE);
    else
        Click(ID_PLAY);
}

void MainWindow::Stop() {
    if (!TakesInput()) return;
    platform::StopMediaAtStart(alias_);
}

bool MainWindow::Seek(uint32_t ms) {
    if (!TakesInput()) return false;
    return platform::SeekMedia(alias_, ms);
}

// The program reads the box only when a song ends, so setting its check is
// all a click on it does; set, not toggled, two requests in a row agree.
void MainWindow::SetLoop(bool loop) {
    if (!TakesInput()) return;
    if (HWND box = GetDlgItem(hwnd_, ID_LOOP)) SendMessageA(box, BM_SETCHECK, loop ? BST_CHECKED : BST_UNCHECKED, 0);
    RefreshSoon();
}

}  // namespace desktop
