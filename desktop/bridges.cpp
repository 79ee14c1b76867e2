// Starts the desktop's bridges once the program's main window is on screen.
// They are linked into the Linux program beside it; the program itself does
// not know them: they find its main window through the window system's
// events, as any client of the window system would.
#include <QDBusConnection>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "desktop/bridges.h"
#include "desktop/given_names.h"
#include "desktop/main_window.h"
#include "desktop/media_keys.h"
#include "desktop/news_reader.h"
#include "desktop/mpris.h"
#include "desktop/notifier.h"
#include "desktop/single_player.h"
#include "desktop/songs.h"
#include "platform/desktop.h"
#include "resource.h"
#include "user32/automation.h"

namespace desktop {
namespace {

bool started = false;
QPointer<MainWindow> mainWindow;

void Start(HWND hwnd) {
    auto* window = new MainWindow(hwnd);
    mainWindow = window;
    QObject::connect(window, &MainWindow::gone, window, &QObject::deleteLater);
    WindowReady(window);
    // Outside a session the platform names a bus that cannot be reached, so
    // that no library starts one of its own: the connection fails at once.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fprintf(stderr, "velmora: no session bus; the desktop's media controls are off\n");
    } else {
        auto* player = new MediaPlayer(window, bus);
        QString why;
        if (!player->Publish(&why)) {
            fprintf(stderr, "velmora: the desktop's media controls are off: %s\n", why.toLocal8Bit().constData());
            delete player;
        }
        if (Notifier::Wanted() != Notifier::Level::Off) new Notifier(window, bus, Notifier::Wanted());
    }
    new MediaKeys(window, bus);
}

// The main window is the top-level one with the queue and the status line.
void CALLBACK OnShown(HWINEVENTHOOK, DWORD, HWND hwnd, LONG idObject, LONG, DWORD, DWORD) {
    if (started || idObject != OBJID_WINDOW || GetParent(hwnd) || !GetDlgItem(hwnd, ID_SONG_LIST) ||
        !GetDlgItem(hwnd, ID_STATUS))
        return;
    started = true;
    // After the window has finished showing itself.
    QTimer::singleShot(0, [hwnd]() {
        if (IsWindow(hwnd)) Start(hwnd);
    });
}

}  // namespace

void StartBridges() {
    // A screen reader hears what changed in a window in the program's words.
    platform::SetNewsReaders(MakeScreenReaderNews);
    // A folder dropped on the window stands for the songs in it. A drop from
    // the file manager goes on as the window's own drop, its folders walked
    // off the window's thread and its songs in after those of earlier drops;
    // that drop, walked, comes back through here as it is. A name that names
    // no file is kept as given, for what is said of it.
    platform::SetDropFilter([](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) RememberGiven(path);
        if (FolderWalks::Delivering()) return paths;
        if (mainWindow && mainWindow->Drop(paths)) return std::vector<std::string>();
        // Only before the bridges have found the window (a window busy with
        // a modal box takes no drop at all): walked here, bounded as always.
        return ExpandFolders(paths);
    });
    SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, OnShown, 0, 0, WINEVENT_OUTOFCONTEXT);
}

}  // namespace desktop
