// Reading the song from the title and the fields of the status line, with
// the program's own format texts.
#include <gtest/gtest.h>

#include "desktop/window_text.h"

using desktop::Playback;

namespace {

// The %s marks where the song stands; the text around it, with the blank after the bracket, has to
// match for a title to be read. The cases below spell that text out again, so a change here has to
// be made there too.
const std::string kTitle = "Velmora 2 - [%s] ";
const std::string kTime = "Time:  %s / %s (%s)";

struct TitleCase {
    std::string title;
    std::optional<std::string> song;
};

TEST(WindowText, TheTitleNamesTheSongBetweenItsBrackets) {
    // A path may hold brackets itself: stopping at the first "]" would cut the second case to
    // "C:\A [B". Empty brackets count as no song, not as an empty name.
    const TitleCase cases[] = {
        {"Velmora 2 - [\\HOME\\ANN\\WALTZ.MID] ", "\\HOME\\ANN\\WALTZ.MID"},
        {"Velmora 2 - [C:\\A [B]\\C.WAV] ", "C:\\A [B]\\C.WAV"},  // brackets inside the path
        {"Velmora 2 - [TUNE.MID] ", "TUNE.MID"},
        {"Velmora 2", std::nullopt},                            // no song
        {"Velmora 2 - [] ", std::nullopt},
        {"Velmora 2 - [\\CUT\\OFF", std::nullopt},               // a title cut short
        {"", std::nullopt},
        {"Other - [\\A.MID] ", std::nullopt},
    };
    for (const TitleCase& c : cases) EXPECT_EQ(desktop::SongInTitle(kTitle, c.title), c.song) << c.title;
}

// When read is false the position, length and mode are not compared, but playback still is.
struct StatusCase {
    std::string line;
    bool read;
    long position, length;
    std::string mode;
    Playback playback;
};

TEST(WindowText, TheStatusLineGivesPositionLengthAndMode) {
    // Times become seconds: 00:01:05 is 60 + 5 = 65 and 10:00:01 is 36000 + 1 = 36001. A time with
    // two parts or with 61 seconds makes the whole line unreadable, while an unfamiliar or empty
    // mode is still read and counts as Stopped.
    const StatusCase cases[] = {
        {"Time:  00:01:05 / 00:03:20 (playing)", true, 65, 200, "playing", Playback::Playing},
        {"Time:  00:00:07 / 00:00:15 (paused)", true, 7, 15, "paused", Playback::Paused},
        {"Time:  01:00:00 / 10:00:01 (stopped)", true, 3600, 36001, "stopped", Playback::Stopped},
        {"Time:  00:00:00 / 00:00:00 (not ready)", true, 0, 0, "not ready", Playback::Stopped},
        {"Time:  00:00:00 / 00:00:02 ()", true, 0, 2, "", Playback::Stopped},
        {"", false, 0, 0, "", Playback::Stopped},
        {"Time:  00:01 / 00:03:20 (playing)", false, 0, 0, "", Playback::Stopped},
        {"Time:  00:00:61 / 00:03:20 (playing)", false, 0, 0, "", Playback::Stopped},
        {"Time:  00:01:05 / 00:03:20 (playing", false, 0, 0, "", Playback::Stopped},
        {"Time:  x / y (playing)", false, 0, 0, "", Playback::Stopped},
    };
    for (const StatusCase& c : cases) {
        auto status = desktop::ReadStatusLine(kTime, c.line);
        // This has to stop the test on a mismatch, because the checks further down dereference
        // status.
        ASSERT_EQ(status.has_value(), c.read) << c.line;
        EXPECT_EQ(desktop::PlaybackOf(status), c.playback) << c.line;
        if (!status) continue;
        EXPECT_EQ(status->positionSeconds, c.position) << c.line;
        EXPECT_EQ(status->lengthSeconds, c.length) << c.line;
        EXPECT_EQ(status->mode, c.mode) << c.line;
    }
}

TEST(WindowText, AnEntryIsOpenedWithoutTheQuotesItBrings) {
    // Quotes are taken off only as a pair, along with blanks after the closing one. A lone quote
    // is both first and last character, yet it is no pair and stays.
    const struct {
        const char* entry;
        const char* opened;
    } cases[] = {
        {"\"\\HOME\\ANN\\LONG SONG.WAV\"", "\\HOME\\ANN\\LONG SONG.WAV"},
        {"\"\\HOME\\ANN\\LONG SONG.WAV\"  ", "\\HOME\\ANN\\LONG SONG.WAV"},
        {"\\HOME\\ANN\\A.MID", "\\HOME\\ANN\\A.MID"},
        {"\"A.MID", "\"A.MID"},
        {"\"", "\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop::EntryAsOpened(c.entry), c.opened) << c.entry;
}

TEST(WindowText, AFormatWithoutFieldsReadsNothing) {
    // The title equals the format exactly, but without a %s there is no place to read a song from.
    EXPECT_EQ(desktop::SongInTitle("Velmora 2", "Velmora 2"), std::nullopt);
    EXPECT_EQ(desktop::ReadStatusLine("", ""), std::nullopt);
}

}  // namespace
