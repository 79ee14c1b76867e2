// The Standard MIDI File reader: timelines, lengths, and refusal of bad files.
#include "winmm/devices/smf.h"

#include "midi_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>

namespace {

using midi_fixture::Bytes;
using midi_fixture::Smf;
using midi_fixture::Track;
using winmm::smf::Sequence;

// A refused file is reported with the parser's own message, but the check is not fatal and the
// sequence is returned all the same. Tests that index into the events therefore assert their count
// first.
Sequence ParseOk(const Bytes& bytes) {
    Sequence seq;
    std::string error;
    EXPECT_TRUE(winmm::smf::Parse(bytes.data(), bytes.size(), &seq, &error)) << error;
    return seq;
}

// Quarter note at 480 ticks, one note of two beats at the default tempo.
Bytes OneSecond() {
    // 960 ticks / 480 ticks a quarter = 2 quarters, at 500000 us each 1000000 us. BadCases patches
    // this file at fixed byte offsets, so it has to stay a plain one-track file with its header
    // first.
    return Smf(0, 480, {Track().NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).End()});
}

// Track 0 has the notes; the tempo change sits in track 1 only.
// 192 ticks at 500000 us / 96 = 1.0 s, then 288 ticks at 250000 us / 96 =
// 0.75 s: 1750 ms. The note at tick 384 lands at 1.0 + 0.5 = 1.5 s.
Bytes TempoInSecondTrack() {
    // Deltas count from the previous event of the same track, so the last note ends at tick 384 +
    // 96 = 480, which is the 192 + 288 ticks of the two tempo spans.
    return Smf(1, 96,
               {Track().NoteOn(0, 0, 60, 100).NoteOff(384, 0, 60).NoteOn(0, 0, 62, 100).NoteOff(96, 0, 62).End(),
                Track().Tempo(192, 250000).End()});
}

// One row of the length table; the name only labels a failure.
struct LengthCase {
    const char* name;
    Bytes file;
    uint64_t length_us;
};

// Each expected length can be worked out by hand. In the format 2 row the first pattern takes 96
// ticks at 250000 us / 96 = 0.25 s and the second, back at the default tempo, 0.5 s: 750000 us. A
// tempo carried over from the first would give 500000. Without an end of track event the last
// event sets the length: 48 of 96 ticks = 250000 us.
std::vector<LengthCase> LengthCases() {
    return {
        {"default tempo", OneSecond(), 1000000},
        {"tempo change in a second track", TempoInSecondTrack(), 1750000},
        // End of track 2 beats after the last note still counts.
        {"end of track after the last note",
         Smf(0, 480, {Track().NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End(960)}), 1500000},
        // The longest track sets the length; the tempo map covers it all.
        {"tempo track shorter than the notes",
         Smf(1, 96, {Track().Tempo(0, 1000000).End(), Track().NoteOn(0, 0, 60, 1).NoteOff(192, 0, 60).End()}),
         2000000},
        // Three tempo changes: 96@500000 (0.5 s) + 96@1000000 (1 s) + 48@2000000 (1 s).
        {"several tempo changes",
         Smf(1, 96,
             {Track().Tempo(96, 1000000).Tempo(96, 2000000).End(),
              Track().NoteOn(0, 0, 60, 1).NoteOff(240, 0, 60).End()}),
         2500000},
        // 25 fps x 40 ticks = 1000 ticks a second; tempo events do not count.
        {"SMPTE 25 fps", Smf(0, midi_fixture::SmpteDivision(25, 40), {Track().Tempo(0, 100000).End(2500)}),
         2500000},
        // 29.97 drop-frame is taken as 30 fps: 3000 ticks a second.
        {"SMPTE 29.97 drop-frame", Smf(0, midi_fixture::SmpteDivision(29, 100), {Track().End(4500)}), 1500000},
        {"SMPTE 24 fps", Smf(0, midi_fixture::SmpteDivision(24, 10), {Track().End(360)}), 1500000},
        {"RMI wrapper", midi_fixture::Rmi(TempoInSecondTrack()), 1750000},
        // Format 2 patterns play one after another, each from the default tempo.
        {"format 2 in sequence",
         Smf(2, 96, {Track().Tempo(0, 250000).NoteOn(0, 0, 60, 1).NoteOff(96, 0, 60).End(),
                     Track().NoteOn(0, 0, 60, 1).NoteOff(96, 0, 60).End()}),
         750000},
        {"empty track", Smf(0, 96, {Track().End()}), 0},
        {"no end of track event", Smf(0, 96, {Track().NoteOn(0, 0, 60, 1).NoteOff(48, 0, 60)}), 250000},
    };
}

