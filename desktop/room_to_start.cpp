#include "desktop/room_to_start.h"

#include "winmm/devices/soundfont.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace desktop {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// The window, the toolkit with its fonts, keymaps and plugins, the threads'
// stacks, the sound output and the sound library: the least address space
// in which the demo song starts and plays as it does without a limit, with
// the small SoundFont (TimGM6mb, 6 MB: 268 MB, by `bench/limits.py build
// --bisect demo/velmora-theme.mid`, three runs at each step). Below it Qt's
// threads, the sound output's or Fontconfig's memory fail, and some of
// them end the process or hang it.
constexpr uint64_t kBaseNeed = uint64_t(VELMORA_BASE_ADDRESS_SPACE_MB) * kMiB;
// What a SoundFont adds: its preset table, read at the start, and the
// samples of a first song. Measured the same way, the large set
// (FluidR3_GM, 142 MB) needs 271 MB, 3 MB more: a thirty-second of the
// file covers it. The song's samples are not all of the file's: a song that
// needs more of them than the process can hold fails on its own, with its
// error, and the player goes on.
constexpr uint64_t kSoundFontShare = 32;

// The size of the SoundFont the library will load: the first in its search
// that is a file it can read.
uint64_t SoundFontBytes() {
    for (const std::string& path : winmm::soundfont::SearchPaths()) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0)
            return uint64_t(st.st_size);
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
// else the error of the first that could not start, after `refused` has
// been called with it while the others still run.
int StartThreadsAtOnce(int count, const std::function<void(int)>& refused) {
    Probe probe;
    pthread_t threads[kThreadsProbed];
    int started = 0;
    int error = 0;
    for (; started < count && started < kThreadsProbed; ++started) {
        error = pthread_create(&threads[started], nullptr, WaitForRelease, &probe);
        if (error) break;
    }
    if (error) refused(error);
    pthread_mutex_lock(&probe.mutex);
    probe.released = true;
    pthread_cond_broadcast(&probe.release);
    pthread_mutex_unlock(&probe.mutex);
    for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
    return error;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A number from a cgroup file ("max": UINT64_MAX); `fallback` when unreadable.
uint64_t CgroupNumber(const std::string& text, uint64_t fallback) {
    if (text.compare(0, 3, "max") == 0) return UINT64_MAX;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    return end == text.c_str() || errno ? fallback : uint64_t(value);
}

// The refusals pids.events has counted ("max N").
uint64_t Refusals(const std::string& folder) {
    std::istringstream events(ReadAll(folder + "/pids.events"));
    std::string key;
    uint64_t count = 0;
    while (events >> key >> count) {
        if (key == "max") return count;
    }
    return 0;
}

// The levels with a pids.max, from `folder` up to the hierarchy's root.
std::vector<TaskLimit> TaskLimits(std::string folder) {
    std::vector<TaskLimit> levels;
    while (!folder.empty()) {
        const std::string max = ReadAll(folder + "/pids.max");
        if (max.empty()) break;  // the root has none
        levels.push_back(TaskLimit{folder, CgroupNumber(max, UINT64_MAX),
                                   CgroupNumber(ReadAll(folder + "/pids.current"), 0)});
        folder.erase(folder.find_last_of('/'));
    }
    return levels;
}

// mountinfo writes blanks and the like in a path as \ooo.
std::string Unescaped(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// Whether a thread's stack of the default size would still be mapped.
bool RoomForAStack() {
    pthread_attr_t attr;
    size_t size = size_t(8) << 20;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    void* room = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    ::munmap(room, size);
    return true;
}

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MB"; }

}  // namespace

std::string ThreadLimitThatBit(int error, const std::vector<TaskLimit>& levels, uint64_t refusalsBefore,
                               uint64_t refusalsAfter, uint64_t nproc, bool root, bool stackRoom) {
    if (error != EAGAIN) return "";
    // The level that is full, nearest the process first: its limit bit.
    for (const TaskLimit& level : levels) {
        if (level.max != UINT64_MAX && level.current >= level.max)
            return "the cgroup's limit of tasks (pids.max in " + level.folder + ") is " + std::to_string(level.max);
    }
    if (refusalsAfter > refusalsBefore) {
        // Full a moment ago, not now: name the tightest level set.
        const TaskLimit* tightest = nullptr;
        for (const TaskLimit& level : levels) {
            if (level.max != UINT64_MAX && (!tightest || level.max < tightest->max)) tightest = &level;
        }
        if (tightest)
            return "the cgroup's limit of tasks (pids.max in " + tightest->folder + ") is " +
                   std::to_string(tightest->max);
    }
    // The kernel does not hold root to the process limit; a stack that
    // found no room is refused with the same error.
    if (nproc != uint64_t(RLIM_INFINITY) && !root && stackRoom)
        return "the user's limit of processes (ulimit -u) is " + std::to_string(nproc);
    return "";
}

std::string TaskCgroupFolder(const std::string& cgroupFile, const std::string& mountinfo) {
    // "ID:CONTROLLERS:PATH": v1's pids line, else the unified "0::PATH".
    std::string v1, v2;
    std::istringstream lines(cgroupFile);
    for (std::string line; std::getline(lines, line);) {
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        std::string path = line.substr(second + 1);
        if (controllers.find(",pids,") != std::string::npos) v1 = path;
        if (line.compare(0, first + 1, "0:") == 0 && controllers == ",,") v2 = path;
    }
    // "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS... - TYPE SOURCE SUPER".
    std::istringstream mounts(mountinfo);
    std::string v1Folder, v2Folder;
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field;
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source, super;
        if (!(fields >> type >> source >> super)) continue;
        root = Unescaped(root);
        point = Unescaped(point);
        auto inside = [&](const std::string& path) -> std::string {
            // The cgroup's path as the mount shows it: under the mount's root.
            if (path.empty()) return "";
            if (root == "/") return path == "/" ? point : point + path;
            if (path == root) return point;
            if (path.compare(0, root.size() + 1, root + "/") == 0) return point + path.substr(root.size());
            return "";
        };
        if (type == "cgroup" && ("," + super + ",").find(",pids,") != std::string::npos && v1Folder.empty())
            v1Folder = inside(v1);
        if (type == "cgroup2" && v2Folder.empty()) v2Folder = inside(v2);
    }
    return v1Folder.empty() ? v2Folder : v1Folder;
}

