// The waveaudio device: wave files through libsndfile (every encoding it
// reads), read a block at a time as the output pulls, converted to the
// output's rate and layout by an SDL audio stream. Positions count source
// frames, so length and position are exact to the frame.
#include "winmm/device.h"
#include "winmm/file_error.h"
#include "winmm/devices/waveaudio.h"

#include <SDL.h>
#include <sndfile.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace winmm {

struct DeviceSong {
    std::string path;
    SNDFILE* file = nullptr;
    bool seekable = false;
    int64_t rate = 0;        // source frames per second
    int sourceChannels = 0;  // in the file
    int feedChannels = 0;    // into the stream (files with layouts SDL cannot convert are mixed to stereo first)
    int64_t total = 0;       // source frames in the file
    uint32_t length = 0;     // milliseconds

    RenderFormat out = kRenderFormat;
    SDL_AudioStream* stream = nullptr;
    int64_t blockFrames = 0;  // source frames read at a time

    // The position: `base` source frames at the last seek, plus the output
    // frames delivered since, counted back in source frames.
    int64_t base = 0;
    int64_t delivered = 0;
    int64_t tailLeft = 0;  // source frames of silence still to feed after the file
    bool endFed = false;  // the file is read to its end and the stream flushed
    bool drained = false;  // ... and the stream emptied

    // A file that cannot seek, opened again and read up to a seek's frame
    // without the mixer lock (prepare_seek), for the seek to swap in.
    SNDFILE* prepared = nullptr;
    int64_t preparedFrame = -1;
    SNDFILE* replaced = nullptr;  // the handle a seek swapped out, closed by the next prepare_seek or the close

    std::vector<float> read;
    std::vector<float> mixed;
    std::vector<float> silence;
    std::vector<float> converted;
};

namespace {

constexpr int64_t kOutputFramesPerFeed = 4096;
// Silence fed after the last frame: SDL's resampler holds back about 512
// source frames that its flush does not give out; the position stops the
// output at the file's true end before any of this silence is heard. It is
// fed a block at a time, as the output asks, never converted in one go.
constexpr int64_t kTailFrames = 1024;

// The rates the device plays. Below the lowest a frame of the tail alone
// would be seconds of output; above the highest SDL's resampler overflows.
// Files at other rates fail to open as a format no output can play.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;

int64_t CeilDiv(unsigned __int128 a, unsigned __int128 b) { return int64_t((a + b - 1) / b); }

int64_t PositionFrames(const DeviceSong* s) {
    if (s->drained) return s->total;
    int64_t p = s->base + CeilDiv((unsigned __int128)s->delivered * uint64_t(s->rate), uint64_t(s->out.rate));
    return std::min(p, s->total);
}

uint32_t FramesToMs(const DeviceSong* s, int64_t frames) {
    unsigned __int128 ms = (unsigned __int128)frames * 1000u / uint64_t(s->rate);
    return ms > UINT32_MAX ? UINT32_MAX : uint32_t(ms);
}

// The first source frame at or after `ms` (so that its time, truncated to
// milliseconds, is ms again).
int64_t MsToFrame(const DeviceSong* s, uint32_t ms) {
    return std::min(s->total, CeilDiv((unsigned __int128)ms * uint64_t(s->rate), 1000u));
}

void Close(DeviceSong* song) {
    if (!song) return;
    if (song->prepared) sf_close(song->prepared);
    if (song->replaced) sf_close(song->replaced);
    if (song->stream) SDL_FreeAudioStream(song->stream);
    if (song->file) sf_close(song->file);
    delete song;
}

MCIERROR Open(const std::string& hostPath, const RenderFormat& format, DeviceSong** result) {
    *result = nullptr;
    // Opened here, so that a failure is told by the open's own error (a
    // file or folder that may not be read is a read error, as the
    // sequencer says; gone is not found); libsndfile closes it.
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FileOpenError(errno);
    SF_INFO info = {};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) return sf_error(nullptr) == SF_ERR_SYSTEM ? MCIERR_FILE_READ : MCIERR_INVALID_FILE;
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
        sf_close(file);
        return MCIERR_INVALID_FILE;
    }
    if (info.samplerate < kLowestRate || info.samplerate > kHighestRate) {
        sf_close(file);
        return MCIERR_WAVE_OUTPUTSUNSUITABLE;
    }
    auto* song = new DeviceSong();
    song->path = hostPath;
    song->file = file;
    song->seekable = info.seekable != 0;
    song->rate = info.samplerate;
    song->sourceChannels = info.channels;
    song->total = info.frames;
    song->length = FramesToMs(song, song->total);
    song->out = format;
    song->feedChannels = info.channels;
    song->stream = SDL_NewAudioStream(AUDIO_F32SYS, Uint8(std::min(info.channels, 255)), info.samplerate,
                                      AUDIO_F32SYS, Uint8(format.channels), format.rate);
    if (!song->stream || info.channels > 255) {
        if (song->stream) SDL_FreeAudioStream(song->stream);
        song->feedChannels = 2;
        song->stream = SDL_NewAudioStream(AUDIO_F32SYS, 2, info.samplerate, AUDIO_F32SYS,
                                          Uint8(format.channels), format.rate);
    }
    if (!song->stream) {
        Close(song);
        return MCIERR_INVALID_FILE;
    }
    // Read about kOutputFramesPerFeed output frames' worth at a time, so a
    // very low rate does not blow up into a huge converted block.
    song->blockFrames =
        std::clamp<int64_t>(kOutputFramesPerFeed * song->rate / format.rate, 1, kOutputFramesPerFeed);
    song->read.resize(size_t(song->blockFrames) * size_t(song->sourceChannels));
    if (song->feedChannels != song->sourceChannels) song->mixed.resize(size_t(song->blockFrames) * 2);
    song->silence.assign(size_t(song->blockFrames) * size_t(song->feedChannels), 0.0f);
    song->tailLeft = kTailFrames;
    *result = song;
    return 0;
}

