// The sequencer through the command strings: the end-of-song notice, pause,
// the ring-out under the next song and the end-of-song chain on the manual
// clock, the release of a song closed while playing, and the fade at the
// end of the process.
#include "sequencer_fixture.h"

#include <fstream>

namespace {

using namespace sequencer_testing;

TEST_F(SequencerMciTest, NoticeComesExactlyAtTheLength) {
    REQUIRE_SOUNDFONT();
    // 1750 ms: the tempo change is in the second track.
    std::string path = winpath::ToWindows(Write("tempo.mid", Smf(1, 96,
        {Track().NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End(), Track().Tempo(192, 250000).End()})));
    ASSERT_EQ(Send("open " + path + " type sequencer alias snddev"), 0u);
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    EXPECT_EQ(Status("length"), "1750");
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(1000);
    EXPECT_EQ(Status("position"), "1000");
    EXPECT_EQ(Status("mode"), "playing");
    winmm_testing::AdvanceClock(749);
    EXPECT_TRUE(Notices().empty());
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(Notices(), std::vector<int>{MCI_NOTIFY_SUCCESSFUL});
    EXPECT_EQ(Status("position"), "1750");
    EXPECT_EQ(Status("mode"), "stopped");
    EXPECT_EQ(Send("close snddev"), 0u);
}

TEST_F(SequencerMciTest, PauseAbortsAndPlayResumes) {
    REQUIRE_SOUNDFONT();
    std::string path = winpath::ToWindows(Write("chord.mid", Chord()));
    ASSERT_EQ(Send("open " + path + " type sequencer alias snddev"), 0u);
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(400);
    ASSERT_EQ(Send("pause snddev"), 0u);
    EXPECT_EQ(Status("mode"), "paused");
    winmm_testing::AdvanceClock(5000);
    EXPECT_EQ(Status("position"), "400");
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(600);
    EXPECT_EQ(Notices(), (std::vector<int>{MCI_NOTIFY_ABORTED, MCI_NOTIFY_SUCCESSFUL}));
    EXPECT_EQ(Status("position"), "1000");
}

// A song played to its end: the notice comes exactly at the length, and
// then its last notes release and ring out as the synthesiser renders them,
// with no step at the end, until they fall below -90 dBFS (within the
// bound of three seconds); then nothing more is pulled.
TEST_F(SequencerMciTest, ASongRingsOutAfterItsEnd) {
    REQUIRE_SOUNDFONT();
    // A piano chord whose note-offs are the song's last events, at 1000 ms.
    std::string path = winpath::ToWindows(Write("chord.mid", Chord()));
    ASSERT_EQ(Send("open " + path + " type sequencer alias snddev"), 0u);
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    Listen();
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(999);
    EXPECT_TRUE(Notices().empty());
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(Notices(), std::vector<int>{MCI_NOTIFY_SUCCESSFUL});
    EXPECT_EQ(Status("position"), "1000");
    EXPECT_EQ(Status("mode"), "stopped");
    winmm_testing::AdvanceClock(5000);
    const size_t end = 44100;
    ASSERT_GT(heard_.size() / 2, end + 4410);
    // It goes on sounding after the end, from the very next frame, and no
    // step there is larger than the song's own.
    EXPECT_GT(PeakHeard(end, end + 441), 0.001f);
    EXPECT_LE(LargestStep(end - 4410, end + 4410), LargestStep(0, end));
    // It dies away, and the clock stops pulling once it has.
    const size_t total = heard_.size() / 2;
    EXPECT_LE(total, end + 44100 * 3 + 1024);
    EXPECT_LT(PeakHeard(total - 1024, total), 1e-4f);
    winmm_testing::AdvanceClock(1000);
    EXPECT_EQ(heard_.size() / 2, total);
    EXPECT_EQ(Send("close snddev"), 0u);
}

// The next song starts at once, and the last one's ring-out sounds under it:
// the close of a song that has ended lets it ring on in the mix.
TEST_F(SequencerMciTest, TheRingOutSoundsUnderTheNextSong) {
    REQUIRE_SOUNDFONT();
    std::string chord = winpath::ToWindows(Write("chord.mid", Chord()));
    // Two seconds without a note: only its end, a controller at 2000 ms.
    std::string quiet = winpath::ToWindows(Write("quiet.mid", Smf(0, 480, {Track().Event(1920, {0xB0, 7, 100}).End()})));
    ASSERT_EQ(Send("open " + chord + " type sequencer alias snddev"), 0u);
    Listen();
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(1000);
    ASSERT_EQ(Notices(), std::vector<int>{MCI_NOTIFY_SUCCESSFUL});
    // What the program does on the notice.
    ASSERT_EQ(Send("close snddev"), 0u);
    ASSERT_EQ(Send("open " + quiet + " type sequencer alias snddev"), 0u);
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    ASSERT_EQ(Send("play snddev notify"), 0u);
    const size_t start = heard_.size() / 2;
    winmm_testing::AdvanceClock(1999);
    EXPECT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Status("position"), "1999");
    EXPECT_GT(PeakHeard(start, start + 441), 0.001f);  // the chord's ring-out
    winmm_testing::AdvanceClock(1);
    EXPECT_EQ(Notices(), (std::vector<int>{MCI_NOTIFY_SUCCESSFUL, MCI_NOTIFY_SUCCESSFUL}));
    EXPECT_EQ(Send("close snddev"), 0u);
}

