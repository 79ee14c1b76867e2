// The player's own name on the session bus, and the hand-off of songs to it.
#include "desktop/single_player.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QByteArrayList>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "desktop/main_window.h"
#include "host/session_bus.h"

namespace desktop {
namespace {

const char kName[] = "org.velmora.Velmora2";
const char kPath[] = "/org/velmora/Velmora2";
const char kInterface[] = "org.velmora.Velmora2.Player";
// A start hands over and ends within a second, or plays on its own: the
// running player has 700 ms to answer, which leaves the rest of the second
// to this start's own end; a player that takes longer is taken as hung.
constexpr int kHandOffTimeoutMs = 700;
// Songs that a modal box of the program kept out are offered again this
// often: a quarter of a second after the box closes goes unnoticed, and it
// is seldom enough to cost nothing while the box stays open.
constexpr int kRetryMs = 250;
// An offer not taken within this long is dropped; at most this many wait.
constexpr int kOfferLifeMs = 60000;
constexpr size_t kMostOffers = 16;

// What waits for the window: lists of songs (an empty one raises it).
//
// A later start hands its songs over in two steps: it offers them and, once
// the offer is answered within its wait, takes it. An offer it gave up
// waiting for (this player was slow to answer, so that start plays the songs
// itself) is never taken and goes unplayed here: the songs play once.
class Door : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmora.Velmora2.Player")
public:
    static Door& Instance() {
        static auto* door = new Door;
        return *door;
    }

    void Queue(const std::vector<std::string>& songs) {
        waiting_.push_back(songs);
        Deliver();
    }

    void Attach(MainWindow* window) {
        window_ = window;
        Deliver();
    }

public slots:
    // From a later start: the songs as absolute host paths, their bytes as
    // the file system has them. Answers the number the start takes them by.
    uint Offer(const QByteArrayList& songs) {
        Offered offer;
        offer.number = ++lastOffer_;
        offer.from = calledFromDBus() ? message().service() : QString();
        for (const QByteArray& s : songs) offer.songs.emplace_back(s.constData(), size_t(s.size()));
        offers_.push_back(std::move(offer));
        // Offers that are never taken (from starts that gave up, or from a
        // client that only offers) go, the oldest first.
        while (offers_.size() > kMostOffers) offers_.pop_front();
        const uint number = lastOffer_;
        QTimer::singleShot(kOfferLifeMs, this, [this, number] { Withdraw(number); });
        return number;
    }

    // The start that offered takes its offer: the songs join the queue.
    void Take(uint number) {
        const QString from = calledFromDBus() ? message().service() : QString();
        for (auto it = offers_.begin(); it != offers_.end(); ++it) {
            if (it->number != number || it->from != from) continue;
            std::vector<std::string> songs = std::move(it->songs);
            offers_.erase(it);
            Queue(songs);
            return;
        }
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no offer %1 of this caller waits").arg(number));
    }

private:
    struct Offered {
        uint number = 0;
        QString from;  // the offering connection's unique name
        std::vector<std::string> songs;
    };

    void Withdraw(uint number) {
        for (auto it = offers_.begin(); it != offers_.end(); ++it) {
            if (it->number == number) {
                offers_.erase(it);
                return;
            }
        }
    }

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
    std::deque<Offered> offers_;
    uint lastOffer_ = 0;
};

bool WantsOwnPlayer() {
    const char* v = getenv("VELMORA_NEW_PLAYER");
    return v && *v && strcmp(v, "0") != 0;
}

}  // namespace

bool HandToRunningPlayer(const std::vector<std::string>& songs) {
    // A player of its own neither takes the name nor hands anything over.
    if (!host::SessionBusNamed() || WantsOwnPlayer()) return false;
    // Names go as lists of bytes (aay), both ways.
    qDBusRegisterMetaType<QByteArrayList>();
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
    // The names go as the bytes they are: a name that is no UTF-8 reaches
    // the player as it would reach a player started with it.
    QByteArrayList list;
    for (const std::string& s : songs) list << QByteArray(s.data(), qsizetype(s.size()));
    QDBusMessage offer = QDBusMessage::createMethodCall(QLatin1String(kName), QLatin1String(kPath),
                                                        QLatin1String(kInterface), QStringLiteral("Offer"));
    offer << QVariant::fromValue(list);
    QDBusMessage answer = bus.call(offer, QDBus::Block, kHandOffTimeoutMs);
    // A player that does not answer in time is taken as gone: this start
    // plays the songs itself, and the offer it leaves is never taken.
    bool handed = false;
    if (answer.type() == QDBusMessage::ReplyMessage && answer.arguments().size() == 1) {
        QDBusMessage take = QDBusMessage::createMethodCall(QLatin1String(kName), QLatin1String(kPath),
                                                           QLatin1String(kInterface), QStringLiteral("Take"));
        take << answer.arguments().front().toUInt();
        QDBusMessage taken = bus.call(take, QDBus::Block, kHandOffTimeoutMs);
        // Once asked, the player has the songs, even if it is slow to say
        // so; only a refusal, or a player gone from the bus, leaves them to
        // this start.
        if (taken.type() == QDBusMessage::ReplyMessage) {
            handed = true;
        } else if (taken.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            handed = bus.interface()->isServiceRegistered(QLatin1String(kName)).value();
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("velmora-player"));
    if (!handed) return false;
    // The player queues a missing file too (the program's rule) and tells
    // of it as it comes to play it; the one who started this hears of it
    // now, where they typed the name.
    for (const std::string& s : songs)
        if (access(s.c_str(), F_OK) != 0)
            fprintf(stderr, "velmora: handed to the running player, but no file has that name: %s\n", s.c_str());
    return true;
}

void QueueForWindow(const std::vector<std::string>& songs) { Door::Instance().Queue(songs); }

void WindowReady(MainWindow* window) { Door::Instance().Attach(window); }

}  // namespace desktop

#include "single_player.moc"
