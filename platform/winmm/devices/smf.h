// Standard MIDI File reader: turns a .mid file (or the SMF inside an .rmi)
// into one timeline of playable events in microseconds, with the tempo
// changes of every track applied to the whole song.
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
// that continue nothing) only count towards the length and are not kept.
struct Event {
    uint64_t time_us;
    uint8_t status;  // 0x80..0xEF channel message; 0xF0 a complete sysex message
    uint8_t data1;
    uint8_t data2;
    // For 0xF0: the bytes between F0 and the closing F7, in Sequence::sysex.
    uint32_t sysex_offset;
    uint32_t sysex_length;
};

struct Sequence {
    int format = 0;
    int tracks = 0;
    std::vector<Event> events;     // in playing order
    std::vector<uint8_t> sysex;    // payloads of the sysex events
    uint64_t length_us = 0;        // time of the last event of any kind
};

// Parses an SMF or an RMI (RIFF/RMID with a "data" chunk) held in memory.
// Format 0 and 1 tracks are merged into one timeline; the tracks of a
// format 2 file (independent patterns) play one after another, each with
// its own tempo map from the default tempo on. On failure returns false with
// a short reason in `error`; `out` is then unspecified.
bool Parse(const uint8_t* data, size_t size, Sequence* out, std::string* error);

// Reads and parses a file: 0, MCIERR_FILE_NOT_FOUND, MCIERR_FILE_READ or
// MCIERR_INVALID_FILE (also for files above kMaxFileBytes).
MCIERROR LoadFile(const std::string& hostPath, Sequence* out, std::string* error);

}  // namespace winmm::smf

#endif
