// Standard MIDI File reader. A song is kept as the file's own bytes and what
// one pass over them found (its tempo map, its length, where each track's
// events are); a Cursor then merges the tracks as it goes, event by event
// in playing order, with the tempo changes of every track applied to the
// whole song and the times in microseconds. Nothing is kept per event, so a
// song of a million events takes the memory of its file.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_SMF_H
#define VELMORA_PLATFORM_WINMM_DEVICES_SMF_H

#include <mmsystem.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winmm::smf {

// Bounds that keep absurd files from taking the process's memory: a real
// song is well under a megabyte and a few hundred thousand events.
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr size_t kMaxEvents = 2'000'000;  // channel, sysex and tempo events together
// The longest song whose length still answers in 32-bit milliseconds.
constexpr uint64_t kMaxTimeUs = 0xFFFFFFFFull * 1000;

// One event for the synthesiser. Meta events and sysex escapes (F7 packets
// that continue nothing) only count towards the length and are not played.
struct Event {
    uint64_t time_us;
    uint8_t status;  // 0x80..0xEF channel message; 0xF0 a complete sysex message
    uint8_t data1;
    uint8_t data2;
    // For 0xF0: the bytes between F0 and the closing F7, in Song::sysex.
    uint32_t sysex_offset;
    uint32_t sysex_length;
};

// Where the reader is in one track.
struct TrackPlace {
    uint64_t tick = 0;     // of the last item read
    uint32_t at = 0;       // offset in the file's bytes of the next item
    uint32_t events = 0;   // events read (channel messages, complete sysex)
    uint32_t sysex = 0;    // complete sysex messages read
    uint8_t running = 0;   // running status
    bool sysexOpen = false;
};

// An event that is not a note (programs, controllers, pressure, pitch bends,
// sysex), in playing order: what brings the channels to their state at a
// place in the song.
struct Control {
    uint64_t tick;
    uint32_t ordinal;  // its place among its track's events
    uint16_t track;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint32_t sysex;    // for 0xF0: the message's index in the song's table
};

class Song {
public:
    int format = 0;
    int tracks = 0;
    uint64_t length_us = 0;        // time of the last event of any kind
    size_t events = 0;             // channel and sysex events of every track
    std::vector<uint8_t> sysex;    // payloads of the complete sysex messages
    std::vector<Control> controls; // in playing order

    // Parses an SMF or an RMI (RIFF/RMID with a "data" chunk), taking its
    // bytes. Format 0 and 1 tracks are merged into one timeline; the tracks
    // of a format 2 file (independent patterns) play one after another,
    // each with its own tempo map from the default tempo on. On failure
    // returns false with a short reason in `error`; the song is then empty.
    bool Open(std::vector<uint8_t> bytes, size_t size, std::string* error);

    // Tempo segments: with a ticks-per-quarter division the time of a tick
    // is exact in units of (microseconds x division), the sum of ticks x
    // tempo over the segments before it.
    struct Segment {
        uint64_t tick;
        unsigned __int128 acc;
        uint32_t tempo;
    };

    // The bytes in `sysex` of a Control's message.
    uint32_t SysexOffset(uint32_t index) const { return sysexTable_[index].offset; }
    uint32_t SysexLength(uint32_t index) const { return sysexTable_[index].length; }

private:
    friend class Cursor;
    friend class Parser;
    struct Track {
        uint32_t begin = 0, end = 0;     // its events' bytes
        uint32_t firstSysex = 0;         // in sysexTable_
        uint32_t firstSegment = 0, segments = 0;  // format 2: its own tempo map
        uint32_t firstPlace = 0, places = 0;      // in places_
        uint64_t startUs = 0;            // format 2: where it starts
    };
    struct SysexSpan {
        uint32_t offset, length;
    };
    uint64_t TimeOf(const Track& track, uint64_t tick, uint32_t* hint) const;

    std::vector<uint8_t> bytes_;
    std::vector<Track> tracks_;
    std::vector<Segment> segments_;
    std::vector<SysexSpan> sysexTable_;
    // Every so many events of a track, where its reader was: a seek starts
    // from the last one before its place.
    std::vector<TrackPlace> places_;
    uint32_t tpq_ = 0;
    uint32_t smpte_ = 0;
};

// Reads a song's events in playing order. Made (and its vectors sized) on
// the thread that opens; moving it, seeking it and copying one cursor of a
// song onto another never allocate, so the audio thread may do all three.
class Cursor {
public:
    Cursor() = default;
    // With `times` false the events come in their order with no times
    // (time_us 0), a little faster: for walks that need the order alone.
    explicit Cursor(const Song* song, bool times = true);

    // The next event, null at the end.
    const Event* Peek() const { return heapSize_ > 0 ? &heads_[heap_[0]] : nullptr; }
    void Pop();
    // Every event before `us` counts as read; the next is the first at or
    // after it (a cursor without times: 0 only).
    void SeekTo(uint64_t us);
    // Events read since the start, in all and of one track.
    uint64_t Read() const { return read_; }
    uint32_t ReadOf(int track) const { return read_of_[size_t(track)]; }

private:
    bool Advance(size_t track);
    void Rebuild();

    const Song* song_ = nullptr;
    std::vector<TrackPlace> places_;
    std::vector<Event> heads_;      // each track's next event, while it has one
    std::vector<uint32_t> hints_;   // each track's place in the tempo map
    std::vector<uint32_t> read_of_;
    std::vector<uint32_t> heap_;    // tracks with a next event, least first
    size_t heapSize_ = 0;
    uint64_t read_ = 0;
    bool times_ = true;
};

// A song read whole into one list of events, for tests and tools.
struct Sequence {
    int format = 0;
    int tracks = 0;
    std::vector<Event> events;     // in playing order
    std::vector<uint8_t> sysex;    // payloads of the sysex events
    uint64_t length_us = 0;        // time of the last event of any kind
};

// Parses a file held in memory into a Sequence, as Song::Open does.
bool Parse(const uint8_t* data, size_t size, Sequence* out, std::string* error);

// Reads and parses a file: 0, MCIERR_FILE_NOT_FOUND, MCIERR_FILE_READ or
// MCIERR_INVALID_FILE (also for files above kMaxFileBytes).
MCIERROR LoadFile(const std::string& hostPath, Song* out, std::string* error);
MCIERROR LoadFile(const std::string& hostPath, Sequence* out, std::string* error);

}  // namespace winmm::smf

#endif
