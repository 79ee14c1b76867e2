#include "desktop/room_to_start.h"

#include "winmm/devices/soundfont.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace desktop {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// The window, the toolkit with its fonts, keymaps and plugins, the threads'
// stacks and the sound library without its samples: under a limit below
// this, start-up failed somewhere (bench/limits.py, with the smallest
// SoundFont, failed up to 240 MB; with the largest, once at 400 MB) and
// not always with a word; a margin above that.
constexpr uint64_t kBaseNeed = uint64_t(VELMORA_BASE_ADDRESS_SPACE_MB) * kMiB;

uint64_t SoundFontBytes() {
    for (const std::string& path : winmm::soundfont::SearchPaths()) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return uint64_t(st.st_size);
    }
    return 0;
}

struct Probe {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t release = PTHREAD_COND_INITIALIZER;
    bool released = false;
};

void* WaitForRelease(void* arg) {
    auto* probe = static_cast<Probe*>(arg);
    pthread_mutex_lock(&probe->mutex);
    while (!probe->released) pthread_cond_wait(&probe->release, &probe->mutex);
    pthread_mutex_unlock(&probe->mutex);
    return nullptr;
}

// 0 when `count` threads can run at once (each with the default stack);
// else the error of the first that could not start.
int StartThreadsAtOnce(int count) {
    Probe probe;
    pthread_t threads[kThreadsProbed];
    int started = 0;
    int error = 0;
    for (; started < count && started < kThreadsProbed; ++started) {
        error = pthread_create(&threads[started], nullptr, WaitForRelease, &probe);
        if (error) break;
    }
    pthread_mutex_lock(&probe.mutex);
    probe.released = true;
    pthread_cond_broadcast(&probe.release);
    pthread_mutex_unlock(&probe.mutex);
    for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
    return error;
}

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MB"; }

}  // namespace

uint64_t AddressSpaceNeeded(uint64_t soundFontBytes) {
    // The sound library may come to hold every sample of the SoundFont.
    return kBaseNeed + soundFontBytes;
}

std::string WhatIsMissingToStart(uint64_t addressSpaceLimit, uint64_t soundFontBytes) {
    const uint64_t need = AddressSpaceNeeded(soundFontBytes);
    if (addressSpaceLimit < need) {
        return "velmora: the address space limit (ulimit -v) of " + Megabytes(addressSpaceLimit) +
               " is below the " + Megabytes(need) + " the player needs" +
               (soundFontBytes ? " with its SoundFont" : "");
    }
    if (int error = StartThreadsAtOnce(kThreadsProbed)) {
        std::string line = "velmora: cannot start the threads the player needs (" +
                           std::string(std::strerror(error)) + ")";
        // A thread is refused for the user's process limit or for the room
        // its stack needs: name whichever limit is set.
        struct rlimit processes;
        if (error == EAGAIN && ::getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur != RLIM_INFINITY)
            line += "; the user's limit of processes (ulimit -u) is " + std::to_string(processes.rlim_cur);
        if (addressSpaceLimit != UINT64_MAX)
            line += "; the address space limit (ulimit -v) is " + Megabytes(addressSpaceLimit);
        return line;
    }
    return "";
}

void RefuseWithoutRoomToStart() {
    struct rlimit space;
    uint64_t limit = UINT64_MAX;
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) limit = space.rlim_cur;
    const std::string missing = WhatIsMissingToStart(limit, limit == UINT64_MAX ? 0 : SoundFontBytes());
    if (missing.empty()) return;
    std::fprintf(stderr, "%s\n", missing.c_str());
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace desktop
