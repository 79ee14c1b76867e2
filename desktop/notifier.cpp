// Notifications through the desktop's notification service.
#include "desktop/notifier.h"

#include "desktop/given_names.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace desktop {
namespace {

QString FileName(const std::string& hostPath) {
    return QString::fromLocal8Bit(hostPath.substr(hostPath.find_last_of('/') + 1).c_str());
}

// What tells a file's change: gone or there, its size, its time of change.
std::string FileState(const std::string& hostPath) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0) return "gone";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// The body of a notification may be read as markup.
QString Plain(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

Notifier::Level Notifier::Wanted() {
    const char* v = getenv("VELMORA_NOTIFY");
    if (v && strcmp(v, "0") == 0) return Level::Off;
    if (v && strcmp(v, "1") == 0) return Level::TroublesAndSongs;
    return Level::Troubles;
}

Notifier::Notifier(MainWindow* window, QDBusConnection bus, Level level)
    : QObject(window), window_(window), bus_(bus), level_(level) {
    connect(window_, &MainWindow::changed, this, &Notifier::WindowChanged);
    WindowChanged();  // the song that may already have begun
    // Troubles come from any thread; they are told from this one, after
    // the window's own changes that came before them.
    QPointer<Notifier> self(this);
    platform::SetTroubleHandler([self](const platform::Trouble& trouble) {
        QMetaObject::invokeMethod(
            self.data(), [self, trouble] { if (self) self->Troubled(trouble); }, Qt::QueuedConnection);
    });
}

Notifier::~Notifier() { platform::SetTroubleHandler(nullptr); }

void Notifier::WindowChanged() {
    const auto& song = window_->shown().song;
    if (song == lastSong_) return;
    lastSong_ = song;
    ++songSerial_;
    if (!song || level_ != Level::TroublesAndSongs) return;
    std::string host = window_->SongHostPath();
    QString folder = QString::fromLocal8Bit(host.substr(0, host.find_last_of('/') + 1).c_str());
    Notify(&songShown_, QString::fromLocal8Bit(window_->SongName().c_str()), Plain(folder),
           QStringLiteral("x-velmora.song"));
}

void Notifier::Troubled(const platform::Trouble& trouble) {
    if (!trouble.summary.empty()) {
        QString body = QString::fromLocal8Bit(trouble.reason.c_str());
        if (!body.isEmpty()) body[0] = body[0].toUpper();
        Notify(&noticeShown_, QString::fromLocal8Bit(trouble.summary.c_str()), Plain(body),
               QStringLiteral("x-velmora.warning"));
        return;
    }
    // Seen from here, the window may not have told of its new song yet.
    WindowChanged();
    // A song of its own could not be opened; the others (no sound device,
    // no SoundFont) take the sound from whatever song is current.
    const bool ofTheSong = !trouble.hostPath.empty();
    std::string path = ofTheSong ? trouble.hostPath : window_->SongHostPath();
    if (ofTheSong) {
        // A song is told of once, until its file changes: met again as the
        // queue goes round, it has nothing new to say.
        std::string state = FileState(trouble.hostPath);
        auto told = songsTold_.find(trouble.hostPath);
        if (told != songsTold_.end() && told->second == state) return;
        if (songsTold_.size() >= kMostSongsTold) songsTold_.clear();
        songsTold_[trouble.hostPath] = state;
        // A name that names no file is said as the user wrote it.
        path = AsGiven(path);
    } else {
        if (troubleSerial_ == songSerial_) return;
        troubleSerial_ = songSerial_;
    }
    QString summary = path.empty()   ? QStringLiteral("Velmora 2 has no sound")
                      : ofTheSong    ? QStringLiteral("Cannot play %1").arg(FileName(path))
                                     : QStringLiteral("No sound for %1").arg(FileName(path));
    QString body = QString::fromLocal8Bit(trouble.reason.c_str());
    if (!body.isEmpty()) body[0] = body[0].toUpper();
    if (!path.empty()) body += QStringLiteral("\n") + QString::fromLocal8Bit(path.c_str());
    Notify(&troubleShown_, summary, Plain(body), QStringLiteral("x-velmora.error"));
}

void Notifier::Notify(uint* replaces, const QString& summary, const QString& body, const QString& category) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("velmora")},
                      {QStringLiteral("category"), category}};
    call << QStringLiteral("Velmora 2") << *replaces << QStringLiteral("velmora") << summary << body << QStringList()
         << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [replaces](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (reply.isValid()) *replaces = reply.value();
        w->deleteLater();
    });
}

}  // namespace desktop
