#include "winmm/mixer.h"

#include "winmm/pull_times.h"
#include "winmm/trouble.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace winmm {
namespace {

// How often a lost sound device is looked for again.
constexpr std::chrono::seconds kRetryInterval(5);

void Say(const char* line) { std::fprintf(stderr, "velmora: %s\n", line); }

constexpr uint64_t FramesOf(uint32_t ms) { return uint64_t(ms) * uint64_t(kRenderFormat.rate) / 1000; }

// A ring is over once it has stayed below -90 dBFS this long.
constexpr float kQuietLevel = 3.1623e-5f;
constexpr uint64_t kQuietFrames = 2048;
// Where a bound cuts a ring, it fades out over this long.
constexpr uint64_t kFadeFrames = FramesOf(100);
// A newer song's ring-out leaves the older ones this long to fade away, so
// that no more than two rings sound at once however fast songs are skipped.
constexpr uint64_t kMakeRoomFrames = FramesOf(10);
// Frames one ring renders at a time.
constexpr int kRingBlock = 1024;

void StartRing(Ring* ring, const DeviceOps* ops, DeviceSong* song, uint64_t bound) {
    *ring = Ring{};
    ring->ops = ops;
    ring->song = song;
    ring->on = true;
    ring->bound = bound;
    ring->fadeFrom = bound - std::min(kFadeFrames, bound);
}

float GainAt(const Ring& ring, uint64_t frame) {
    if (frame < ring.fadeFrom) return 1.0f;
    if (frame >= ring.bound) return 0.0f;
    return ring.fadeGain * float(ring.bound - frame) / float(ring.bound - ring.fadeFrom);
}

// Brings the ring's end to within `frames` from now, fading from the gain it
// has now to nothing by then.
void Cut(Ring* ring, uint64_t frames) {
    if (!ring->on) return;
    const uint64_t bound = ring->rung + frames;
    if (bound >= ring->bound) return;
    const float gain = GainAt(*ring, ring->rung);
    if (gain < 1.0f) {
        ring->fadeFrom = ring->rung;
        ring->fadeGain = gain;
    } else {
        ring->fadeFrom = bound - std::min(kFadeFrames, frames);
        ring->fadeGain = 1.0f;
    }
    ring->bound = bound;
}

}  // namespace

Mixer& Mixer::Instance() {
    static Mixer* mixer = [] {  // outlives every static destructor
        Mixer* m = new Mixer();
        m->scratch_.resize(size_t(kRingBlock) * size_t(kRenderFormat.channels));
        m->tails_.reserve(8);
        m->listen_.resize(size_t(kListenFrames) * size_t(kRenderFormat.channels));
        return m;
    }();
    return *mixer;
}

void Mixer::ChooseManualClock() {
    StopOutput();
    choice_ = Choice::ManualClock;
}

void Mixer::ChooseCapture(const std::string& path) {
    StopOutput();
    choice_ = Choice::Capture;
    capturePath_ = path;
}

void Mixer::ForgetOutput() {
    StopOutput();
    CloseAllTails();
    voices_.clear();
    choice_ = Choice::Environment;
}

void Mixer::CloseAllTails() {
    std::vector<Ring> tails;
    tails.swap(tails_);
    finished_.store(0);
    for (Ring& tail : tails) tail.ops->close(tail.song);
}

void Mixer::CloseFinishedTails() {
    if (finished_.load() == 0) return;
    std::vector<Ring> finished;
    Lock();
    for (auto it = tails_.begin(); it != tails_.end();) {
        if (it->on) {
            ++it;
        } else {
            finished.push_back(*it);
            it = tails_.erase(it);
        }
    }
    finished_.store(0);
    Unlock();
    for (Ring& tail : finished) tail.ops->close(tail.song);
}

void Mixer::EndAtExit() {
    if (output_ && output_ != &kManualClockOutput) {
        // What still rings fades out in time; the exit waits for it no
        // longer than that, and never for a stuck output.
        Lock();
        bool ringing = false;
        for (Voice* voice : voices_) {
            Cut(&voice->ring, FramesOf(kExitRingMs));
            ringing = ringing || voice->ring.on;
        }
        for (Ring& tail : tails_) {
            Cut(&tail, FramesOf(kExitRingMs));
            ringing = ringing || tail.on;
        }
        Unlock();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitRingMs + 50);
        while (ringing && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Lock();
            ringing = std::any_of(tails_.begin(), tails_.end(), [](const Ring& t) { return t.on; }) ||
                      std::any_of(voices_.begin(), voices_.end(), [](Voice* v) { return v->ring.on; });
            Unlock();
        }
    }
    StopOutput();
    CloseAllTails();
}

