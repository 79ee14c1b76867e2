// Long songs: the cursor that merges a song's tracks as it plays, its
// seeks (which start from the reader's notes every few thousand events of
// a track), the controls a seek sends again, and the sequencer playing such
// a song from anywhere.
#include "midi_fixture.h"

#include "winmm/device.h"
#include "winmm/devices/smf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using midi_fixture::Bytes;
using midi_fixture::Smf;
using midi_fixture::Track;
using winmm::smf::Cursor;
using winmm::smf::Event;
using winmm::smf::Sequence;
using winmm::smf::Song;

// Three tracks of a format 1 song: tempo changes all through the first,
// 9,000 notes in running status with program changes in the second, and in
// the third controllers, pitch bends and sysex (one split in packets) on
// ticks the second also uses.
Bytes ThreeTracks() {
    Track tempo;
    for (int i = 0; i < 300; ++i) tempo.Tempo(i == 0 ? 0 : 157, 300000 + 1000 * uint32_t(i % 50));
    tempo.End();
    Track notes;
    notes.Program(0, 0, 5);
    for (int i = 0; i < 4500; ++i) {
        if (i % 700 == 699) notes.Program(0, 0, i % 100);
        notes.Event(i % 3 == 0 ? 0 : 5, {uint8_t(0x90), uint8_t(40 + i % 40), 90});
        notes.Raw(midi_fixture::VarLen(7)).Raw({uint8_t(40 + i % 40), 0});  // running status: note-on at 0
    }
    notes.End();
    Track controls;
    for (int i = 0; i < 5000; ++i) {
        controls.Event(i % 4 == 0 ? 0 : 11, {0xB1, uint8_t(i % 120), uint8_t(i % 128)});
        if (i % 1000 == 10) controls.Event(0, {0xE1, uint8_t(i % 128), 0x40});
        if (i % 1500 == 20) controls.Event(3, {0xF0, 0x03, 0x7E, 0x7F, 0xF7});
        if (i % 2500 == 30) controls.Event(0, {0xF0, 0x02, 0x43, 0x10}).Event(2, {0xF7, 0x02, 0x4C, 0xF7});
    }
    controls.End();
    return Smf(1, 96, {tempo, notes, controls});
}

// Two patterns of a format 2 song, each over 4,096 events, each with its own
// tempo.
Bytes TwoPatterns() {
    std::vector<Track> tracks(2);
    for (int t = 0; t < 2; ++t) {
        tracks[t].Tempo(0, t == 0 ? 400000 : 700000);
        for (int i = 0; i < 5000; ++i) tracks[t].NoteOn(i % 2 ? 0 : 3, t, 60 + i % 12, i % 2 ? 0 : 80);
        tracks[t].Tempo(10, 250000).NoteOn(30, t, 50, 0).End(20);
    }
    return Smf(2, 120, tracks);
}

// A SMPTE song of one track, 9,000 events.
Bytes Smpte() {
    Track t;
    for (int i = 0; i < 9000; ++i) t.NoteOn(i % 5 == 0 ? 0 : 2, i % 16, 30 + i % 50, i % 3 ? 70 : 0);
    return Smf(0, midi_fixture::SmpteDivision(25, 40), {t.End()});
}

// The same three tracks, the last one cut in the middle of an event.
Bytes CutLastTrack() {
    Bytes file = ThreeTracks();
    file.resize(file.size() - 1000 - 2);
    return file;
}

struct CursorCase {
    const char* name;
    Bytes (*make)();
};

class CursorTest : public ::testing::TestWithParam<CursorCase> {};

Song OpenOk(const Bytes& bytes) {
    Song song;
    std::string error;
    EXPECT_TRUE(song.Open(bytes, bytes.size(), &error)) << error;
    return song;
}

bool Same(const Event& a, const Event& b) {
    return a.time_us == b.time_us && a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2 &&
           a.sysex_offset == b.sysex_offset && a.sysex_length == b.sysex_length;
}

// A seek to any time leaves the cursor at the first event at or after it,
// with every event before counted as read, and reads on exactly as the
// song read from its start; seeks back, forth and a copy alike.
TEST_P(CursorTest, SeeksLandWhereReadingFromTheStartWould) {
    const Bytes bytes = GetParam().make();
    Sequence whole;
    std::string error;
    ASSERT_TRUE(winmm::smf::Parse(bytes.data(), bytes.size(), &whole, &error)) << error;
    const Song song = OpenOk(bytes);
    ASSERT_GT(whole.events.size(), 8192u);
    ASSERT_EQ(song.events, whole.events.size());

    std::vector<uint64_t> targets{0, 1, whole.length_us, whole.length_us + 1, UINT64_MAX};
    for (size_t i = 0; i < whole.events.size(); i += 97) {
        const uint64_t t = whole.events[i].time_us;
        targets.insert(targets.end(), {t, t + 1, t > 0 ? t - 1 : 0});
    }
    Cursor cursor(&song);
    for (uint64_t target : targets) {
        cursor.SeekTo(target);
        const size_t first = size_t(std::lower_bound(whole.events.begin(), whole.events.end(), target,
                                                     [](const Event& e, uint64_t t) { return e.time_us < t; }) -
                                    whole.events.begin());
        ASSERT_EQ(cursor.Read(), first) << "seek to " << target;
        uint64_t byTrack = 0;
        for (int t = 0; t < song.tracks; ++t) byTrack += cursor.ReadOf(t);
        EXPECT_EQ(byTrack, first);
        Cursor copy = cursor;
        for (size_t i = first; i < std::min(first + 300, whole.events.size()); ++i) {
            ASSERT_NE(copy.Peek(), nullptr);
            ASSERT_TRUE(Same(*copy.Peek(), whole.events[i])) << "seek to " << target << ", event " << i;
            copy.Pop();
        }
        if (first + 300 >= whole.events.size()) EXPECT_EQ(copy.Peek(), nullptr);
    }
}

