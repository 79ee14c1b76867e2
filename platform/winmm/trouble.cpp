// The troubles handed to the desktop, kept until it listens.
#include "winmm/trouble.h"

#include <deque>
#include <mutex>

namespace winmm {
namespace {

// Troubles before the desktop's handler is set: the latest few.
constexpr size_t kKept = 4;

// Allocated once and not freed, so a thread that still reports while the process ends finds a live
// mutex. The handler and the kept troubles below are held the same way.
std::mutex& troubleMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::function<void(const Trouble&)>& troubleHandler() {
    static auto* h = new std::function<void(const Trouble&)>;
    return *h;
}
std::deque<Trouble>& keptTroubles() {
    static auto* k = new std::deque<Trouble>;
    return *k;
}

// The handler is copied under the lock but called after it is released, so it may itself report a
// trouble or set another handler without locking the same mutex twice.
void Report(const Trouble& trouble) {
    std::function<void(const Trouble&)> handler;
    {
        std::lock_guard<std::mutex> lock(troubleMutex());
        handler = troubleHandler();
        if (!handler) {
            keptTroubles().push_back(trouble);
            // With kKept at 4, a fifth trouble pushes out the first.
            if (keptTroubles().size() > kKept) keptTroubles().pop_front();
            return;
        }
    }
    handler(trouble);
}

}  // namespace

void ReportTrouble(const std::string& hostPath, const std::string& reason) {
    Report(Trouble{hostPath, reason});
}

void ReportNotice(const std::string& summary, const std::string& reason) {
    Report(Trouble{"", reason, summary});
}

void SetTroubleHandler(std::function<void(const Trouble&)> handler) {
    std::deque<Trouble> kept;
    {
        std::lock_guard<std::mutex> lock(troubleMutex());
        troubleHandler() = handler;
        // The swap empties the store, so a later handler is not told the same troubles again; a
        // null handler leaves them kept.
        if (handler) kept.swap(keptTroubles());
    }
    for (const Trouble& t : kept) handler(t);
}

}  // namespace winmm