TEST(SmfTest, LengthsFollowTheTempoMap) {
    for (const LengthCase& c : LengthCases()) {
        // Names the row in a failure message, since all rows share the same check.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseOk(c.file).length_us, c.length_us);
    }
}

TEST(SmfTest, TempoOfAnyTrackMovesEveryTrack) {
    Sequence seq = ParseOk(TempoInSecondTrack());
    // The two note pairs only: the tempo change shapes the times but is not handed out as an
    // event.
    ASSERT_EQ(seq.events.size(), 4u);
    EXPECT_EQ(seq.events[0].time_us, 0u);
    EXPECT_EQ(seq.events[1].time_us, 1500000u);
    // The second note starts at the tick where the first ends, 384, so both events carry the same
    // time.
    EXPECT_EQ(seq.events[2].time_us, 1500000u);
    EXPECT_EQ(seq.events[3].time_us, 1750000u);
}

TEST(SmfTest, TimesAreExactNotAccumulatedRoundings) {
    // 3 ticks a quarter at one second a quarter: a tick is 333333.3 us. A
    // reader adding rounded ticks would drift; the sum stays exact.
    Track t;
    // Every delta is one tick, so event i sits at tick i + 1.
    for (int i = 0; i < 30; ++i) t.NoteOn(1, 0, 60, 1);
    // The prepared bytes are spliced in after the tempo event at tick 0, so the whole run is timed
    // at one second a quarter.
    Sequence seq = ParseOk(Smf(0, 3, {Track().Tempo(0, 1000000).Raw(t.bytes()).End()}));
    ASSERT_EQ(seq.events.size(), 30u);
    EXPECT_EQ(seq.events[0].time_us, 333333u);
    // Tick 3 is a whole quarter. Three ticks rounded to 333333 us each would add up to 999999.
    EXPECT_EQ(seq.events[2].time_us, 1000000u);
    // Tick 30 is ten quarters; rounded ticks would be 10 us short here.
    EXPECT_EQ(seq.events[29].time_us, 10000000u);
}

TEST(SmfTest, MergedTracksKeepTrackOrderAtEqualTimes) {
    Sequence seq = ParseOk(Smf(1, 96, {Track().Program(10, 0, 5).End(), Track().Program(10, 1, 7).End(),
                                       Track().Program(5, 2, 9).End()}));
    // The low four bits of a program change status are the channel, and each track uses its own,
    // so the status tells which track an event came from.
    ASSERT_EQ(seq.events.size(), 3u);
    // Tick 5 comes before tick 10, although its track is the last in the file.
    EXPECT_EQ(seq.events[0].status, 0xC2);
    // Both remaining events are at tick 10, so track order decides: track 0 before track 1.
    EXPECT_EQ(seq.events[1].status, 0xC0);
    EXPECT_EQ(seq.events[2].status, 0xC1);
}

TEST(SmfTest, RunningStatus) {
    Sequence seq = ParseOk(Smf(0, 96, {Track()
                                           .NoteOn(0, 3, 60, 100)
                                           .Event(10, {62, 90})  // running status
                                           .Event(0, {0xFF, 0x01, 0x01, 'x'})
                                           .Event(10, {64, 0})   // still running after a meta event
                                           .Program(0, 1, 20)
                                           .Event(5, {21})       // one data byte for Cx
                                           .End()}));
    // Six events go in before the end of track, and the text meta event is left out.
    ASSERT_EQ(seq.events.size(), 5u);
    EXPECT_EQ(seq.events[1].status, 0x93);
    EXPECT_EQ(seq.events[1].data1, 62);
    EXPECT_EQ(seq.events[2].status, 0x93);
    // A note on with velocity 0 keeps its 0x9n status; the reader does not turn it into a note
    // off.
    EXPECT_EQ(seq.events[2].data2, 0);
    EXPECT_EQ(seq.events[4].status, 0xC1);
    // A program change has one data byte, also under running status. Taking two would swallow the
    // delta of the next event.
    EXPECT_EQ(seq.events[4].data1, 21);
}

