// The player's own name on the session bus, and the hand-off of songs to it.
#include "desktop/single_player.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "desktop/main_window.h"

namespace desktop {
namespace {

const char kName[] = "org.velmora.Velmora2";
const char kPath[] = "/org/velmora/Velmora2";
const char kInterface[] = "org.velmora.Velmora2.Player";
// A start hands over and ends within a second, or plays on its own.
constexpr int kHandOffTimeoutMs = 700;
constexpr int kRetryMs = 250;

// What waits for the window: lists of songs (an empty one raises it).
class Door : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmora.Velmora2.Player")
public:
    static Door& Instance() {
        static auto* door = new Door;
        return *door;
    }

    void Take(const std::vector<std::string>& songs) {
        waiting_.push_back(songs);
        Deliver();
    }

    void Attach(MainWindow* window) {
        window_ = window;
        Deliver();
    }

public slots:
    // From a later start: the songs as absolute host paths.
    void Open(const QStringList& songs) {
        std::vector<std::string> list;
        for (const QString& s : songs) list.push_back(s.toLocal8Bit().toStdString());
        Take(list);
    }

private:
    void Deliver() {
        if (!window_) return;
        while (!waiting_.empty()) {
            const std::vector<std::string>& songs = waiting_.front();
            if (songs.empty()) {
                window_->Raise();
            } else if (!window_->Drop(songs, true)) {
                // Not now (a modal box of the program has the window): the
                // songs keep their place and go as soon as it takes them.
                if (window_->alive() && !retrying_) {
                    retrying_ = true;
                    QTimer::singleShot(kRetryMs, this, [this] {
                        retrying_ = false;
                        Deliver();
                    });
                }
                return;
            }
            waiting_.pop_front();
        }
    }

    QPointer<MainWindow> window_;
    std::deque<std::vector<std::string>> waiting_;
    bool retrying_ = false;
};

// Outside a desktop session there is no bus to look on, and none is
// started (as the platform decides for the toolkit).
bool SessionBusNamed() {
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return strcmp(address, "disabled:") != 0;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

bool WantsOwnPlayer() {
    const char* v = getenv("VELMORA_NEW_PLAYER");
    return v && *v && strcmp(v, "0") != 0;
}

}  // namespace

bool HandToRunningPlayer(const std::vector<std::string>& songs) {
    // A player of its own neither takes the name nor hands anything over.
    if (!SessionBusNamed() || WantsOwnPlayer()) return false;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("velmora-player"));
    if (!bus.isConnected()) return false;
    // The first to take the name is the player; taking it is the test, so
    // two starts at once cannot both become the one.
    Door& door = Door::Instance();
    if (bus.registerObject(QLatin1String(kPath), &door, QDBusConnection::ExportAllSlots)) {
        auto reply = bus.interface()->registerService(QLatin1String(kName), QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return false;
        bus.unregisterObject(QLatin1String(kPath));
    }
    QStringList list;
    for (const std::string& s : songs) list << QString::fromLocal8Bit(s.c_str());
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kName), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Open"));
    call << list;
    QDBusMessage reply = bus.call(call, QDBus::Block, kHandOffTimeoutMs);
    QDBusConnection::disconnectFromBus(QStringLiteral("velmora-player"));
    // A player that does not answer in time is taken as gone: this start
    // plays the songs itself.
    if (reply.type() != QDBusMessage::ReplyMessage) return false;
    // The player queues a missing file too (the program's rule) and tells
    // of it as it comes to play it; the one who started this hears of it
    // now, where they typed the name.
    for (const std::string& s : songs)
        if (access(s.c_str(), F_OK) != 0)
            fprintf(stderr, "velmora: handed to the running player, but no file has that name: %s\n", s.c_str());
    return true;
}

void QueueForWindow(const std::vector<std::string>& songs) { Door::Instance().Take(songs); }

void WindowReady(MainWindow* window) { Door::Instance().Attach(window); }

}  // namespace desktop

#include "single_player.moc"
