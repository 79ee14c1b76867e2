// Desktop notifications: one for a trouble the user should hear of: a song
// that cannot be opened (once, until its file changes), no sound device or
// no SoundFont (once for each song); and, for those who ask
// (VELMORA_NOTIFY=1), one naming each new song as it starts. VELMORA_NOTIFY=0 turns them all off.
#ifndef VELMORA_DESKTOP_NOTIFIER_H
#define VELMORA_DESKTOP_NOTIFIER_H

#include <QDBusConnection>
#include <QObject>

#include <string>
#include <unordered_map>

#include "desktop/main_window.h"
#include "platform/desktop.h"

namespace desktop {

class Notifier : public QObject {
    Q_OBJECT
public:
    enum class Level { Off, Troubles, TroublesAndSongs };
    static Level Wanted();

    Notifier(MainWindow* window, QDBusConnection bus, Level level);
    ~Notifier() override;

private:
    void WindowChanged();
    void Troubled(const platform::Trouble& trouble);
    void Notify(uint* replaces, const QString& summary, const QString& body, const QString& category);

    MainWindow* window_;
    QDBusConnection bus_;
    Level level_;
    std::optional<std::string> lastSong_;
    int songSerial_ = 0;
    int troubleSerial_ = -1;  // the song whose sound trouble was told
    // The songs whose trouble was told, with the state of their file then.
    static constexpr size_t kMostSongsTold = 1000;
    std::unordered_map<std::string, std::string> songsTold_;
    uint songShown_ = 0;      // the song notification a new one replaces
    uint troubleShown_ = 0;
    uint noticeShown_ = 0;    // a notice the sound survives
};

}  // namespace desktop

#endif