TEST(SmfTest, SysexAndMetaEvents) {
    Sequence seq = ParseOk(Smf(0, 96, {Track()
                                           .Event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
                                           .Event(0, {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'})
                                           .Event(0, {0xF7, 0x02, 0x12, 0x34})  // escape: not for the synth
                                           .Event(1, {0xF0, 0x03, 0x43, 0x10, 0x4C})  // split sysex
                                           .Event(2, {0xF7, 0x02, 0x00, 0xF7})
                                           .Event(0, {0xFF, 0x7F, 0x00})
                                           .NoteOn(0, 0, 60, 1)
                                           .End(3)}));
    // Two system exclusive messages and the note. The meta events and the lone F7 packet leave
    // nothing behind.
    ASSERT_EQ(seq.events.size(), 3u);
    // The bytes of all system exclusive messages share one buffer, and an event holds only its
    // offset and length there.
    auto payload = [&](const winmm::smf::Event& e) {
        return Bytes(seq.sysex.begin() + e.sysex_offset, seq.sysex.begin() + e.sysex_offset + e.sysex_length);
    };
    EXPECT_EQ(seq.events[0].status, 0xF0);
    // The packet length of 5 counts the closing F7, but the stored message has neither the F0 nor
    // the F7, which leaves 4 bytes.
    EXPECT_EQ(payload(seq.events[0]), (Bytes{0x7E, 0x7F, 0x09, 0x01}));
    EXPECT_EQ(seq.events[1].status, 0xF0);
    // The first packet does not end in F7, so the message stays open and the F7 packet continues
    // it: 3 bytes plus 1, joined into a single event.
    EXPECT_EQ(payload(seq.events[1]), (Bytes{0x43, 0x10, 0x4C, 0x00}));
    // Tick 1 + 2 = 3, or 15625 us, not the tick 1 at which the message began.
    EXPECT_EQ(seq.events[1].time_us, 3u * 500000 / 96);  // at its closing packet
    EXPECT_EQ(seq.events[2].status, 0x90);
    // The end of track lies 3 ticks after the note: tick 6, or 31250 us.
    EXPECT_EQ(seq.length_us, 6u * 500000 / 96);
}

TEST(SmfTest, FormatTwoTracksFollowEachOther) {
    Sequence seq = ParseOk(Smf(2, 96, {Track().NoteOn(0, 0, 60, 1).End(96), Track().NoteOn(48, 1, 60, 1).End(48)}));
    ASSERT_EQ(seq.events.size(), 2u);
    EXPECT_EQ(seq.events[0].time_us, 0u);
    // The first pattern lasts 96 ticks = 500000 us, up to its end of track and not just to its
    // note. The second adds 48 ticks = 250000 us.
    EXPECT_EQ(seq.events[1].time_us, 750000u);
    EXPECT_EQ(seq.length_us, 1000000u);
}

// Takes the file by value, so the caller's good copy stays whole for the next case. The offset
// must lie inside the file.
Bytes WithByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// The file without its last `bytes` bytes.
Bytes Cut(Bytes b, size_t bytes) {
    b.resize(b.size() - bytes);
    return b;
}

// The file with its last track saying it is `length` bytes long.
Bytes TrackLength(Bytes b, uint32_t length) {
    size_t at = 0;
    for (size_t i = 0; i + 8 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, "MTrk", 4) == 0) at = i + 4;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(length >> (24 - 8 * i));
    return b;
}

// Three notes of half a second, a second apart, with a program change
// first: 2.5 s.
Bytes ThreeNotes() {
    return Smf(0, 480, {Track().Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).NoteOn(480, 0, 64, 100)
                            .NoteOff(480, 0, 64).NoteOn(480, 0, 67, 100).NoteOff(480, 0, 67).End()});
}

struct CutCase {
    const char* name;
    Bytes file;
    size_t events;
    uint64_t length_us;
};

