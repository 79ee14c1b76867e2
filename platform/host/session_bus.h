// Which session bus the window system and the sound library may use, chosen
// once in the environment by the process entry before any thread starts
// (threads read the environment; changing it under them is unsafe).
#ifndef VELMORA_PLATFORM_HOST_SESSION_BUS_H
#define VELMORA_PLATFORM_HOST_SESSION_BUS_H

namespace host {

// Whether the environment names a session bus: its address (other than the
// unreachable one KeepToTheSessionsBus sets), or the user's bus socket in
// XDG_RUNTIME_DIR. Outside a desktop session there is none to look on.
bool SessionBusNamed();

// Without a session bus named in the environment (SessionBusNamed), names
// an address no library can reach, so that none starts a bus of its own.
void KeepToTheSessionsBus();

}  // namespace host

#endif
