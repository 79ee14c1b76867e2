// Letting go of resident pages of mapped files: what is dropped comes back
// from the file as it was, and a page the process wrote to is never dropped.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/resident_pages.h"

namespace {

constexpr size_t kBytes = 4 * 4096;

// The resident kB of the mapping that starts at `at`, -1 when there is none.
long ResidentKb(const void* at) {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps) return -1;
    char line[4096];
    bool ours = false;
    long kb = -1;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start, end;
        if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2) {
            ours = start == reinterpret_cast<uintptr_t>(at);
            continue;
        }
        long value;
        if (ours && std::sscanf(line, "Rss: %ld", &value) == 1) {
            kb = value;
            break;
        }
    }
    std::fclose(smaps);
    return kb;
}

struct Case {
    const char* name;    // the file's name, as a library's would be
    bool written;        // a page was changed in the process since the mapping
    size_t (*letGo)();
    bool dropped;
};

class ResidentPagesTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResidentPagesTest, DropsOnlyChosenFilesThatNoOneWroteAndTheyReadAsBefore) {
    const Case& c = GetParam();
    char folder[] = "/tmp/resident_pagesXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/" + c.name;
    std::vector<unsigned char> bytes(kBytes);
    for (size_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), kBytes), ssize_t(kBytes));
    // Read-only and private, as the loader maps a library; a written page is
    // one the loader relocated before it made the part read-only.
    void* map = ::mmap(nullptr, kBytes, PROT_READ | (c.written ? PROT_WRITE : 0), MAP_PRIVATE, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    ::close(fd);
    auto* at = static_cast<volatile unsigned char*>(map);
    if (c.written) {
        at[4096] = 0xEE;
        bytes[4096] = 0xEE;
        ASSERT_EQ(::mprotect(map, kBytes, PROT_READ), 0);
    }
    unsigned sum = 0;
    for (size_t i = 0; i < kBytes; i += 4096) sum += at[i];
    (void)sum;
    ASSERT_EQ(ResidentKb(map), long(kBytes / 1024));

    c.letGo();

    if (c.dropped) {
        EXPECT_EQ(ResidentKb(map), 0);
    } else {
        EXPECT_EQ(ResidentKb(map), long(kBytes / 1024));
    }
    EXPECT_EQ(std::memcmp(map, bytes.data(), kBytes), 0);
    ::munmap(map, kBytes);
    ::unlink(path.c_str());
    ::rmdir(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ResidentPagesTest,
    ::testing::Values(Case{"libQt6Fixture.so.6", false, host::LetGoOfToolkitPages, true},
                      Case{"libQt6Fixture.so.6", true, host::LetGoOfToolkitPages, false},
                      // The audio thread's libraries stay as they are.
                      Case{"libfluidsynth.so.3", false, host::LetGoOfToolkitPages, false},
                      Case{"libc.so.6", false, host::LetGoOfToolkitPages, false},
                      Case{"fixture.dat", false, host::LetGoOfToolkitPages, false}));

}  // namespace
