// Song notifications through the desktop's notification service.
#include "desktop/notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <cstdlib>
#include <cstring>

namespace desktop {

Notifier::Notifier(MainWindow* window, QDBusConnection bus)
    : QObject(window), window_(window), bus_(bus) {
    connect(window_, &MainWindow::changed, this, &Notifier::WindowChanged);
    WindowChanged();  // the song that may already have begun
}

bool Notifier::Wanted() {
    const char* v = getenv("VELMORA_NOTIFY");
    return v && strcmp(v, "1") == 0;
}

void Notifier::WindowChanged() {
    const auto& song = window_->shown().song;
    if (song == lastSong_) return;
    lastSong_ = song;
    if (!song) return;
    std::string host = window_->SongHostPath();
    QString folder = QString::fromLocal8Bit(host.substr(0, host.find_last_of('/') + 1).c_str());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("velmora")},
                      {QStringLiteral("category"), QStringLiteral("x-velmora.song")}};
    call << QStringLiteral("Velmora 2") << shownId_ << QStringLiteral("velmora")
         << QString::fromLocal8Bit(window_->SongName().c_str()) << folder << QStringList() << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (reply.isValid()) shownId_ = reply.value();
        w->deleteLater();
    });
}

}  // namespace desktop
