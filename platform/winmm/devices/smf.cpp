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
// A track's reader is noted every so many events, for seeks.
constexpr uint32_t kPlaceEvery = 4096;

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

// Anything past kMaxTimeUs is refused by the parser; keep it one above.
uint64_t Clamp(unsigned __int128 us) { return us > kMaxTimeUs ? kMaxTimeUs + 1 : uint64_t(us); }

// Reads a variable-length quantity of at most four bytes; `ranOut` tells a
// quantity cut off by `end` from one too long.
bool ReadVarLen(const uint8_t*& p, const uint8_t* end, uint32_t* value, bool* ranOut) {
    uint32_t v = 0;
    *ranOut = false;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) {
            *ranOut = true;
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

// One item of a track: what the parser and the cursors read alike.
enum class Item {
    kEvent,    // a channel message
    kSysex,    // a packet that completes a sysex message
    kPacket,   // any other F0/F7 packet
    kTempo,
    kMeta,     // any other meta event
    kEnd,      // the end of track
    kRanOut,   // cut off by the end of the bytes: the place is unchanged
    kError,
};

struct Decoded {
    uint8_t status = 0, data1 = 0, data2 = 0;
    uint32_t tempo = 0;
    // F0/F7 packets: their bytes; whether they start a message, belong to
    // an open one (the bytes are the message's), or close it.
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    bool starts = false, keep = false, closes = false;
};

// Reads the item at `place` (its delta time and the event) and moves the
// place past it. A sysex split into an F0 packet and F7 continuations is
// gathered until a packet ends with F7, and plays at the time of that packet.
Item Step(const uint8_t* base, uint32_t endAt, TrackPlace& place, Decoded* d, const char** why) {
    const uint8_t* p = base + place.at;
    const uint8_t* end = base + endAt;
    uint32_t delta;
    bool ranOut;
    if (!ReadVarLen(p, end, &delta, &ranOut)) {
        *why = "truncated or bad delta time";
        return ranOut ? Item::kRanOut : Item::kError;
    }
    const uint64_t tick = place.tick + delta;
    if (p >= end) {
        *why = "truncated event";
        return Item::kRanOut;
    }
    uint8_t status = *p;
    uint8_t running = place.running;
    if (status < 0x80) {
        if (running == 0) {
            *why = "data byte without a status";
            return Item::kError;
        }
        status = running;
    } else {
        ++p;
        if (status < 0xF0) running = status;
    }

    Item item;
    if (status < 0xF0) {
        int kind = status & 0xF0;
        int count = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (end - p < count) {
            *why = "truncated channel message";
            return Item::kRanOut;
        }
        uint8_t d1 = p[0], d2 = count == 2 ? p[1] : 0;
        if (d1 >= 0x80 || d2 >= 0x80) {
            *why = "bad data byte";
            return Item::kError;
        }
        p += count;
        d->status = status;
        d->data1 = d1;
        d->data2 = d2;
        item = Item::kEvent;
        ++place.events;
    } else if (status == 0xFF) {
        *why = "truncated meta event";
        if (p >= end) return Item::kRanOut;
        uint8_t type = *p++;
        uint32_t length;
        bool lengthRanOut;
        if (!ReadVarLen(p, end, &length, &lengthRanOut) && !lengthRanOut) return Item::kError;
        if (lengthRanOut || length > size_t(end - p)) return Item::kRanOut;
        item = Item::kMeta;
        if (type == 0x51) {
            if (length < 3) {
                *why = "short tempo event";
                return Item::kError;
            }
            d->tempo = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            if (d->tempo == 0) {
                *why = "zero tempo";
                return Item::kError;
            }
            item = Item::kTempo;
        }
        p += length;
        if (type == 0x2F) item = Item::kEnd;  // anything after it is ignored
    } else if (status == 0xF0 || status == 0xF7) {
        *why = "truncated sysex";
        uint32_t length;
        bool lengthRanOut;
        if (!ReadVarLen(p, end, &length, &lengthRanOut) && !lengthRanOut) return Item::kError;
        if (lengthRanOut || length > size_t(end - p)) return Item::kRanOut;
        d->starts = status == 0xF0;
        if (d->starts) place.sysexOpen = true;
        // An F7 packet outside a sysex is an escape of raw bytes for a
        // device; a synthesiser has nothing to do with it.
        d->keep = place.sysexOpen;
        d->data = p;
        d->length = length;
        d->closes = place.sysexOpen && length > 0 && p[length - 1] == 0xF7;
        item = Item::kPacket;
        if (d->closes) {
            place.sysexOpen = false;
            ++place.sysex;
            ++place.events;
            item = Item::kSysex;
        }
        p += length;
    } else {
        *why = "unexpected status byte";
        return Item::kError;
    }
    place.tick = tick;
    place.running = running;
    place.at = uint32_t(p - base);
    return item;
}

// Microseconds at `tick` on a tempo map; `hint` (the segment of the last
// call) makes ticks in rising order cheap.
uint64_t ToMicroseconds(const Song::Segment* segments, uint32_t count, uint32_t tpq, uint64_t tick,
                        uint32_t* hint) {
    uint32_t i = *hint < count ? *hint : 0;
    if (segments[i].tick > tick) {
        // Back in the song: the last segment that starts at or before it.
        const Song::Segment* at = std::upper_bound(segments, segments + count, tick,
                                                   [](uint64_t t, const Song::Segment& s) { return t < s.tick; });
        i = uint32_t(at - segments) - 1;
    }
    // A few steps on from the hint; a long way on, a search.
    for (int steps = 0; i + 1 < count && segments[i + 1].tick <= tick; ++i) {
        if (++steps == 8) {
            const Song::Segment* at = std::upper_bound(segments + i, segments + count, tick,
                                                       [](uint64_t t, const Song::Segment& s) { return t < s.tick; });
            i = uint32_t(at - segments) - 1;
            break;
        }
    }
    *hint = i;
    const Song::Segment& s = segments[i];
    return Clamp((s.acc + (unsigned __int128)(tick - s.tick) * s.tempo) / tpq);
}

// `changes` sorted by tick; later entries win at equal ticks.
void AppendSegments(const std::vector<TempoChange>& changes, std::vector<Song::Segment>* out) {
    out->push_back({0, 0, kDefaultTempo});
    for (const TempoChange& c : changes) {
        Song::Segment& last = out->back();
        if (c.tick == last.tick) {
            last.tempo = c.tempo;
            continue;
        }
        unsigned __int128 acc = last.acc + (unsigned __int128)(c.tick - last.tick) * last.tempo;
        out->push_back({c.tick, acc, c.tempo});
    }
}

}  // namespace

