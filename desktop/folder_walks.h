// Songs handed to the main window (a drop, the media-player interface, the
// command line, a later start) with folders among them: each folder is
// walked for its songs on a thread of its own, so that the window answers
// while the walk goes on, and the songs reach the window on its own thread
// in the order they were handed over.
#ifndef VELMORA_DESKTOP_FOLDER_WALKS_H
#define VELMORA_DESKTOP_FOLDER_WALKS_H

#include <QObject>

#include <atomic>
#include <functional>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

class FolderWalks : public QObject {
    Q_OBJECT
public:
    // Takes the songs of one hand-over, on this object's thread; false: not
    // now (the window is busy), they are offered again a moment later and
    // what came after them waits behind them.
    using Deliver = std::function<bool(const std::vector<std::string>& songs, bool playFirst)>;
    // What replaces the paths of a hand-over by its songs; it ends soon once
    // `stop` is set. ExpandFolders unless a test asks for another.
    using Expand =
        std::function<std::vector<std::string>(const std::vector<std::string>& paths, const std::atomic<bool>* stop)>;

    explicit FolderWalks(Deliver deliver, QObject* parent = nullptr, Expand expand = {});
    // Abandons what is still to walk.
    ~FolderWalks() override;

    // Walks the paths (folders stand for their songs) and delivers the songs
    // after those of every earlier hand-over. `done` runs (on this object's
    // thread) once they are delivered, with how many songs there were; a
    // hand-over of no songs is done without a delivery.
    void Hand(std::vector<std::string> paths, bool playFirst, std::function<void(size_t songs)> done = {});

    // Nothing handed over waits to be walked or delivered.
    bool Idle() const { return pending_ == 0; }

    // The walk under way stops and nothing more is delivered (the window is
    // gone, the program ends). Never waits for the walk: one held up by the
    // file system is left behind.
    void Abandon();

    // Whether a delivery runs now (on this thread): what the drop filter
    // lets through as it is, already walked.
    static bool Delivering();

private:
    struct Shared;
    struct Walked {
        std::vector<std::string> songs;
        bool playFirst;
        std::function<void(size_t)> done;
    };
    void Arrived(Walked walked);
    void Flush();

    Deliver deliver_;
    std::shared_ptr<Shared> shared_;
    std::deque<Walked> ready_;
    size_t pending_ = 0;
    bool retrying_ = false;
};

}  // namespace desktop

#endif
