// Faults and fallbacks of the sequencer's SoundFont: none installed, one
// that does not load, faults of the library that fail one song while the
// next one plays, samples that cannot be got ready, a file the views cannot
// read.
#include "sequencer_fixture.h"

#include "winmm/trouble.h"

namespace {

using namespace sequencer_testing;

TEST_F(SequencerTest, NoSoundFontFailsWithOneLineOnStderr) {
    soundfont::testing::SetSearchPaths({base_ + "none.sf2"});
    std::string path = Write("chord.mid", Chord());
    winmm::DeviceSong* song = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Sequencer().open(path, {44100, 2}, &song), MCIERR_CANNOT_LOAD_DRIVER);
    EXPECT_EQ(Sequencer().open(path, {44100, 2}, &song), MCIERR_CANNOT_LOAD_DRIVER);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("apt-get install fluid-soundfont-gm"), std::string::npos) << said;
    EXPECT_EQ(song, nullptr);
}

// A SoundFont that exists but does not load is found out by the first
// render (the open does not wait for the load): the render fails, which the
// mixer turns into a failure notice; later opens fail at once.
TEST_F(SequencerTest, BrokenSoundFontFails) {
    soundfont::testing::SetSearchPaths({Write("broken.sf2", Bytes(4096, 0x55))});
    std::string path = Write("chord.mid", Chord());
    winmm::DeviceSong* song = nullptr;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Sequencer().open(path, {44100, 2}, &song), 0u);
    EXPECT_TRUE(Sequencer().ready(song, true));
    float out[64] = {};
    EXPECT_EQ(Sequencer().render(song, out, 32, 0xFFFFFFFF), -1);
    Sequencer().close(song);
    winmm::DeviceSong* again = nullptr;
    EXPECT_EQ(Sequencer().open(path, {44100, 2}, &again), MCIERR_CANNOT_LOAD_DRIVER);
    EXPECT_EQ(again, nullptr);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("broken.sf2"), std::string::npos) << said;
}

