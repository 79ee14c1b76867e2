// The "sequencer" device: plays a Standard MIDI File (or the one inside an
// RMI) by sending the events of its timeline to a FluidSynth synthesiser,
// each at its own frame, and rendering between them. The song ends at its
// last event, so the end notice comes exactly at the length.
#include "winmm/device.h"
#include "winmm/devices/smf.h"
#include "winmm/devices/soundfont.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace winmm {

namespace {

// The open song. Kept out of the shared DeviceSong name (each device has its
// own contents) and passed through the table as an opaque pointer.
struct SequencerSong {
    smf::Sequence sequence;
    fluid_synth_t* synth = nullptr;
    int rate = 0;
    int channels = 0;
    uint64_t endFrame = 0;    // the frame of the last event, rounded up
    uint32_t lengthMs = 0;
    uint64_t position = 0;    // frames rendered since the start
    size_t next = 0;          // the first event not yet sent
    std::vector<float> scratch;
};

constexpr int kChunkFrames = 1024;

SequencerSong* Song(DeviceSong* song) { return reinterpret_cast<SequencerSong*>(song); }

uint64_t FrameAt(const SequencerSong& s, uint64_t us) {
    return us * uint64_t(s.rate) / 1000000u;  // us < 2^43, rate < 2^17
}

uint64_t FrameAtMs(const SequencerSong& s, uint32_t ms) {
    if (ms >= s.lengthMs) return s.endFrame;
    return std::min(s.endFrame, (uint64_t(ms) * uint64_t(s.rate) + 999) / 1000);
}

void Send(fluid_synth_t* synth, const smf::Sequence& sequence, const smf::Event& e) {
    int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
        case 0x80: fluid_synth_noteoff(synth, channel, e.data1); break;
        case 0x90:
            if (e.data2 == 0) {
                fluid_synth_noteoff(synth, channel, e.data1);
            } else {
                fluid_synth_noteon(synth, channel, e.data1, e.data2);
            }
            break;
        case 0xA0: fluid_synth_key_pressure(synth, channel, e.data1, e.data2); break;
        case 0xB0: fluid_synth_cc(synth, channel, e.data1, e.data2); break;
        case 0xC0: fluid_synth_program_change(synth, channel, e.data1); break;
        case 0xD0: fluid_synth_channel_pressure(synth, channel, e.data1); break;
        case 0xE0: fluid_synth_pitch_bend(synth, channel, (e.data2 << 7) | e.data1); break;
        case 0xF0:
            if (e.sysex_length > 0) {
                const char* data = reinterpret_cast<const char*>(sequence.sysex.data() + e.sysex_offset);
                fluid_synth_sysex(synth, data, int(e.sysex_length), nullptr, nullptr, nullptr, 0);
            }
            break;
    }
}

MCIERROR Open(const std::string& hostPath, const RenderFormat& format, DeviceSong** song) {
    *song = nullptr;
    if (format.rate <= 0 || format.channels <= 0) return MCIERR_DRIVER;
    auto s = std::make_unique<SequencerSong>();
    std::string why;
    if (MCIERROR error = smf::LoadFile(hostPath, &s->sequence, &why)) return error;
    // The synthesiser comes with the first render: an open never waits for
    // the SoundFont, so the first song of the process (often opened before
    // the window has painted) does not hold the window up.
    if (MCIERROR error = soundfont::Prepare()) return error;
    s->rate = format.rate;
    s->channels = format.channels;
    uint64_t us = s->sequence.length_us;
    s->endFrame = (us * uint64_t(s->rate) + 999999) / 1000000u;
    s->lengthMs = uint32_t((us + 500) / 1000);
    s->scratch.resize(2 * kChunkFrames);
    *song = reinterpret_cast<DeviceSong*>(s.release());
    return 0;
}