// The end-of-song chain: a song played while the output is between two
// pulls (the last one held the end of the song before, somewhere inside it)
// starts on the very next frame the output takes, and sounds there as it
// does on its own, its first note on its own frame.
TEST_F(SequencerMciTest, TheNextSongStartsOnTheNextFrameTheOutputTakes) {
    REQUIRE_SOUNDFONT();
    // Two seconds without a note: nothing rings at its end.
    const std::string quiet = winpath::ToWindows(Write("quiet_end.mid", Smf(0, 1000, {Track().Tempo(0, 1000000)
        .Event(2000, {0xB0, 7, 100}).End()})));
    const std::string late = winpath::ToWindows(Write("late.mid", LateChord()));
    // The next song on its own, from the output's first frame.
    ASSERT_EQ(Send("open " + late + " type sequencer alias snddev"), 0u);
    Listen();
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(500);
    ASSERT_EQ(Send("close snddev"), 0u);
    winmm::ListenToManualClock(nullptr);
    const std::vector<float> alone(heard_.begin(), heard_.begin() + 2 * 22050);
    heard_.clear();
    winmm_testing::Reset();
    winmm_testing::UseManualClock();

    for (unsigned past : {3u, 17u}) {
        SCOPED_TRACE(past);
        // New synthesisers, as for the song on its own.
        soundfont::testing::Unload();
        heard_.clear();
        TakeNotices();  // none of the last round's
        ASSERT_EQ(Send("open " + quiet + " type sequencer alias snddev"), 0u);
        Listen();
        ASSERT_EQ(Send("play snddev notify"), 0u);
        // The pull that holds the end goes on `past` ms beyond it.
        winmm_testing::AdvanceClock(2000 + past);
        ASSERT_EQ(Notices().size(), 1u);
        ASSERT_EQ(Send("close snddev"), 0u);
        ASSERT_EQ(Send("open " + late + " type sequencer alias snddev"), 0u);
        ASSERT_EQ(Send("play snddev notify"), 0u);
        const size_t start = heard_.size() / 2;
        EXPECT_GT(start, size_t(88200));
        EXPECT_LT(start, size_t(88200) + 44100 * past / 1000 + 2);
        winmm_testing::AdvanceClock(500);
        ASSERT_GE(heard_.size(), 2 * start + alone.size());
        const std::vector<float> next(heard_.begin() + 2 * start, heard_.begin() + 2 * start + alone.size());
        EXPECT_EQ(FirstSound(next), FirstSound(alone));
        EXPECT_GE(FirstSound(next), kLateNote);
        float largest = 0;
        for (size_t i = 0; i < alone.size(); ++i) largest = std::max(largest, std::fabs(next[i] - alone[i]));
        EXPECT_LT(largest, kHalfStep);
        ASSERT_EQ(Send("close snddev"), 0u);
        winmm::ListenToManualClock(nullptr);
        winmm_testing::Reset();
        winmm_testing::UseManualClock();
    }
}

