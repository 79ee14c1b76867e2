// Which limit a thread that could not start met, and where the process's
// cgroup for tasks is: from what the kernel's files say.
#include "desktop/room_to_start.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using desktop::TaskLimit;

// No `ulimit -u`, in the form getrlimit reports it. It is kept apart from kUnset, which stands for
// a cgroup level without a limit.
constexpr uint64_t kNone = uint64_t(RLIM_INFINITY);
constexpr uint64_t kUnset = UINT64_MAX;  // pids.max "max"

// The cgroup is looked at before the user's limit: where its count of refusals rose, a level of it
// is named even if `ulimit -u` is finite. An error other than EAGAIN names nothing, however full
// the level is.
TEST(ThreadLimitThatBit, NamesTheLimitThatBit) {
    const std::string own = "/sys/fs/cgroup/pids/user/app";
    const std::string parent = "/sys/fs/cgroup/pids/user";
    struct Case {
        const char* what;
        int error;
        std::vector<TaskLimit> levels;
        // `before` and `after` are the cgroup's refusals around the failed start. In the third
        // case they go from 2 to 3 while no level is full any more: one has 5 of 20 tasks, the
        // other 7 of 8, so the parent is named.
        uint64_t before, after, nproc;
        // Root is exempt from `ulimit -u` but not from the cgroup, so the third case names a level
        // for root too.
        bool root;
        std::string wanted;
        // Last and defaulted, so that most cases can leave it out. When false it rules out `ulimit
        // -u` as the cause, but not a full cgroup level.
        bool stackRoom = true;
    } cases[] = {
        {"own level full, ulimit -u finite too", EAGAIN, {{own, 4, 4}, {parent, kUnset, 9}}, 0, 1, 5000, false,
         "the cgroup's limit of tasks (pids.max in " + own + ") is 4"},
        {"parent level full", EAGAIN, {{own, kUnset, 3}, {parent, 10, 10}}, 0, 1, kNone, false,
         "the cgroup's limit of tasks (pids.max in " + parent + ") is 10"},
        {"a refusal counted, the level no longer full: the tightest", EAGAIN,
         {{own, 20, 5}, {parent, 8, 7}}, 2, 3, 5000, true,
         "the cgroup's limit of tasks (pids.max in " + parent + ") is 8"},
        {"user's limit, cgroup with room", EAGAIN, {{own, 100, 5}}, 0, 0, 2, false,
         "the user's limit of processes (ulimit -u) is 2"},
        {"user's limit, no cgroup", EAGAIN, {}, 0, 0, 2, false, "the user's limit of processes (ulimit -u) is 2"},
        {"root is not held to ulimit -u", EAGAIN, {{own, kUnset, 5}}, 0, 0, 96333, true, ""},
        {"neither limit set", EAGAIN, {}, 0, 0, kNone, false, ""},
        {"not a limit of tasks", ENOMEM, {{own, 4, 4}}, 0, 1, 2, false, ""},
        {"no room for a stack: the address space, not ulimit -u", EAGAIN, {{own, 100, 5}}, 0, 0, 5000, false, "",
         false},
        {"no room for a stack, a cgroup level full", EAGAIN, {{own, 4, 4}}, 0, 1, 5000, false,
         "the cgroup's limit of tasks (pids.max in " + own + ") is 4", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktop::ThreadLimitThatBit(c.error, c.levels, c.before, c.after, c.nproc, c.root, c.stackRoom),
                  c.wanted)
            << c.what;
    }
}