// Faults of the SoundFont library fail the one song, with its error number,
// and the next song plays: FluidSynth's settings that cannot be made fail
// the open itself; a preset that cannot be pinned (its samples would be read
// on the audio thread), whether the library's own check or FluidSynth
// refuses it (it cannot open the file again to load the samples: there
// every song fails so, and none sounds), a sample FluidSynth left out of
// its preset (it would play without it) and an exception while the
// synthesiser is got ready fail the song when it would start, told to the
// desktop with the song's file, and the player lent for it is back.
TEST_F(SequencerTest, ASoundFontFaultFailsTheSongAndTheNextSongPlays) {
    const Bytes pad = Smf(0, 480, {Track().Program(0, 0, 1).NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()});
    std::mutex troublesMutex;
    std::vector<winmm::Trouble> troubles;
    winmm::SetTroubleHandler([&](const winmm::Trouble& t) {
        std::lock_guard<std::mutex> guard(troublesMutex);
        troubles.push_back(t);
    });
    // Fails to start, never sounding, told once for its file; the player
    // lent for it is back.
    auto expectFailure = [&](const Bytes& song, MCIERROR open, const char* reason) {
        {
            std::lock_guard<std::mutex> guard(troublesMutex);
            troubles.clear();
        }
        winmm::DeviceSong* failed = nullptr;
        const std::string path = Write("song.mid", song);
        EXPECT_EQ(Sequencer().open(path, {44100, 2}, &failed), open);
        if (failed) {
            EXPECT_TRUE(Sequencer().ready(failed, true));
            float out[64] = {};
            EXPECT_EQ(Sequencer().render(failed, out, 32, 0xFFFFFFFF), -1);
            EXPECT_EQ(Peak(std::vector<float>(out, out + 64)), 0.0f);
            Sequencer().close(failed);
            std::lock_guard<std::mutex> guard(troublesMutex);
            ASSERT_EQ(troubles.size(), 1u);
            EXPECT_EQ(troubles[0].hostPath, path);
            EXPECT_EQ(troubles[0].reason, reason);
        }
        EXPECT_EQ(soundfont::testing::LentPlayers(), 0u);
    };
    struct Case {
        const char* name;
        void (*fail)(bool);  // none: the SoundFont itself fails
        sf2_fixture::Layout font;
        MCIERROR open;       // the open's error; 0: the song fails when it would start
        bool nextPlays;      // false: the next song fails as this one did
        const char* reason;  // what the desktop is told of the song
    };
    const char* const memory = "there is not enough memory for its sounds";
    const char* const unread = "its sounds cannot be read from the SoundFont";
    const Case cases[] = {
        {"settings cannot be made", soundfont::testing::FailSettings, sf2_fixture::kPacked, MCIERR_CANNOT_LOAD_DRIVER, true, nullptr},
        {"a preset cannot be pinned", soundfont::testing::FailPins, sf2_fixture::kPacked, 0, true, unread},
        {"FluidSynth cannot pin a preset", nullptr, sf2_fixture::kOverlong, 0, false, unread},
        {"a sample left out", soundfont::testing::FailSamples, sf2_fixture::kPacked, 0, true, memory},
        {"getting ready throws", soundfont::testing::ThrowInFill, sf2_fixture::kPacked, 0, true, memory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        soundfont::testing::Unload();
        soundfont::testing::SetSearchPaths({Write("font.sf2", sf2_fixture::SoundFont(c.font))});
        if (c.fail) c.fail(true);
        ::testing::internal::CaptureStderr();  // FluidSynth says why it cannot
        expectFailure(pad, c.open, c.reason);
        if (c.fail) c.fail(false);
        if (!c.nextPlays) expectFailure(pad, 0, c.reason);
        ::testing::internal::GetCapturedStderr();
        if (!c.nextPlays) continue;
        winmm::DeviceSong* next = Open(pad);
        ASSERT_NE(next, nullptr);
        EXPECT_GT(Peak(Render(next, 200)), 0.01f);
        Close(next);
    }
    winmm::SetTroubleHandler(nullptr);
}

// A song whose samples cannot be got ready fails, with or without silence
// before its first note: at that note at the latest, never sounding, and
// the player lent for it is back.
TEST_F(SequencerTest, ASongWhoseSamplesFailFailsAtItsFirstNoteAtTheLatest) {
    soundfont::testing::SetSearchPaths({Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked))});
    const struct {
        const char* name;
        Bytes song;
        uint32_t noteMs;
    } cases[] = {
        {"note at the start", Smf(0, 1000, {Track().Tempo(0, 1000000).Program(0, 0, 1).NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()}), 0},
        {"note 60 ms in", Smf(0, 1000, {Track().Tempo(0, 1000000).Program(0, 0, 1).NoteOn(60, 0, 70, 100).NoteOff(480, 0, 70).End()}), 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        soundfont::testing::Unload();
        soundfont::testing::FailPins(true);
        winmm::DeviceSong* failed = Open(c.song);
        ASSERT_NE(failed, nullptr);
        EXPECT_TRUE(Sequencer().ready(failed, true));
        std::vector<float> out(441 * 2, 0.0f);
        int got = 0;
        for (int i = 0; i < 20 && got >= 0; ++i) got = Sequencer().render(failed, out.data(), 441, 0xFFFFFFFF);
        EXPECT_EQ(got, -1);
        EXPECT_LE(Sequencer().position_ms(failed), c.noteMs);
        EXPECT_EQ(Peak(out), 0.0f);
        Close(failed);
        EXPECT_EQ(soundfont::testing::LentPlayers(), 0u);
        soundfont::testing::FailPins(false);
    }
}

// A SoundFont the views cannot read (something after its preset table) is
// played whole, as FluidSynth reads it.
TEST_F(SequencerTest, ASoundFontLaidOutOtherwisePlaysWhole) {
    soundfont::testing::SetSearchPaths({Write("odd.sf2", sf2_fixture::SoundFont(sf2_fixture::kJunkAfter))});
    winmm::DeviceSong* song = Open(Smf(0, 480, {Track().Program(0, 0, 1).NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()}));
    ASSERT_NE(song, nullptr);
    EXPECT_GT(Peak(Render(song, 200)), 0.01f);
}

}  // namespace
