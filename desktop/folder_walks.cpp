// Folders walked on a thread of their own, their songs delivered in order.
#include "desktop/folder_walks.h"

#include <QMetaObject>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "desktop/songs.h"

namespace desktop {
namespace {

// A window busy with a modal box is offered the songs again this soon.
constexpr int kRetryMs = 250;

bool delivering = false;

}  // namespace

// What the window's thread and the walking thread share; the walking thread
// keeps it alive past the FolderWalks, so a walk left behind touches nothing
// that is gone.
struct FolderWalks::Shared {
    struct Job {
        std::vector<std::string> paths;
        bool playFirst;
        std::function<void(size_t)> done;
    };
    Expand expand;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;           // under mutex
    FolderWalks* receiver;          // under mutex; null once abandoned
    bool walking = false;           // under mutex: the thread runs
    bool withoutThread = false;     // no thread could be had: walks run in Hand

    // The walking thread: one hand-over after another, in the order handed.
    static void Run(std::shared_ptr<Shared> shared) {
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
            if (shared->stop) return;
            Job job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            lock.unlock();
            std::vector<std::string> songs = shared->expand(job.paths, &shared->stop);
            lock.lock();
            if (shared->stop || !shared->receiver) return;
            // Handed to the receiver queued, so that it takes them on its own
            // thread, in the order walked. Handed under the lock, so the
            // receiver cannot go away meanwhile; one gone before it takes
            // them never hears of them.
            FolderWalks* receiver = shared->receiver;
            QMetaObject::invokeMethod(
                receiver,
                [receiver, walked = Walked{std::move(songs), job.playFirst, std::move(job.done)}]() mutable {
                    receiver->Arrived(std::move(walked));
                },
                Qt::QueuedConnection);
        }
    }
};

FolderWalks::FolderWalks(Deliver deliver, QObject* parent, Expand expand)
    : QObject(parent), deliver_(std::move(deliver)), shared_(std::make_shared<Shared>()) {
    shared_->expand = expand ? std::move(expand) : Expand([](const std::vector<std::string>& paths,
                                                             const std::atomic<bool>* stop) {
        return ExpandFolders(paths, stop);
    });
    shared_->receiver = this;
}

FolderWalks::~FolderWalks() { Abandon(); }

void FolderWalks::Abandon() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
        shared_->receiver = nullptr;
        shared_->jobs.clear();
    }
    shared_->wake.notify_all();
    ready_.clear();
    pending_ = 0;
}

bool FolderWalks::Delivering() { return delivering; }

void FolderWalks::Hand(std::vector<std::string> paths, bool playFirst, std::function<void(size_t)> done) {
    if (shared_->stop) return;
    ++pending_;
    if (!shared_->withoutThread) {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->jobs.push_back({std::move(paths), playFirst, std::move(done)});
        if (!shared_->walking) {
            try {
                // Detached: at the program's end a walk held up in the file
                // system must not hold the program up too.
                std::thread(Shared::Run, shared_).detach();
                shared_->walking = true;
            } catch (const std::system_error&) {
                // No thread to be had (a limit on processes): the walk runs
                // here, bounded as it always is, rather than not at all.
                shared_->withoutThread = true;
                Shared::Job job = std::move(shared_->jobs.front());
                shared_->jobs.pop_front();
                paths = std::move(job.paths);
                done = std::move(job.done);
            }
        }
        if (!shared_->withoutThread) {
            shared_->wake.notify_one();
            return;
        }
    }
    ready_.push_back({shared_->expand(paths, &shared_->stop), playFirst, std::move(done)});
    Flush();
}

void FolderWalks::Arrived(Walked walked) {
    // Walked before an abandon, arrived after it: delivered to nobody.
    if (shared_->stop) return;
    ready_.push_back(std::move(walked));
    Flush();
}

void FolderWalks::Flush() {
    while (!ready_.empty() && !shared_->stop) {
        Walked& next = ready_.front();
        if (!next.songs.empty()) {
            delivering = true;
            const bool taken = deliver_(next.songs, next.playFirst);
            delivering = false;
            if (!taken) {
                // They keep their place, and what came after them waits.
                if (!retrying_) {
                    retrying_ = true;
                    QTimer::singleShot(kRetryMs, this, [this] {
                        retrying_ = false;
                        Flush();
                    });
                }
                return;
            }
        }
        Walked walked = std::move(next);
        ready_.pop_front();
        --pending_;
        if (walked.done) walked.done(walked.songs.size());
    }
}

}  // namespace desktop