void Close(DeviceSong* song) {
    SequencerSong* s = Song(song);
    if (!s) return;
    if (s->synth) soundfont::ReleaseSynth(s->synth);
    delete s;
}

uint32_t LengthMs(DeviceSong* song) { return Song(song)->lengthMs; }

uint32_t PositionMs(DeviceSong* song) {
    const SequencerSong& s = *Song(song);
    if (s.position >= s.endFrame) return s.lengthMs;
    uint64_t ms = s.position * 1000 / uint64_t(s.rate);
    return uint32_t(std::min<uint64_t>(ms, s.lengthMs));
}

void Halt(DeviceSong* song) {
    SequencerSong& s = *Song(song);
    if (s.synth) soundfont::Silence(s.synth);
}

// Brings the channels to the state they have at the position: programs,
// controllers, pitch bends and sysex before it are sent again over a reset
// synthesiser; notes are not.
void ReplayUpToPosition(SequencerSong& s) {
    fluid_synth_system_reset(s.synth);
    const std::vector<smf::Event>& events = s.sequence.events;
    for (size_t i = 0; i < s.next; ++i) {
        int kind = events[i].status & 0xF0;
        if (kind != 0x80 && kind != 0x90 && kind != 0xA0) Send(s.synth, s.sequence, events[i]);
    }
}

void SeekMs(DeviceSong* song, uint32_t ms) {
    SequencerSong& s = *Song(song);
    s.position = FrameAtMs(s, ms);
    const std::vector<smf::Event>& events = s.sequence.events;
    s.next = 0;
    while (s.next < events.size() && FrameAt(s, events[s.next].time_us) < s.position) ++s.next;
    if (s.synth) {
        soundfont::Silence(s.synth);
        ReplayUpToPosition(s);
    }
}

int Render(DeviceSong* song, float* out, int frames, uint32_t endMs) {
    SequencerSong& s = *Song(song);
    uint64_t limit = FrameAtMs(s, endMs);
    if (frames <= 0 || s.position >= limit) return 0;
    if (!s.synth) {
        // The first render of the song: waits for the SoundFont if it is
        // still loading (on the audio thread, which has nothing else to do).
        if (soundfont::AcquireSynth(s.rate, &s.synth) != 0) return -1;
        if (s.next > 0) ReplayUpToPosition(s);
    }
    int total = int(std::min<uint64_t>(uint64_t(frames), limit - s.position));
    const std::vector<smf::Event>& events = s.sequence.events;
    int done = 0;
    while (done < total) {
        // Every event due at this frame goes to the synthesiser before the
        // frame is rendered; the chunk then runs up to the next event.
        while (s.next < events.size() && FrameAt(s, events[s.next].time_us) <= s.position) {
            Send(s.synth, s.sequence, events[s.next++]);
        }
        uint64_t room = uint64_t(total - done);
        if (s.next < events.size()) {
            room = std::min(room, FrameAt(s, events[s.next].time_us) - s.position);
        }
        int chunk = int(std::min<uint64_t>(room, kChunkFrames));
        float* buffer = s.scratch.data();
        fluid_synth_write_float(s.synth, chunk, buffer, 0, 2, buffer, 1, 2);
        float* dest = out + size_t(done) * size_t(s.channels);
        if (s.channels == 1) {
            for (int f = 0; f < chunk; ++f) dest[f] += 0.5f * (buffer[2 * f] + buffer[2 * f + 1]);
        } else {
            for (int f = 0; f < chunk; ++f) {
                dest[size_t(f) * s.channels] += buffer[2 * f];
                dest[size_t(f) * s.channels + 1] += buffer[2 * f + 1];
            }
        }
        done += chunk;
        s.position += uint64_t(chunk);
    }
    return total;
}

}  // namespace

const DeviceOps kSequencerDevice = {
    "sequencer", Open, Close, LengthMs, PositionMs, SeekMs, Halt, Render,
    /*pause_keeps_notice=*/false,
};

}  // namespace winmm
