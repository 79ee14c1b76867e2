// The sequencer device through its table of operations: open errors, the
// SoundFont search, rendering that stops at the length, pause and seek.
#include "winmm/device.h"
#include "winmm/devices/sequencer.h"
#include "winmm/mixer.h"
#include "winmm/output.h"
#include "winmm/devices/sf2_view.h"
#include "winmm/devices/soundfont.h"
#include "winmm/testing.h"
#include "kernel32/winpath.h"

#include "midi_fixture.h"
#include "wave_fixture.h"
#include "sf2_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using midi_fixture::Bytes;
using midi_fixture::Smf;
using midi_fixture::Track;
namespace soundfont = winmm::soundfont;

const winmm::DeviceOps& Sequencer() { return winmm::kSequencerDevice; }

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string FirstSoundFont() {
    for (const std::string& p : soundfont::SearchPaths()) {
        if (Exists(p)) return p;
    }
    return "";
}

class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("TMPDIR");
        base_ = std::string(dir && *dir ? dir : "/tmp") + "/velmora_seq_" + std::to_string(getpid()) + "_";
        // The small General MIDI SoundFont first, where installed, so that
        // each test process loads quickly; then the usual search.
        std::vector<std::string> paths{"/usr/share/sounds/sf2/TimGM6mb.sf2"};
        for (const std::string& p : soundfont::SearchPaths()) paths.push_back(p);
        soundfont::testing::SetSearchPaths(paths);
    }
    void TearDown() override {
        for (winmm::DeviceSong* s : open_) Sequencer().close(s);
        for (const std::string& f : files_) std::remove(f.c_str());
        soundfont::testing::Unload();
        soundfont::testing::UseDefaultSearchPaths();
        soundfont::testing::UseDefaultRecentBudget();
    }

    std::string Write(const char* name, const Bytes& bytes) {
        std::string path = base_ + name;
        EXPECT_TRUE(midi_fixture::WriteFile(path, bytes));
        files_.push_back(path);
        return path;
    }

    // Skips the calling test when no SoundFont is installed at all.
    bool NeedSoundFont() {
        if (FirstSoundFont().empty()) return false;
        return true;
    }

    winmm::DeviceSong* Open(const Bytes& file, int rate = 44100, int channels = 2) {
        winmm::DeviceSong* song = nullptr;
        MCIERROR error = Sequencer().open(Write("song.mid", file), {rate, channels}, &song);
        EXPECT_EQ(error, 0u);
        if (song) open_.push_back(song);
        return song;
    }

    void Close(winmm::DeviceSong* song) {
        open_.erase(std::remove(open_.begin(), open_.end(), song), open_.end());
        Sequencer().close(song);
    }

    // Renders `ms` of sound at `rate` in blocks as an output would; returns
    // the samples (interleaved) actually produced.
    static std::vector<float> Render(winmm::DeviceSong* song, int ms, int rate = 44100, int channels = 2,
                                     uint32_t endMs = 0xFFFFFFFF) {
        // As the mixer does: a song renders once its synthesiser is ready.
        EXPECT_TRUE(Sequencer().ready(song, true));
        int frames = int(int64_t(ms) * rate / 1000);
        std::vector<float> out(size_t(frames) * channels, 0.0f);
        int done = 0;
        while (done < frames) {
            int ask = std::min(441, frames - done);
            int got = Sequencer().render(song, out.data() + size_t(done) * channels, ask, endMs);
            done += got;
            if (got < ask) break;
        }
        out.resize(size_t(done) * channels);
        return out;
    }

    static float Peak(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
        float peak = 0;
        for (size_t i = from; i < std::min(to, v.size()); ++i) peak = std::max(peak, std::fabs(v[i]));
        return peak;
    }

    std::string base_;
    std::vector<std::string> files_;
    std::vector<winmm::DeviceSong*> open_;
};

