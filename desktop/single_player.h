// One player per desktop: the first player's process takes a name of its
// own on the session bus; a later start hands its songs to that player
// over the bus and ends, unless it is asked for a player of its own
// (VELMORA_NEW_PLAYER=1).
#ifndef VELMORA_DESKTOP_SINGLE_PLAYER_H
#define VELMORA_DESKTOP_SINGLE_PLAYER_H

#include <string>
#include <vector>

namespace desktop {

class MainWindow;

// Run from the process entry, before the program starts. True when the
// songs (absolute host paths; none: just bring the player forward) went to
// a player that already runs, and this process should end. Otherwise this
// process is the player (with the name, when it could take it).
bool HandToRunningPlayer(const std::vector<std::string>& songs);

// Songs for this process's own window, delivered as a drop once it is on
// screen (and, for a player with the name, the songs later starts hand it).
void QueueForWindow(const std::vector<std::string>& songs);

// The main window is on screen: what waits for it goes to it now.
void WindowReady(MainWindow* window);

}  // namespace desktop

#endif
