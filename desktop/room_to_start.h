// Whether the machine leaves the player room to start: the address space
// and the threads that the toolkit, the sound library and the desktop's
// bridges need. Those libraries do not all survive a failed allocation or
// thread start (some end by a signal, some wait for good), so the process
// entry checks first and refuses to start, with one line on stderr and
// status 1, rather than fail later in a way nobody can read.
#pragma once

#include <cstdint>
#include <string>

namespace desktop {

// The least address space (bytes) the player needs with a SoundFont of
// `soundFontBytes` (0: none): measured by bench/limits.py.
uint64_t AddressSpaceNeeded(uint64_t soundFontBytes);

// The threads started to find out whether the process may have as many as
// it runs at its busiest: the window's, the SoundFont's worker, the
// notices' courier, the output's, the toolkit's display and bus readers and
// the sound library's device watcher make 7 (counted in /proc while a song
// plays, without a sound server), and a sound server's client adds one or
// two. 12 leaves room above that, so that a process allowed the probe is
// allowed the player.
constexpr int kThreadsProbed = 12;

// Empty when there is room; else the line that says what is missing.
std::string WhatIsMissingToStart(uint64_t addressSpaceLimit, uint64_t soundFontBytes);

// Ends the process with that line and status 1 when something is missing.
void RefuseWithoutRoomToStart();

}  // namespace desktop
