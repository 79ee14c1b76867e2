// A desktop notification naming each new song as it starts, for those who
// ask for it (VELMORA_NOTIFY=1).
#ifndef VELMORA_DESKTOP_NOTIFIER_H
#define VELMORA_DESKTOP_NOTIFIER_H

#include <QDBusConnection>
#include <QObject>

#include "desktop/main_window.h"

namespace desktop {

class Notifier : public QObject {
    Q_OBJECT
public:
    Notifier(MainWindow* window, QDBusConnection bus);
    static bool Wanted();

private:
    void WindowChanged();

    MainWindow* window_;
    QDBusConnection bus_;
    std::optional<std::string> lastSong_;
    uint shownId_ = 0;  // the notification a new one replaces
};

}  // namespace desktop

#endif
