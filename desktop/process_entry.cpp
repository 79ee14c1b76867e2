// The Linux program's process entry. The program's own start (its main and
// WinMain) runs last; before it, in this order, what the Linux desktop and
// the platform start for the player's executable alone. Test programs link
// the program without this file and start none of it.
#include "desktop/bridges.h"
#include "desktop/room_to_start.h"
#include "host/session_bus.h"
#include "winmm/player_start.h"

int VelmoraProgramMain(void);

int main() {
    host::KeepToTheSessionsBus();  // the environment changes only before any thread starts
    desktop::RefuseWithoutRoomToStart();
    winmm::StartWithThePlayer();
    desktop::StartBridges();
    return VelmoraProgramMain();
}