uint64_t Song::TimeOf(const Track& track, uint64_t tick, uint32_t* hint) const {
    if (smpte_ != 0) return track.startUs + Clamp((unsigned __int128)tick * 1000000u / smpte_);
    if (format == 2) {
        return track.startUs + ToMicroseconds(segments_.data() + track.firstSegment, track.segments, tpq_, tick, hint);
    }
    return ToMicroseconds(segments_.data(), uint32_t(segments_.size()), tpq_, tick, hint);
}

class Parser {
public:
    explicit Parser(Song* out) : out_(out) {}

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

        if (division & 0x8000) {
            int fps = -int(int8_t(division >> 8));
            int ticksPerFrame = division & 0xFF;
            // 29 stands for 29.97 drop-frame, taken as 30 frames a second.
            if (fps != 24 && fps != 25 && fps != 29 && fps != 30) return Fail("bad SMPTE frame rate");
            if (ticksPerFrame == 0) return Fail("zero ticks per frame");
            out_->smpte_ = uint32_t(fps == 29 ? 30 : fps) * uint32_t(ticksPerFrame);
        } else {
            if (division == 0) return Fail("zero ticks per quarter note");
            out_->tpq_ = division;
        }
        base_ = out_->bytes_.data();
        out_->tracks_.reserve(size_t(tracks));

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

