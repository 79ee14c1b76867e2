// The "sequencer" device: plays a Standard MIDI File (or the one inside an
// RMI) by sending its events, merged from its tracks as it plays (a cursor
// over the file's bytes), to a FluidSynth synthesiser, each at its own
// frame, and rendering between them. The song ends at its
// last event, so the end notice comes exactly at the length. Its
// synthesiser is made ready on the SoundFont worker after the open. Until
// then the song plays its own silence before its first note (nothing but
// silence can sound there), holding its events back, and waits at that
// note without holding anything up; once the synthesiser is there it is
// brought through the held events and the silence, at their frames, so it
// plays on exactly as if it had been there from the start.
#include "winmm/device.h"
#include "winmm/devices/smf.h"
#include "winmm/devices/sequencer.h"
#include "winmm/devices/soundfont.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace winmm {

namespace {

// The open song. Kept out of the shared DeviceSong name (each device has its
// own contents) and passed through the table as an opaque pointer.
struct SequencerSong {
    // Shared with the SoundFont worker, which walks its program changes.
    std::shared_ptr<const smf::Song> shared;
    const smf::Song* sequence = nullptr;
    smf::Cursor cursor;  // at the first event not yet sent
    smf::Cursor scout;   // looks ahead for the first note
    std::shared_ptr<soundfont::Lease> lease;
    fluid_synth_t* synth = nullptr;  // once the lease is taken
    bool failed = false;
    int rate = 0;
    int channels = 0;
    uint64_t endFrame = 0;    // the frame of the last event, rounded up
    uint32_t lengthMs = 0;
    uint64_t position = 0;    // frames rendered since the start (heard)
    // The frame the synthesiser has rendered the song to: behind the
    // position while the song plays its silence before the synthesiser is
    // there (the events from the cursor on are held until then).
    uint64_t synthAt = 0;
    // How far the song may play without its synthesiser, caught up: its
    // first note from the cursor on, and never its end (whose events and ring
    // need the synthesiser).
    uint64_t holdAt = 0;
    bool wait = false;  // the output never starves: wait for the synthesiser
    std::vector<float> scratch;
    // Frames the synthesiser rendered ahead of the position, stereo: from
    // aheadFrom to aheadTo.
    std::vector<float> ahead;
    int aheadFrom = 0;
    int aheadTo = 0;
};

constexpr int kChunkFrames = 1024;
// The synthesiser renders up to this far ahead of what the mixer asks for,
// as long as no event falls in between: two of the sound device's blocks in
// one render, so that FluidSynth's fixed cost of each render (and of coming
// back to its voices after the device's sleep) is paid every other block.
// What it renders is the same frame for frame: every event still reaches
// the synthesiser when it has rendered exactly up to the event's frame.
constexpr int kAheadFrames = 2048;
// The most frames a render brings the synthesiser through the silence it
// missed, beside the frames it renders (the silence it missed is at most
// what the song played before its first note while the synthesiser was got
// ready, as a rule a few blocks).
constexpr uint64_t kCatchUpFrames = 8 * kChunkFrames;

SequencerSong* Song(DeviceSong* song) { return reinterpret_cast<SequencerSong*>(song); }

uint64_t FrameAt(const SequencerSong& s, uint64_t us) {
    return us * uint64_t(s.rate) / 1000000u;  // us < 2^43, rate < 2^17
}

uint64_t FrameAtMs(const SequencerSong& s, uint32_t ms) {
    if (ms >= s.lengthMs) return s.endFrame;
    return std::min(s.endFrame, (uint64_t(ms) * uint64_t(s.rate) + 999) / 1000);
}

bool IsSounding(const smf::Event& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }

// The frame the song can play to without its synthesiser: its first note
// from the cursor on, and one frame short of its end.
uint64_t HoldFrom(SequencerSong& s) {
    uint64_t hold = s.endFrame > 0 ? s.endFrame - 1 : 0;
    s.scout = s.cursor;
    for (const smf::Event* e; (e = s.scout.Peek()) != nullptr; s.scout.Pop()) {
        if (IsSounding(*e)) return std::min(hold, FrameAt(s, e->time_us));
    }
    return hold;
}

// The event at the cursor has its frame at or before `frame`.
bool DueBy(const SequencerSong& s, uint64_t frame) {
    const smf::Event* e = s.cursor.Peek();
    return e && FrameAt(s, e->time_us) <= frame;
}

void Send(fluid_synth_t* synth, const smf::Song& sequence, const smf::Event& e) {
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

// Sends the event at the cursor and moves on.
void SendNext(SequencerSong& s) {
    Send(s.synth, *s.sequence, *s.cursor.Peek());
    s.cursor.Pop();
}

// The events that choose presets, sent to the worker's synthesiser; a
// channel's preset is reported when a note starts on it after the preset
// may have changed (at power-on, a bank select, a program change, a system
// exclusive message), so a preset no note sounds with is not loaded.
void WalkPresets(const smf::Song& sequence, fluid_synth_t* synth, const std::function<void(int)>& chosen) {
    bool changed[16];
    std::fill(std::begin(changed), std::end(changed), true);
    for (smf::Cursor cursor(&sequence, /*times=*/false); const smf::Event* next = cursor.Peek(); cursor.Pop()) {
        const smf::Event& e = *next;
        int kind = e.status & 0xF0, channel = e.status & 0x0F;
        if (kind == 0x90 && e.data2 > 0) {
            if (changed[channel]) {
                chosen(channel);
                changed[channel] = false;
            }
        } else if (kind == 0xB0 && (e.data1 == 0 || e.data1 == 32)) {
            Send(synth, sequence, e);
            changed[channel] = true;
        } else if (kind == 0xC0) {
            Send(synth, sequence, e);
            changed[channel] = true;
        } else if (e.status == 0xF0 || e.status == 0xF7) {
            Send(synth, sequence, e);
            std::fill(std::begin(changed), std::end(changed), true);
        }
    }
}

// The walk of a song for the SoundFont worker; it keeps the song's events.
soundfont::PresetWalk WalkOf(std::shared_ptr<const smf::Song> sequence) {
    return [sequence](fluid_synth_t* synth, const std::function<void(int)>& chosen) {
        WalkPresets(*sequence, synth, chosen);
    };
}

// The song of the command line, read on the worker at the process start
// (PrepareAhead), kept for its open so that the file is read once: the
// next open takes it if it names the same file, and any open lets it go.
struct ReadAhead {
    std::mutex mutex;
    std::string key;
    std::shared_ptr<const smf::Song> song;
    bool opened = false;  // a song was opened: too late to keep one
};

ReadAhead& TheReadAhead() {
    static ReadAhead* ahead = new ReadAhead;
    return *ahead;
}

std::shared_ptr<const smf::Song> TakeReadAhead(const std::string& key) {
    ReadAhead& ahead = TheReadAhead();
    std::lock_guard<std::mutex> lock(ahead.mutex);
    std::shared_ptr<const smf::Song> song = std::move(ahead.song);
    const bool same = !key.empty() && key == ahead.key;
    ahead.key.clear();
    ahead.opened = true;
    return same ? song : nullptr;
}

MCIERROR Open(const std::string& hostPath, const RenderFormat& format, DeviceSong** song) {
    *song = nullptr;
    if (format.rate <= 0 || format.channels <= 0) return MCIERR_DRIVER;
    auto s = std::make_unique<SequencerSong>();
    const std::string key = soundfont::FileKey(hostPath);
    std::shared_ptr<const smf::Song> sequence = TakeReadAhead(key);
    if (!sequence) {
        auto read = std::make_shared<smf::Song>();
        std::string why;
        if (MCIERROR error = smf::LoadFile(hostPath, read.get(), &why)) return error;
        sequence = std::move(read);
    }
    // The synthesiser is made ready on the worker: an open never waits for
    // the SoundFont, so the first song of the process (often opened before
    // the window has painted) does not hold the window up.
    if (MCIERROR error = soundfont::Prepare()) return error;
    s->shared = sequence;
    s->sequence = sequence.get();
    s->cursor = smf::Cursor(s->sequence);
    s->scout = s->cursor;
    s->rate = format.rate;
    s->channels = format.channels;
    uint64_t us = s->sequence->length_us;
    s->endFrame = (us * uint64_t(s->rate) + 999999) / 1000000u;
    s->lengthMs = uint32_t((us + 500) / 1000);
    s->scratch.resize(2 * kChunkFrames);
    s->ahead.resize(2 * size_t(kAheadFrames));
    s->holdAt = HoldFrom(*s);
    s->lease = soundfont::Order(
        format.rate,
        WalkOf(sequence), key, hostPath);
    if (!s->lease) return MCIERR_CANNOT_LOAD_DRIVER;
    *song = reinterpret_cast<DeviceSong*>(s.release());
    return 0;
}

void Close(DeviceSong* song) {
    SequencerSong* s = Song(song);
    if (!s) return;
    soundfont::Return(s->lease);
    delete s;
}

uint32_t LengthMs(DeviceSong* song) { return Song(song)->lengthMs; }

uint32_t PositionMs(DeviceSong* song) {
    const SequencerSong& s = *Song(song);
    if (s.position >= s.endFrame) return s.lengthMs;
    uint64_t ms = s.position * 1000 / uint64_t(s.rate);
    return uint32_t(std::min<uint64_t>(ms, s.lengthMs));
}

void ReplayUpToPosition(SequencerSong& s, bool clean = false);

// The song goes on from its position as from a seek: the events before it
// count as sent (their controls sent again over a reset synthesiser, if it
// is there).
void PlaceAt(SequencerSong& s) {
    // The events whose frame is before the position: those before the
    // first microsecond at or after the position's frame.
    const unsigned __int128 us = ((unsigned __int128)s.position * 1000000u + uint64_t(s.rate) - 1) / uint64_t(s.rate);
    s.cursor.SeekTo(uint64_t(std::min<unsigned __int128>(us, UINT64_MAX)));
    s.synthAt = s.position;
    s.holdAt = HoldFrom(s);
    if (s.synth) ReplayUpToPosition(s);
}

// Cheap enough for the mixer's lock: silencing the synthesiser renders at
// most 18 short blocks into a buffer that is thrown away (soundfont::Silence,
// a fraction of a millisecond), and the controls sent again are few.
void Halt(DeviceSong* song) {
    SequencerSong& s = *Song(song);
    if (s.synth && s.synthAt < s.position) {
        // Stopped in the silence it has not caught up with: it goes on from
        // the position as from a seek.
        PlaceAt(s);
    } else if (s.synth) {
        ReplayUpToPosition(s);
    }
}

// Brings the channels to the state they have at the position: programs,
// controllers, pitch bends and sysex before it are sent again over a reset
// synthesiser; notes are not.
void ReplayUpToPosition(SequencerSong& s, bool clean) {
    // What was rendered ahead is the sound before the reset: dropped.
    s.aheadFrom = s.aheadTo = 0;
    if (!clean) soundfont::Silence(s.synth);
    for (const smf::Control& c : s.sequence->controls) {
        if (c.ordinal >= s.cursor.ReadOf(c.track)) continue;
        smf::Event e{0, c.status, c.data1, c.data2, 0, 0};
        if (c.status == 0xF0) {
            e.sysex_offset = s.sequence->SysexOffset(c.sysex);
            e.sysex_length = s.sequence->SysexLength(c.sysex);
        }
        Send(s.synth, *s.sequence, e);
    }
}

// Takes the synthesiser if the worker has it ready (waiting for it only
// with `wait`); true once the song has it or has failed for good.
bool Take(SequencerSong& s, bool wait) {
    if (s.synth || s.failed) return true;
    if (!s.lease) return true;
    if (wait) soundfont::WaitSettled(*s.lease);
    fluid_synth_t* synth = nullptr;
    MCIERROR error = 0;
    switch (soundfont::TryTake(*s.lease, &synth, &error)) {
        case soundfont::LeaseState::kWaiting:
            return false;
        case soundfont::LeaseState::kFailed:
            s.failed = true;
            return true;
        case soundfont::LeaseState::kReady:
            s.synth = synth;
            // A synthesiser from the worker is clean: only the controls.
            if (s.cursor.Read() > 0) ReplayUpToPosition(s, true);
            return true;
    }
    return false;
}

// True when the song can render now: it has its synthesiser (or has
// failed), or it is still in the silence before its first note, which it
// plays without one. With `wait` (an output that never starves), the song
// waits for the synthesiser where it needs it.
bool Ready(DeviceSong* song, bool wait) {
    SequencerSong& s = *Song(song);
    s.wait = wait;
    if (Take(s, false)) return true;
    if (s.position < s.holdAt) return true;
    return Take(s, wait);
}

void SeekMs(DeviceSong* song, uint32_t ms) {
    SequencerSong& s = *Song(song);
    s.position = FrameAtMs(s, ms);
    PlaceAt(s);
}

// Adds `frames` frames of the synthesiser as it is into `out` at the song's
// layout. The synthesiser may render up to `room` frames (at least `frames`)
// before anything is sent to it; the frames past `frames` wait in the
// song's ahead buffer for the next call.
void Synthesise(SequencerSong& s, float* out, int frames, uint64_t room) {
    int done = 0;
    while (done < frames) {
        if (s.aheadFrom == s.aheadTo) {
            const int want = int(std::min<uint64_t>(std::max<uint64_t>(room, uint64_t(frames)) - uint64_t(done),
                                                    uint64_t(kAheadFrames)));
            fluid_synth_write_float(s.synth, want, s.ahead.data(), 0, 2, s.ahead.data(), 1, 2);
            s.aheadFrom = 0;
            s.aheadTo = want;
        }
        const int chunk = std::min(frames - done, s.aheadTo - s.aheadFrom);
        const float* buffer = s.ahead.data() + 2 * size_t(s.aheadFrom);
        float* dest = out + size_t(done) * size_t(s.channels);
        if (s.channels == 1) {
            for (int f = 0; f < chunk; ++f) dest[f] += 0.5f * (buffer[2 * f] + buffer[2 * f + 1]);
        } else if (s.channels == 2) {
            for (int i = 0; i < 2 * chunk; ++i) dest[i] += buffer[i];
        } else {
            for (int f = 0; f < chunk; ++f) {
                dest[size_t(f) * s.channels] += buffer[2 * f];
                dest[size_t(f) * s.channels + 1] += buffer[2 * f + 1];
            }
        }
        s.aheadFrom += chunk;
        done += chunk;
    }
}

// Brings the synthesiser from where it is towards the position, by at most
// `budget` frames: the held events at their own frames, its sound thrown
// away (before the song's first note it is silence). True once it is at
// the position.
bool CatchUp(SequencerSong& s, uint64_t budget) {
    while (s.synthAt < s.position && budget > 0) {
        while (DueBy(s, s.synthAt)) SendNext(s);
        uint64_t room = std::min(s.position - s.synthAt, budget);
        if (const smf::Event* e = s.cursor.Peek()) room = std::min(room, FrameAt(s, e->time_us) - s.synthAt);
        int chunk = int(std::min<uint64_t>(room, kChunkFrames));
        float* buffer = s.scratch.data();
        fluid_synth_write_float(s.synth, chunk, buffer, 0, 2, buffer, 1, 2);
        s.synthAt += uint64_t(chunk);
        budget -= uint64_t(chunk);
    }
    return s.synthAt == s.position;
}

int Render(DeviceSong* song, float* out, int frames, uint32_t endMs) {
    SequencerSong& s = *Song(song);
    uint64_t limit = FrameAtMs(s, endMs);
    if (frames <= 0 || s.position >= limit) return 0;
    Take(s, false);
    if (s.failed) return -1;
    // The mixer renders a song only once it is ready; a render asked for
    // before then renders nothing rather than wait.
    if (!s.synth && s.position >= s.holdAt && !s.wait) return 0;
    int total = int(std::min<uint64_t>(uint64_t(frames), limit - s.position));
    int done = 0;
    if (!s.synth || !CatchUp(s, s.wait ? UINT64_MAX : kCatchUpFrames)) {
        // The silence before the first note, played without the
        // synthesiser (or while it catches up); the song adds nothing.
        uint64_t silent = s.holdAt > s.position ? std::min<uint64_t>(uint64_t(total), s.holdAt - s.position) : 0;
        s.position += silent;
        done = int(silent);
        if (done == total) return total;
        // At its first note the song waits for the synthesiser: the rest of
        // the block is silence and the song keeps its place, so its
        // timeline moves later by the wait. An output that never starves
        // waits for it here instead.
        if (!s.wait) return total;
        Take(s, true);
        if (s.failed || !s.synth) return -1;
        CatchUp(s, UINT64_MAX);
    }
    while (done < total) {
        // Every event due at this frame goes to the synthesiser before the
        // frame is rendered; the chunk then runs up to the next event.
        while (DueBy(s, s.position)) SendNext(s);
        // The synthesiser may render up to the next event (or the end asked
        // for); this call takes what the mixer asked for.
        uint64_t room = limit - s.position;
        if (const smf::Event* e = s.cursor.Peek()) room = std::min(room, FrameAt(s, e->time_us) - s.position);
        int chunk = int(std::min<uint64_t>(room, uint64_t(total - done)));
        Synthesise(s, out + size_t(done) * size_t(s.channels), chunk, room);
        done += chunk;
        s.position += uint64_t(chunk);
        s.synthAt = s.position;
    }
    if (s.position >= s.endFrame) {
        // At the song's end: the events of its last moment (the last notes'
        // note-offs, as a rule) go to the synthesiser, so that they release
        // and ring out after it.
        while (s.cursor.Peek()) SendNext(s);
    }
    return total;
}

// After the song stopped: the synthesiser goes on as it is, with no events.
bool Ring(DeviceSong* song, float* out, int frames) {
    SequencerSong& s = *Song(song);
    if (!s.synth || s.failed) return false;
    Synthesise(s, out, frames, uint64_t(kAheadFrames));
    return true;
}

// Closed while it plays: the pedals go up and every note is released, as
// their note-offs would do; the synthesiser renders the release.
void Release(DeviceSong* song) {
    SequencerSong& s = *Song(song);
    if (!s.synth) return;
    for (int channel = 0; channel < fluid_synth_count_midi_channels(s.synth); ++channel) {
        fluid_synth_cc(s.synth, channel, 64, 0);  // sustain
        fluid_synth_cc(s.synth, channel, 66, 0);  // sostenuto
    }
    fluid_synth_all_notes_off(s.synth, -1);
}

}  // namespace

namespace sequencer {

void PrepareAhead(const std::string& hostPath) {
    const std::string key = soundfont::FileKey(hostPath);
    soundfont::PrepareAhead(key, kRenderFormat.rate, [hostPath, key]() -> soundfont::PresetWalk {
        auto sequence = std::make_shared<smf::Song>();
        std::string why;
        if (smf::LoadFile(hostPath, sequence.get(), &why) != 0) return {};
        ReadAhead& ahead = TheReadAhead();
        {
            std::lock_guard<std::mutex> lock(ahead.mutex);
            if (!ahead.opened) {
                ahead.key = key;
                ahead.song = sequence;
            }
        }
        return WalkOf(sequence);
    }, hostPath);
}

}  // namespace sequencer

const DeviceOps kSequencerDevice = {
    "sequencer", Open, Close, LengthMs, PositionMs, SeekMs, Halt, Render,
    /*pause_keeps_notice=*/false, Ready, Ring, Release, /*prepare_seek=*/nullptr,
};

}  // namespace winmm
