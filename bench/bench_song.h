// The benchmark songs, generated so every run (ours and fluidsynth's) plays
// the same bytes: a General MIDI arrangement of the density of a typical
// pop song file, and short songs for the latency measurements.
#ifndef VELMORA_BENCH_BENCH_SONG_H
#define VELMORA_BENCH_BENCH_SONG_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

struct TimedEvent {
    uint32_t tick;
    Bytes bytes;
};

inline void PutVarLen(Bytes& out, uint32_t v) {
    uint8_t tmp[4];
    int n = 0;
    do {
        tmp[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v && n < 4);
    while (n > 1) out.push_back(uint8_t(tmp[--n] | 0x80));
    out.push_back(tmp[0]);
}

inline Bytes TrackChunk(std::vector<TimedEvent> events, uint32_t endTick) {
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });
    Bytes body;
    uint32_t at = 0;
    for (const TimedEvent& e : events) {
        PutVarLen(body, e.tick - at);
        at = e.tick;
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    PutVarLen(body, endTick > at ? endTick - at : 0);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    Bytes chunk{'M', 'T', 'r', 'k'};
    for (int i = 3; i >= 0; --i) chunk.push_back(uint8_t(body.size() >> (8 * i)));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

inline Bytes SmfFile(const std::vector<Bytes>& tracks, uint16_t division) {
    Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, uint8_t(tracks.size()), uint8_t(division >> 8),
              uint8_t(division)};
    for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
    return out;
}

// A small deterministic generator, the same on every machine.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Pick(int n) { return int(Next() % uint32_t(n)); }
};

inline void Note(std::vector<TimedEvent>& t, uint32_t at, uint32_t length, int channel, int key, int velocity) {
    t.push_back({at, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)}});
    t.push_back({at + length, {uint8_t(0x80 | channel), uint8_t(key), 0x40}});
}

inline void Setup(std::vector<TimedEvent>& t, int channel, int program, int volume, int pan) {
    t.push_back({0, {uint8_t(0xB0 | channel), 7, uint8_t(volume)}});
    t.push_back({0, {uint8_t(0xB0 | channel), 10, uint8_t(pan)}});
    t.push_back({0, {uint8_t(0xB0 | channel), 91, 40}});
    if (channel != 9) t.push_back({0, {uint8_t(0xC0 | channel), uint8_t(program)}});
}

