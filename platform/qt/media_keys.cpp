// The keyboard's media keys, handed to whoever on the desktop's side asked
// for them.
#include <Qt>

#include "host/host.h"
#include "qt/qt_host.h"

namespace host {
namespace {

// The function object is allocated on first use and never freed, so it can still be called while
// other static objects are being destroyed. It starts out empty.
std::function<bool(HWND, MediaKey)>& handler() {
    static auto* h = new std::function<bool(HWND, MediaKey)>;
    return *h;
}

// On false, *key is left unset, so a caller may read it only after true.
bool MediaKeyFor(int qtKey, MediaKey* key) {
    switch (qtKey) {
    case Qt::Key_MediaPlay: *key = MediaKey::Play; return true;
    case Qt::Key_MediaPause: *key = MediaKey::Pause; return true;
    case Qt::Key_MediaTogglePlayPause: *key = MediaKey::PlayPause; return true;
    case Qt::Key_MediaStop: *key = MediaKey::Stop; return true;
    case Qt::Key_MediaNext: *key = MediaKey::Next; return true;
    case Qt::Key_MediaPrevious: *key = MediaKey::Previous; return true;
    default: return false;
    }
}

}  // namespace

void SetMediaKeyHandler(std::function<bool(HWND, MediaKey)> h) { handler() = std::move(h); }

// Answers false without calling anything when the key has no MediaKey or no handler is set;
// otherwise the handler's own answer is passed back.
bool OfferMediaKey(HWND topLevel, int qtKey) {
    MediaKey key;
    if (!MediaKeyFor(qtKey, &key) || !handler()) return false;
    return handler()(topLevel, key);
}

}  // namespace host