#define REQUIRE_SOUNDFONT()                                                                  \
    do {                                                                                     \
        if (!NeedSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont installed";         \
    } while (0)

// A piano chord of two beats and a snare, at the default tempo: one second.
Bytes Chord() {
    return Smf(1, 480,
               {Track().Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOn(0, 0, 64, 110).NoteOff(960, 0, 60).NoteOff(0, 0, 64).End(),
                Track().NoteOn(0, 9, 38, 120).NoteOff(240, 9, 38).End()});
}

// One note held for five seconds, and a second note at three seconds; a GM
// reset, a controller and a pitch bend first, which a seek sends again.
Bytes HeldNote() {
    return Smf(0, 480,
               {Track().Event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}).Event(0, {0xB0, 7, 110}).Event(0, {0xE0, 0x00, 0x40}).Program(0, 0, 19).NoteOn(0, 0, 60, 120).NoteOn(2880, 0, 72, 120).NoteOff(1920, 0, 60).NoteOff(0, 0, 72).End()});
}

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
        {"truncated", Write("cut.mid", Bytes(chord.begin(), chord.end() - 4)), MCIERR_INVALID_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        winmm::DeviceSong* song = reinterpret_cast<winmm::DeviceSong*>(this);
        EXPECT_EQ(Sequencer().open(c.path, {44100, 2}, &song), c.error);
        EXPECT_EQ(song, nullptr);
    }
}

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

TEST_F(SequencerTest, SongsShareOneSoundFont) {
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* a = Open(Chord(), 44100);
    winmm::DeviceSong* b = Open(HeldNote(), 22050, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GT(Peak(Render(a, 300, 44100)), 0.01f);
    EXPECT_GT(Peak(Render(b, 300, 22050, 1)), 0.01f);
    Close(a);
    // The next song reuses the synthesiser, from a clean state.
    winmm::DeviceSong* c = Open(Chord(), 44100);
    ASSERT_NE(c, nullptr);
    std::vector<float> sound = Render(c, 300, 44100);
    EXPECT_GT(Peak(sound), 0.01f);
}

// A song's synthesiser holds the presets its notes sound with, and only
// those: not a program chosen for a channel that never plays, not the
// power-on piano the song changes before its first note. With no budget
// for recent songs, the next song on the same synthesiser lets the last
// one's go as soon as its own are there.
TEST_F(SequencerTest, ASongHoldsOnlyThePresetsItsNotesUse) {
    soundfont::testing::SetRecentBudget(0);
    soundfont::testing::SetSearchPaths({Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked))});
    Bytes a = Smf(0, 480,
                  {Track().Program(0, 0, 1).Program(0, 1, 0).NoteOn(0, 0, 70, 100).NoteOn(0, 9, 40, 100)
                       .NoteOff(480, 0, 70).NoteOff(0, 9, 40).End()});
    Bytes drums = Smf(0, 480, {Track().NoteOn(0, 9, 40, 100).NoteOff(480, 9, 40).End()});
    winmm::DeviceSong* first = Open(a);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(Peak(Render(first, 200)), 0.01f);
    EXPECT_EQ(soundfont::testing::HeldPresets(), 2u);  // 0/1 and the kit
    Close(first);
    winmm::DeviceSong* second = Open(drums);
    ASSERT_NE(second, nullptr);
    EXPECT_GT(Peak(Render(second, 200)), 0.01f);
    EXPECT_EQ(soundfont::testing::HeldPresets(), 1u);
}

// Within the budget for recent songs, a view keeps the presets of the songs
// before its own: a song played again, or any song whose presets the view
// holds, is served as it is, with nothing read; past the budget the oldest
// songs' presets go first.
TEST_F(SequencerTest, SongsPlayedBeforeAreServedByTheViewAsItIs) {
    soundfont::testing::SetSearchPaths({Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked))});
    const Bytes songs[] = {
        Smf(0, 480, {Track().Program(0, 0, 1).NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()}),
        Smf(0, 480, {Track().NoteOn(0, 9, 40, 100).NoteOff(480, 9, 40).End()}),
        Smf(0, 480, {Track().NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End()}),
    };
    struct Case {
        const char* name;
        uint64_t budget;
        size_t held;   // presets held after every song has played once
        size_t views;  // views loaded for two rounds of the three songs
    };
    const Case cases[] = {
        {"every song fits", 1 << 20, 3, 3},
        {"a song alone", 0, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        soundfont::testing::SetRecentBudget(c.budget);
        for (int round = 0; round < 2; ++round) {
            for (const Bytes& song : songs) {
                winmm::DeviceSong* s = Open(song);
                ASSERT_NE(s, nullptr);
                EXPECT_GT(Peak(Render(s, 200)), 0.01f);
                Close(s);
            }
            if (round == 0) EXPECT_EQ(soundfont::testing::HeldPresets(), c.held);
        }
        EXPECT_EQ(soundfont::testing::ViewsLoaded(), c.views);
        soundfont::testing::Unload();
    }
}