// A last track that says it is longer than the file, as a cut download or a
// careless writer leaves it, plays what is there: up to its end of track or
// to the end of the file, the event the end cuts through left out.
std::vector<CutCase> CutCases() {
    const Bytes three = ThreeNotes();
    const uint32_t threeTrack = uint32_t(three.size() - 22);
    const Bytes twoTracks = Smf(1, 480, {Track().NoteOn(0, 0, 60, 1).NoteOff(960, 0, 60).End(),
                                        Track().Program(0, 1, 5).NoteOn(480, 1, 62, 1).NoteOff(1440, 1, 62).End()});
    return {
        {"cut in the middle of an event", Cut(three, 6), 6, 2000000},
        {"cut after an event, no end of track", Cut(three, 4), 7, 2500000},
        {"cut in the end of track", Cut(three, 2), 7, 2500000},
        {"length past the end, end of track inside", TrackLength(three, threeTrack + 100), 7, 2500000},
        {"length far past the end", WithByte(three, 18, 0x7F), 7, 2500000},
        {"cut in a delta time", TrackLength(Smf(0, 480, {Track().NoteOn(0, 0, 60, 1).Raw({0x81})}), 99), 1, 0},
        {"cut in a tempo event: the tempo is left out",
         Cut(Smf(0, 480, {Track().NoteOn(0, 0, 60, 1).NoteOff(960, 0, 60).Tempo(0, 250000)}), 2), 2, 1000000},
        {"cut in a sysex: it is left out",
         Cut(Smf(0, 480, {Track().NoteOn(0, 0, 60, 1).Event(480, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})}), 2), 1,
         0},
        {"the second of two tracks cut", Cut(twoTracks, 6), 4, 1000000},
        {"RMI whose data chunk is cut", Cut(midi_fixture::Rmi(three), 6), 6, 2000000},
        // The rest after a track that says it is shorter is not its own.
        {"last track shorter, ending between events", TrackLength(three, threeTrack - 9), 6, 2000000},
    };
}

TEST(SmfTest, ALastTrackCutPlaysWhatIsThere) {
    for (const CutCase& c : CutCases()) {
        SCOPED_TRACE(c.name);
        Sequence seq = ParseOk(c.file);
        EXPECT_EQ(seq.events.size(), c.events);
        EXPECT_EQ(seq.length_us, c.length_us);
        for (const auto& e : seq.events) EXPECT_LE(e.time_us, seq.length_us);
    }
}

struct BadCase {
    const char* name;
    Bytes file;
};