void Mixer::LeaveVoicesAtExit() {
    Lock();
    voices_.clear();
    Unlock();
}

// The next EnsureOutput starts the chosen output afresh; voices that were
// playing go on there.
void Mixer::StopOutput() {
    WatchIdle(0);
    if (output_) output_->stop();
    pull_times::Write();
    output_ = nullptr;
    active_ = false;
    deviceLost_ = false;
    ResetManualClock();
}

bool Mixer::StartOutput(const OutputOps* output) {
    // Without the courier, the end notices wait for the next command.
    StartNoticeCourier();
    pull_times::Configure();
    if (!output->start(&Mixer::PullThunk, this, kRenderFormat)) return false;
    // The output stops at the end of the process with the commands held off
    // (the media layer's exit handler), never beside a command or the
    // courier's idle close of the same device.
    output_ = output;
    return true;
}

void Mixer::StartFromEnvironment() {
    const char* capture = std::getenv("VELMORA_AUDIO_CAPTURE");
    if (capture && *capture) {
        SetCapturePath(capture);
        if (StartOutput(&kCaptureOutput)) return;
        Say("cannot write the sound capture file; playing on a silent clock");
    } else {
        const char* audio = std::getenv("VELMORA_AUDIO");
        bool silent = audio && std::strcmp(audio, "silent") == 0;
        if (!silent) {
            if (StartOutput(&kSdlOutput)) return;
            Say("no sound device could be opened; playing on a silent clock");
            ReportTrouble("", "no sound device could be opened; the songs play without sound");
        }
    }
    StartOutput(&kSilentClockOutput);
}

void Mixer::EnsureOutput() {
    if (!output_) {
        switch (choice_) {
            case Choice::ManualClock:
                StartOutput(&kManualClockOutput);
                break;
            case Choice::Capture:
                SetCapturePath(capturePath_);
                if (!StartOutput(&kCaptureOutput)) {
                    Say("cannot write the sound capture file; playing on a silent clock");
                    StartOutput(&kSilentClockOutput);
                }
                break;
            case Choice::Environment:
                StartFromEnvironment();
                break;
        }
        if (Busy()) {
            Lock();
            Activate(true);
            Unlock();
        }
        return;
    }
    if (output_ == &kSdlOutput && output_->lost && output_->lost()) {
        Say("the sound device went away; playing on a silent clock until one is back");
        deviceLost_ = true;
        lastRetry_ = std::chrono::steady_clock::now();
        SwitchTo(&kSilentClockOutput);
        return;
    }
    if (deviceLost_ && output_ == &kSilentClockOutput &&
        std::chrono::steady_clock::now() - lastRetry_ >= kRetryInterval) {
        lastRetry_ = std::chrono::steady_clock::now();
        SwitchTo(&kSdlOutput);
        if (output_ == &kSdlOutput) deviceLost_ = false;
    }
}

// Moves the voices to another output; falls back to the silent clock when
// that output does not start. No pull runs between the two outputs, so the
// songs keep their places.
void Mixer::SwitchTo(const OutputOps* next) {
    const OutputOps* previous = output_;
    bool wasActive = active_;
    previous->stop();
    output_ = nullptr;
    active_ = false;
    if (!StartOutput(next) && !StartOutput(&kSilentClockOutput)) return;
    if (wasActive) {
        Lock();
        Activate(true);
        Unlock();
    }
}

void Mixer::Lock() {
    if (output_) output_->lock();
    if (void (*observer)() = lockObserver_.load()) observer();
}

void Mixer::Unlock() {
    if (output_) output_->unlock();
}

void Mixer::Activate(bool active) {
    if (active_ == active || !output_) return;
    active_ = active;
    output_->set_active(active);
    if (output_ == &kSdlOutput) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        WatchIdle(active ? 0 : int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    }
}

void Mixer::CloseIdleDevice() {
    if (output_ != &kSdlOutput || active_) return;
    StopOutput();
}