// The budget for recent songs holds for the whole library: a song that gets
// a synthesiser of its own while another song still plays (or rings out)
// makes that player's parked views go when they are past the budget, and
// the song that plays on sounds exactly as it would have.
TEST_F(SequencerTest, AnotherPlayersParkedViewsGoPastTheBudget) {
    const std::string font = Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked));
    soundfont::testing::SetSearchPaths({font});
    const Bytes pad = Smf(0, 480, {Track().Program(0, 0, 1).NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()});
    // Bank 8, which the SoundFont lacks: the synthesiser falls back to the
    // lead of bank 0, and must choose it again whenever its channels do.
    const Bytes lead = Smf(0, 480, {Track().Event(0, {0xB0, 0, 8}).Program(0, 0, 0).NoteOn(0, 0, 60, 100)
                                        .NoteOn(240, 0, 67, 90).NoteOff(720, 0, 60).NoteOff(0, 0, 67).End()});
    const Bytes kit = Smf(0, 480, {Track().NoteOn(0, 9, 40, 100).NoteOff(480, 9, 40).End()});
    winmm::sf2view::Layout layout;
    ASSERT_TRUE(winmm::sf2view::ReadLayout(font, &layout));
    // The pad and the lead fit; the kit's samples on top of them do not.
    const uint64_t budget = winmm::sf2view::SampleBytes(layout, {{0, 1}, {0, 0}});
    ASSERT_GT(winmm::sf2view::SampleBytes(layout, {{0, 1}, {0, 0}, {128, 0}}), budget);
    std::vector<float> alone, beside;
    for (bool withKit : {false, true}) {
        SCOPED_TRACE(withKit ? "a second song beside it" : "the song alone");
        soundfont::testing::Unload();
        soundfont::testing::SetRecentBudget(budget);
        winmm::DeviceSong* first = Open(pad);
        ASSERT_NE(first, nullptr);
        EXPECT_GT(Peak(Render(first, 100)), 0.01f);
        Close(first);
        winmm::DeviceSong* playing = Open(lead);  // the pad's view parked beside the lead's
        ASSERT_NE(playing, nullptr);
        std::vector<float> sound = Render(playing, 100);
        EXPECT_EQ(soundfont::testing::HeldPresets(), 2u);
        if (withKit) {
            winmm::DeviceSong* second = Open(kit);  // on a second synthesiser
            ASSERT_NE(second, nullptr);
            EXPECT_GT(Peak(Render(second, 100)), 0.01f);
            EXPECT_EQ(soundfont::testing::HeldPresets(), 2u);  // the lead's and the kit's
            Close(second);
        }
        std::vector<float> rest = Render(playing, 400);
        sound.insert(sound.end(), rest.begin(), rest.end());
        Close(playing);
        (withKit ? beside : alone) = sound;
    }
    EXPECT_GT(Peak(alone, alone.size() / 2), 0.01f);  // the second note sounds after the second song came
    EXPECT_EQ(alone, beside);
}

