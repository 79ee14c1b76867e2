// Media keys taken in the main window.
#include "desktop/media_keys.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include <algorithm>

#include "platform/desktop.h"
#include "resource.h"

namespace desktop {
namespace {

// Desktop services that grab the media keys and hand them to media players
// over the bus; where one runs, a key the window also sees is theirs.
const char* const kKeyForwarders[] = {
    "org.gnome.SettingsDaemon.MediaKeys",
    "org.mate.SettingsDaemon",
    "org.kde.kglobalaccel",
};

}  // namespace

MediaKeys::MediaKeys(MainWindow* window, QDBusConnection bus)
    : QObject(window), window_(window), bus_(bus) {
    if (bus_.isConnected()) {
        daemons_ = new QDBusServiceWatcher(this);
        daemons_->setConnection(bus_);
        daemons_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
        for (const char* name : kKeyForwarders) {
            daemons_->addWatchedService(QString::fromLatin1(name));
            if (bus_.interface()->isServiceRegistered(QString::fromLatin1(name))) ++daemonsPresent_;
        }
        connect(daemons_, &QDBusServiceWatcher::serviceRegistered, this, [this]() { ++daemonsPresent_; });
        connect(daemons_, &QDBusServiceWatcher::serviceUnregistered, this,
                [this]() { daemonsPresent_ = std::max(0, daemonsPresent_ - 1); });
    }
    // The same controls as the media-player interface's methods.
    platform::SetMediaKeyHandler([this](HWND topLevel, platform::MediaKey key) {
        if (topLevel != window_->handle() || DesktopForwardsKeys()) return false;
        switch (key) {
        case platform::MediaKey::Play:
        case platform::MediaKey::PlayPause:
            // One key both starts and pauses, as on the desktops that do
            // forward it.
            window_->PlayPause();
            break;
        case platform::MediaKey::Pause: window_->Pause(); break;
        case platform::MediaKey::Stop: window_->Stop(); break;
        case platform::MediaKey::Next: window_->Click(ID_NEXT); break;
        case platform::MediaKey::Previous: window_->Click(ID_PREV); break;
        }
        return true;
    });
}

MediaKeys::~MediaKeys() { platform::SetMediaKeyHandler(nullptr); }

bool MediaKeys::DesktopForwardsKeys() const { return daemonsPresent_ > 0; }

}  // namespace desktop
