// Songs whose host names hold characters no Windows name can: the name the
// platform hands the program opens through the program's own open command.
#include "winmm/testing.h"

#include "kernel32/cmdline.h"
#include "kernel32/winpath.h"
#include "wave_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

TEST(OddNames, ASongNamedWithAQuoteOrAWildcardOpensByTheNameThePlatformGives) {
    winmm_testing::Reset();
    winmm_testing::UseManualClock();
    wave_fixture::TempDir dir;
    for (const char* name : {"a\"b.wav", "what?.wav", "c:d.wav", "back\\slash.wav", "<x|y>.wav"}) {
        std::string host = dir.File(name);
        ASSERT_TRUE(wave_fixture::Write(host, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                                        wave_fixture::Signal(4410, 1, 44100)));
        // As the command line gives it, and as the program keeps it: upper-cased.
        std::string line = kernel32::BuildCommandLine("/x/velmora", {host});
        std::string path = line.substr(line.find(' ') + 1);
        for (char& c : path) c = char(toupper(static_cast<unsigned char>(c)));
        std::string command = "open " + path + " type waveaudio alias snddev";
        EXPECT_EQ(mciSendStringA(command.c_str(), nullptr, 0, nullptr), 0u) << command;
        char length[81] = "";
        EXPECT_EQ(mciSendStringA("status snddev length", length, sizeof length, nullptr), 0u) << name;
        EXPECT_STREQ(length, "100") << name;
        mciSendStringA("close snddev", nullptr, 0, nullptr);
    }
    winmm_testing::Reset();
}

}  // namespace