bool Mixer::Busy() const {
    return std::any_of(voices_.begin(), voices_.end(), [](Voice* v) { return v->playing || v->ring.on; }) ||
           std::any_of(tails_.begin(), tails_.end(), [](const Ring& t) { return t.on; });
}

void Mixer::Add(Voice* voice) { voices_.push_back(voice); }

void Mixer::Remove(Voice* voice) {
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
    if (!Busy()) Activate(false);
}

bool Mixer::Retire(Voice* voice) {
    const bool wasPlaying = voice->playing && !voice->startedAtEnd;
    Ring ring = voice->ring;
    voice->playing = false;
    voice->startedAtEnd = false;
    voice->ring.on = false;
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
    bool rings = false;
    if (output_ && voice->ops->ring) {
        if (wasPlaying) {
            if (voice->ops->release) voice->ops->release(voice->song);
            StartRing(&ring, voice->ops, voice->song, FramesOf(kCloseRingMs));
            rings = true;
        } else {
            rings = ring.on;
        }
    }
    if (rings) {
        for (Ring& tail : tails_) Cut(&tail, kMakeRoomFrames);
        tails_.push_back(ring);
        Activate(true);
    } else if (!Busy()) {
        Activate(false);
    }
    return rings;
}

void Mixer::Start(Voice* voice, uint32_t end_ms) {
    voice->end_ms = end_ms;
    if (voice->ops->position_ms(voice->song) >= end_ms) {
        if (!output_) {
            voice->playing = false;
            Settle(&voice->notice, MCI_NOTIFY_SUCCESSFUL, voice->id);
            return;
        }
        // A notice posted from here would be back before the window's input:
        // a queue looping a song of no length would spin on them.
        voice->playing = true;
        voice->startedAtEnd = true;
        Activate(true);
        return;
    }
    // Playing again: the synthesiser goes on from where its ring-out is.
    voice->ring.on = false;
    voice->playing = true;
    Activate(true);
}

void Mixer::Halt(Voice* voice) {
    voice->startedAtEnd = false;
    if (voice->playing || voice->ring.on) {
        voice->playing = false;
        voice->ring.on = false;
        voice->ops->halt(voice->song);
    }
    if (!Busy()) Activate(false);
}

bool Mixer::RingInto(Ring& ring, float* out, int frames, bool heard) {
    const int channels = kRenderFormat.channels;
    int done = 0;
    while (done < frames && ring.on) {
        const int chunk = int(std::min<uint64_t>(uint64_t(std::min(frames - done, kRingBlock)), ring.bound - ring.rung));
        float* block = scratch_.data();
        std::memset(block, 0, sizeof(float) * size_t(chunk) * size_t(channels));
        if (chunk <= 0 || !ring.ops->ring(ring.song, block, chunk)) {
            ring.on = false;
            break;
        }
        float peak = 0;
        for (int i = 0; i < chunk * channels; ++i) peak = std::max(peak, std::fabs(block[i]));
        float* dest = out + size_t(done) * size_t(channels);
        if (heard && ring.rung + uint64_t(chunk) <= ring.fadeFrom) {
            for (int i = 0; i < chunk * channels; ++i) dest[i] += block[i];
        } else if (heard) {
            for (int f = 0; f < chunk; ++f) {
                const float gain = GainAt(ring, ring.rung + uint64_t(f));
                for (int c = 0; c < channels; ++c) dest[f * channels + c] += gain * block[f * channels + c];
            }
        }
        ring.rung += uint64_t(chunk);
        done += chunk;
        ring.quiet = peak < kQuietLevel ? ring.quiet + uint64_t(chunk) : 0;
        if (ring.quiet >= kQuietFrames || ring.rung >= ring.bound) ring.on = false;
    }
    return ring.on;
}

void Mixer::PullThunk(void* context, float* out, int frames) {
    if (!pull_times::On()) {
        static_cast<Mixer*>(context)->Pull(out, frames);
        return;
    }
    int64_t start = pull_times::NowNs();
    static_cast<Mixer*>(context)->pullStartNs_ = pull_times::RealNowNs();
    static_cast<Mixer*>(context)->Pull(out, frames);
    static_cast<Mixer*>(context)->pulledFrames_ += uint64_t(frames);
    int64_t end = pull_times::NowNs();
    bool audible = false;
    for (int i = 0; i < frames * kRenderFormat.channels && !audible; ++i) audible = pull_times::Audible(out[i]);
    pull_times::Record(start, end, frames, kRenderFormat.rate, audible);
}

