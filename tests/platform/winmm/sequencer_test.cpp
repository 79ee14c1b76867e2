// The sequencer device through its table of operations: open errors,
// rendering that stops at the length, position, pause and seek, and the
// silence before the first note that plays while the synthesiser is got
// ready.
#include "sequencer_fixture.h"

namespace {

using namespace sequencer_testing;

TEST_F(SequencerTest, OpenErrors) {
    Bytes chord = Chord();
    struct Case {
        const char* name;
        std::string path;
        MCIERROR error;
    } cases[] = {
        {"missing file", base_ + "missing.mid", MCIERR_FILE_NOT_FOUND},
        {"folder", "/tmp", MCIERR_FILE_NOT_FOUND},
        {"not MIDI", Write("text.mid", Bytes(100, 'a')), MCIERR_INVALID_FILE},
        {"cut in its first track", Write("cut.mid", Bytes(chord.begin(), chord.begin() + 30)), MCIERR_INVALID_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winmm::DeviceSong* song = reinterpret_cast<winmm::DeviceSong*>(this);
        EXPECT_EQ(Sequencer().open(c.path, {44100, 2}, &song), c.error);
        EXPECT_EQ(song, nullptr);
    }
}

TEST_F(SequencerTest, DefaultSoundFontSounds) {
    soundfont::testing::UseDefaultSearchPaths();
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* song = Open(Chord());
    ASSERT_NE(song, nullptr);
    std::vector<float> sound = Render(song, 500);
    EXPECT_GT(Peak(sound), 0.01f);
    EXPECT_EQ(soundfont::LoadedPath(), FirstSoundFont());
}

TEST_F(SequencerTest, RenderStopsExactlyAtTheLength) {
    REQUIRE_SOUNDFONT();
    struct Case {
        int rate;
        int channels;
        Bytes file;
        uint32_t lengthMs;
        int frames;  // the frame of the last event, rounded up
    } cases[] = {
        {44100, 2, Chord(), 1000, 44100},
        {48000, 1, Chord(), 1000, 48000},
        // 1750 ms with the tempo change in a second track.
        {22050, 2, Smf(1, 96, {Track().NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End(), Track().Tempo(192, 250000).End()}),
         1750, 38588},
        // 3 ticks a quarter at a second a quarter: 1 tick = 333333 us.
        {44100, 2, Smf(0, 3, {Track().Tempo(0, 1000000).NoteOn(0, 0, 60, 90).NoteOff(1, 0, 60).End()}), 333, 14700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        winmm::DeviceSong* song = Open(c.file, c.rate, c.channels);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(Sequencer().length_ms(song), c.lengthMs);
        EXPECT_EQ(Sequencer().position_ms(song), 0u);
        std::vector<float> sound = Render(song, 5000, c.rate, c.channels);
        EXPECT_EQ(sound.size(), size_t(c.frames) * c.channels);
        EXPECT_EQ(Sequencer().position_ms(song), c.lengthMs);
        float extra[64] = {};
        EXPECT_EQ(Sequencer().render(song, extra, 32 / c.channels, 0xFFFFFFFF), 0);
        Close(song);
    }
}

TEST_F(SequencerTest, RenderStopsAtTheEndAskedFor) {
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* song = Open(Chord());
    ASSERT_NE(song, nullptr);
    std::vector<float> sound = Render(song, 5000, 44100, 2, 250);
    EXPECT_EQ(sound.size(), size_t(11025) * 2);
    EXPECT_EQ(Sequencer().position_ms(song), 250u);
    EXPECT_EQ(Render(song, 100, 44100, 2, 250).size(), 0u);
    EXPECT_EQ(Render(song, 5000).size(), size_t(44100 - 11025) * 2);
}

// However the output cuts its pulls, the song sounds the same, sample for
// sample: the synthesiser renders ahead of a pull only up to the next event.
TEST_F(SequencerTest, TheSoundDoesNotDependOnThePullSize) {
    REQUIRE_SOUNDFONT();
    // Short notes at uneven steps (37 ticks, 1699.7 frames), two channels.
    Track run;
    run.Program(0, 0, 0).Program(0, 1, 40);
    for (int i = 0; i < 24; ++i) run.NoteOn(i ? 37 : 0, i % 2, 60 + i, 100).NoteOff(30, i % 2, 60 + i);
    const Bytes song = Smf(0, 480, {run.End()});
    struct Case {
        int channels;
        int pull;  // frames a pull asks for
    } cases[] = {{2, 441}, {2, 1}, {2, 64}, {2, 1000}, {2, 1024}, {2, 2047}, {2, 5000}, {1, 441}, {1, 1024}, {1, 3}};
    std::vector<float> reference[3];
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, pulls of " << c.pull);
        soundfont::testing::Unload();  // a synthesiser as in a new process
        winmm::DeviceSong* s = Open(song, 44100, c.channels);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(Sequencer().ready(s, true));
        std::vector<float> out(size_t(44100) * 2 * size_t(c.channels), 0.0f);  // the song and a second of ring
        size_t done = 0, frames = out.size() / size_t(c.channels);
        bool ringing = false;
        while (done < frames) {
            int ask = int(std::min<size_t>(size_t(c.pull), frames - done));
            float* at = out.data() + done * size_t(c.channels);
            int got = ringing ? ask : Sequencer().render(s, at, ask, 0xFFFFFFFF);
            if (got < ask) {
                ringing = true;
                ASSERT_TRUE(Sequencer().ring(s, at + size_t(got) * size_t(c.channels), ask - got));
                got = ask;
            } else if (ringing) {
                ASSERT_TRUE(Sequencer().ring(s, at, ask));
            }
            done += size_t(got);
        }
        Close(s);
        EXPECT_GT(Peak(out), 0.01f);
        if (reference[c.channels].empty()) {
            reference[c.channels] = out;
        } else {
            EXPECT_EQ(out, reference[c.channels]);
        }
    }
}

TEST_F(SequencerTest, PositionCountsRenderedFrames) {
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* song = Open(HeldNote(), 48000);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(Sequencer().length_ms(song), 5000u);
    Render(song, 1234, 48000);
    EXPECT_EQ(Sequencer().position_ms(song), 1234u);
}

TEST_F(SequencerTest, HaltSilencesAndPlayGoesOn) {
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* song = Open(HeldNote());
    ASSERT_NE(song, nullptr);
    EXPECT_GT(Peak(Render(song, 500)), 0.01f);
    Sequencer().halt(song);
    EXPECT_EQ(Sequencer().position_ms(song), 500u);
    // The held note and the effects' tails are gone at once.
    EXPECT_LT(Peak(Render(song, 200)), 1e-4f);
    EXPECT_EQ(Sequencer().position_ms(song), 700u);
    // The note at three seconds still comes.
    std::vector<float> rest = Render(song, 2500);
    EXPECT_LT(Peak(rest, 0, size_t(44100 * 2.2) * 2), 1e-4f);
    EXPECT_GT(Peak(rest, size_t(44100 * 2.3) * 2), 0.01f);
}

TEST_F(SequencerTest, SeekMovesWithoutReplayingNotes) {
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* song = Open(HeldNote());
    ASSERT_NE(song, nullptr);
    EXPECT_GT(Peak(Render(song, 300)), 0.01f);
    Sequencer().seek_ms(song, 1000);
    EXPECT_EQ(Sequencer().position_ms(song), 1000u);
    EXPECT_LT(Peak(Render(song, 300)), 1e-4f);  // the held note is not struck again
    Sequencer().seek_ms(song, 2900);
    EXPECT_GT(Peak(Render(song, 300)), 0.01f);  // the note at three seconds
    Sequencer().seek_ms(song, 999999);
    EXPECT_EQ(Sequencer().position_ms(song), 5000u);
    EXPECT_EQ(Render(song, 100).size(), 0u);
    Sequencer().seek_ms(song, 0);
    EXPECT_EQ(Sequencer().position_ms(song), 0u);
    EXPECT_GT(Peak(Render(song, 300)), 0.01f);
}

TEST_F(SequencerTest, SeekBeforeTheFirstRender) {
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* song = Open(HeldNote());
    ASSERT_NE(song, nullptr);
    Sequencer().seek_ms(song, 2900);
    Sequencer().halt(song);
    EXPECT_EQ(Sequencer().position_ms(song), 2900u);
    std::vector<float> sound = Render(song, 300);
    EXPECT_LT(Peak(sound, 0, 44100 / 20 * 2), 1e-4f);  // nothing before the note at three seconds
    EXPECT_GT(Peak(sound), 0.01f);
}

// While the worker gets the synthesiser ready, the song plays its own
// silence up to its first note, holding its events, and waits there (an
// output that cannot wait gets silence, and the position stays). Once the
// synthesiser is there, the song goes on from that note bit for bit as the
// same song whose synthesiser was ready at the open (before the note, both
// are silence at 16 bits).
TEST_F(SequencerTest, TheSilenceBeforeTheFirstNotePlaysWhileTheSynthesiserIsGotReady) {
    REQUIRE_SOUNDFONT();
    const Bytes song = LateChord();
    winmm::DeviceSong* ready = Open(song);
    ASSERT_NE(ready, nullptr);
    soundfont::testing::Drain();  // ready before the first render
    const std::vector<float> reference = Render(ready, 460);  // its length
    Close(ready);
    ASSERT_EQ(reference.size(), size_t(20286) * 2);
    EXPECT_LT(Peak(reference, 0, kLateNote * 2), kHalfStep);
    ASSERT_GE(FirstSound(reference), kLateNote);
    ASSERT_LT(FirstSound(reference), kLateNote + 128);  // the synthesiser starts a voice at one of its blocks
    soundfont::testing::Unload();  // as in a new process

    soundfont::testing::HoldWorker(true);
    winmm::DeviceSong* late = Open(song);
    ASSERT_NE(late, nullptr);
    constexpr int kBlock = 400;
    std::vector<float> heard;
    std::vector<float> block(size_t(kBlock) * 2);
    int blocks = 0;
    while (Sequencer().ready(late, false) && blocks < 20) {
        std::fill(block.begin(), block.end(), 0.0f);
        EXPECT_EQ(Sequencer().render(late, block.data(), kBlock, 0xFFFFFFFF), kBlock);
        heard.insert(heard.end(), block.begin(), block.end());
        ++blocks;
    }
    // Seven blocks: the seventh stopped at the note and waits there.
    EXPECT_EQ(blocks, 7);
    EXPECT_EQ(Sequencer().position_ms(late), 60u);
    EXPECT_EQ(Peak(heard), 0.0f);
    EXPECT_EQ(soundfont::testing::Fills(), 0u);
    EXPECT_EQ(Sequencer().render(late, block.data(), kBlock, 0xFFFFFFFF), 0);  // not ready: nothing
    EXPECT_EQ(Sequencer().position_ms(late), 60u);

    soundfont::testing::HoldWorker(false);
    const std::vector<float> rest = Render(late, 400);  // waits for the synthesiser
    heard.resize(kLateNote * 2);  // the song's own frames: the seventh block waited after the note
    heard.insert(heard.end(), rest.begin(), rest.end());
    ExpectSameSound(heard, reference, kLateNote);
    EXPECT_EQ(FirstSound(heard), FirstSound(reference));
    EXPECT_EQ(Sequencer().position_ms(late), 460u);
}

// A seek or a stop in the silence played before the synthesiser is there:
// the song goes on from its place, waits at its first note, and sounds
// from it once the synthesiser is there.
TEST_F(SequencerTest, ASeekOrAStopInTheSilenceBeforeTheSynthesiserKeepsItsPlace) {
    REQUIRE_SOUNDFONT();
    const struct {
        const char* name;
        void (*move)(winmm::DeviceSong*);
        uint32_t at;  // the position after the move
    } cases[] = {
        {"seek forward", [](winmm::DeviceSong* s) { Sequencer().seek_ms(s, 50); }, 50},
        {"seek back", [](winmm::DeviceSong* s) { Sequencer().seek_ms(s, 10); }, 10},
        {"stop", [](winmm::DeviceSong* s) { Sequencer().halt(s); }, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        soundfont::testing::Unload();
        soundfont::testing::HoldWorker(true);
        winmm::DeviceSong* song = Open(LateChord());
        ASSERT_NE(song, nullptr);
        std::vector<float> block(882 * 2, 0.0f);
        ASSERT_TRUE(Sequencer().ready(song, false));
        EXPECT_EQ(Sequencer().render(song, block.data(), 882, 0xFFFFFFFF), 882);  // 20 ms
        c.move(song);
        EXPECT_EQ(Sequencer().position_ms(song), c.at);
        for (int i = 0; i < 10 && Sequencer().ready(song, false); ++i) {
            EXPECT_EQ(Sequencer().render(song, block.data(), 882, 0xFFFFFFFF), 882);
        }
        EXPECT_EQ(Sequencer().position_ms(song), 60u);
        EXPECT_EQ(Peak(block), 0.0f);
        soundfont::testing::HoldWorker(false);
        EXPECT_GT(Peak(Render(song, 100)), 0.01f);
        EXPECT_EQ(Sequencer().position_ms(song), 160u);
        Close(song);
    }
}

TEST_F(SequencerTest, EmptySongEndsAtOnce) {
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* song = Open(Smf(0, 96, {Track().End()}));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(Sequencer().length_ms(song), 0u);
    EXPECT_EQ(Render(song, 100).size(), 0u);
    EXPECT_EQ(Sequencer().position_ms(song), 0u);
}

}  // namespace
