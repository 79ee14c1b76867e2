// The words a screen reader hears when the main window changes, read from
// its title, its status line and its queue: what is news and what is not
// (a clock that ticks), each told once; and which changes wait for a
// reading at all, so that a ticking clock wakes nobody.
#include <gtest/gtest.h>

#include <QStringList>

#include "desktop/news_reader.h"

namespace {

// A row of the table below: one reader is given `before`, then `now`, and has to answer the second
// with `words`. An empty string there means the change is no news, since Qt compares it equal to a
// null QString.
struct NewsCase {
    const char* what;
    desktop::Scene before, now;
    const char* words;
};

// Builds a window that has both a status line and a list. `titleSet` says the title was written
// again, even if with the same text, which is how the same song starting over can be told from no
// change. `rowText` is not filled in here; a test that wants added songs named from the list sets
// it itself.
desktop::Scene Shows(const char* title, const char* status, int rows, bool titleSet = false) {
    desktop::Scene s;
    s.title = title;
    s.titleSet = titleSet;
    s.hasStatus = true;
    s.status = status;
    s.hasList = true;
    s.rows = rows;
    return s;
}

class NewsTest : public ::testing::TestWithParam<NewsCase> {};

// What a reader tells depends on the scene it read last, so every case gets a new reader and
// spends the first reading on `before`.
TEST_P(NewsTest, WhatChangedInTheWindowIsToldInWords) {
    const NewsCase& c = GetParam();
    desktop::NewsReader reader;
    EXPECT_EQ(reader.Read(c.before), QString()) << "the first scene is known";
    EXPECT_EQ(reader.Read(c.now), QString(c.words)) << c.what;
    // The flag has to be cleared for the repeat: a title set again is news even when its text is
    // the same, as "the same song again" shows, so leaving it on could bring the song's name a
    // second time.
    desktop::Scene same = c.now;
    same.titleSet = false;
    EXPECT_EQ(reader.Read(same), QString()) << "told once";
}

// The title's form while a song is loaded: the path in brackets with a blank after them. The
// reader tells just the part behind the last backslash, here A.MID.
const char* const kSongA = "Velmora 2 - [\\HOME\\ANN\\A.MID] ";
const char* const kSongB = "Velmora 2 - [\\HOME\\ANN\\B.WAV] ";

// Two rules show where several things change at once. A title that loses its song means "stopped"
// though the line still says "(playing)", but if the rows go from 2 to 0 with it, "queue cleared"
// is told instead. Rows are told before the song: 0 to 3 with a new title gives "3 songs added,
// A.MID". The tests are named by index because googletest takes only letters, digits and
// underscores in such names, and `what` has blanks and commas.
INSTANTIATE_TEST_SUITE_P(
    Scenes, NewsTest,
    ::testing::Values(
        NewsCase{"pause", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                 Shows(kSongA, "Time:  00:00:01 / 00:03:00 (paused)", 2), "paused"},
        NewsCase{"resume", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (paused)", 2),
                 Shows(kSongA, "Time:  00:00:02 / 00:03:00 (playing)", 2), "playing"},
        NewsCase{"a tick", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                 Shows(kSongA, "Time:  00:00:02 / 00:03:00 (playing)", 2), ""},
        NewsCase{"next song", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                 Shows(kSongB, "Time:  00:00:01 / 00:03:00 (playing)", 2, true), "B.WAV"},
        NewsCase{"the same song again", Shows(kSongA, "Time:  00:00:09 / 00:03:00 (playing)", 1),
                 Shows(kSongA, "Time:  00:00:09 / 00:03:00 (playing)", 1, true), "A.MID"},
        NewsCase{"the last song ended", Shows(kSongB, "Time:  00:00:02 / 00:00:02 (playing)", 2),
                 Shows("Velmora 2", "Time:  00:00:02 / 00:00:02 (playing)", 2, true), "stopped"},
        NewsCase{"the last song ended, a tick with it", Shows(kSongB, "Time:  00:00:01 / 00:00:02 (playing)", 2),
                 Shows("Velmora 2", "Time:  00:00:02 / 00:00:02 (playing)", 2, true), "stopped"},
        NewsCase{"cleared", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                 Shows("Velmora 2", "Time:  00:00:01 / 00:03:00 (playing)", 0, true), "queue cleared"},
        NewsCase{"one added", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 1),
                 Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2), "1 song added"},
        NewsCase{"three added and played", Shows("Velmora 2", "", 0),
                 Shows(kSongA, "", 3, true), "3 songs added, A.MID"},
        NewsCase{"the line empties after a failed open", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 1),
                 Shows(kSongA, "", 1), "stopped"}),
    [](const auto& info) { return std::to_string(info.index); });

