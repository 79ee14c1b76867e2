// The Qt application, the event loop that GetMessageA waits in, the end
// of the desktop session and signals, fonts and colours.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/host.h"
#include "qt/qt_host.h"
#include "user32/queue.h"

namespace user32 {
void InstallSessionHandlers();
}

namespace host {
// display.cpp: the application on the desktop's display, or the end of the
// program with one line on stderr when there is none.
QApplication* CreateApplicationOnDisplay(int& argc, char** argv);

namespace {

QApplication* app = nullptr;
std::atomic<QAbstractEventDispatcher*> dispatcher{nullptr};
std::function<void()> onEndSession, onCloseRequest;
int signalPipe[2] = {-1, -1};
std::vector<QPointer<QObject>>* pendingDeletes = nullptr;

// The program's own argv, kept for the application's lifetime.
int argCount = 0;
std::vector<std::string>* argStore = nullptr;
std::vector<char*>* argPointers = nullptr;

void LoadArguments() {
    argStore = new std::vector<std::string>;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == 0) {
            argStore->push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    if (argStore->empty()) argStore->push_back("velmora");
    // Only the program name goes to the toolkit: the rest is the song the
    // user named, which must not be read as a toolkit option.
    argStore->resize(1);
    argPointers = new std::vector<char*>;
    for (std::string& s : *argStore) argPointers->push_back(s.data());
    argPointers->push_back(nullptr);
    argCount = int(argStore->size());
}

// The program's messages in loops the toolkit runs on its own. The
// program's waits (GetMessageA) process the toolkit's events without a loop
// of their own, so a deeper loop level than at the innermost such wait is a
// loop of the toolkit's (QDialog::exec, QMenu::exec inside one of its
// widgets), which would otherwise hold every timer and notice of the
// program for as long as it runs. Before such a loop blocks, a timer is set
// for the program's next work, which it then dispatches.
int ownWaitLevel = 0;
QTimer* foreignLoopPump = nullptr;

bool InToolkitsOwnLoop() { return QThread::currentThread()->loopLevel() > ownWaitLevel; }

struct OwnWait {
    int saved = ownWaitLevel;
    OwnWait() { ownWaitLevel = QThread::currentThread()->loopLevel(); }
    ~OwnWait() { ownWaitLevel = saved; }
};

void InstallForeignLoopPump() {
    foreignLoopPump = new QTimer(app);
    foreignLoopPump->setSingleShot(true);
    foreignLoopPump->setTimerType(Qt::PreciseTimer);
    QObject::connect(foreignLoopPump, &QTimer::timeout, app, []() {
        if (InToolkitsOwnLoop()) user32::DispatchProgramWork();
    });
    QObject::connect(dispatcher.load(), &QAbstractEventDispatcher::aboutToBlock, app, []() {
        if (!InToolkitsOwnLoop()) return;
        int ms = user32::MillisecondsToProgramWork();
        if (ms < 0) return;
        if (!foreignLoopPump->isActive() || foreignLoopPump->remainingTime() > ms) foreignLoopPump->start(ms);
    });
}

void OnSignal(int sig) {
    // Only async-signal-safe work here: the loop reads the pipe.
    unsigned char c = static_cast<unsigned char>(sig);
    ssize_t ignored = write(signalPipe[1], &c, 1);
    (void)ignored;
}

void InstallSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, []() {
        unsigned char buf[64];
        ssize_t n;
        while ((n = read(signalPipe[0], buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == SIGINT) {
                    if (onCloseRequest) onCloseRequest();
                } else if (onEndSession) {
                    onEndSession();
                }
            }
        }
    });
}

}  // namespace

void EnsureApplication() {
    if (app) return;
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app = existing;
    } else {
        LoadArguments();
        app = CreateApplicationOnDisplay(argCount, argPointers->data());
    }
    app->setQuitOnLastWindowClosed(false);
    dispatcher = QAbstractEventDispatcher::instance(app->thread());
    InstallForeignLoopPump();
    InstallSignals();
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager&) {
        if (onEndSession) onEndSession();
    });
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, []() {
        if (onEndSession) onEndSession();
    });
    user32::InstallSessionHandlers();
}

bool HasApplication() { return app != nullptr; }

void Wake() {
    if (QAbstractEventDispatcher* d = dispatcher.load()) d->wakeUp();
}

void WaitForEvents(int timeoutMs) {
    EnsureApplication();
    OwnWait own;
    DeletePending();
    if (timeoutMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    QTimer timer;
    if (timeoutMs > 0) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(timeoutMs);
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    DeletePending();
}

void ProcessPendingEvents() {
    if (!app) return;
    OwnWait own;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    DeletePending();
}

void DeleteSoon(QObject* object) {
    if (!pendingDeletes) pendingDeletes = new std::vector<QPointer<QObject>>;
    pendingDeletes->push_back(object);
}

void DeletePending() {
    if (!pendingDeletes || pendingDeletes->empty()) return;
    std::vector<QPointer<QObject>> now;
    now.swap(*pendingDeletes);
    for (auto& p : now) delete p.data();
}

void SetSessionHandlers(std::function<void()> endSession, std::function<void()> closeRequest) {
    onEndSession = std::move(endSession);
    onCloseRequest = std::move(closeRequest);
}

QFont FontFor(const user32::FontSpec& font) {
    static std::map<std::pair<std::string, int>, QFont>* cache = new std::map<std::pair<std::string, int>, QFont>;
    auto key = std::make_pair(font.name, font.pointSize);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
    QFont f;
    if (font.name.empty()) {
        // The system font: a plain sans face whose lines fit the 16 pixels
        // that its dialog base units promise.
        f = QApplication::font();
        int px = 14;
        for (; px > 8; --px) {
            f.setPixelSize(px);
            if (QFontMetrics(f).height() <= 16) break;
        }
        f.setPixelSize(px);
    } else {
        f = QFont(QString::fromLocal8Bit(font.name.c_str()));
        f.setPointSize(font.pointSize > 0 ? font.pointSize : 8);
    }
    (*cache)[key] = f;
    return f;
}

void FontBaseUnits(const user32::FontSpec& font, int* baseX, int* baseY) {
    if (font.name.empty()) {
        *baseX = 8;
        *baseY = 16;
        return;
    }
    EnsureApplication();
    QFontMetrics fm(FontFor(font));
    int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    *baseX = (width + 26) / 52;
    *baseY = fm.height();
}

int LineHeight(const user32::FontSpec& font) {
    if (font.name.empty()) return 16;
    EnsureApplication();
    return QFontMetrics(FontFor(font)).height();
}

int ScrollBarWidth() {
    EnsureApplication();
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

user32::Rgb SystemColour(int index) {
    EnsureApplication();
    QPalette pal = QApplication::palette();
    QColor c;
    switch (index) {
    case COLOR_WINDOW: c = pal.color(QPalette::Base); break;
    case 8: c = pal.color(QPalette::Text); break;             // window text
    case 13: c = pal.color(QPalette::Highlight); break;       // highlight
    case 14: c = pal.color(QPalette::HighlightedText); break; // highlighted text
    case 18: c = pal.color(QPalette::ButtonText); break;      // button text
    case 15: c = pal.color(QPalette::Button); break;          // 3-D face
    case 16: c = pal.color(QPalette::Mid); break;             // 3-D shadow
    case 20: c = pal.color(QPalette::Light); break;           // 3-D highlight
    default: c = pal.color(QPalette::Window); break;
    }
    return (user32::Rgb(c.red()) << 16) | (user32::Rgb(c.green()) << 8) | user32::Rgb(c.blue());
}

}  // namespace host
