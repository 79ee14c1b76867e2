#include "winmm/devices/smf.h"

#include "winmm/file_error.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace winmm::smf {

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t BigEndian16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct TempoChange {
    uint64_t tick;
    uint32_t tempo;
};

// Ticks to microseconds. With a ticks-per-quarter division the time of a
// tick is exact in units of (microseconds x division): the sum of ticks x
// tempo over the segments before it. 128 bits hold the largest sum a file
// within our bounds can reach (2^21 events x 2^28 ticks x 2^24 us).
class TempoMap {
public:
    // ticksPerQuarter > 0, or a SMPTE rate (framesPerSecond x ticksPerFrame).
    TempoMap(uint32_t ticksPerQuarter, uint32_t smpteTicksPerSecond)
        : tpq_(ticksPerQuarter), smpte_(smpteTicksPerSecond) {}

    // `changes` sorted by tick; later entries win at equal ticks.
    void SetChanges(const std::vector<TempoChange>& changes) {
        segments_.clear();
        segments_.push_back({0, 0, kDefaultTempo});
        for (const TempoChange& c : changes) {
            Segment& last = segments_.back();
            if (c.tick == last.tick) {
                last.tempo = c.tempo;
                continue;
            }
            unsigned __int128 acc = last.acc + (unsigned __int128)(c.tick - last.tick) * last.tempo;
            segments_.push_back({c.tick, acc, c.tempo});
        }
        cursor_ = 0;
    }

    // Microseconds at `tick`. Fastest when called with ticks in rising order.
    uint64_t ToMicroseconds(uint64_t tick) {
        if (smpte_ != 0) {
            unsigned __int128 us = (unsigned __int128)tick * 1000000u / smpte_;
            return Clamp(us);
        }
        if (cursor_ >= segments_.size() || segments_[cursor_].tick > tick) cursor_ = 0;
        while (cursor_ + 1 < segments_.size() && segments_[cursor_ + 1].tick <= tick) ++cursor_;
        const Segment& s = segments_[cursor_];
        unsigned __int128 acc = s.acc + (unsigned __int128)(tick - s.tick) * s.tempo;
        return Clamp(acc / tpq_);
    }

private:
    struct Segment {
        uint64_t tick;
        unsigned __int128 acc;
        uint32_t tempo;
    };
    // Anything past kMaxTimeUs is refused by the caller; keep it one above.
    static uint64_t Clamp(unsigned __int128 us) {
        return us > kMaxTimeUs ? kMaxTimeUs + 1 : uint64_t(us);
    }

    uint32_t tpq_;
    uint32_t smpte_;
    std::vector<Segment> segments_{{0, 0, kDefaultTempo}};
    size_t cursor_ = 0;
};

class Parser {
public:
    explicit Parser(Sequence* out) : out_(out) {}

    bool ParseFile(const uint8_t* data, size_t size) {
        if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) return ParseRmi(data, size);
        return ParseSmf(data, size);
    }

    const std::string& error() const { return error_; }