// Follows one reader through two songs, as the word for a state depends on whether a song was told
// just before it.
TEST(NewsWords, ASongPausedAsItStartsIsToldPausedAndAPlayingOneIsNot) {
    desktop::NewsReader reader;
    reader.Read(Shows("Velmora 2", "", 0));
    EXPECT_EQ(reader.Read(Shows(kSongA, "", 1, true)), QString("1 song added, A.MID"));
    EXPECT_EQ(reader.Read(Shows(kSongA, "Time:  00:00:00 / 00:03:00 (paused)", 1)), QString("paused"));
    // The line was "(paused)" for the song before as well, so the state has not changed and the
    // name alone is told.
    EXPECT_EQ(reader.Read(Shows(kSongB, "Time:  00:00:00 / 00:03:00 (paused)", 1, true)), QString("B.WAV"));
    // From paused to playing is told as "playing" when a user resumes; here B.WAV was told just
    // before, and that it plays goes without saying.
    EXPECT_EQ(reader.Read(Shows(kSongB, "Time:  00:00:00 / 00:03:00 (playing)", 1)), QString());
    // The silent reading above must still have been remembered as playing; otherwise this would
    // look like paused following paused and nothing would be told.
    EXPECT_EQ(reader.Read(Shows(kSongB, "Time:  00:00:01 / 00:03:00 (paused)", 1)), QString("paused"));
}

// Songs added are named by the first of them, not by the song that plays.
TEST(NewsWords, SongsAddedAreNamedByTheFirstOfThem) {
    // The list's entries by row. The third is in quotes, which must not reach the spoken name.
    const QStringList rows = {"\\HOME\\ANN\\A.MID", "\\HOME\\ANN\\C.WAV", "\"\\HOME\\ANN\\LONG SONG.WAV\"",
                              "\\HOME\\ANN\\D.MID"};
    // Gives a scene the list's text. The lambda refers to `rows` rather than copying it, so `rows`
    // has to outlive the scenes; a row past the end reads as empty.
    auto withRows = [&](desktop::Scene s) {
        s.rowText = [&](int row) { return row < rows.size() ? rows[row] : QString(); };
        return s;
    };
    desktop::NewsReader reader;
    reader.Read(withRows(Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 1)));
    // One row before and two now, so the first new one is row 1, C.WAV. With the row count
    // unchanged, the same title set again would be told as A.MID.
    EXPECT_EQ(reader.Read(withRows(Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2, true))),
              QString("1 song added, C.WAV"))
        << "the song that plays on, its title set again, is no news";
    // Rows go from 2 to 4: the first new one is row 2, and the clock's tick adds no words.
    EXPECT_EQ(reader.Read(withRows(Shows(kSongA, "Time:  00:00:02 / 00:03:00 (playing)", 4, true))),
              QString("2 songs added, LONG SONG.WAV"))
        << "without the quotes the entry brings";
    // A second reader, so that the queue starts out empty again.
    desktop::NewsReader idle;
    idle.Read(withRows(Shows("Velmora 2", "", 0)));
    // Row 0 is both the first song added and the one in the title, and its name must not come
    // twice.
    EXPECT_EQ(idle.Read(withRows(Shows(kSongA, "", 2, true))), QString("2 songs added, A.MID"))
        << "the first added plays: named once";
}

// A blank line counts as "stopped", so its first appearance could pass for a song that ended.
// Coming after a scene with no line at all, it must stay silent.
TEST(NewsWords, AWindowThatStartsWithNothingToPlaySaysNothing) {
    desktop::NewsReader reader;
    desktop::Scene start = Shows("Velmora 2", "", 0);
    start.hasStatus = false;  // the line is not written yet
    reader.Read(start);
    EXPECT_EQ(reader.Read(Shows("Velmora 2", "", 0)), QString());
}

// The two helpers by themselves. SongIn gives nothing for a title without brackets or with empty
// ones. StateIn takes the word in parentheses; a blank line is "stopped", and a line without
// parentheses comes back whole, as "Ready" does.
TEST(NewsWords, TheSongAndTheStateAreReadFromTheTitleAndTheLine) {
    EXPECT_EQ(desktop::SongIn("Velmora 2 - [\\A\\WALTZ.MID] "), QString("WALTZ.MID"));
    EXPECT_EQ(desktop::SongIn("Velmora 2"), QString());
    EXPECT_EQ(desktop::SongIn("Velmora 2 - [] "), QString());
    EXPECT_EQ(desktop::StateIn("Time:  00:00:01 / 00:03:00 ()"), QString());
    EXPECT_EQ(desktop::StateIn("   "), QString("stopped"));
    EXPECT_EQ(desktop::StateIn("Ready"), QString("Ready"));
}


// Like NewsCase, but `news` is the answer expected of MayBeNews, which is asked before `now` is
// read.
struct MayBeCase {
    const char* what;
    desktop::Scene before, now;
    bool news;
};

class MayBeNewsTest : public ::testing::TestWithParam<MayBeCase> {};