// The folder is the mount point plus the process's path, less the part of the tree the mount
// starts at: /lxc/box/app under a mount of /lxc/box gives /sys/fs/cgroup/app.
TEST(TaskCgroupFolder, FromTheProcessFiles) {
    // The pids line has an optional field, shared:9, before the dash, so the file system type
    // can't be found by counting fields from the start. The unified tree is mounted too, but the
    // pids hierarchy has to win.
    const std::string v1Mounts =
        "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "44 36 0:40 / /sys/fs/cgroup/pids rw,relatime shared:9 - cgroup cgroup rw,pids\n"
        "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    const std::string v2Mounts = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    struct Case {
        const char* what;
        std::string cgroup, mounts, wanted;
    } cases[] = {
        {"v1 pids hierarchy", "8:pids:/user.slice/app\n4:memory:/x\n0::/other\n", v1Mounts,
         "/sys/fs/cgroup/pids/user.slice/app"},
        {"v1 at its root", "8:pids:/\n0::/\n", v1Mounts, "/sys/fs/cgroup/pids"},
        {"v1 beside other controllers", "3:cpu,pids:/a\n", "44 36 0:40 / /cg/cpu,pids rw - cgroup cgroup rw,cpu,pids\n",
         "/cg/cpu,pids/a"},
        {"unified only", "0::/user.slice/user-1000.slice/app.scope\n", v2Mounts,
         "/sys/fs/cgroup/user.slice/user-1000.slice/app.scope"},
        {"a mount of a part of the tree", "0::/lxc/box/app\n",
         "30 24 0:26 /lxc/box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "/sys/fs/cgroup/app"},
        {"outside the mounted part", "0::/elsewhere\n", "30 24 0:26 /lxc/box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         ""},
        {"a blank in the mount point", "0::/a\n", "30 24 0:26 / /mnt/c\\040g rw - cgroup2 cgroup2 rw\n", "/mnt/c g/a"},
        {"no cgroup file", "", v1Mounts, ""},
        {"no cgroup mounted", "0::/a\n", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", ""},
        {"lines cut short", "8:pids\n0:\n", "44 36 0:40 /\n", ""},
    };
    // An empty result means that no folder could be worked out; cut-off lines must end there too.
    for (const Case& c : cases) EXPECT_EQ(desktop::TaskCgroupFolder(c.cgroup, c.mounts), c.wanted) << c.what;
}

// The need: the measured base and a thirty-second of the SoundFont; a limit below it
// is refused with one line naming both figures, one at it is not.
TEST(AddressSpaceNeeded, BaseAndAShareOfTheSoundFont) {
    constexpr uint64_t kMiB = 1024 * 1024;
    const uint64_t base = uint64_t(VELMORA_BASE_ADDRESS_SPACE_MB) * kMiB;
    // File sizes in bytes.
    const uint64_t fluidR3 = 148398306, timGM6mb = 5969788;
    EXPECT_EQ(desktop::AddressSpaceNeeded(0), base);
    // The share is rounded up: 148398306 / 32 is a little over 4637447, so 4637448 bytes are
    // added, about 4.4 MB.
    EXPECT_EQ(desktop::AddressSpaceNeeded(fluidR3), base + (fluidR3 + 31) / 32);
    EXPECT_EQ(desktop::AddressSpaceNeeded(timGM6mb), base + (timGM6mb + 31) / 32);
    // Measured with the check left out: 268 MB with TimGM6mb, 271 MB with
    // FluidR3_GM; the need covers both, and not with the whole file on top.
    EXPECT_GE(desktop::AddressSpaceNeeded(timGM6mb), 268 * kMiB);
    EXPECT_GE(desktop::AddressSpaceNeeded(fluidR3), 271 * kMiB);
    // Together with the two checks above, this holds the base between 268 and 275 MB; a changed
    // base outside that range fails here.
    EXPECT_LT(desktop::AddressSpaceNeeded(fluidR3), 280 * kMiB);
    const uint64_t need = desktop::AddressSpaceNeeded(fluidR3);
    const std::string line = desktop::WhatIsMissingToStart(need - kMiB, fluidR3);
    // Both figures are rounded up to whole MB. The +1 does that for the limit because `need` is
    // not a whole number of MB: with a base of 268, `need` is about 272.4, and the line says 272
    // is below 273.
    EXPECT_EQ(line, "velmora: the address space limit (ulimit -v) of " + std::to_string((need - kMiB) / kMiB + 1) +
                        " MB is below the " + std::to_string((need + kMiB - 1) / kMiB) +
                        " MB the player needs with its SoundFont");
}

}  // namespace