private:
    bool Fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    // RIFF, size, RMID, then chunks (id, little-endian size, data padded to
    // even length); the "data" chunk holds the Standard MIDI File.
    bool ParseRmi(const uint8_t* data, size_t size) {
        if (size < 12) return Fail("truncated RIFF header");
        if (std::memcmp(data + 8, "RMID", 4) != 0) return Fail("RIFF file that is not RMID");
        size_t end = size;
        uint64_t riffEnd = 8 + uint64_t(LittleEndian32(data + 4));
        if (riffEnd < end) end = size_t(riffEnd);
        if (end < 12) return Fail("RIFF size too small");
        size_t at = 12;
        while (end - at >= 8) {
            uint32_t chunkSize = LittleEndian32(data + at + 4);
            const uint8_t* body = data + at + 8;
            const bool isData = std::memcmp(data + at, "data", 4) == 0;
            // A cut file's data chunk holds what there is of the song: its
            // last track, cut, is read as in a bare Standard MIDI File.
            if (chunkSize > end - at - 8 && isData) return ParseSmf(body, end - at - 8);
            if (chunkSize > end - at - 8) return Fail("truncated RIFF chunk");
            if (isData) return ParseSmf(body, chunkSize);
            at += 8 + uint64_t(chunkSize) + (chunkSize & 1);
            if (at > end) break;
        }
        return Fail("RMID without a data chunk");
    }

    bool ParseSmf(const uint8_t* data, size_t size) {
        if (size < 14) return Fail("truncated header");
        if (std::memcmp(data, "MThd", 4) != 0) return Fail("not a Standard MIDI File");
        uint32_t headerSize = BigEndian32(data + 4);
        if (headerSize < 6) return Fail("header too short");
        if (headerSize > size - 8) return Fail("truncated header");
        int format = BigEndian16(data + 8);
        int tracks = BigEndian16(data + 10);
        uint16_t division = BigEndian16(data + 12);
        if (format > 2) return Fail("unknown format");
        if (tracks == 0) return Fail("no tracks");
        out_->format = format;
        out_->tracks = tracks;

        uint32_t tpq = 0, smpte = 0;
        if (division & 0x8000) {
            int fps = -int(int8_t(division >> 8));
            int ticksPerFrame = division & 0xFF;
            // 29 stands for 29.97 drop-frame, taken as 30 frames a second.
            if (fps != 24 && fps != 25 && fps != 29 && fps != 30) return Fail("bad SMPTE frame rate");
            if (ticksPerFrame == 0) return Fail("zero ticks per frame");
            smpte = uint32_t(fps == 29 ? 30 : fps) * uint32_t(ticksPerFrame);
        } else {
            if (division == 0) return Fail("zero ticks per quarter note");
            tpq = division;
        }
        TempoMap map(tpq, smpte);

        size_t at = 8 + size_t(headerSize);
        int found = 0;
        uint64_t lastTick = 0;     // formats 0 and 1: end of the longest track
        uint64_t formatTwoEnd = 0; // format 2: end of the tracks so far, in us
        while (found < tracks) {
            if (size - at < 8) return Fail("truncated: fewer tracks than announced");
            uint32_t chunkSize = BigEndian32(data + at + 4);
            const uint8_t* body = data + at + 8;
            bool isTrack = std::memcmp(data + at, "MTrk", 4) == 0;
            // The last track may say it is longer than the file (a cut
            // download, a writer that got its length wrong): it is read up
            // to its end of track or to the end of the file. Any other chunk
            // that runs past the end leaves tracks missing: refused.
            const bool cut = chunkSize > size - at - 8;
            if (cut && !(isTrack && found + 1 == tracks)) return Fail("truncated track");
            if (cut) chunkSize = uint32_t(size - at - 8);
            at += 8 + size_t(chunkSize);
            if (!isTrack) continue;  // unknown chunks are skipped
            ++found;

            size_t first = out_->events.size();
            tempos_.clear();
            uint64_t trackEnd = 0;
            if (!ParseTrack(body, body + chunkSize, cut, &trackEnd)) return false;
            if (format == 2) {
                // Each pattern runs on its own tempo map, after the one before.
                map.SetChanges(tempos_);
                for (size_t i = first; i < out_->events.size(); ++i) {
                    Event& e = out_->events[i];
                    e.time_us = formatTwoEnd + map.ToMicroseconds(e.time_us);
                }
                formatTwoEnd += map.ToMicroseconds(trackEnd);
                if (formatTwoEnd > kMaxTimeUs) return Fail("song too long");
            } else {
                allTempos_.insert(allTempos_.end(), tempos_.begin(), tempos_.end());
                lastTick = std::max(lastTick, trackEnd);
            }
        }

        if (format == 2) {
            out_->length_us = formatTwoEnd;
            return true;
        }
        // One timeline: tempo changes of every track apply to all of them.
        // Ticks sit in time_us until converted; the stable sorts keep the
        // order of equal ticks (earlier track first, file order within one).
        std::stable_sort(allTempos_.begin(), allTempos_.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        map.SetChanges(allTempos_);
        if (tracks > 1) {
            std::stable_sort(out_->events.begin(), out_->events.end(),
                             [](const Event& a, const Event& b) { return a.time_us < b.time_us; });
        }
        for (Event& e : out_->events) e.time_us = map.ToMicroseconds(e.time_us);
        out_->length_us = map.ToMicroseconds(lastTick);
        if (out_->length_us > kMaxTimeUs) return Fail("song too long");
        return true;
    }

    // Reads a variable-length quantity of at most four bytes; `ranOut` (if
    // given) tells a quantity cut off by `end` from one too long.
    static bool ReadVarLen(const uint8_t*& p, const uint8_t* end, uint32_t* value, bool* ranOut = nullptr) {
        uint32_t v = 0;
        if (ranOut) *ranOut = false;
        for (int i = 0; i < 4; ++i) {
            if (p >= end) {
                if (ranOut) *ranOut = true;
                return false;
            }
            uint8_t b = *p++;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                *value = v;
                return true;
            }
        }
        return false;
    }

    bool AddEvent(uint64_t tick, uint8_t status, uint8_t d1, uint8_t d2, uint32_t off, uint32_t len) {
        if (out_->events.size() >= kMaxEvents) return Fail("too many events");
        out_->events.push_back(Event{tick, status, d1, d2, off, len});
        return true;
    }

    // Appends one track's events with their ticks in time_us; `endTick` gets
    // the tick of the track's last event of any kind. A track `cut` by the
    // end of the file ends with its last whole event: the one the end cuts
    // through is dropped, as is a sysex it leaves open.
    bool ParseTrack(const uint8_t* p, const uint8_t* end, bool cut, uint64_t* endTick) {
        uint64_t tick = 0;
        uint64_t wholeTick = 0;  // the tick of the last whole event
        uint8_t running = 0;
        bool ranOut = false;
        auto cutOff = [&](const char* why) {
            if (!cut) return Fail(why);
            ranOut = true;
            return true;
        };
        // A sysex split into an F0 packet and F7 continuations is gathered
        // until a packet ends with F7, and plays at the time of that packet.
        bool sysexOpen = false;
        size_t sysexStart = 0;
        while (p < end && !ranOut) {
            uint32_t delta;
            bool deltaRanOut;
            if (!ReadVarLen(p, end, &delta, &deltaRanOut)) {
                if (!deltaRanOut) return Fail("truncated or bad delta time");
                if (!cutOff("truncated or bad delta time")) return false;
                break;
            }
            tick += delta;
            if (p >= end) {
                if (!cutOff("truncated event")) return false;
                break;
            }
            uint8_t status = *p;
            if (status < 0x80) {
                if (running == 0) return Fail("data byte without a status");
                status = running;
            } else {
                ++p;
                if (status < 0xF0) running = status;
            }

            if (status < 0xF0) {
                int kind = status & 0xF0;
                int count = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
                if (end - p < count) {
                    if (!cutOff("truncated channel message")) return false;
                    break;
                }
                uint8_t d1 = p[0], d2 = count == 2 ? p[1] : 0;
                if (d1 >= 0x80 || d2 >= 0x80) return Fail("bad data byte");
                p += count;
                if (!AddEvent(tick, status, d1, d2, 0, 0)) return false;
            } else if (status == 0xFF) {
                if (p >= end) {
                    if (!cutOff("truncated meta event")) return false;
                    break;
                }
                uint8_t type = *p++;
                uint32_t length;
                bool lengthRanOut;
                if (!ReadVarLen(p, end, &length, &lengthRanOut) && !lengthRanOut) return Fail("truncated meta event");
                if (lengthRanOut || length > size_t(end - p)) {
                    if (!cutOff("truncated meta event")) return false;
                    break;
                }
                if (type == 0x51) {
                    if (length < 3) return Fail("short tempo event");
                    uint32_t tempo = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                    if (tempo == 0) return Fail("zero tempo");
                    if (out_->events.size() + allTempos_.size() + tempos_.size() >= kMaxEvents) {
                        return Fail("too many events");
                    }
                    tempos_.push_back({tick, tempo});
                }
                p += length;
                if (type == 0x2F) {  // end of track; anything after it is ignored
                    wholeTick = tick;
                    break;
                }
            } else if (status == 0xF0 || status == 0xF7) {
                uint32_t length;
                bool lengthRanOut;
                if (!ReadVarLen(p, end, &length, &lengthRanOut) && !lengthRanOut) return Fail("truncated sysex");
                if (lengthRanOut || length > size_t(end - p)) {
                    if (!cutOff("truncated sysex")) return false;
                    break;
                }
                if (status == 0xF0) {
                    sysexOpen = true;
                    sysexStart = out_->sysex.size();
                }
                if (sysexOpen) {
                    out_->sysex.insert(out_->sysex.end(), p, p + length);
                    if (length > 0 && p[length - 1] == 0xF7) {
                        sysexOpen = false;
                        out_->sysex.pop_back();  // the closing F7
                        uint32_t size = uint32_t(out_->sysex.size() - sysexStart);
                        if (!AddEvent(tick, 0xF0, 0, 0, uint32_t(sysexStart), size)) return false;
                    }
                }
                // An F7 packet outside a sysex is an escape of raw bytes for a
                // device; a synthesiser has nothing to do with it.
                p += length;
            } else {
                return Fail("unexpected status byte");
            }
            wholeTick = tick;
        }
        *endTick = ranOut ? wholeTick : tick;
        if (sysexOpen) out_->sysex.resize(sysexStart);  // never closed: dropped
        return true;
    }

    Sequence* out_;
    std::string error_;
    std::vector<TempoChange> tempos_;     // of the track being read
    std::vector<TempoChange> allTempos_;  // formats 0 and 1: of every track
};

}  // namespace

