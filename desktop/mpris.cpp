// The media-player interfaces on the session bus.
#include "desktop/mpris.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMetaProperty>
#include <QPointer>
#include <QMimeDatabase>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>


#include "desktop/songs.h"
#include "mime_types.h"
#include "platform/desktop.h"
#include "resource.h"

namespace desktop {

namespace {

// Answers media-player calls on the session bus by driving the main window, and tells the bus when
// the player's state changes. One object carries three adaptors, whose slots and property getters
// forward to it; it reads its values live from the window and the platform output. Publish must
// run before clients can find the player, and the destructor takes the name and the object back.
// Changes in the window lead to WindowChanged, which compares the state with what was last sent
// and puts the differences in one signal. Volume changes and seeks are announced where they happen
// instead.
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kBaseName = QStringLiteral("org.mpris.MediaPlayer2.velmora");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr qlonglong kMicrosecondsPerMs = 1000;
// Quit waits at most this long for its answer to leave before Exit.
constexpr int kQuitAnswerMs = 2000;
// The first bytes of a file that its type is told by.
constexpr qsizetype kTypeBytes = 16384;

QStringList MimeTypes() {
    // Empty parts are dropped, so a list that ends in a semicolon gives no empty type: "a;b;"
    // yields two entries.
    return QString::fromLatin1(VELMORA_MIME_TYPES).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Whether the file (a host path, any bytes) is of a type the player says it
// opens: by its name as a song, or by the type the shared database gives
// its name and first bytes.
bool OfSupportedType(const std::string& hostPath) {
    // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // taken as the name.
    const std::string name = hostPath.substr(hostPath.find_last_of('/') + 1);
    // A song's name settles it without opening the file.
    if (IsSongName(name)) return true;
    QByteArray head;
    // Never waits for a writer: a regular file, opened without blocking.
    const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A file that can't be opened leaves head empty, and the type then rests on what the name
    // gives.
    if (fd >= 0) {
        head.resize(kTypeBytes);
        const ssize_t got = read(fd, head.data(), size_t(head.size()));
        // Cut to what was read, so the zero bytes that pad a short file are not taken for content.
        // A failed read (-1) counts as no bytes.
        head.resize(got > 0 ? qsizetype(got) : 0);
        close(fd);
    }
    QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(QString::fromLocal8Bit(name.c_str()), head);
    // inherits() also holds for the type itself, so both an exact match and a more special kind of
    // a listed type pass.
    for (const QString& supported : MimeTypes())
        if (type.inherits(supported)) return true;
    return false;
}

// The host path a local file URI names, as bytes: percent-encoded bytes
// that are no UTF-8 stay the bytes they encode.
std::string HostPathOfUri(const QUrl& url) {
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and the decoding then
    // works on bytes: %FF becomes the byte 0xFF. Decoding into a QString first would replace such
    // a byte, and the file would not be found.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!url.host().isEmpty()) path.prepend("//" + url.host(QUrl::FullyEncoded).toLatin1());
    return path.toStdString();
}

}  // namespace

// The window is the QObject parent, so the player goes when the window does. The adaptors are
// children of this object and need no delete; they must exist before Publish exports them. The
// last values are filled from the present state, so the first signal carries only what changed
// since then.
MediaPlayer::MediaPlayer(MainWindow* window, QDBusConnection bus) : QObject(window), window_(window), bus_(bus) {
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    new PropertiesAdaptor(this);
    connect(window_, &MainWindow::changed, this, &MediaPlayer::WindowChanged);
    lastSong_ = window_->shown().song;
    lastMetadata_ = Metadata();
    lastStatus_ = PlaybackStatus();
    lastLoop_ = LoopStatus();
    lastHasSongs_ = HasSongs();
    lastCanSeek_ = CanSeek();
}

// This can run while the window's QObject part is being destroyed, so window_ must not be used
// here. busName_ is empty unless Publish succeeded.
MediaPlayer::~MediaPlayer() {
    if (!busName_.isEmpty()) bus_.unregisterService(busName_);
    bus_.unregisterObject(kObjectPath);
}

// The object is registered before the name, so a client that sees the name appear finds the object
// already there. With no bus connection the first step fails, before the bus interface is used.
// why must point to an empty string, and its text counts only when the result is false.
bool MediaPlayer::Publish(QString* why) {
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        *why = bus_.lastError().message();
        return false;
    }
    // The first player takes the plain name; another one running at the
    // same time takes an instance name of its own.
    QDBusConnectionInterface* names = bus_.interface();
    // Process 4242, for example, falls back to org.mpris.MediaPlayer2.velmora.instance4242.
    const QString candidates[] = {kBaseName, kBaseName + QStringLiteral(".instance%1").arg(getpid())};
    for (const QString& name : candidates) {
        // Without queueing, a taken name is answered at once as not registered, and the loop goes
        // on to the next one. Waiting in the queue would hand this player the plain name later,
        // when busName_ no longer matched.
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

// The serial grows with each change of song that WindowChanged sees, so the third such change
// gives a path ending in song/3. A client still holding the id of an earlier song is thereby told
// apart in SetPosition.
QDBusObjectPath MediaPlayer::TrackId() const {
    return QDBusObjectPath(QStringLiteral("/org/velmora/Velmora2/song/%1").arg(songSerial_));
}

// Without a song the map is empty. The address is given only for an absolute host path, and the
// length only for open media with a length above 0; otherwise the key is left out.
QVariantMap MediaPlayer::Metadata() const {
    QVariantMap m;
    if (!window_->shown().song) return m;
    m[QStringLiteral("mpris:trackid")] = QVariant::fromValue(TrackId());
    m[QStringLiteral("xesam:title")] = QString::fromLocal8Bit(window_->SongName().c_str());
    std::string host = window_->SongHostPath();
    if (!host.empty() && host[0] == '/')
        m[QStringLiteral("xesam:url")] = QUrl::fromLocalFile(QString::fromLocal8Bit(host.c_str())).toString(QUrl::FullyEncoded);
    if (const platform::MediaState media = window_->media(); media.open && media.lengthMs > 0)
        m[QStringLiteral("mpris:length")] = qlonglong(media.lengthMs) * kMicrosecondsPerMs;
    return m;
}

// Read afresh at each call and left out of WindowChanged: a client counts on from the last
// position itself and needs word only of jumps, which Seeked gives. The value is widened before it
// is multiplied, as an unsigned 32-bit product would overflow after about 71 minutes.
qlonglong MediaPlayer::PositionMicroseconds() const {
    const platform::MediaState media = window_->media();
    return media.open ? qlonglong(media.positionMs) * kMicrosecondsPerMs : 0;
}

bool MediaPlayer::CanSeek() const { return window_->shown().song && window_->media().open; }

double MediaPlayer::Volume() const { return platform::OutputGain(); }

bool MediaPlayer::SetVolume(double volume, QString* why) {
    // No number at all is refused; the output's gain holds the rest to 0..1
    // (a negative volume is 0, as the media-player interface asks).
    if (std::isnan(volume)) {
        if (why) *why = QStringLiteral("Volume takes a number from 0 to 1, not NaN");
        return false;
    }
    platform::SetOutputGain(volume);
    // The gain is read back, so a request for 1.7 is announced as 1. WindowChanged does not
    // compare the volume, so without this signal clients would keep showing the old one.
    SendChanged(kPlayerInterface, {{QStringLiteral("Volume"), platform::OutputGain()}});
    return true;
}

// NaN equals neither 0 nor 1, so it falls through to the refusal. No signal is needed in any case,
// since the Rate property stays 1.
bool MediaPlayer::SetRate(double rate, QString* why) {
    // A rate of 0 is a pause, as the media-player interface asks; the player
    // plays at its one rate, 1, or not at all.
    if (rate == 0) {
        Pause();
        return true;
    }
    if (rate == 1) return true;
    if (why)
        *why = std::isnan(rate) ? QStringLiteral("Rate takes a number, not NaN")
                                : QStringLiteral("the player plays at Rate 1 only (0 pauses): %1").arg(rate);
    return false;
}

QString MediaPlayer::LoopStatus() const {
    return window_->shown().loop ? QStringLiteral("Playlist") : QStringLiteral("None");
}

// The words are matched exactly, case included. Nothing is announced here; WindowChanged does that
// when it finds the loop changed.
bool MediaPlayer::SetLoopStatus(const QString& status, QString* why) {
    if (status == QLatin1String("None") || status == QLatin1String("Playlist")) {
        window_->SetLoop(status == QLatin1String("Playlist"));
        return true;
    }
    if (why)
        *why = status == QLatin1String("Track")
                   ? QStringLiteral("LoopStatus Track is not offered: the player loops the whole queue "
                                    "(Playlist) or nothing (None), never one song")
                   : QStringLiteral("no such LoopStatus: %1 (None or Playlist)").arg(status);
    return false;
}

// Outside a bus call there is nobody to answer, and this does nothing. Within one, the error reply
// takes the place of the normal one, so the empty value that Get or GetAll returns afterwards is
// not sent.
void MediaPlayer::Refuse(QDBusError::ErrorType type, const QString& why) {
    if (calledFromDBus()) sendErrorReply(type, why);
}

void MediaPlayer::Play() { window_->Play(); }

void MediaPlayer::Pause() { window_->Pause(); }

void MediaPlayer::PlayPause() { window_->PlayPause(); }

void MediaPlayer::Stop() { window_->Stop(); }

void MediaPlayer::Next() { window_->Click(ID_NEXT); }

void MediaPlayer::Previous() { window_->Click(ID_PREV); }

// Seek and SetPosition both end here, having checked the upper bound against the song's length;
// only the lower one is held here. Microseconds are cut to whole milliseconds, so 1999 becomes 1.
// Seeked goes out only if the window accepted the move, with the position read back from it.
void MediaPlayer::SeekTo(qlonglong microseconds) {
    if (!CanSeek()) return;
    if (microseconds < 0) microseconds = 0;
    if (window_->Seek(uint32_t(microseconds / kMicrosecondsPerMs))) emit Seeked(PositionMicroseconds());
}

// The offset is relative and may be negative: at 60000 ms, an offset of -90000000 gives -30000000,
// which SeekTo turns into 0. A target exactly at the end is still a seek.
void MediaPlayer::Seek(qlonglong offset) {
    if (!CanSeek()) return;
    const platform::MediaState media = window_->media();
    qlonglong target = qlonglong(media.positionMs) * kMicrosecondsPerMs + offset;
    // Past the end is the next song, as the media-player interface has it.
    if (target > qlonglong(media.lengthMs) * kMicrosecondsPerMs) {
        Next();
        return;
    }
    SeekTo(target);
}

void MediaPlayer::SetPosition(const QDBusObjectPath& track, qlonglong position) {
    // A request for another song is dropped without an error, as it was most likely sent just
    // before the song changed.
    if (!CanSeek() || track != TrackId()) return;
    // Unlike Seek, a place outside the song is ignored, neither held to its bounds nor taken as
    // the next song. Both 0 and the full length are accepted.
    if (position < 0 || position > qlonglong(window_->media().lengthMs) * kMicrosecondsPerMs) return;
    SeekTo(position);
}

void MediaPlayer::OpenUri(const QString& uri) {
    QUrl url(uri);
    QString why;
    std::vector<std::string> paths;
    bool folder = false;
    // The path stays in bytes for the file calls; the decoded text in shown serves only messages,
    // since decoding may lose bytes. A URI that is not local leaves the path empty and is refused
    // below.
    const std::string path = url.isValid() && url.isLocalFile() ? Absolute(HostPathOfUri(url)) : std::string();
    const QString shown = QString::fromLocal8Bit(path.c_str());
    if (!url.isValid() || !url.isLocalFile()) {
        why = QStringLiteral("only file URIs can be opened: %1").arg(uri);
    } else if (IsFolder(path)) {
        folder = true;
        paths.push_back(path);
    } else if (!IsRegularFile(path)) {
        why = QStringLiteral("no such file: %1").arg(shown);
    } else if (!OfSupportedType(path)) {
        why = QStringLiteral("not a song of a type the player opens (%1): %2")
                  .arg(MimeTypes().join(QStringLiteral(", ")), shown);
    } else {
        paths.push_back(path);
    }
    if (why.isEmpty()) {
        // A folder is walked off the window's thread: the caller has its
        // answer once the walk is done (an error where it found no songs).
        std::function<void(size_t)> done;
        if (folder && calledFromDBus()) {
            setDelayedReply(true);
            QDBusMessage call = message();
            QDBusConnection bus = bus_;
            // The message, the connection and the text are captured by value, because the answer
            // is sent after OpenUri has returned. Nothing here refers to this object.
            done = [call, bus, shown](size_t songs) {
                bus.send(songs ? call.createReply()
                               : call.createErrorReply(QDBusError::InvalidArgs,
                                                       QStringLiteral("the folder holds no songs: %1").arg(shown)));
            };
        }
        if (!window_->Drop(paths, false, done)) {
            // The delay is taken back because the refusal is answered right here, by the error
            // below.
            if (done) setDelayedReply(false);
            why = QStringLiteral("the window takes no files now");
        }
    }
    if (!why.isEmpty() && calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, why);
}

void MediaPlayer::WindowChanged() {
    // This must come before Metadata() is called, since the track id in it is built from the
    // serial. In the other order a new song would be announced under the old id.
    if (window_->shown().song != lastSong_) {
        lastSong_ = window_->shown().song;
        ++songSerial_;
    }
    QVariantMap changed;
    QVariantMap metadata = Metadata();
    // The chained assignment stores the new value as last sent and puts it in the signal in one
    // step, so the two cannot drift apart. The lines below do the same.
    if (metadata != lastMetadata_) changed[QStringLiteral("Metadata")] = lastMetadata_ = metadata;
    QString status = PlaybackStatus();
    if (status != lastStatus_) changed[QStringLiteral("PlaybackStatus")] = lastStatus_ = status;
    QString loop = LoopStatus();
    if (loop != lastLoop_) changed[QStringLiteral("LoopStatus")] = lastLoop_ = loop;
    bool canSeek = CanSeek();
    if (canSeek != lastCanSeek_) changed[QStringLiteral("CanSeek")] = lastCanSeek_ = canSeek;
    bool hasSongs = HasSongs();
    if (hasSongs != lastHasSongs_) {
        lastHasSongs_ = hasSongs;
        // These four properties share one getter in PlayerAdaptor, so they change together and
        // each has to be named.
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"})
            changed[QString::fromLatin1(name)] = hasSongs;
    }
    if (!changed.isEmpty()) SendChanged(kPlayerInterface, changed);
}

void MediaPlayer::SendChanged(const QString& interface, const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without a value given. It is empty because
    // each change is sent with its value.
    signal << interface << changed << QStringList();
    bus_.send(signal);
}

PropertiesAdaptor::PropertiesAdaptor(MediaPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {}

// The adaptor of that interface; with no interface named, the first one
// holding the property.
QDBusAbstractAdaptor* PropertiesAdaptor::Find(const QString& interface, const QString& name) const {
    // This adaptor is skipped, as it is itself a child of the player. With an interface named,
    // only that name is matched: whether the property exists is left to the caller.
    for (QDBusAbstractAdaptor* adaptor : player_->findChildren<QDBusAbstractAdaptor*>(Qt::FindDirectChildrenOnly)) {
        if (adaptor == this) continue;
        const QMetaObject* meta = adaptor->metaObject();
        const char* own = meta->classInfo(meta->indexOfClassInfo("D-Bus Interface")).value();
        if (interface.isEmpty() ? meta->indexOfProperty(name.toLatin1().constData()) >= 0
                                : interface == QLatin1String(own))
            return adaptor;
    }
    return nullptr;
}

QDBusVariant PropertiesAdaptor::Get(const QString& interface, const QString& name) {
    QDBusAbstractAdaptor* adaptor = Find(interface, name);
    if (!adaptor) {
        player_->Refuse(QDBusError::UnknownInterface, QStringLiteral("no interface %1 here").arg(interface));
        return {};
    }
    QVariant value = adaptor->property(name.toLatin1().constData());
    if (!value.isValid()) {
        player_->Refuse(QDBusError::UnknownProperty, QStringLiteral("no property %1.%2").arg(interface, name));
        return {};
    }
    return QDBusVariant(value);
}

QVariantMap PropertiesAdaptor::GetAll(const QString& interface) {
    QVariantMap all;
    QDBusAbstractAdaptor* adaptor = Find(interface, QString());
    if (!adaptor) {
        player_->Refuse(QDBusError::UnknownInterface, QStringLiteral("no interface %1 here").arg(interface));
        return all;
    }
    const QMetaObject* meta = adaptor->metaObject();
    // Counting starts after the properties of the base class, so Qt's own objectName does not show
    // up on the bus.
    for (int i = QDBusAbstractAdaptor::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        QMetaProperty property = meta->property(i);
        if (property.isReadable()) all[QString::fromLatin1(property.name())] = property.read(adaptor);
    }
    return all;
}

// LoopStatus, Volume and Rate go to the player directly, because the adaptor's setters drop the
// reason for a refusal. An unknown interface is answered here as an unknown property.
void PropertiesAdaptor::Set(const QString& interface, const QString& name, const QDBusVariant& value) {
    QDBusAbstractAdaptor* adaptor = Find(interface, name);
    const QMetaObject* meta = adaptor ? adaptor->metaObject() : nullptr;
    const int index = meta ? meta->indexOfProperty(name.toLatin1().constData()) : -1;
    if (index < 0) {
        player_->Refuse(QDBusError::UnknownProperty, QStringLiteral("no property %1.%2").arg(interface, name));
        return;
    }
    QMetaProperty property = meta->property(index);
    if (!property.isWritable()) {
        player_->Refuse(QDBusError::PropertyReadOnly, QStringLiteral("%1 is read-only").arg(name));
        return;
    }
    QVariant given = value.variant();
    if (name == QLatin1String("LoopStatus")) {
        QString why;
        if (!player_->SetLoopStatus(given.toString(), &why)) player_->Refuse(QDBusError::NotSupported, why);
        return;
    }
    // A copy is converted, so given stays whole for the general path below. An integer 1 sent for
    // Volume passes as 1.0.
    QVariant number = given;
    if ((name == QLatin1String("Volume") || name == QLatin1String("Rate")) &&
        number.convert(QMetaType::fromType<double>())) {
        QString why;
        const double asked = number.toDouble();
        // A Rate of 2 is answered with NotSupported, while NaN is InvalidArgs for either property.
        if (name == QLatin1String("Volume") ? !player_->SetVolume(asked, &why) : !player_->SetRate(asked, &why))
            player_->Refuse(std::isnan(asked) ? QDBusError::InvalidArgs : QDBusError::NotSupported, why);
        return;
    }
    // Reached when Volume or Rate is given something that is no number: the conversion fails and
    // the caller reads that Volume takes a double.
    if (!given.convert(property.metaType()) || !property.write(adaptor, given))
        player_->Refuse(QDBusError::InvalidArgs, QStringLiteral("%1 takes a %2").arg(name, QLatin1String(property.typeName())));
}

RootAdaptor::RootAdaptor(MediaPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {}

QString RootAdaptor::identity() const { return QStringLiteral("Velmora 2"); }

QString RootAdaptor::desktopEntry() const { return QStringLiteral("velmora"); }

QStringList RootAdaptor::supportedUriSchemes() const { return {QStringLiteral("file")}; }

// The types the desktop entry says the program opens.
QStringList RootAdaptor::supportedMimeTypes() const { return MimeTypes(); }

void RootAdaptor::Raise() { player_->window()->Raise(); }

void RootAdaptor::Quit() { player_->Quit(); }

void MediaPlayer::Quit() {
    // The answer to Quit goes out after this returns, through the bus
    // connection's own thread; a program that ended at once could take it
    // along unsent. So the Exit press waits for the answer to a call to the
    // bus daemon, which comes only after everything sent before it. The
    // window's thread goes on meanwhile.
    QTimer::singleShot(0, this, [this] {
        // The guarded pointer turns null if the window is destroyed before the answer comes, and
        // Exit is then not pressed.
        QPointer<MainWindow> window = window_;
        auto* watcher = new QDBusPendingCallWatcher(
            bus_.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetId")),
                           kQuitAnswerMs),
            this);
        // The watcher also finishes on an error or when the time is up, so a bus that never
        // answers delays Exit by about two seconds and does not block it.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [window](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (window) window->Click(ID_EXIT);
        });
    });
}

// The object's Seeked is passed on as the adaptor's own signal, which is how it goes out under the
// player interface.
PlayerAdaptor::PlayerAdaptor(MediaPlayer* player) : QDBusAbstractAdaptor(player), player_(player) {
    connect(player, &MediaPlayer::Seeked, this, &PlayerAdaptor::Seeked);
}

}  // namespace desktop
