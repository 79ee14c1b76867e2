// The media player as the desktop's sound menus, headset buttons and
// playerctl see it: the two media-player interfaces on the session bus,
// answered by driving the main window.
#ifndef VELMORA_DESKTOP_MPRIS_H
#define VELMORA_DESKTOP_MPRIS_H

#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "desktop/main_window.h"

namespace desktop {


// The object at /org/mpris/MediaPlayer2; its adaptors are the interfaces:
// the two media-player ones and the bus's property interface, answered here
// so that a value the player has no mode for is refused with an error.
// It owns the bus name while the main window lives. The bus's call context
// is the object's, not its adaptors'.
class MediaPlayer : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    MediaPlayer(MainWindow* window, QDBusConnection bus);
    ~MediaPlayer() override;
    // Registers the object and takes the player's bus name; false (and a
    // reason) when the bus refuses.
    bool Publish(QString* why);
    QString busName() const { return busName_; }

    MainWindow* window() const { return window_; }
    QVariantMap Metadata() const;
    QString PlaybackStatus() const;
    qlonglong PositionMicroseconds() const;
    bool HasSongs() const;
    bool CanSeek() const;
    double Volume() const;
    // The output's gain, held to 0..1; false (and why) for NaN, which
    // changes nothing.
    bool SetVolume(double volume, QString* why = nullptr);
    // 0 pauses and 1 is the player's rate; anything else is refused (why)
    // and the rate stays 1.
    bool SetRate(double rate, QString* why = nullptr);
    QString LoopStatus() const;
    // None or Playlist; the reason why not for anything else (Track, one
    // song again and again, is no mode of the player).
    bool SetLoopStatus(const QString& status, QString* why = nullptr);
    // Answers the call in progress with an error.
    void Refuse(QDBusError::ErrorType type, const QString& why);

    // The player's methods, as the buttons do them.
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    // Moves the position by an offset, or to a place in the song the track
    // id names; in microseconds.
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& track, qlonglong position);
    // Queues the file a file URI names, or the songs of the folder it
    // names; answers a call with anything else with an error.
    void OpenUri(const QString& uri);
    // Presses Exit once the answer to the call that asked has left.
    void Quit();

signals:
    void Seeked(qlonglong position);

private:
    void WindowChanged();
    void SendChanged(const QString& interface, const QVariantMap& changed);
    QDBusObjectPath TrackId() const;
    void SeekTo(qlonglong microseconds);

    MainWindow* window_;
    QDBusConnection bus_;
    QString busName_;
    // What the desktop was last told.
    QVariantMap lastMetadata_;
    QString lastStatus_;
    QString lastLoop_;
    bool lastHasSongs_ = false;
    bool lastCanSeek_ = false;
    std::optional<std::string> lastSong_;
    int songSerial_ = 0;
};

// org.freedesktop.DBus.Properties over the other adaptors' properties.
class PropertiesAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
public:
    explicit PropertiesAdaptor(MediaPlayer* player);
public slots:
    QDBusVariant Get(const QString& interface, const QString& name);
    QVariantMap GetAll(const QString& interface);
    void Set(const QString& interface, const QString& name, const QDBusVariant& value);

private:
    QDBusAbstractAdaptor* Find(const QString& interface, const QString& name) const;
    MediaPlayer* player_;
};

class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit RootAdaptor(MediaPlayer* player);
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const;
    QStringList supportedMimeTypes() const;
public slots:
    void Raise();
    void Quit();

private:
    MediaPlayer* player_;
};

class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ hasSongs)
    Q_PROPERTY(bool CanGoPrevious READ hasSongs)
    Q_PROPERTY(bool CanPlay READ hasSongs)
    Q_PROPERTY(bool CanPause READ hasSongs)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit PlayerAdaptor(MediaPlayer* player);
    QString playbackStatus() const { return player_->PlaybackStatus(); }
    double rate() const { return 1.0; }
    void setRate(double rate) { player_->SetRate(rate); }
    QVariantMap metadata() const { return player_->Metadata(); }
    double volume() const { return player_->Volume(); }
    void setVolume(double volume) { player_->SetVolume(volume); }
    QString loopStatus() const { return player_->LoopStatus(); }
    void setLoopStatus(const QString& status) { player_->SetLoopStatus(status); }
    qlonglong position() const { return player_->PositionMicroseconds(); }
    bool hasSongs() const { return player_->HasSongs(); }
    bool canSeek() const { return player_->CanSeek(); }
    bool canControl() const { return true; }
public slots:
    void Next() { player_->Next(); }
    void Previous() { player_->Previous(); }
    void Pause() { player_->Pause(); }
    void PlayPause() { player_->PlayPause(); }
    void Stop() { player_->Stop(); }
    void Play() { player_->Play(); }
    void Seek(qlonglong offset) { player_->Seek(offset); }
    void SetPosition(const QDBusObjectPath& track, qlonglong position) { player_->SetPosition(track, position); }
    void OpenUri(const QString& uri) { player_->OpenUri(uri); }
signals:
    void Seeked(qlonglong position);

private:
    MediaPlayer* player_;
};

}  // namespace desktop

#endif