// The controls are the song's events other than notes, in playing order,
// each with its place in its track.
TEST_P(CursorTest, ControlsAreTheEventsOtherThanNotesInPlayingOrder) {
    const Bytes bytes = GetParam().make();
    Sequence whole;
    ASSERT_TRUE(winmm::smf::Parse(bytes.data(), bytes.size(), &whole, nullptr));
    const Song song = OpenOk(bytes);
    std::vector<Event> expected;
    for (const Event& e : whole.events) {
        const int kind = e.status & 0xF0;
        if (kind != 0x80 && kind != 0x90 && kind != 0xA0) expected.push_back(e);
    }
    ASSERT_EQ(song.controls.size(), expected.size());
    Cursor cursor(&song);
    size_t c = 0;
    for (const Event* e; (e = cursor.Peek()) != nullptr; cursor.Pop()) {
        const int kind = e->status & 0xF0;
        if (kind == 0x80 || kind == 0x90 || kind == 0xA0) continue;
        const winmm::smf::Control& control = song.controls[c++];
        // It is read right after the events of its track before it.
        EXPECT_EQ(control.ordinal, cursor.ReadOf(control.track));
        EXPECT_EQ(control.status, e->status);
        if (e->status == 0xF0) {
            EXPECT_EQ(song.SysexOffset(control.sysex), e->sysex_offset);
            EXPECT_EQ(song.SysexLength(control.sysex), e->sysex_length);
        } else {
            EXPECT_EQ(control.data1, e->data1);
            EXPECT_EQ(control.data2, e->data2);
        }
    }
    EXPECT_EQ(c, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Songs, CursorTest,
                         ::testing::Values(CursorCase{"three_tracks", ThreeTracks},
                                           CursorCase{"two_patterns", TwoPatterns},
                                           CursorCase{"smpte", Smpte},
                                           CursorCase{"cut_last_track", CutLastTrack}),
                         [](const ::testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

// A cursor without times reads the same events in the same order.
TEST(CursorOrderTest, WithoutTimesTheOrderIsTheSame) {
    const Song song = OpenOk(ThreeTracks());
    Cursor timed(&song), order(&song, /*times=*/false);
    for (; timed.Peek(); timed.Pop(), order.Pop()) {
        ASSERT_NE(order.Peek(), nullptr);
        EXPECT_EQ(order.Peek()->time_us, 0u);
        EXPECT_EQ(order.Peek()->status, timed.Peek()->status);
        EXPECT_EQ(order.Peek()->data1, timed.Peek()->data1);
    }
    EXPECT_EQ(order.Peek(), nullptr);
}

// The sequencer plays a long song from anywhere: its length, the position
// a seek lands on, and the song's sound after a seek into its last part
// (the program and controllers sent again), rendered whole to its end.
TEST(LongSongTest, PlaysFromASeekDeepIntoTheSong) {
    char path[] = "/tmp/velmora-long-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(midi_fixture::WriteFile(path, ThreeTracks()));
    const winmm::DeviceOps& device = winmm::kSequencerDevice;
    winmm::DeviceSong* song = nullptr;
    ASSERT_EQ(device.open(path, winmm::kRenderFormat, &song), 0u);
    Sequence whole;
    ASSERT_EQ(winmm::smf::LoadFile(path, &whole, nullptr), 0u);
    const uint32_t length = device.length_ms(song);
    EXPECT_EQ(length, uint32_t((whole.length_us + 500) / 1000));
    ASSERT_TRUE(device.ready(song, true));
    const std::vector<uint32_t> seeks{length - 2000, 17, length / 2, length - 300};
    std::vector<float> block(size_t(1024) * size_t(winmm::kRenderFormat.channels));
    for (uint32_t ms : seeks) {
        device.seek_ms(song, ms);
        EXPECT_EQ(device.position_ms(song), ms);
        float peak = 0;
        int frames = 0;
        for (int i = 0; i < 20; ++i) {
            std::fill(block.begin(), block.end(), 0.0f);
            const int got = device.render(song, block.data(), 1024, 0xFFFFFFFF);
            ASSERT_GE(got, 0);
            frames += got;
            for (float v : block) peak = std::max(peak, std::fabs(v));
            if (got < 1024) break;
        }
        EXPECT_GT(peak, 0.0f) << "after a seek to " << ms;
        EXPECT_NEAR(double(device.position_ms(song)), ms + 1000.0 * frames / winmm::kRenderFormat.rate, 1.0);
    }
    device.close(song);
    std::remove(path);
}

}  // namespace