uint32_t LengthMs(DeviceSong* song) { return song->length; }

uint32_t PositionMs(DeviceSong* song) { return FramesToMs(song, PositionFrames(song)); }

// Files libsndfile cannot seek in (GSM 6.10 in WAV) are opened again and
// read from the start up to the frame: into a handle of their own, touching
// nothing the render uses. The frame reached, or -1.
int64_t ReadUpTo(const DeviceSong* song, int64_t frame, SNDFILE** file) {
    SF_INFO info = {};
    SNDFILE* again = sf_open(song->path.c_str(), SFM_READ, &info);
    if (!again || info.channels != song->sourceChannels) {
        if (again) sf_close(again);
        return -1;
    }
    std::vector<float> skipped(size_t(song->blockFrames) * size_t(song->sourceChannels));
    int64_t done = 0;
    while (done < frame) {
        sf_count_t got = sf_readf_float(again, skipped.data(), std::min(song->blockFrames, frame - done));
        if (got <= 0) break;
        done += got;
    }
    *file = again;
    return done;
}

// Without the mixer lock: the slow part of a seek in a file that cannot seek.
void PrepareSeek(DeviceSong* song, uint32_t ms) {
    if (song->seekable) return;
    if (song->replaced) sf_close(song->replaced);
    song->replaced = nullptr;
    const int64_t frame = MsToFrame(song, ms);
    if (song->prepared && song->preparedFrame == frame) return;
    if (song->prepared) sf_close(song->prepared);
    song->prepared = nullptr;
    song->preparedFrame = -1;
    SNDFILE* file = nullptr;
    int64_t reached = ReadUpTo(song, frame, &file);
    if (reached < 0) return;
    song->prepared = file;
    song->preparedFrame = reached == frame ? frame : -2;  // short: the file changed; -2 matches no frame
}

int64_t SeekSource(DeviceSong* song, int64_t frame) {
    if (song->seekable && sf_seek(song->file, frame, SEEK_SET) >= 0) return frame;
    SNDFILE* file = nullptr;
    int64_t reached;
    if (song->prepared && song->preparedFrame == frame) {
        // Read up to the frame already, before the lock.
        file = song->prepared;
        reached = frame;
    } else {
        if (song->prepared) sf_close(song->prepared);
        reached = ReadUpTo(song, frame, &file);
    }
    song->prepared = nullptr;
    song->preparedFrame = -1;
    if (reached < 0) return -1;
    // Closed later, without the mixer lock.
    if (song->replaced) sf_close(song->replaced);
    song->replaced = song->file;
    song->file = file;
    return reached;
}