// A synthesiser given back is clean for the next song: nothing of what the
// last song played on it (its reverb's delay lines hold it beyond their
// reset) comes out under the next one. In a queue that goes round, each
// song plays again on the synthesiser it played on before; its silence
// before its first note is silence every time.
TEST_F(SequencerMciTest, NothingOfTheLastSongComesOutUnderTheNextOnTheSameSynthesiser) {
    REQUIRE_SOUNDFONT();
    const std::string quiet = winpath::ToWindows(Write("quiet_end.mid", Smf(0, 1000, {Track().Tempo(0, 1000000)
        .Event(2000, {0xB0, 7, 100}).End()})));
    const std::string late = winpath::ToWindows(Write("late.mid", LateChord()));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Send("open " + quiet + " type sequencer alias snddev"), 0u);
        ASSERT_EQ(Send("play snddev notify"), 0u);
        winmm_testing::AdvanceClock(2000);
        ASSERT_EQ(Send("close snddev"), 0u);
        // The next song, closed while its chord sounds (with reverb and
        // chorus) at 500 ms.
        ASSERT_EQ(Send("open " + late + " type sequencer alias snddev"), 0u);
        heard_.clear();
        Listen();
        ASSERT_EQ(Send("play snddev notify"), 0u);
        winmm_testing::AdvanceClock(500);
        EXPECT_LT(PeakHeard(0, kLateNote), kHalfStep);
        EXPECT_GT(PeakHeard(kLateNote, heard_.size() / 2), 0.01f);
        ASSERT_EQ(Send("close snddev"), 0u);
        winmm::ListenToManualClock(nullptr);
        winmm_testing::Reset();
        winmm_testing::UseManualClock();
    }
    EXPECT_EQ(soundfont::testing::ViewsLoaded(), 2u);  // each song played on its own player
}

// On the manual clock: the song's clock starts at its play while the worker
// is still held (its silence before the first note plays, the position
// counts it), and once the worker is let go the song sounds bit for bit as
// the same song opened with its synthesiser ready, its first note on its
// own frame.
TEST_F(SequencerMciTest, TheClockStartsBeforeTheSamplesAreReady) {
    REQUIRE_SOUNDFONT();
    const std::string path = winpath::ToWindows(Write("late.mid", LateChord()));
    ASSERT_EQ(Send("open " + path + " type sequencer alias snddev"), 0u);
    soundfont::testing::Drain();
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    Listen();
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(600);
    ASSERT_EQ(Send("close snddev"), 0u);
    winmm::ListenToManualClock(nullptr);
    const std::vector<float> waited = heard_;
    heard_.clear();
    winmm_testing::Reset();
    winmm_testing::UseManualClock();
    soundfont::testing::Unload();

    soundfont::testing::HoldWorker(true);
    ASSERT_EQ(Send("open " + path + " type sequencer alias snddev"), 0u);
    ASSERT_EQ(Send("set snddev time format milliseconds"), 0u);
    Listen();
    ASSERT_EQ(Send("play snddev notify"), 0u);
    winmm_testing::AdvanceClock(40);
    EXPECT_EQ(Status("position"), "40");
    EXPECT_EQ(Status("mode"), "playing");
    EXPECT_EQ(soundfont::testing::Fills(), 0u);
    EXPECT_EQ(PeakHeard(0, heard_.size() / 2), 0.0f);
    soundfont::testing::HoldWorker(false);
    winmm_testing::AdvanceClock(560);
    EXPECT_EQ(Status("position"), "460");  // the length
    EXPECT_EQ(Notices(), (std::vector<int>{MCI_NOTIFY_SUCCESSFUL, MCI_NOTIFY_SUCCESSFUL}));
    ExpectSameSound(heard_, waited, kLateNote);
    EXPECT_EQ(FirstSound(heard_), FirstSound(waited));
    EXPECT_GE(FirstSound(heard_), kLateNote);
    EXPECT_LT(FirstSound(heard_), kLateNote + 128);  // the synthesiser starts a voice at one of its blocks
    EXPECT_EQ(Send("close snddev"), 0u);
}