// Faults of the SoundFont library fail the one song, with its error number,
// and the next song plays: FluidSynth's settings that cannot be made fail
// the open itself; a preset that cannot be pinned (its samples would be read
// on the audio thread) and an exception while the synthesiser is got ready
// fail the song when it would start, and the player lent for it is back.
TEST_F(SequencerTest, ASoundFontFaultFailsTheSongAndTheNextSongPlays) {
    soundfont::testing::SetSearchPaths({Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked))});
    const Bytes song = Smf(0, 480, {Track().Program(0, 0, 1).NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()});
    struct Case {
        const char* name;
        void (*fail)(bool);
        MCIERROR open;  // the open's error; 0: the song fails when it would start
    };
    const Case cases[] = {
        {"settings cannot be made", soundfont::testing::FailSettings, MCIERR_CANNOT_LOAD_DRIVER},
        {"a preset cannot be pinned", soundfont::testing::FailPins, 0},
        {"getting ready throws", soundfont::testing::ThrowInFill, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        soundfont::testing::Unload();
        c.fail(true);
        winmm::DeviceSong* failed = nullptr;
        EXPECT_EQ(Sequencer().open(Write("song.mid", song), {44100, 2}, &failed), c.open);
        if (failed) {
            EXPECT_TRUE(Sequencer().ready(failed, true));
            float out[64] = {};
            EXPECT_EQ(Sequencer().render(failed, out, 32, 0xFFFFFFFF), -1);
            Sequencer().close(failed);
        }
        EXPECT_EQ(soundfont::testing::LentPlayers(), 0u);
        c.fail(false);
        winmm::DeviceSong* next = Open(song);
        ASSERT_NE(next, nullptr);
        EXPECT_GT(Peak(Render(next, 200)), 0.01f);
        Close(next);
    }
}

// A song whose first note comes 60 ms in (frame 2646), with controllers
// (volume, reverb, chorus), a program and a pitch bend at its start: one
// tick is a millisecond.
Bytes LateChord() {
    return Smf(0, 1000, {Track().Tempo(0, 1000000).Event(0, {0xB0, 7, 100}).Event(0, {0xB0, 91, 90})
                             .Event(0, {0xB0, 93, 70}).Program(0, 0, 19).Event(0, {0xE0, 0x00, 0x50})
                             .NoteOn(60, 0, 60, 110).NoteOn(0, 0, 67, 110).NoteOff(400, 0, 60).NoteOff(0, 0, 67).End()});
}
constexpr size_t kLateNote = 2646;

// Half a step of 16 bits: what a 16-bit capture holds as silence.
constexpr float kHalfStep = 0.5f / 32768;

// The frame of the first sample a 16-bit capture holds as sound.
size_t FirstSound(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) >= kHalfStep) return i / 2;
    }
    return SIZE_MAX;
}