uint64_t AddressSpaceNeeded(uint64_t soundFontBytes) {
    return kBaseNeed + (soundFontBytes + kSoundFontShare - 1) / kSoundFontShare;
}

std::string WhatIsMissingToStart(uint64_t addressSpaceLimit, uint64_t soundFontBytes) {
    const uint64_t need = AddressSpaceNeeded(soundFontBytes);
    if (addressSpaceLimit < need) {
        return "velmora: the address space limit (ulimit -v) of " + Megabytes(addressSpaceLimit) +
               " is below the " + Megabytes(need) + " the player needs" +
               (soundFontBytes ? " with its SoundFont" : "");
    }
    const std::string cgroup = TaskCgroupFolder(ReadAll("/proc/self/cgroup"), ReadAll("/proc/self/mountinfo"));
    const uint64_t refusalsBefore = cgroup.empty() ? 0 : Refusals(cgroup);
    std::string bit;
    auto refused = [&](int error) {
        // While the probe's threads still run, so that a full level shows.
        struct rlimit processes;
        uint64_t nproc = ::getrlimit(RLIMIT_NPROC, &processes) == 0 ? uint64_t(processes.rlim_cur)
                                                                      : uint64_t(RLIM_INFINITY);
        const std::vector<TaskLimit> levels = cgroup.empty() ? std::vector<TaskLimit>() : TaskLimits(cgroup);
        bit = ThreadLimitThatBit(error, levels, refusalsBefore, cgroup.empty() ? 0 : Refusals(cgroup), nproc,
                                 ::getuid() == 0, RoomForAStack());
    };
    if (int error = StartThreadsAtOnce(kThreadsProbed, refused)) {
        std::string line = "velmora: cannot start the threads the player needs (" +
                           std::string(std::strerror(error)) + ")";
        // A thread is refused for a limit of tasks (the cgroup's or the
        // user's) or for the room its stack needs: name the one that bit.
        if (!bit.empty()) line += "; " + bit;
        if (addressSpaceLimit != UINT64_MAX)
            line += "; the address space limit (ulimit -v) is " + Megabytes(addressSpaceLimit);
        return line;
    }
    return "";
}

void RefuseWithoutRoomToStart() {
    // For the benchmark that measures the need (bench/limits.py --bisect).
    if (const char* v = std::getenv("VELMORA_UNCHECKED_START"); v && std::strcmp(v, "1") == 0) return;
    struct rlimit space;
    uint64_t limit = UINT64_MAX;
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) limit = space.rlim_cur;
    if (limit != UINT64_MAX) {
        // Each thread that allocates would reserve an arena of its own, 64
        // MB of address space whether it uses it or not, as many as the
        // threads that happened to allocate at once: under a limit, what
        // the process needs would hang on their timing. One arena for all,
        // before any thread starts, makes the need the same in every run.
        mallopt(M_ARENA_MAX, 1);
    }
    const std::string missing = WhatIsMissingToStart(limit, limit == UINT64_MAX ? 0 : SoundFontBytes());
    if (missing.empty()) return;
    std::fprintf(stderr, "%s\n", missing.c_str());
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace desktop