bool Parse(const uint8_t* data, size_t size, Sequence* out, std::string* error) {
    *out = Sequence();
    Parser parser(out);
    bool ok = data != nullptr && parser.ParseFile(data, size);
    if (!ok) {
        if (error) *error = data ? parser.error() : "no data";
        *out = Sequence();
    }
    return ok;
}

MCIERROR LoadFile(const std::string& hostPath, Sequence* out, std::string* error) {
    struct stat st;
    const MCIERROR looked = ::stat(hostPath.c_str(), &st) != 0 ? winmm::FileOpenError(errno)
                            : S_ISREG(st.st_mode)                ? 0
                                                                 : MCIERR_FILE_NOT_FOUND;
    if (looked) {
        if (error) *error = looked == MCIERR_FILE_NOT_FOUND ? "no such file" : "cannot read the file";
        return looked;
    }
    if (uint64_t(st.st_size) > kMaxFileBytes) {
        if (error) *error = "file too large for a MIDI file";
        return MCIERR_INVALID_FILE;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(hostPath.c_str(), "rb"), &std::fclose);
    if (!file) {
        if (error) *error = "cannot read the file";
        return MCIERR_FILE_READ;
    }
    // Read up to one byte more than the limit, in case the file grew.
    std::vector<uint8_t> bytes(size_t(st.st_size) + 1);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        if (error) *error = "cannot read the file";
        return MCIERR_FILE_READ;
    }
    if (got > kMaxFileBytes) {
        if (error) *error = "file too large for a MIDI file";
        return MCIERR_INVALID_FILE;
    }
    return Parse(bytes.data(), got, out, error) ? 0 : MCIERR_INVALID_FILE;
}

}  // namespace winmm::smf
