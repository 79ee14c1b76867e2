// The Linux program's process entry. The program's own start (its main and
// WinMain) runs last; before it, in this order, what the Linux desktop and
// the platform start for the player's executable alone. Test programs link
// the program without this file and start none of it.
#include <optional>
#include <string>
#include <vector>

#include "desktop/bridges.h"
#include "desktop/given_names.h"
#include "desktop/room_to_start.h"
#include "desktop/single_player.h"
#include "desktop/songs.h"
#include "host/session_bus.h"
#include "host/toolkit_environment.h"
#include "kernel32/cmdline.h"
#include "platform/desktop.h"
#include "winmm/player_start.h"

int VelmoraProgramMain(void);

int main(int argc, char** argv) {
    host::KeepToTheSessionsBus();  // the environment changes only before any thread starts
    host::ChooseToolkitEnvironment();
    desktop::RefuseWithoutRoomToStart();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    // Several files or folders where the program would look for one path:
    // they reach its window as a drop, and it starts with no command line.
    // Folders stay folders here: the window that takes them walks them,
    // off its own thread.
    std::optional<std::vector<std::string>> songs = desktop::PathsOfArguments(arguments);
    // A player already on this desktop takes the songs (none: it comes to
    // the front); this start then ends before it has loaded anything.
    // The one path the program itself takes: its arguments joined by blanks.
    std::string whole = kernel32::JoinedArguments(arguments);
    std::vector<std::string> handed;
    if (songs) {
        handed = *songs;
    } else if (!whole.empty()) {
        handed.push_back(desktop::Absolute(whole));
    }
    if (desktop::HandToRunningPlayer(handed)) return 0;
    if (songs) {
        platform::SetProgramArguments({});
        whole.clear();
        if (!songs->empty()) desktop::QueueForWindow(*songs);
    }
    winmm::StartWithThePlayer(whole);
    if (!whole.empty()) desktop::RememberCommandLine(desktop::Absolute(whole));
    desktop::StartBridges();
    return VelmoraProgramMain();
}
