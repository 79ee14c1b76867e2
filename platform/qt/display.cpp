// Opening the display. Without one the program would run unseen until it is
// killed, so it says so on one line and ends with status 1; a user who names
// a Qt platform (QT_QPA_PLATFORM, e.g. offscreen) gets that platform as asked.
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QString>

#include "host/session_bus.h"
#include "host/toolkit_environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace host {
namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

std::vector<HeldMessage>* held = nullptr;
QtMessageHandler previousHandler = nullptr;

[[noreturn]] void CannotOpenDisplay(const char* why) {
    std::fprintf(stderr,
                 "velmora: cannot open the display; %s (QT_QPA_PLATFORM=offscreen runs without one)\n",
                 why);
    std::fflush(stderr);
    ::_exit(1);
}

// While the toolkit starts, its messages wait: a platform that cannot start
// ends in one line of the program's own instead of the toolkit's several.
void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        const char* display = std::getenv("DISPLAY");
        std::string why = display && *display ? "DISPLAY=" + std::string(display) + " does not answer"
                                              : "the desktop's display does not answer";
        CannotOpenDisplay(why.c_str());
    }
    held->push_back({type, context.category ? context.category : "", text});
}

// The address KeepToTheSessionsBus names where there is no bus: one no bus
// library can reach.
constexpr char kNoBus[] = "disabled:";

}  // namespace

// Without a session bus named in the environment (its address, or the
// user's bus socket in XDG_RUNTIME_DIR), the bus library would start a bus
// of its own for the display (autolaunch), once for the toolkit and once
// for the sound library, each a process taking tens of milliseconds on the
// way to the window and to the first sound. A program run outside a desktop
// session does without a bus instead: an address no library can reach
// makes every connection fail at once. Called by the player's process entry
// before any thread starts; test programs, which have no bus or a private
// one, do not call it.
void KeepToTheSessionsBus() {
    if (!SessionBusNamed()) ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
}

bool SessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return std::strcmp(address, kNoBus) != 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

void ChooseToolkitEnvironment() {
    ::setenv("QT_XCB_NO_MITSHM", "1", 0);  // a value of the user's own stays
}

QApplication* CreateApplicationOnDisplay(int& argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM")) return new QApplication(argc, argv);
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        CannotOpenDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
    held = new std::vector<HeldMessage>;
    previousHandler = qInstallMessageHandler(HoldMessage);
    auto* application = new QApplication(argc, argv);
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& m : *held) {
        QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        if (previousHandler)
            previousHandler(m.type, context, m.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(m.type, context, m.text)));
    }
    delete held;
    held = nullptr;
    return application;
}

}  // namespace host