// A song closed while it plays (Next, Prev, a row, Clear) is released as
// its note-offs would release it: no sample-to-sample step larger than the
// song's own, never a cut to zero, and silent within half a second,
// faded where that bound cuts a note that would ring on.
TEST_F(SequencerMciTest, ASongClosedWhilePlayingIsReleasedWithoutAStep) {
    REQUIRE_SOUNDFONT();
    struct Case {
        const char* name;
        Bytes song;
    } cases[] = {
        {"held organ", HeldNote()},
        // The sustain pedal down: the close lifts it.
        {"pedalled piano", Smf(0, 480, {Track().Event(0, {0xB0, 64, 127}).NoteOn(0, 0, 60, 120).NoteOn(0, 0, 67, 120)
                                            .NoteOff(9600, 0, 60).NoteOff(0, 0, 67).End()})},
        // A note that would ring on for good: cut by the bound, faded.
        {"endless tone", Smf(0, 480, {Track().Program(0, 0, 80).NoteOn(0, 0, 69, 127).NoteOff(9600, 0, 69).End()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard_.clear();
        std::string path = winpath::ToWindows(Write("held.mid", c.song));
        ASSERT_EQ(Send("open " + path + " type sequencer alias snddev"), 0u);
        Listen();
        ASSERT_EQ(Send("play snddev notify"), 0u);
        winmm_testing::AdvanceClock(1000);
        const size_t closed = heard_.size() / 2;
        ASSERT_GT(PeakHeard(closed - 441, closed), 0.002f);
        ASSERT_EQ(Send("close snddev"), 0u);
        winmm_testing::AdvanceClock(2000);
        const size_t total = heard_.size() / 2;
        EXPECT_GT(PeakHeard(closed, closed + 64), 0.001f);  // not cut to zero
        EXPECT_LE(LargestStep(closed - 1, total), LargestStep(441, closed));
        EXPECT_LE(total, closed + 22050 + 1024);
        EXPECT_LT(PeakHeard(total - 64, total), 1e-3f);
        winmm::ListenToManualClock(nullptr);
    }
}

// At the end of the process (Exit) the song still playing is released as a
// close releases it, but the exit lets it ring no longer than its bound:
// what the capture holds after the moment of the exit is at most 0.45 s,
// has no step larger than the song's own, and ends faded out. Real time, on
// the file capture, in a process of its own.
TEST_F(SequencerTest, AtTheEndOfTheProcessTheSongFadesWithinItsBound) {
    REQUIRE_SOUNDFONT();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start: it finds the folder
    // the parent made in the environment.
    wave_fixture::TempDir dir;
    const char* given = std::getenv("VELMORA_EXIT_TEST_DIR");
    const std::string where = given ? std::string(given) : dir.File("");
    setenv("VELMORA_EXIT_TEST_DIR", where.c_str(), 1);
    const std::string capture = where + "exit.wav";
    const std::string positionFile = where + "position.txt";
    const std::string song = winpath::ToWindows(Write("held.mid", HeldNote()));
    EXPECT_EXIT(
        {
            winmm_testing::UseCapture(capture);
            if (mciSendStringA(("open " + song + " type sequencer alias snddev").c_str(), nullptr, 0, nullptr)) std::_Exit(3);
            mciSendStringA("set snddev time format milliseconds", nullptr, 0, nullptr);
            if (mciSendStringA("play snddev", nullptr, 0, nullptr)) std::_Exit(4);
            char position[32] = "0";
            for (int i = 0; i < 1000 && std::atoi(position) < 400; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                mciSendStringA("status snddev position", position, sizeof position, nullptr);
            }
            std::ofstream(positionFile) << position;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("VELMORA_EXIT_TEST_DIR");
    SF_INFO info{};
    std::vector<float> heard = wave_fixture::Read(capture, &info);
    int position = 0;
    std::ifstream(positionFile) >> position;
    ASSERT_GE(position, 400);
    const size_t atExit = size_t(position) * 44100 / 1000, total = heard.size() / 2;
    ASSERT_GT(total, atExit);
    EXPECT_GE(total - atExit, 4410u);                // it rang on
    // 0.45 s and a block or two; a sanitizer build is slower from the last
    // position read to the exit handler (some 0.15 s more, measured).
#if defined(__SANITIZE_ADDRESS__)
    const size_t slack = 44100 / 4;
#else
    const size_t slack = 0;
#endif
    EXPECT_LE(total - atExit, 19845u + 2048u + slack);
    EXPECT_LT(Peak(heard, (total - 32) * 2), 2e-3f);  // faded out
    auto largestStep = [&](size_t from, size_t to) {
        float largest = 0;
        for (size_t f = from; f < to; ++f)
            for (int c = 0; c < 2; ++c) largest = std::max(largest, std::fabs(heard[f * 2 + c] - heard[(f - 1) * 2 + c]));
        return largest;
    };
    EXPECT_LE(largestStep(atExit - 2048, total), largestStep(4410, atExit - 2048) + 1.0f / 32768);
}

size_t FirstSoundAbove(const std::vector<float>& samples, float level) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] > level || samples[i] < -level) return i / 2;
    }
    return samples.size() / 2;
}

// The callback recorder notes each song's first audible frame by rendering
// the song into a block of its own before adding it to the mix: the mix is
// the same, sample for sample, and the frame is the song's first note.
TEST_F(SequencerMciTest, TheRecorderNotesEachSongsFirstSoundAndLeavesTheSoundAsItIs) {
    REQUIRE_SOUNDFONT();
    const std::string late = winpath::ToWindows(Write("late.mid", LateChord()));
    const std::string times = Write("pulls.txt", Bytes{});
    auto play = [&] {
        soundfont::testing::Unload();
        heard_.clear();
        EXPECT_EQ(Send("open " + late + " type sequencer alias snddev"), 0u);
        Listen();
        EXPECT_EQ(Send("play snddev"), 0u);
        winmm_testing::AdvanceClock(300);
        EXPECT_EQ(Send("close snddev"), 0u);
        winmm::ListenToManualClock(nullptr);
        return heard_;
    };
    const std::vector<float> plain = play();
    winmm_testing::Reset();
    ::setenv("VELMORA_CALLBACK_TIMES", times.c_str(), 1);
    winmm_testing::UseManualClock();
    const std::vector<float> recorded = play();
    winmm_testing::Reset();  // the output stops: the figures are written
    ::unsetenv("VELMORA_CALLBACK_TIMES");
    ASSERT_EQ(recorded.size(), plain.size());
    EXPECT_TRUE(recorded == plain);
    long long firstPull = 0, sound = 0;
    unsigned long long frame = 0;
    int songs = 0;
    std::ifstream in(times);
    for (std::string word; in >> word;) {
        if (word == "first_pull_unix_ns") in >> firstPull;
        if (word == "song_sound_unix_ns") {
            in >> songs >> sound >> frame;
        }
    }
    EXPECT_GT(firstPull, 0);
    EXPECT_GT(sound, 0);
    ASSERT_EQ(songs, 1);
    // The organ's attack crosses -48 dBFS some ms after the note.
    EXPECT_GE(frame, kLateNote);
    EXPECT_LT(frame, kLateNote + 4410);
    EXPECT_EQ(size_t(frame), FirstSoundAbove(plain, 0.004f));
}

}  // namespace