            tempos_.clear();
            Song::Track track;
            track.begin = uint32_t(body - base_);
            track.firstSysex = uint32_t(out_->sysexTable_.size());
            track.firstPlace = uint32_t(out_->places_.size());
            uint64_t trackEnd = 0;
            if (!ParseTrack(&track, uint16_t(found - 1), track.begin + chunkSize, cut, &trackEnd)) return false;
            track.places = uint32_t(out_->places_.size()) - track.firstPlace;
            if (format == 2) {
                // Each pattern runs on its own tempo map, after the one before.
                track.firstSegment = uint32_t(out_->segments_.size());
                AppendSegments(tempos_, &out_->segments_);
                track.segments = uint32_t(out_->segments_.size()) - track.firstSegment;
                track.startUs = formatTwoEnd;
                uint32_t hint = 0;
                formatTwoEnd = out_->TimeOf(track, trackEnd, &hint);
                if (formatTwoEnd > kMaxTimeUs) return Fail("song too long");
            } else {
                allTempos_.insert(allTempos_.end(), tempos_.begin(), tempos_.end());
                lastTick = std::max(lastTick, trackEnd);
            }
            out_->tracks_.push_back(track);
        }

        if (format == 2) {
            out_->length_us = formatTwoEnd;
            return true;
        }
        // One timeline: tempo changes of every track apply to all of them.
        // The stable sorts keep the order of equal ticks (earlier track
        // first, file order within one), the order the cursors merge in.
        std::stable_sort(allTempos_.begin(), allTempos_.end(),
                         [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        AppendSegments(allTempos_, &out_->segments_);
        if (tracks > 1) {
            std::stable_sort(out_->controls.begin(), out_->controls.end(),
                             [](const Control& a, const Control& b) { return a.tick < b.tick; });
        }
        uint32_t hint = 0;
        out_->length_us = out_->TimeOf(out_->tracks_.front(), lastTick, &hint);
        if (out_->length_us > kMaxTimeUs) return Fail("song too long");
        return true;
    }

    bool CountEvent() {
        if (out_->events >= kMaxEvents) return Fail("too many events");
        ++out_->events;
        return true;
    }

    // Reads one track through, as the cursors will: counts its events,
    // gathers its tempo changes, sysex messages and controls, notes its
    // reader every kPlaceEvery events, and sets the end of what plays (its
    // end of track; for a track `cut` by the end of the file, its last
    // whole event: the one the end cuts through is dropped, as is a sysex
    // it leaves open). `endTick` gets the tick of its last item.
    bool ParseTrack(Song::Track* track, uint16_t index, uint32_t endAt, bool cut, uint64_t* endTick) {
        TrackPlace place;
        place.at = track->begin;
        size_t sysexStart = out_->sysex.size();
        while (place.at < endAt) {
            Decoded d;
            const char* why = "";
            const Item item = Step(base_, endAt, place, &d, &why);
            if (item == Item::kError) return Fail(why);
            if (item == Item::kRanOut) {
                if (!cut) return Fail(why);
                break;
            }
            if (item == Item::kEnd) break;
            if (item == Item::kTempo) {
                if (out_->events + allTempos_.size() + tempos_.size() >= kMaxEvents) return Fail("too many events");
                tempos_.push_back({place.tick, d.tempo});
                continue;
            }
            if (item == Item::kPacket || item == Item::kSysex) {
                if (d.starts) sysexStart = out_->sysex.size();
                if (d.keep) out_->sysex.insert(out_->sysex.end(), d.data, d.data + d.length);
                if (!d.closes) continue;
                out_->sysex.pop_back();  // the closing F7
                out_->sysexTable_.push_back({uint32_t(sysexStart), uint32_t(out_->sysex.size() - sysexStart)});
                d.status = 0xF0;
            }
            if (item == Item::kMeta) continue;
            if (!CountEvent()) return false;
            const int kind = d.status & 0xF0;
            if (kind != 0x80 && kind != 0x90 && kind != 0xA0) {
                out_->controls.push_back({place.tick, place.events - 1, index, d.status, d.data1, d.data2,
                                          d.status == 0xF0 ? uint32_t(out_->sysexTable_.size() - 1) : 0});
            }
            if (place.events % kPlaceEvery == 0) out_->places_.push_back(place);
        }
        if (place.sysexOpen) out_->sysex.resize(sysexStart);  // never closed: dropped
        track->end = place.at;
        *endTick = place.tick;
        return true;
    }

    Song* out_;
    const uint8_t* base_ = nullptr;
    std::string error_;
    std::vector<TempoChange> tempos_;     // of the track being read
    std::vector<TempoChange> allTempos_;  // formats 0 and 1: of every track
};

bool Song::Open(std::vector<uint8_t> bytes, size_t size, std::string* error) {
    *this = Song();
    size = std::min(size, bytes.size());
    bytes_ = std::move(bytes);
    Parser parser(this);
    // Offsets into the bytes are 32-bit; the files are far smaller.
    bool ok = size <= kMaxFileBytes && parser.ParseFile(bytes_.data(), size);
    if (!ok) {
        if (error) *error = size > kMaxFileBytes ? "file too large for a MIDI file" : parser.error();
        *this = Song();
    }
    return ok;
}

Cursor::Cursor(const Song* song, bool times)
    : song_(song),
      places_(song->tracks_.size()),
      heads_(song->tracks_.size()),
      hints_(song->tracks_.size()),
      read_of_(song->tracks_.size()),
      heap_(song->tracks_.size()),
      times_(times) {
    SeekTo(0);
}

