// Whether the machine leaves the player room to start: the address space
// and the threads that the toolkit, the sound library and the desktop's
// bridges need. Those libraries do not all survive a failed allocation or
// thread start (some end by a signal, some wait for good), so the process
// entry checks first and refuses to start, with one line on stderr and
// status 1, rather than fail later in a way nobody can read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace desktop {

// The least address space (bytes) the player needs to start and play a
// song with a SoundFont of `soundFontBytes` (0: none), as bench/limits.py
// --bisect measures it: more songs may need more (their samples), and one
// that cannot have them fails with its error.
uint64_t AddressSpaceNeeded(uint64_t soundFontBytes);

// The threads started to find out whether the process may have as many as
// it runs at its busiest: the window's, the SoundFont's worker, the
// notices' courier, the output's, the toolkit's display and bus readers and
// the sound library's device watcher make 7 (counted in /proc while a song
// plays, without a sound server), and a sound server's client adds one or
// two. 12 leaves room above that, so that a process allowed the probe is
// allowed the player.
constexpr int kThreadsProbed = 12;

// One level of the process's cgroup for tasks (its own first, then each
// parent): where it is, its pids.max (UINT64_MAX: "max") and pids.current.
struct TaskLimit {
    std::string folder;
    uint64_t max = UINT64_MAX;
    uint64_t current = 0;
};

// What a thread that could not start met, for its line: the cgroup's
// tasks limit when a level of it is full or its pids.events counted a
// refusal during the probe (`refusalsBefore` to `refusalsAfter`), else the
// user's process limit when it holds for this user (`nproc`, RLIM_INFINITY:
// none; never for root, whom it does not bind) and a thread's stack would
// have found room (`stackRoom`; without it, the address space bit); empty
// when none of them.
std::string ThreadLimitThatBit(int error, const std::vector<TaskLimit>& levels, uint64_t refusalsBefore,
                               uint64_t refusalsAfter, uint64_t nproc, bool root, bool stackRoom = true);

// The folder of the process's cgroup for tasks, from /proc/self/cgroup and
// /proc/self/mountinfo as they read (the cgroup v1 "pids" hierarchy, else
// the unified one); empty when neither holds it.
std::string TaskCgroupFolder(const std::string& cgroupFile, const std::string& mountinfo);

// Empty when there is room; else the line that says what is missing.
std::string WhatIsMissingToStart(uint64_t addressSpaceLimit, uint64_t soundFontBytes);

// Ends the process with that line and status 1 when something is missing.
void RefuseWithoutRoomToStart();

}  // namespace desktop