// Bit for bit from frame `from` on; before it, the same 16-bit silence
// (the synthesiser's reverb renders an offset of some -150 dBFS, which
// the song's own silence without the synthesiser leaves out).
void ExpectSameSound(const std::vector<float>& heard, const std::vector<float>& reference, size_t from) {
    ASSERT_EQ(heard.size(), reference.size());
    ASSERT_LE(from * 2, heard.size());
    for (size_t i = 0; i < from * 2; ++i) {
        ASSERT_LT(std::fabs(heard[i]), kHalfStep) << i;
        ASSERT_LT(std::fabs(reference[i]), kHalfStep) << i;
    }
    EXPECT_TRUE(std::equal(heard.begin() + from * 2, heard.end(), reference.begin() + from * 2));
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

// The song a player is started with is got ready ahead, on the worker; the
// open of that file, by whatever path names it, takes that synthesiser
// rather than ordering another. Another song opened first lets it go; a
// file that is not a song gets nothing ready.
TEST_F(SequencerTest, TheCommandLineSongIsGotReadyAheadAndTakenByItsOpen) {
    soundfont::testing::SetRecentBudget(0);  // a view holds its song's presets alone
    soundfont::testing::SetSearchPaths({Write("font.sf2", sf2_fixture::SoundFont(sf2_fixture::kPacked))});
    Bytes lead = Smf(0, 480, {Track().NoteOn(0, 0, 70, 100).NoteOff(480, 0, 70).End()});
    Bytes kit = Smf(0, 480, {Track().NoteOn(0, 9, 40, 100).NoteOff(480, 9, 40).End()});
    struct Case {
        const char* name;
        bool aheadIsASong;
        bool openTheSameFile;
        size_t fills;  // synthesisers got ready: the one ahead is the song's own
    };
    const Case cases[] = {
        {"the same file, named another way", true, true, 1},
        {"another song first", true, false, 2},
        {"not a song", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ahead = Write("ahead.mid", c.aheadIsASong ? lead : Bytes(100, 'x'));
        std::string other = Write("other.mid", kit);
        winmm::sequencer::PrepareAhead(ahead);
        std::string dir = base_.substr(0, base_.rfind('/'));
        std::string opened = c.openTheSameFile ? dir + "/./" + ahead.substr(dir.size() + 1) : other;
        winmm::DeviceSong* song = nullptr;
        ASSERT_EQ(Sequencer().open(opened, {44100, 2}, &song), 0u);
        open_.push_back(song);
        EXPECT_GT(Peak(Render(song, 200)), 0.01f);
        EXPECT_EQ(soundfont::testing::Fills(), c.fills);
        EXPECT_EQ(soundfont::testing::HeldPresets(), 1u);  // the opened song's alone
        Close(song);
        soundfont::testing::Unload();
    }
    // Got ready and never opened: nothing of it stays once the SoundFont is
    // let go.
    winmm::sequencer::PrepareAhead(Write("ahead.mid", lead));
    soundfont::testing::Unload();
    EXPECT_EQ(soundfont::testing::HeldPresets(), 0u);
}

TEST_F(SequencerTest, PreloadIsWaitedForByTheFirstRender) {
    REQUIRE_SOUNDFONT();
    soundfont::Preload();
    soundfont::Preload();  // once is enough; more calls change nothing
    winmm::DeviceSong* song = Open(Chord());
    ASSERT_NE(song, nullptr);
    EXPECT_GT(Peak(Render(song, 300)), 0.01f);
    EXPECT_FALSE(soundfont::LoadedPath().empty());
}

TEST_F(SequencerTest, EmptySongEndsAtOnce) {
    REQUIRE_SOUNDFONT();
    winmm::DeviceSong* song = Open(Smf(0, 96, {Track().End()}));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(Sequencer().length_ms(song), 0u);
    EXPECT_EQ(Render(song, 100).size(), 0u);
    EXPECT_EQ(Sequencer().position_ms(song), 0u);
}

// The whole road through the command strings, on the manual clock: the
// success notice comes the moment the position reaches the length.
class SequencerMciTest : public SequencerTest {
protected:
    void SetUp() override {
        SequencerTest::SetUp();
        winmm_testing::Reset();
        winmm_testing::UseManualClock();
        winmm_testing::SetNoticeObserver([this](HWND, WPARAM outcome, LPARAM) {
            std::lock_guard<std::mutex> lock(mutex_);
            notices_.push_back(int(outcome));
        });
    }
    void TearDown() override {
        winmm::ListenToManualClock(nullptr);
        winmm_testing::Reset();
        winmm_testing::SetNoticeObserver(nullptr);
        SequencerTest::TearDown();
    }
    // From now on keeps every frame the manual clock pulls.
    void Listen() {
        winmm::ListenToManualClock([this](const float* frames, int count) {
            heard_.insert(heard_.end(), frames, frames + size_t(count) * 2);
        });
    }
    // The largest step from one sample to the next of a side, in frames
    // [from, to) of what was heard.
    float LargestStep(size_t from, size_t to) const {
        float largest = 0;
        to = std::min(to, heard_.size() / 2);
        for (size_t f = std::max<size_t>(from, 1); f < to; ++f) {
            for (int c = 0; c < 2; ++c) largest = std::max(largest, std::fabs(heard_[f * 2 + c] - heard_[(f - 1) * 2 + c]));
        }
        return largest;
    }
    float PeakHeard(size_t from, size_t to) const {
        return Peak(heard_, from * 2, std::min(to, heard_.size() / 2) * 2);
    }
    std::vector<float> heard_;
    MCIERROR Send(const std::string& command, std::string* answer = nullptr) {
        char buffer[81] = {};
        MCIERROR error = mciSendStringA(command.c_str(), buffer, sizeof buffer, HWND(this));
        if (answer) *answer = buffer;
        return error;
    }
    std::string Status(const char* what) {
        std::string answer;
        EXPECT_EQ(Send(std::string("status snddev ") + what, &answer), 0u);
        return answer;
    }
    std::vector<int> Notices() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notices_;
    }

    std::mutex mutex_;
    std::vector<int> notices_;
};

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
        {
            std::lock_guard<std::mutex> lock(mutex_);
            notices_.clear();
        }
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