// A new reader has to ask for its first scene, or it would have nothing to compare later ones
// with.
TEST_P(MayBeNewsTest, OnlyAChangeThatMayBeNewsWaitsForAReading) {
    const MayBeCase& c = GetParam();
    desktop::NewsReader reader;
    EXPECT_TRUE(reader.MayBeNews(c.before)) << "the first scene is read";
    reader.Read(c.before);
    EXPECT_EQ(reader.MayBeNews(c.now), c.news) << c.what;
}

// Rows, title text, a title set again and the state in the line all call for a reading; a line
// that differs in its clock alone does not, nor does an unchanged "(paused)" line.
INSTANTIATE_TEST_SUITE_P(
    Changes, MayBeNewsTest,
    ::testing::Values(
        MayBeCase{"a tick", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                  Shows(kSongA, "Time:  00:00:02 / 00:03:00 (playing)", 2), false},
        MayBeCase{"the same line again", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (paused)", 2),
                  Shows(kSongA, "Time:  00:00:01 / 00:03:00 (paused)", 2), false},
        MayBeCase{"pause", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                  Shows(kSongA, "Time:  00:00:01 / 00:03:00 (paused)", 2), true},
        MayBeCase{"the title set", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                  Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2, true), true},
        MayBeCase{"the title changed", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                  Shows(kSongB, "Time:  00:00:01 / 00:03:00 (playing)", 2), true},
        MayBeCase{"rows added", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                  Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 3), true},
        MayBeCase{"the line gone blank", Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
                  Shows(kSongA, "", 2), true},
        MayBeCase{"the line written again", Shows(kSongA, "", 2),
                  Shows(kSongA, "Time:  00:00:00 / 00:03:00 (stopped)", 2), true}),
    [](const auto& info) { return std::to_string(info.index); });

// What a reader that is asked only after MayBeNews says so tells is what a
// reader asked after every change tells: the ticks it is not asked about
// leave it where a reading would.
TEST(NewsWords, ReadingOnlyWhatMayBeNewsTellsTheSame) {
    // One session in order: a start, pause and resume, the next song, ticks, a repeated line, a
    // row added together with a tick, a song ending, the queue cleared and filled again. The order
    // matters, as each scene is compared with what the reader saw earlier.
    const std::vector<desktop::Scene> scenes = {
        Shows("Velmora 2", "", 0),
        Shows(kSongA, "", 2, true),
        Shows(kSongA, "Time:  00:00:00 / 00:03:00 (paused)", 2),
        Shows(kSongA, "Time:  00:00:00 / 00:03:00 (playing)", 2),
        Shows(kSongA, "Time:  00:00:01 / 00:03:00 (playing)", 2),
        Shows(kSongB, "Time:  00:00:01 / 00:03:00 (playing)", 2, true),
        Shows(kSongB, "Time:  00:00:02 / 00:03:00 (playing)", 2),
        Shows(kSongB, "Time:  00:00:03 / 00:03:00 (playing)", 2),
        Shows(kSongB, "Time:  00:00:03 / 00:03:00 (paused)", 2),
        Shows(kSongB, "Time:  00:00:03 / 00:03:00 (paused)", 2),
        Shows(kSongB, "Time:  00:00:04 / 00:03:00 (playing)", 2),
        Shows(kSongB, "Time:  00:00:05 / 00:03:00 (playing)", 3),
        Shows(kSongA, "Time:  00:00:05 / 00:03:00 (playing)", 3, true),
        Shows(kSongA, "Time:  00:00:00 / 00:03:00 (playing)", 3),
        Shows("Velmora 2", "Time:  00:00:00 / 00:03:00 (playing)", 3, true),
        Shows("Velmora 2", "Time:  00:00:01 / 00:03:00 (playing)", 3),
        Shows("Velmora 2", "", 0, true),
        Shows(kSongB, "", 1, true),
        Shows(kSongB, "Time:  00:00:00 / 00:03:00 (playing)", 1),
        Shows(kSongB, "Time:  00:00:01 / 00:03:00 (playing)", 1),
        Shows(kSongB, "", 1),
    };
    // `every` reads all scenes, `some` just those it asks for. For `some` the pause at 00:00:03
    // may thus follow a reading made at 00:00:01, and the words must come out the same.
    desktop::NewsReader every, some;
    QStringList everyWords, someWords;
    for (const desktop::Scene& s : scenes) {
        QString all = every.Read(s);
        if (!all.isEmpty()) everyWords << all;
        // MayBeNews may say yes where the reading then finds nothing to tell. Empty answers are
        // left out of both lists, so such a reading makes no difference.
        if (some.MayBeNews(s)) {
            QString words = some.Read(s);
            if (!words.isEmpty()) someWords << words;
        }
    }
    EXPECT_EQ(someWords, everyWords);
    // Two readers that told nothing would agree as well; this makes sure there were words to
    // compare.
    EXPECT_GE(everyWords.size(), 6);
}

}  // namespace