std::vector<BadCase> BadCases() {
    Bytes good = OneSecond();
    Bytes rmiNoData{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'};
    Bytes riffWave = midi_fixture::Rmi(good);
    riffWave[8] = 'W';
    Bytes fewerTracks = good;
    fewerTracks[11] = 2;
    return {
        {"empty", {}},
        {"header id only", {'M', 'T', 'h', 'd'}},
        {"not a MIDI file", Bytes(64, 'x')},
        {"header length 5", WithByte(good, 7, 5)},
        {"header length past the end", WithByte(good, 6, 1)},
        {"format 3", WithByte(good, 9, 3)},
        {"no tracks", WithByte(good, 11, 0)},
        {"zero division", Smf(0, 0, {Track().End()})},
        {"SMPTE 23 fps", Smf(0, midi_fixture::SmpteDivision(23, 4), {Track().End()})},
        {"SMPTE zero ticks per frame", Smf(0, midi_fixture::SmpteDivision(25, 0), {Track().End()})},
        {"fewer tracks than announced", fewerTracks},
        // Only the last track may run past the end of the file.
        {"first of two tracks past the end", Cut(Smf(1, 480, {Track().NoteOn(0, 0, 60, 1).NoteOff(960, 0, 60).End(),
                                                              Track().NoteOn(0, 1, 62, 1).End()}),
                                                 30)},
        {"chunk before the last track past the end",
         Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'X', 'F', 'I', 'H', 0, 0, 0, 40, 1, 2}},
        // A track that says it is shorter than its events ends inside one.
        {"last track shorter than its events", TrackLength(OneSecond(), 5)},
        {"delta of five bytes", Smf(0, 96, {Track().Raw({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1})})},
        {"delta cut off", Smf(0, 96, {Track().Raw({0x00, 0x90, 60, 1, 0x81})})},
        {"event cut off after delta", Smf(0, 96, {Track().Raw({0x00, 0x90, 60, 1, 0x00})})},
        {"data byte without status", Smf(0, 96, {Track().Event(0, {60, 100}).End()})},
        {"channel message cut off", Smf(0, 96, {Track().Raw({0x00, 0x90, 60})})},
        {"status byte as data", Smf(0, 96, {Track().Event(0, {0x90, 60, 0x85}).End()})},
        {"meta type cut off", Smf(0, 96, {Track().Raw({0x00, 0xFF})})},
        {"meta length past the track", Smf(0, 96, {Track().Raw({0x00, 0xFF, 0x01, 0x10, 'a'})})},
        {"short tempo", Smf(0, 96, {Track().Event(0, {0xFF, 0x51, 0x02, 0x07, 0xA1}).End()})},
        {"zero tempo", Smf(0, 96, {Track().Tempo(0, 0).End()})},
        {"sysex past the track", Smf(0, 96, {Track().Raw({0x00, 0xF0, 0x7F, 0x01})})},
        {"system common status in a file", Smf(0, 96, {Track().Event(0, {0xF1, 0x00}).End()})},
        {"longer than 32-bit milliseconds",
         Smf(0, 1, {Track().Tempo(0, 0xFFFFFF).Event(0x0FFFFFFF, {0x90, 60, 1}).End()})},
        {"RIFF that is not RMID", riffWave},
        {"RMID without data", rmiNoData},
        {"RIFF size smaller than its header", Bytes{'R', 'I', 'F', 'F', 2, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 6, 0, 0, 0}},
        {"RMID with a broken SMF", midi_fixture::Rmi(Bytes{'M', 'T', 'h', 'd', 0, 0})},
    };
}

TEST(SmfTest, BadFilesAreRefused) {
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        Sequence seq;
        std::string error;
        // In the empty row the data pointer may be null, with a size of 0.
        EXPECT_FALSE(winmm::smf::Parse(c.file.data(), c.file.size(), &seq, &error));
        EXPECT_FALSE(error.empty());
        // A refusal must not leave events behind, even when the fault comes after some good ones,
        // as in the row with the delta cut off.
        EXPECT_TRUE(seq.events.empty());
    }
}

// Every cut before the last track's events is refused; a cut among them
// keeps the first track whole.
TEST(SmfTest, EveryTruncationBeforeTheLastTrackIsRefused) {
    Bytes smf = TempoInSecondTrack();
    Bytes rmi = midi_fixture::Rmi(smf);
    const size_t firstTrackEvents = ParseOk(smf).events.size();
    // Where the second track's events begin: after its chunk's header.
    const size_t lastTrack = smf.size() - (Track().Tempo(192, 250000).End().bytes().size());
    const size_t rmiData = rmi.size() - smf.size() - (smf.size() & 1);
    // The RIFF pad byte after an odd-sized data chunk carries nothing.
    size_t rmiNeeded = rmi.size() - (smf.size() & 1);
    for (const auto& [whole, needed, start] :
         {std::tuple{smf, smf.size(), lastTrack}, std::tuple{rmi, rmiNeeded, rmiData + lastTrack}}) {
        for (size_t size = 0; size < needed; ++size) {
            SCOPED_TRACE(size);
            Bytes cut(whole.begin(), whole.begin() + size);
            Sequence seq;
            std::string error;
            if (size < start) {
                EXPECT_FALSE(winmm::smf::Parse(cut.data(), cut.size(), &seq, &error));
            } else {
                EXPECT_TRUE(winmm::smf::Parse(cut.data(), cut.size(), &seq, &error)) << error;
                EXPECT_EQ(seq.events.size(), firstTrackEvents);
            }
        }
    }
}

