// The sequencer device's tests' common ground: a fixture that writes songs,
// opens them through the device's table of operations and renders them as
// an output would, one that goes through the command strings on the manual
// clock, and the songs they play.
#ifndef VELMORA_TESTS_PLATFORM_WINMM_SEQUENCER_FIXTURE_H
#define VELMORA_TESTS_PLATFORM_WINMM_SEQUENCER_FIXTURE_H

#include "winmm/device.h"
#include "winmm/devices/sequencer.h"
#include "winmm/mixer.h"
#include "winmm/output.h"
#include "winmm/devices/sf2_view.h"
#include "winmm/devices/soundfont.h"
#include "winmm/testing.h"
#include "kernel32/winpath.h"

#include "mci_client.h"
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

// One namespace for every file: the tests of one fixture must see one class.
namespace sequencer_testing {

using midi_fixture::Bytes;
using midi_fixture::Smf;
using midi_fixture::Track;
namespace soundfont = winmm::soundfont;

inline const winmm::DeviceOps& Sequencer() { return winmm::kSequencerDevice; }

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline std::string FirstSoundFont() {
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
        mci_client::PutSmallSoundFontFirst();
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
inline Bytes Chord() {
    return Smf(1, 480,
               {Track().Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOn(0, 0, 64, 110).NoteOff(960, 0, 60).NoteOff(0, 0, 64).End(),
                Track().NoteOn(0, 9, 38, 120).NoteOff(240, 9, 38).End()});
}

// One note held for five seconds, and a second note at three seconds; a GM
// reset, a controller and a pitch bend first, which a seek sends again.
inline Bytes HeldNote() {
    return Smf(0, 480,
               {Track().Event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}).Event(0, {0xB0, 7, 110}).Event(0, {0xE0, 0x00, 0x40}).Program(0, 0, 19).NoteOn(0, 0, 60, 120).NoteOn(2880, 0, 72, 120).NoteOff(1920, 0, 60).NoteOff(0, 0, 72).End()});
}

// A song whose first note comes 60 ms in (frame 2646), with controllers
// (volume, reverb, chorus), a program and a pitch bend at its start: one
// tick is a millisecond.
inline Bytes LateChord() {
    return Smf(0, 1000, {Track().Tempo(0, 1000000).Event(0, {0xB0, 7, 100}).Event(0, {0xB0, 91, 90})
                             .Event(0, {0xB0, 93, 70}).Program(0, 0, 19).Event(0, {0xE0, 0x00, 0x50})
                             .NoteOn(60, 0, 60, 110).NoteOn(0, 0, 67, 110).NoteOff(400, 0, 60).NoteOff(0, 0, 67).End()});
}
inline constexpr size_t kLateNote = 2646;

// Half a step of 16 bits: what a 16-bit capture holds as silence.
inline constexpr float kHalfStep = 0.5f / 32768;

// The frame of the first sample a 16-bit capture holds as sound.
inline size_t FirstSound(const std::vector<float>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) >= kHalfStep) return i / 2;
    }
    return SIZE_MAX;
}

// Bit for bit from frame `from` on; before it, the same 16-bit silence
// (the synthesiser's reverb renders an offset of some -150 dBFS, which
// the song's own silence without the synthesiser leaves out).
inline void ExpectSameSound(const std::vector<float>& heard, const std::vector<float>& reference, size_t from) {
    ASSERT_EQ(heard.size(), reference.size());
    ASSERT_LE(from * 2, heard.size());
    for (size_t i = 0; i < from * 2; ++i) {
        ASSERT_LT(std::fabs(heard[i]), kHalfStep) << i;
        ASSERT_LT(std::fabs(reference[i]), kHalfStep) << i;
    }
    EXPECT_TRUE(std::equal(heard.begin() + from * 2, heard.end(), reference.begin() + from * 2));
}

// The whole road through the command strings, on the manual clock: the
// success notice comes the moment the position reaches the length.
class SequencerMciTest : public SequencerTest, protected mci_client::MciClient {
protected:
    void SetUp() override {
        SequencerTest::SetUp();
        winmm_testing::Reset();
        winmm_testing::UseManualClock();
        ObserveNotices();
    }
    void TearDown() override {
        winmm::ListenToManualClock(nullptr);
        winmm_testing::Reset();
        StopObservingNotices();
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

};

}  // namespace sequencer_testing

#endif
