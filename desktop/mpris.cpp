// The media-player interfaces on the session bus.
#include "desktop/mpris.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include "mime_types.h"
#include "resource.h"

namespace desktop {
namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kBaseName = QStringLiteral("org.mpris.MediaPlayer2.velmora");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr qlonglong kMicroseconds = 1000000;

}  // namespace

MediaPlayer::MediaPlayer(MainWindow* window, QDBusConnection bus) : QObject(window), window_(window), bus_(bus) {
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    connect(window_, &MainWindow::changed, this, &MediaPlayer::WindowChanged);
    lastSong_ = window_->shown().song;
    lastMetadata_ = Metadata();
    lastStatus_ = PlaybackStatus();
    lastHasSongs_ = HasSongs();
}

MediaPlayer::~MediaPlayer() {
    if (!busName_.isEmpty()) bus_.unregisterService(busName_);
    bus_.unregisterObject(kObjectPath);
}

bool MediaPlayer::Publish(QString* why) {
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        *why = bus_.lastError().message();
        return false;
    }
    // The first player takes the plain name; another one running at the
    // same time takes an instance name of its own.
    QDBusConnectionInterface* names = bus_.interface();
    const QString candidates[] = {kBaseName, kBaseName + QStringLiteral(".instance%1").arg(getpid())};
    for (const QString& name : candidates) {
        auto reply = names->registerService(name, QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            busName_ = name;
            return true;
        }
        if (!reply.isValid()) *why = reply.error().message();
    }
    if (why->isEmpty()) *why = QStringLiteral("the player's names are taken");
    bus_.unregisterObject(kObjectPath);
    return false;
}

bool MediaPlayer::HasSongs() const { return window_->shown().rows > 0; }

QString MediaPlayer::PlaybackStatus() const {
    switch (window_->playback()) {
    case Playback::Playing: return QStringLiteral("Playing");
    case Playback::Paused: return QStringLiteral("Paused");
    default: return QStringLiteral("Stopped");
    }
}

QVariantMap MediaPlayer::Metadata() const {
    QVariantMap m;
    if (!window_->shown().song) return m;
    m[QStringLiteral("mpris:trackid")] =
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/velmora/Velmora2/song/%1").arg(songSerial_)));
    m[QStringLiteral("xesam:title")] = QString::fromLocal8Bit(window_->SongName().c_str());
    std::string host = window_->SongHostPath();
    if (!host.empty() && host[0] == '/')
        m[QStringLiteral("xesam:url")] = QUrl::fromLocalFile(QString::fromLocal8Bit(host.c_str())).toString(QUrl::FullyEncoded);
    if (const auto& status = window_->shown().status; status && status->lengthSeconds > 0)
        m[QStringLiteral("mpris:length")] = qlonglong(status->lengthSeconds) * kMicroseconds;
    return m;
}

qlonglong MediaPlayer::PositionMicroseconds() const {
    const auto& status = window_->shown().status;
    return status ? qlonglong(status->positionSeconds) * kMicroseconds : 0;
}

void MediaPlayer::Play() {
    window_->WhenPlaybackKnown([w = window_]() {
        if (w->playback() != Playback::Playing) w->Click(ID_PLAY);
    });
}

void MediaPlayer::Pause() {
    window_->WhenPlaybackKnown([w = window_]() {
        if (w->playback() == Playback::Playing) w->Click(ID_PAUSE);
    });
}

void MediaPlayer::PlayPause() {
    window_->WhenPlaybackKnown([w = window_]() { w->Click(w->playback() == Playback::Playing ? ID_PAUSE : ID_PLAY); });
}

// Stopping would close the song and Clear would lose the queue: a stop
// from the desktop pauses.
void MediaPlayer::Stop() { Pause(); }

void MediaPlayer::Next() { window_->Click(ID_NEXT); }

void MediaPlayer::Previous() { window_->Click(ID_PREV); }

void MediaPlayer::OpenUri(const QString& uri) {
    QUrl url(uri);
    QString why;
    QFileInfo file(url.toLocalFile());
    if (!url.isValid() || !url.isLocalFile())
        why = QStringLiteral("only file URIs can be opened: %1").arg(uri);
    else if (!file.isFile())
        why = QStringLiteral("no such file: %1").arg(file.filePath());
    else if (!window_->Drop(file.absoluteFilePath().toLocal8Bit().toStdString()))
        why = QStringLiteral("the window takes no files now");
    if (!why.isEmpty() && calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, why);
}

void MediaPlayer::WindowChanged() {
    if (window_->shown().song != lastSong_) {
        lastSong_ = window_->shown().song;
        ++songSerial_;
    }
    QVariantMap changed;
    QVariantMap metadata = Metadata();
    if (metadata != lastMetadata_) changed[QStringLiteral("Metadata")] = lastMetadata_ = metadata;
    QString status = PlaybackStatus();
    if (status != lastStatus_) changed[QStringLiteral("PlaybackStatus")] = lastStatus_ = status;
    bool hasSongs = HasSongs();
    if (hasSongs != lastHasSongs_) {
        lastHasSongs_ = hasSongs;
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"})
            changed[QString::fromLatin1(name)] = hasSongs;
    }
    if (!changed.isEmpty()) SendChanged(kPlayerInterface, changed);
}

void MediaPlayer::SendChanged(const QString& interface, const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    bus_.send(signal);
}

RootAdaptor::RootAdaptor(MediaPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {}

QString RootAdaptor::identity() const { return QStringLiteral("Velmora 2"); }

QString RootAdaptor::desktopEntry() const { return QStringLiteral("velmora"); }

QStringList RootAdaptor::supportedUriSchemes() const { return {QStringLiteral("file")}; }

// The types the desktop entry says the program opens.
QStringList RootAdaptor::supportedMimeTypes() const {
    return QString::fromLatin1(VELMORA_MIME_TYPES).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void RootAdaptor::Raise() { player_->window()->Raise(); }

void RootAdaptor::Quit() { player_->Quit(); }

void MediaPlayer::Quit() {
    // The answer to Quit goes out after this returns, through the bus
    // connection's own thread; a program that ended at once could take it
    // along unsent. So the Exit press waits for a call to the bus daemon,
    // which answers only after everything sent before it.
    QTimer::singleShot(0, this, [this] {
        bus_.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("/org/freedesktop/DBus"),
                                                 QStringLiteral("org.freedesktop.DBus"),
                                                 QStringLiteral("GetId")),
                  QDBus::Block, 2000);
        window_->Click(ID_EXIT);
    });
}

PlayerAdaptor::PlayerAdaptor(MediaPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {}

}  // namespace desktop