// `seconds` of music at 120 beats a minute (a tempo track, tempo moves to
// 126 halfway): piano chords, bass, a string pad, a lead with pitch bends,
// and drums, about 10-40 voices sounding at once.
inline Bytes BenchmarkSong(int seconds) {
    const uint32_t tpq = 480;
    const uint32_t bars = uint32_t(seconds) / 2;  // 4/4 at 120: two seconds a bar
    const uint32_t bar = 4 * tpq;
    const uint32_t end = bars * bar;
    static const int kChords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    Lcg random{20261218};

    std::vector<TimedEvent> tempo{{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
                                  {end / 2, {0xFF, 0x51, 0x03, 0x07, 0x44, 0x1E}}};
    std::vector<TimedEvent> piano, bass, pad, lead, drums;
    Setup(piano, 0, 0, 100, 50);
    Setup(bass, 1, 33, 110, 64);
    Setup(pad, 2, 48, 80, 78);
    Setup(lead, 3, 73, 95, 40);
    Setup(drums, 9, 0, 110, 64);
    for (uint32_t b = 0; b < bars; ++b) {
        uint32_t at = b * bar;
        const int* chord = kChords[b % 4];
        for (int beat = 0; beat < 4; ++beat) {
            for (int k = 0; k < 3; ++k) Note(piano, at + beat * tpq, tpq - 40, 0, chord[k], 70 + random.Pick(30));
            Note(bass, at + beat * tpq, tpq / 2, 1, chord[0] - 24, 100);
            Note(bass, at + beat * tpq + tpq / 2, tpq / 2 - 20, 1, chord[0] - 24 + 7, 90);
        }
        for (int k = 0; k < 3; ++k) Note(pad, at, bar - 10, 2, chord[k] + 12, 60);
        for (int step = 0; step < 8; ++step) {
            uint32_t s = at + uint32_t(step) * tpq / 2;
            Note(drums, s, 60, 9, 42, 80);                              // closed hi-hat
            if (step % 4 == 0) Note(drums, s, 100, 9, 36, 120);         // kick
            if (step % 4 == 2) Note(drums, s, 100, 9, 38, 110);         // snare
            int key = chord[random.Pick(3)] + 12 + 12 * random.Pick(2);
            Note(lead, s, tpq / 2 - 30, 3, key, 80 + random.Pick(40));
        }
        if (b % 8 == 7) Note(drums, at, 400, 9, 49, 110);  // crash every eight bars
        for (int i = 0; i < 8; ++i) {                        // a bend up and back in each bar
            int bendValue = 8192 + (i < 4 ? i : 8 - i) * 600;
            lead.push_back({at + uint32_t(i) * tpq / 2 + 60,
                            {0xE3, uint8_t(bendValue & 0x7F), uint8_t(bendValue >> 7)}});
        }
    }
    return SmfFile({TrackChunk(tempo, end), TrackChunk(piano, end), TrackChunk(bass, end), TrackChunk(pad, end),
                    TrackChunk(lead, end), TrackChunk(drums, end)},
                   uint16_t(tpq));
}

// A song that sounds from its first frame on for `ms`: an organ chord,
// held (channel 0, `key` the root). `pan` -1 leaves the channel at its
// power-on pan; 0 to 127 sets it, with the reverb and chorus sends off, so
// that a chord panned hard left sounds on the left side alone (the latency
// runs tell the next song on the right side from the last one's ring-out).
inline Bytes HeldChord(int ms, int key, int pan = -1) {
    const uint32_t tpq = 500;  // at 500000 us a quarter: one tick a millisecond
    std::vector<TimedEvent> t;
    if (pan >= 0) {
        t.push_back({0, {0xB0, 10, uint8_t(pan)}});
        t.push_back({0, {0xB0, 91, 0}});
        t.push_back({0, {0xB0, 93, 0}});
    }
    t.push_back({0, {0xC0, 19}});
    for (int k : {key, key + 4, key + 7}) Note(t, 0, uint32_t(ms), 0, k, 120);
    return SmfFile({TrackChunk(t, uint32_t(ms))}, uint16_t(tpq));
}

// A dense song of about `events` channel events over `seconds`: short
// notes on eight channels, each changing its instrument from time to time
// (the load a very large song puts on the open and on the synthesiser):
// every 4,000 rounds of the channels, or with `rounds` > 0 that many times
// over the song (so that songs of any length play the same twelve presets).
inline Bytes DenseSong(uint32_t events, int seconds, uint32_t rounds = 0) {
    const uint32_t tpq = 500;  // one tick a millisecond
    const uint32_t end = uint32_t(seconds) * 1000;
    static const int kPrograms[] = {0, 4, 24, 32, 40, 48, 56, 65, 73, 80, 88, 11};
    std::vector<TimedEvent> t;
    const uint32_t notes = events / 2;
    const uint32_t every = rounds > 0 ? std::max<uint32_t>(1, notes / 8 / rounds) : 4000;
    for (uint32_t i = 0; i < notes; ++i) {
        int channel = int(i % 8);
        uint32_t at = uint32_t(uint64_t(i) * (end - 100) / notes);
        if ((i / 8) % every == 0) t.push_back({at, {uint8_t(0xC0 | channel), uint8_t(kPrograms[(i / 8 / every + channel) % 12])}});
        Note(t, at, 40, channel, 40 + int((i * 7) % 48), 60 + int(i % 50));
    }
    return SmfFile({TrackChunk(t, end)}, uint16_t(tpq));
}

// An empty song: what is left is the cost of starting and loading.
inline Bytes EmptySong() { return SmfFile({TrackChunk({}, 0)}, 480); }

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace bench

#endif
