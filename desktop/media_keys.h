// The keyboard's media keys on a desktop that does not forward them to
// media players itself: pressed while the main window has the keyboard,
// they do what the buttons do.
#ifndef VELMORA_DESKTOP_MEDIA_KEYS_H
#define VELMORA_DESKTOP_MEDIA_KEYS_H

#include <QDBusConnection>
#include <QObject>

#include "desktop/main_window.h"

class QDBusServiceWatcher;

namespace desktop {

class MediaKeys : public QObject {
    Q_OBJECT
public:
    // bus: the session bus, or a disconnected one where there is none.
    MediaKeys(MainWindow* window, QDBusConnection bus);
    ~MediaKeys() override;

private:
    bool DesktopForwardsKeys() const;

    MainWindow* window_;
    QDBusConnection bus_;
    QDBusServiceWatcher* daemons_ = nullptr;
    int daemonsPresent_ = 0;
};

}  // namespace desktop

#endif