void Mixer::Pull(float* out, int frames) {
    std::memset(out, 0, sizeof(float) * size_t(frames) * size_t(kRenderFormat.channels));
    bool any = false;
    const bool wait = output_ == &kManualClockOutput;
    // The recorder notes each song's first audible frame: a song not heard
    // yet renders into a block of its own first, which is then added to the
    // mix (the same sums, so the same sound).
    const bool listened = pull_times::On() && frames <= kListenFrames;
    for (Voice* voice : voices_) {
        if (voice->startedAtEnd) {
            // What rang before goes on ringing.
            voice->playing = false;
            voice->startedAtEnd = false;
            SettleFromAudio(&voice->notice, MCI_NOTIFY_SUCCESSFUL, voice->id);
        }
        if (!voice->playing) {
            if (voice->ring.on) any = RingInto(voice->ring, out, frames) || any;
            continue;
        }
        if (voice->ops->ready && !voice->ops->ready(voice->song, wait)) {
            any = true;
            continue;
        }
        int rendered = listened ? RenderListened(voice, out, frames) : voice->ops->render(voice->song, out, frames, voice->end_ms);
        if (rendered < 0) {
            voice->playing = false;
            voice->ops->halt(voice->song);
            SettleFromAudio(&voice->notice, MCI_NOTIFY_FAILURE, voice->id);
        } else if (rendered < frames || voice->ops->position_ms(voice->song) >= voice->end_ms) {
            // The moment the song reaches its end: the notice leaves this
            // thread now, through the courier's queue. A song played to its
            // very end rings out from the next frame on, under whatever the
            // next song brings.
            voice->playing = false;
            SettleFromAudio(&voice->notice, MCI_NOTIFY_SUCCESSFUL, voice->id);
            if (voice->ops->ring && voice->end_ms >= voice->ops->length_ms(voice->song)) {
                StartRing(&voice->ring, voice->ops, voice->song, FramesOf(kEndRingMs));
                const int rest = frames - rendered;
                if (rest > 0) RingInto(voice->ring, out + size_t(rendered) * size_t(kRenderFormat.channels), rest);
                any = any || voice->ring.on;
            }
        } else {
            any = true;
        }
    }
    bool finished = false;
    const bool tailsHeard = !tailsUnheard_.load(std::memory_order_relaxed);
    for (Ring& tail : tails_) {
        if (!tail.on) continue;
        if (RingInto(tail, out, frames, tailsHeard)) {
            any = true;
        } else {
            finished = true;
        }
    }
    if (finished) {
        // Closing a song frees and locks: that is the courier's, not this
        // thread's.
        finished_.fetch_add(1);
        AskToCloseFromAudio();
    }
    ApplyGain(out, frames);
    if (!any) Activate(false);
}

int Mixer::RenderListened(Voice* voice, float* out, int frames) {
    if (voice->heard) return voice->ops->render(voice->song, out, frames, voice->end_ms);
    const int samples = frames * kRenderFormat.channels;
    float* own = listen_.data();
    std::memset(own, 0, sizeof(float) * size_t(samples));
    const int rendered = voice->ops->render(voice->song, own, frames, voice->end_ms);
    int first = -1;
    for (int i = 0; i < samples; ++i) {
        out[i] += own[i];
        if (first < 0 && pull_times::Audible(own[i])) first = i / kRenderFormat.channels;
    }
    if (first >= 0) {
        voice->heard = true;
        pull_times::RecordSongSound(pullStartNs_ + int64_t(first) * 1000000000 / kRenderFormat.rate,
                                    pulledFrames_ + uint64_t(first));
    }
    return rendered;
}

// At full gain the mix passes untouched, sample for sample.
void Mixer::ApplyGain(float* out, int frames) const {
    const float gain = gain_.load(std::memory_order_relaxed);
    if (gain == 1.0f) return;
    for (int i = 0; i < frames * kRenderFormat.channels; ++i) out[i] *= gain;
}

}  // namespace winmm
