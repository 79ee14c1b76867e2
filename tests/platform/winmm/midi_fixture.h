// Small Standard MIDI Files and RMI wrappers built byte by byte for tests.
#ifndef VELMORA_TESTS_PLATFORM_WINMM_MIDI_FIXTURE_H
#define VELMORA_TESTS_PLATFORM_WINMM_MIDI_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace midi_fixture {

using Bytes = std::vector<uint8_t>;

// Encodes a MIDI variable-length number: seven bits a byte, highest first, with the top bit set on
// all but the last. 480 leaves 0x60 as the last byte and 3 above it, giving 83 60. Zero still
// gives one byte, as the last is stored before the loop.
inline Bytes VarLen(uint32_t value) {
    Bytes out{uint8_t(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), uint8_t(0x80 | (value & 0x7F)));
    return out;
}

// A track's body, event by event: each call adds a delta time and bytes.
class Track {
public:
    // The bytes go in as given, status byte included. Returning the track lets calls be chained.
    Track& Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
        Append(VarLen(delta));
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    // The tempo is stored in three bytes: 250000 becomes 03 D0 90.
    Track& Tempo(uint32_t delta, uint32_t usPerQuarter) {
        return Event(delta, {0xFF, 0x51, 0x03, uint8_t(usPerQuarter >> 16), uint8_t(usPerQuarter >> 8),
                             uint8_t(usPerQuarter)});
    }
    // The channel is merged into the status byte unchecked, so it must be 0 to 15.
    Track& NoteOn(uint32_t delta, int channel, int key, int velocity) {
        return Event(delta, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
    }
    Track& NoteOff(uint32_t delta, int channel, int key) {
        return Event(delta, {uint8_t(0x80 | channel), uint8_t(key), 0x40});
    }
    Track& Program(uint32_t delta, int channel, int program) {
        return Event(delta, {uint8_t(0xC0 | channel), uint8_t(program)});
    }
    // Smf adds no end of its own, so a complete track needs this as its last call.
    Track& End(uint32_t delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }
    // Adds no delta time, unlike Event: the bytes must bring their own.
    Track& Raw(const Bytes& bytes) {
        Append(bytes);
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

private:
    void Append(const Bytes& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    Bytes bytes_;
};

// Writes the low n bytes of v, highest first.
inline void PutBigEndian(Bytes& out, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void PutLittleEndian(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// division: ticks per quarter, or 0x8000 | (-fps << 8) | ticksPerFrame.
inline Bytes Smf(int format, uint16_t division, const std::vector<Track>& tracks) {
    Bytes out{'M', 'T', 'h', 'd'};
    // The header's length: three fields of two bytes.
    PutBigEndian(out, 6, 4);
    PutBigEndian(out, uint32_t(format), 2);
    PutBigEndian(out, uint32_t(tracks.size()), 2);
    PutBigEndian(out, division, 2);
    for (const Track& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBigEndian(out, uint32_t(t.bytes().size()), 4);
        out.insert(out.end(), t.bytes().begin(), t.bytes().end());
    }
    return out;
}

// For 25 frames and 40 ticks, -25 is the byte E7, and the result is E728. ticksPerFrame must fit
// in eight bits or it spills into the frame rate.
inline uint16_t SmpteDivision(int fps, int ticksPerFrame) {
    return uint16_t(0x8000 | ((uint8_t(-fps) & 0x7F) << 8) | ticksPerFrame);
}

inline void PutRiffChunk(Bytes& out, const char* id, const Bytes& body) {
    out.insert(out.end(), id, id + 4);
    // The size leaves out the padding byte: a body of 5 bytes says 5 and takes 6.
    PutLittleEndian(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
}

// RIFF/RMID with an odd-sized chunk before "data", to exercise the padding.
inline Bytes Rmi(const Bytes& smf) {
    Bytes chunks{'R', 'M', 'I', 'D'};
    PutRiffChunk(chunks, "LIST", Bytes{'I', 'N', 'F', 'O', 'x'});
    PutRiffChunk(chunks, "data", smf);
    Bytes out{'R', 'I', 'F', 'F'};
    // Counts from "RMID" on, without the first eight bytes.
    PutLittleEndian(out, uint32_t(chunks.size()));
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its own failure
    // counts too, since buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok;
}

}  // namespace midi_fixture

#endif
