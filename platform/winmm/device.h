// A media device type (sequencer, waveaudio) as a table of operations. The
// command-string layer (mci.cpp) calls devices only through this table and
// never asks which device it has.
#ifndef VELMORA_PLATFORM_WINMM_DEVICE_H
#define VELMORA_PLATFORM_WINMM_DEVICE_H

#include <mmsystem.h>

#include <cstdint>
#include <string>

namespace winmm {

// The format every device renders to: interleaved 32-bit float frames at the
// output's rate and channel count, which the core tells the device at open.
struct RenderFormat {
    int rate;
    int channels;
};

// One open song. Created by DeviceOps::open, destroyed by DeviceOps::close.
// play/pause/stop/seek and the queries run on the UI thread while render
// runs on the audio thread; the core serialises them with the output's lock,
// so a device needs no lock of its own.
struct DeviceSong;

struct DeviceOps {
    const char* type;  // the name after "type" in an open command

    // Opens the file (a host path). Errors: MCIERR_FILE_NOT_FOUND,
    // MCIERR_INVALID_FILE, MCIERR_CANNOT_LOAD_DRIVER (e.g. no SoundFont), ...
    MCIERROR (*open)(const std::string& hostPath, const RenderFormat& format, DeviceSong** song);
    void (*close)(DeviceSong* song);

    // Length and position in milliseconds, exact for this song.
    uint32_t (*length_ms)(DeviceSong* song);
    uint32_t (*position_ms)(DeviceSong* song);

    // Moves the position (clamped to the length); silences sounding notes.
    void (*seek_ms)(DeviceSong* song, uint32_t ms);
    // Called when playing stops at this position (pause, stop): silence every
    // voice so that nothing keeps sounding while no render is asked for.
    void (*halt)(DeviceSong* song);

    // Renders up to `frames` frames from the position on, adding into `out`
    // (already holding silence or other sound), and advances the position.
    // Rendering stops at `end_ms`; returns the number of frames rendered,
    // fewer than asked once end_ms is reached, or a negative number when the
    // device failed (the sequencer: its SoundFont did not load), which the
    // mixer reports as MCI_NOTIFY_FAILURE.
    int (*render)(DeviceSong* song, float* out, int frames, uint32_t end_ms);

    // Whether "pause" leaves a pending "notify" of a play waiting (wave
    // devices do) instead of aborting it (sequencers do). Added last so that
    // a positional initialiser that leaves it out gets false: the sequencer's
    // behaviour.
    bool pause_keeps_notice;

    // Whether the song can render without waiting (the sequencer's
    // synthesiser is made ready off the audio thread after the open). Null:
    // always ready. With `wait`, waits until it is (the manual clock, which
    // stands for a device that never starves). The mixer renders only a
    // ready song; one not ready yet keeps its place and sounds nothing.
    bool (*ready)(DeviceSong* song, bool wait);

    // What rings on after the song stopped (at its end, or closed while it
    // sounded): renders the next `frames` frames of the song's sound source
    // into `out` (silence on entry) without moving the position; false when
    // nothing can ring (no synthesiser). Null: the device has no sound of its
    // own beyond the song's (a wave file). The mixer bounds and fades it.
    bool (*ring)(DeviceSong* song, float* out, int frames);
    // The song is closed while it sounds: its notes are let go as note-offs
    // would let them go (pedals up, every note released; no sound cut off),
    // to ring on under what plays next. With the mixer locked; cheap.
    void (*release)(DeviceSong* song);

    // Called without the mixer lock (the song may be rendering meanwhile)
    // before a seek to `ms`: a device whose seek is slow (a wave file that
    // cannot seek is decoded again from its start) does the slow part here,
    // on what the render does not touch, so that seek_ms under the lock only
    // swaps it in. Null: seek_ms is quick.
    void (*prepare_seek)(DeviceSong* song, uint32_t ms);
};

// The format every output delivers and every device is opened for.
constexpr RenderFormat kRenderFormat = {44100, 2};

// The registered device types, ended by a null entry.
extern const DeviceOps* const kDevices[];

extern const DeviceOps kSequencerDevice;  // devices/sequencer.cpp
extern const DeviceOps kWaveAudioDevice;  // devices/waveaudio.cpp

}  // namespace winmm

#endif
