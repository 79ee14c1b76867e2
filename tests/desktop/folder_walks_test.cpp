// Folders walked off the window's thread: the songs of each hand-over come
// in the order handed over, the thread that hands them over goes on
// answering meanwhile, and a walk held up is abandoned without a wait.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/folder_walks.h"
#include "desktop/songs.h"

namespace {

using Paths = std::vector<std::string>;

// Runs the event loop until the condition holds (or the deadline passes).
bool Spin(const std::function<bool()>& until, int deadlineMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!until()) {
        if (clock.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A walk that stands for a folder named "slow..." until it is let go: a
// large folder, or one on a file system that does not answer.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        wake_.notify_all();
    }
    // Waits until the gate opens or the walk is told to stop (a walk that
    // does not heed `stop` at all is held until the test ends).
    void Pass(const std::atomic<bool>* stop, bool heedStop) {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        while (!open_ && !(heedStop && stop->load())) wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
    bool entered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
    bool entered_ = false;
};

// A walk that names the "folder" slow/NAME as the song NAME once the gate
// is open; every other path is itself.
desktop::FolderWalks::Expand HeldAt(std::shared_ptr<Gate> gate, bool heedStop = true) {
    return [gate, heedStop](const Paths& paths, const std::atomic<bool>* stop) {
        Paths out;
        for (const std::string& p : paths) {
            if (p.rfind("slow/", 0) == 0) {
                gate->Pass(stop, heedStop);
                if (stop->load()) return out;
                out.push_back(p.substr(5));
            } else if (p != "empty/") {
                out.push_back(p);
            }
        }
        return out;
    };
}

struct Delivery {
    Paths songs;
    bool playFirst;
};

class Walks : public ::testing::Test {
protected:
    desktop::FolderWalks::Deliver Recorder() {
        return [this](const Paths& songs, bool playFirst) {
            if (busy) return false;
            EXPECT_TRUE(desktop::FolderWalks::Delivering());
            delivered.push_back({songs, playFirst});
            return true;
        };
    }
    std::vector<Paths> Songs() const {
        std::vector<Paths> out;
        for (const Delivery& d : delivered) out.push_back(d.songs);
        return out;
    }
    std::vector<Delivery> delivered;
    bool busy = false;
};

TEST_F(Walks, SongsComeInTheOrderHandedOverWhileTheThreadGoesOnAnswering) {
    auto gate = std::make_shared<Gate>();
    desktop::FolderWalks walks(Recorder(), nullptr, HeldAt(gate));
    walks.Hand({"slow/a.mid", "b.mid"}, true);
    walks.Hand({"c.wav"}, false);  // a file dropped after the folder
    std::vector<size_t> done;
    walks.Hand({"slow/d.mid"}, false, [&](size_t n) { done.push_back(n); });
    EXPECT_FALSE(walks.Idle());
    // While the first walk is held, this thread's own events go on.
    ASSERT_TRUE(Spin([&] { return gate->entered(); }));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    ASSERT_TRUE(Spin([&] { return ticks >= 5; }));
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(desktop::FolderWalks::Delivering());
    gate->Open();
    ASSERT_TRUE(Spin([&] { return walks.Idle(); }));
    EXPECT_EQ(Songs(), (std::vector<Paths>{{"a.mid", "b.mid"}, {"c.wav"}, {"d.mid"}}));
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_TRUE(delivered[0].playFirst);
    EXPECT_FALSE(delivered[1].playFirst);
    EXPECT_EQ(done, std::vector<size_t>{1});
}

TEST_F(Walks, AHandOverOfNoSongsIsDoneWithoutADelivery) {
    desktop::FolderWalks walks(Recorder(), nullptr, HeldAt(std::make_shared<Gate>()));
    std::vector<size_t> done;
    walks.Hand({"empty/"}, false, [&](size_t n) { done.push_back(n); });
    walks.Hand({"x.mid"}, false, [&](size_t n) { done.push_back(n); });
    ASSERT_TRUE(Spin([&] { return walks.Idle(); }));
    EXPECT_EQ(Songs(), (std::vector<Paths>{{"x.mid"}}));
    EXPECT_EQ(done, (std::vector<size_t>{0, 1}));
}

TEST_F(Walks, ABusyWindowIsOfferedTheSongsAgainAndLaterOnesWaitBehind) {
    desktop::FolderWalks walks(Recorder(), nullptr, HeldAt(std::make_shared<Gate>()));
    busy = true;
    walks.Hand({"a.mid"}, false);
    walks.Hand({"b.mid"}, false);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Spin([&] { return clock.elapsed() > 300; }));
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(walks.Idle());
    busy = false;
    ASSERT_TRUE(Spin([&] { return walks.Idle(); }));
    EXPECT_EQ(Songs(), (std::vector<Paths>{{"a.mid"}, {"b.mid"}}));
}

TEST_F(Walks, AbandonedWalksDeliverNothingAndNothingWaitsForThem) {
    auto heeded = std::make_shared<Gate>();
    auto stuck = std::make_shared<Gate>();
    {
        desktop::FolderWalks walks(Recorder(), nullptr, HeldAt(heeded));
        walks.Hand({"slow/a.mid"}, false);
        walks.Hand({"b.mid"}, false);
        ASSERT_TRUE(Spin([&] { return heeded->entered(); }));
        walks.Abandon();
        walks.Hand({"c.mid"}, false);
        EXPECT_TRUE(walks.Idle());
    }
    {
        // A walk that never heeds the stop (held in the file system): the
        // owner goes without waiting for it.
        auto walks = std::make_unique<desktop::FolderWalks>(Recorder(), nullptr, HeldAt(stuck, false));
        walks->Hand({"slow/d.mid"}, false);
        ASSERT_TRUE(Spin([&] { return stuck->entered(); }));
        walks.reset();
    }
    stuck->Open();  // the walk left behind ends, and delivers to nobody
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Spin([&] { return clock.elapsed() > 100; }));
    EXPECT_TRUE(delivered.empty());
}

TEST_F(Walks, ARealFolderOfLinksToItselfIsWalkedOnce) {
    char pattern[] = "/tmp/velmora-walks-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    std::string deep = root + "/a/b/c";
    ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
    std::ofstream(deep + "/song.mid") << "x";
    for (int i = 0; i < 10; ++i) ASSERT_EQ(symlink(".", (root + "/self" + std::to_string(i)).c_str()), 0);
    desktop::FolderWalks walks(Recorder());
    walks.Hand({root}, false);
    ASSERT_TRUE(Spin([&] { return walks.Idle(); }));
    EXPECT_EQ(Songs(), (std::vector<Paths>{{deep + "/song.mid"}}));
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