// Reads the track on to its next event; false at its end.
bool Cursor::Advance(size_t t) {
    const Song::Track& track = song_->tracks_[t];
    TrackPlace& place = places_[t];
    Decoded d;
    const char* why;
    while (place.at < track.end) {
        const Item item = Step(song_->bytes_.data(), track.end, place, &d, &why);
        if (item == Item::kEvent || item == Item::kSysex) {
            Event& e = heads_[t];
            e.time_us = times_ ? song_->TimeOf(track, place.tick, &hints_[t]) : 0;
            const bool sysex = item == Item::kSysex;
            e.status = sysex ? 0xF0 : d.status;
            e.data1 = sysex ? 0 : d.data1;
            e.data2 = sysex ? 0 : d.data2;
            e.sysex_offset = e.sysex_length = 0;
            if (item == Item::kSysex) {
                const Song::SysexSpan& span = song_->sysexTable_[track.firstSysex + place.sysex - 1];
                e.sysex_offset = span.offset;
                e.sysex_length = span.length;
            }
            return true;
        }
        // The parser read these same bytes whole: nothing else can come.
        if (item == Item::kEnd || item == Item::kRanOut || item == Item::kError) break;
    }
    place.at = track.end;
    return false;
}

namespace {
// Formats 0 and 1: the least tick first, the earlier track at equal ticks;
// format 2: the tracks one after another. `Greater` for a heap of the least.
struct Later {
    const std::vector<TrackPlace>* places;
    bool sequential;
    bool operator()(uint32_t a, uint32_t b) const {
        if (sequential) return a > b;
        const uint64_t ta = (*places)[a].tick, tb = (*places)[b].tick;
        return ta != tb ? ta > tb : a > b;
    }
};
}  // namespace

void Cursor::Rebuild() {
    heapSize_ = 0;
    for (size_t t = 0; t < places_.size(); ++t) {
        if (read_of_[t] < places_[t].events) heap_[heapSize_++] = uint32_t(t);
    }
    std::make_heap(heap_.begin(), heap_.begin() + long(heapSize_), Later{&places_, song_->format == 2});
}

void Cursor::Pop() {
    if (heapSize_ == 0) return;
    if (heapSize_ == 1) {
        // One track left (a format 0 song, say): no merge.
        const uint32_t t = heap_[0];
        ++read_of_[t];
        ++read_;
        if (!Advance(t)) heapSize_ = 0;
        return;
    }
    const Later later{&places_, song_->format == 2};
    std::pop_heap(heap_.begin(), heap_.begin() + long(heapSize_), later);
    const uint32_t t = heap_[heapSize_ - 1];
    ++read_of_[t];
    ++read_;
    if (Advance(t)) {
        std::push_heap(heap_.begin(), heap_.begin() + long(heapSize_), later);
    } else {
        --heapSize_;
    }
}

void Cursor::SeekTo(uint64_t us) {
    read_ = 0;
    for (size_t t = 0; t < places_.size(); ++t) {
        const Song::Track& track = song_->tracks_[t];
        // The last note of the reader before the place, if any.
        const TrackPlace* first = song_->places_.data() + track.firstPlace;
        const TrackPlace* last = first + track.places;
        uint32_t hint = 0;
        const TrackPlace* after = std::partition_point(first, last, [&](const TrackPlace& p) {
            return song_->TimeOf(track, p.tick, &hint) < us;
        });
        TrackPlace& place = places_[t];
        if (after == first) {
            place = TrackPlace();
            place.at = track.begin;
        } else {
            place = after[-1];
        }
        hints_[t] = 0;
        read_of_[t] = place.events;
        while (Advance(t) && heads_[t].time_us < us) read_of_[t] = place.events;
        read_ += read_of_[t];
    }
    Rebuild();
}

namespace {
// Every event of an opened song into one list, as a cursor reads them.
void ReadWhole(const Song& song, Sequence* out) {
    out->format = song.format;
    out->tracks = song.tracks;
    out->length_us = song.length_us;
    out->sysex = song.sysex;
    out->events.reserve(song.events);
    for (Cursor cursor(&song); const Event* e = cursor.Peek(); cursor.Pop()) out->events.push_back(*e);
}
}  // namespace

bool Parse(const uint8_t* data, size_t size, Sequence* out, std::string* error) {
    *out = Sequence();
    if (!data) {
        if (error) *error = "no data";
        return false;
    }
    Song song;
    if (!song.Open(std::vector<uint8_t>(data, data + size), size, error)) return false;
    ReadWhole(song, out);
    return true;
}

MCIERROR LoadFile(const std::string& hostPath, Song* out, std::string* error) {
    *out = Song();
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
    return out->Open(std::move(bytes), got, error) ? 0 : MCIERR_INVALID_FILE;
}

MCIERROR LoadFile(const std::string& hostPath, Sequence* out, std::string* error) {
    *out = Sequence();
    Song song;
    if (MCIERROR e = LoadFile(hostPath, &song, error)) return e;
    ReadWhole(song, out);
    return 0;
}

}  // namespace winmm::smf
