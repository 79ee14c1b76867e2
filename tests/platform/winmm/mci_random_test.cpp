// Random commands, from a fixed seed, through the whole of mciSendStringA
// while songs play on the manual clock: every answer is 0 or one of the
// platform's error numbers, and every return text fits its buffer.
#include "winmm/testing.h"

#include "kernel32/winpath.h"
#include "wave_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Sends 20000 generated commands to mciSendStringA and checks each error number against a fixed
// set and each return text for its ending zero. Every fiftieth round plays a real file; the others
// send raw bytes about one time in four, and otherwise words drawn from a list. Open songs carry
// over from round to round, so the commands meet devices in changing states. The clock moves only
// between commands, which lets songs end and notices fall due.
TEST(MciRandom, AnyTextGetsAnAnswer) {
    wave_fixture::TempDir dir;
    const std::string host = dir.File("a.wav");
    ASSERT_TRUE(wave_fixture::Write(host, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1,
                                    wave_fixture::Signal(2205, 1, 22050)));
    const std::string file = winpath::ToWindows(host);

    winmm_testing::Reset();
    winmm_testing::UseManualClock();
    int notices = 0;
    winmm_testing::SetNoticeObserver([&](HWND, WPARAM, LPARAM) { ++notices; });

    const std::vector<std::string> words = {
        "open", "close", "play", "pause", "resume", "stop", "seek", "set", "status", "snddev", "other",
        "all", "type", "waveaudio", "sequencer", "alias", "notify", "wait", "from", "to", "start", "end",
        "time", "format", "milliseconds", "length", "position", "mode", "ready", "0", "50", "99",
        "4294967295", "\"", "\"" + file + "\"", file, "\"\"", "\t", "\xff\xfe", "%s%n"};
    // An error outside this set fails the test, MCIERR_HARDWARE for one, so a new kind of answer
    // has to be added here.
    const std::set<MCIERROR> known = {0,
                                      MCIERR_UNRECOGNIZED_KEYWORD,
                                      MCIERR_UNRECOGNIZED_COMMAND,
                                      MCIERR_INVALID_DEVICE_NAME,
                                      MCIERR_DEVICE_OPEN,
                                      MCIERR_PARAM_OVERFLOW,
                                      MCIERR_MISSING_PARAMETER,
                                      MCIERR_FILE_NOT_FOUND,
                                      MCIERR_OUTOFRANGE,
                                      MCIERR_FLAGS_NOT_COMPATIBLE,
                                      MCIERR_DUPLICATE_ALIAS,
                                      MCIERR_BAD_TIME_FORMAT,
                                      MCIERR_INVALID_FILE,
                                      MCIERR_CANNOT_LOAD_DRIVER};
    std::mt19937 random(20261218);
    for (int round = 0; round < 20000; ++round) {
        std::string command;
        if (round % 50 == 0) {
            // Now and then a song that really plays, so notices fall due.
            mciSendStringA(("open " + file + " type waveaudio alias snddev").c_str(), nullptr, 0, nullptr);
            // If the alias is already in use, the open above is refused and this plays the song
            // that holds it.
            command = "play snddev notify";
        } else if (random() % 4 == 0) {
            size_t n = random() % 40;
            // Yields 1 to 255 and leaves out 0, which would end the C string early.
            for (size_t i = 0; i < n; ++i) command += char(random() % 255 + 1);
        } else {
            size_t n = 1 + random() % 8;
            for (size_t i = 0; i < n; ++i) {
                if (i) command += ' ';
                command += words[random() % words.size()];
            }
        }
        char buffer[16];
        // Filled with a non-zero byte, so a zero found later must have been written by the call.
        std::memset(buffer, 'X', sizeof buffer);
        // Runs from 0 to 16; at 0 the call gets a null buffer instead.
        UINT size = UINT(random() % (sizeof buffer + 1));
        MCIERROR result = mciSendStringA(command.c_str(), size ? buffer : nullptr, size,
                                         reinterpret_cast<HWND>(0x77));
        ASSERT_TRUE(known.count(result)) << result << " for: " << command;
        // Searches only the size that was passed, so an ending written beyond it does not count.
        if (size > 0) ASSERT_NE(std::memchr(buffer, '\0', size), nullptr) << command;
        // Moves 0 to 39 ms at a time. The song lasts 2205 / 22050 s, or 100 ms, so it needs at
        // least three such steps to end.
        if (round % 7 == 0) winmm_testing::AdvanceClock(random() % 40);
    }
    // Shows that some songs really played; otherwise the loop could pass on refused commands
    // alone.
    EXPECT_GT(notices, 0);
    winmm_testing::Reset();
    winmm_testing::SetNoticeObserver(nullptr);
}

}  // namespace