TEST(SmfTest, TooManyEventsAreRefused) {
    // Two bytes an event with running status: just past the bound.
    Bytes body{0x00, 0xC0, 0x00};
    body.reserve(2 * winmm::smf::kMaxEvents + 8);
    // With the first program change above, this makes kMaxEvents + 1 events.
    for (size_t i = 0; i < winmm::smf::kMaxEvents; ++i) body.insert(body.end(), {0x00, 0x01});
    Sequence seq;
    std::string error;
    Bytes file = Smf(0, 96, {Track().Raw(body)});
    EXPECT_FALSE(winmm::smf::Parse(file.data(), file.size(), &seq, &error));
    // The text is checked because this track also lacks an end of track event; the refusal has to
    // come from the count.
    EXPECT_EQ(error, "too many events");
}

// A short deterministic mutation run over valid files (the libFuzzer target
// smf_fuzz.cpp runs the same entry for as long as one likes): no mutant may
// crash, read out of bounds (under the sanitizer build) or give a length
// beyond the bound.
TEST(SmfTest, MutantsNeverCrash) {
    std::vector<Bytes> seeds{OneSecond(), TempoInSecondTrack(), midi_fixture::Rmi(TempoInSecondTrack()),
                             Smf(0, midi_fixture::SmpteDivision(25, 40), {Track().End(2500)})};
    // A fixed seed gives the same mutants on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        // A fresh copy of the seed, so edits do not pile up from round to round.
        Bytes b = seeds[round % seeds.size()];
        int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 4) {
                case 0: b[random() % b.size()] = uint8_t(random()); break;
                case 1: b[random() % b.size()] ^= uint8_t(1u << (random() % 8)); break;
                // The new size runs from 0 to the current one, so this edit only shortens.
                case 2: b.resize(random() % (b.size() + 1)); break;
                // The position may be one past the last byte, which appends.
                case 3: b.insert(b.begin() + long(random() % (b.size() + 1)), uint8_t(random())); break;
            }
            // The next edit takes a remainder by the size, which must not be zero.
            if (b.empty()) b.push_back(0);
        }
        Sequence seq;
        std::string error;
        // Refusing a mutant is as good as accepting it; only an accepted one has times to check.
        if (winmm::smf::Parse(b.data(), b.size(), &seq, &error)) {
            ASSERT_LE(seq.length_us, winmm::smf::kMaxTimeUs);
            for (const auto& ev : seq.events) ASSERT_LE(ev.time_us, seq.length_us);
        }
    }
}

// An unset or empty TMPDIR falls back to /tmp. The process id keeps test runs side by side from
// sharing files, so within one run the names must differ.
std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/velmora_smf_" + std::to_string(getpid()) + "_" + name;
}

TEST(SmfTest, LoadFileErrors) {
    Sequence seq;
    EXPECT_EQ(winmm::smf::LoadFile("/nonexistent/dir/x.mid", &seq, nullptr), MCIERR_FILE_NOT_FOUND);
    // A folder exists but is no file to load, and gives the same error as a missing path.
    EXPECT_EQ(winmm::smf::LoadFile("/tmp", &seq, nullptr), MCIERR_FILE_NOT_FOUND);

    std::string good = TempPath("good.mid");
    ASSERT_TRUE(midi_fixture::WriteFile(good, OneSecond()));
    EXPECT_EQ(winmm::smf::LoadFile(good, &seq, nullptr), 0u);
    EXPECT_EQ(seq.length_us, 1000000u);

    std::string bad = TempPath("bad.mid");
    ASSERT_TRUE(midi_fixture::WriteFile(bad, Bytes{'M', 'T', 'h', 'd'}));
    EXPECT_EQ(winmm::smf::LoadFile(bad, &seq, nullptr), MCIERR_INVALID_FILE);

    // A huge file is refused by its size, without being read.
    std::string huge = TempPath("huge.mid");
    ASSERT_TRUE(midi_fixture::WriteFile(huge, OneSecond()));
    // truncate lengthens the file here, to one byte over the limit. It still begins as a valid
    // MIDI file, so its contents alone do not explain the refusal.
    ASSERT_EQ(truncate(huge.c_str(), off_t(winmm::smf::kMaxFileBytes) + 1), 0);
    EXPECT_EQ(winmm::smf::LoadFile(huge, &seq, nullptr), MCIERR_INVALID_FILE);

    for (const std::string& p : {good, bad, huge}) std::remove(p.c_str());
}

}  // namespace