void SeekMs(DeviceSong* song, uint32_t ms) {
    int64_t frame = SeekSource(song, MsToFrame(song, ms));
    if (frame < 0) frame = song->total;  // unreadable now: at its end
    SDL_AudioStreamClear(song->stream);
    song->base = frame;
    song->delivered = 0;
    song->tailLeft = kTailFrames;
    song->endFed = false;
    song->drained = false;
}

void Halt(DeviceSong*) {}

// Every channel of a layout SDL cannot convert, mixed to two: the even ones
// left, the odd ones right.
void MixToStereo(const float* in, int channels, int64_t frames, float* out) {
    for (int64_t f = 0; f < frames; ++f) {
        const float* frame = in + f * channels;
        float left = 0, right = 0;
        int nl = 0, nr = 0;
        for (int c = 0; c < channels; ++c) {
            if (c % 2 == 0) left += frame[c], ++nl;
            else right += frame[c], ++nr;
        }
        out[f * 2] = left / float(nl);
        out[f * 2 + 1] = nr ? right / float(nr) : out[f * 2];
    }
}

// Reads the next block of the file into the stream; at the end of the file,
// flushes the stream so its last converted frames come out.
bool Feed(DeviceSong* s) {
    sf_count_t got = sf_readf_float(s->file, s->read.data(), s->blockFrames);
    if (got <= 0) {
        int64_t frames = std::min(s->tailLeft, s->blockFrames);
        SDL_AudioStreamPut(s->stream, s->silence.data(), int(frames * s->feedChannels * int64_t(sizeof(float))));
        s->tailLeft -= frames;
        if (s->tailLeft <= 0) {
            SDL_AudioStreamFlush(s->stream);
            s->endFed = true;
        }
        return true;
    }
    const float* data = s->read.data();
    if (s->feedChannels != s->sourceChannels) {
        MixToStereo(data, s->sourceChannels, got, s->mixed.data());
        data = s->mixed.data();
    }
    return SDL_AudioStreamPut(s->stream, data, int(got * s->feedChannels * int64_t(sizeof(float)))) == 0;
}

int Render(DeviceSong* s, float* out, int frames, uint32_t end_ms) {
    const int64_t target = end_ms >= s->length ? s->total : MsToFrame(s, end_ms);
    const int channels = s->out.channels;
    const int frameBytes = int(sizeof(float)) * channels;
    int produced = 0;
    while (produced < frames) {
        if (PositionFrames(s) >= target) break;
        // Output frames left before the position reaches the target: the
        // fewest x with base + ceil(x * rate / out.rate) >= target.
        const int64_t need = target - s->base;
        const int64_t limit = int64_t((unsigned __int128)(need - 1) * uint64_t(s->out.rate) / uint64_t(s->rate)) + 1;
        int64_t allowed = std::min<int64_t>(frames - produced, limit - s->delivered);
        int available = SDL_AudioStreamAvailable(s->stream) / frameBytes;
        if (available <= 0) {
            if (s->endFed) {
                s->drained = true;
                break;
            }
            if (!Feed(s)) return -1;
            continue;
        }
        int want = int(std::min<int64_t>({allowed, available, kOutputFramesPerFeed}));
        s->converted.resize(size_t(want) * size_t(channels));
        int bytes = SDL_AudioStreamGet(s->stream, s->converted.data(), want * frameBytes);
        if (bytes < 0) return -1;
        int got = bytes / frameBytes;
        if (got == 0) {
            if (s->endFed) {
                s->drained = true;
                break;
            }
            if (!Feed(s)) return -1;
            continue;
        }
        float* dst = out + size_t(produced) * size_t(channels);
        for (int i = 0; i < got * channels; ++i) dst[i] += s->converted[size_t(i)];
        produced += got;
        s->delivered += got;
    }
    return produced;
}

}  // namespace

namespace waveaudio::testing {

int64_t HeldFrames(DeviceSong* song) {
    return SDL_AudioStreamAvailable(song->stream) / int64_t(sizeof(float) * size_t(song->out.channels));
}

}  // namespace waveaudio::testing

const DeviceOps kWaveAudioDevice = {
    "waveaudio", Open, Close, LengthMs, PositionMs, SeekMs, Halt, Render,
    /*pause_keeps_notice=*/true, /*ready=*/nullptr, /*ring=*/nullptr, /*release=*/nullptr, PrepareSeek,
};

}  // namespace winmm
