#include "winmm/mixer.h"

#include "winmm/pull_times.h"
#include "winmm/trouble.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace winmm {
namespace {

// How often a lost sound device is looked for again.
constexpr std::chrono::seconds kRetryInterval(5);

void Say(const char* line) { std::fprintf(stderr, "velmora: %s\n", line); }

}  // namespace

Mixer& Mixer::Instance() {
    static Mixer* mixer = new Mixer();  // outlives every static destructor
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
    voices_.clear();
    choice_ = Choice::Environment;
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
    output_ = output;
    // The audio thread must be gone before the devices' own static state
    // (synthesisers, the SoundFont) is torn down at exit.
    static bool stopsAtExit = (std::atexit([] {
                                   SetIdleAction(nullptr);  // the courier closes nothing from now on
                                   Mixer::Instance().StopOutput();
                               }),
                               true);
    (void)stopsAtExit;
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
        bool any = std::any_of(voices_.begin(), voices_.end(), [](Voice* v) { return v->playing; });
        if (any) {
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

void Mixer::Add(Voice* voice) { voices_.push_back(voice); }

void Mixer::Remove(Voice* voice) {
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
    bool any = std::any_of(voices_.begin(), voices_.end(), [](Voice* v) { return v->playing; });
    if (!any) Activate(false);
}

void Mixer::Start(Voice* voice, uint32_t end_ms) {
    voice->end_ms = end_ms;
    if (voice->ops->position_ms(voice->song) >= end_ms) {
        voice->playing = false;
        Settle(&voice->notice, MCI_NOTIFY_SUCCESSFUL, voice->id);
        return;
    }
    voice->playing = true;
    Activate(true);
}

void Mixer::Halt(Voice* voice) {
    if (voice->playing) {
        voice->playing = false;
        voice->ops->halt(voice->song);
    }
    bool any = std::any_of(voices_.begin(), voices_.end(), [](Voice* v) { return v->playing; });
    if (!any) Activate(false);
}

void Mixer::PullThunk(void* context, float* out, int frames) {
    if (!pull_times::On()) {
        static_cast<Mixer*>(context)->Pull(out, frames);
        return;
    }
    int64_t start = pull_times::NowNs();
    static_cast<Mixer*>(context)->Pull(out, frames);
    int64_t end = pull_times::NowNs();
    bool audible = false;
    for (int i = 0; i < frames * kRenderFormat.channels && !audible; ++i) audible = out[i] > 0.004f || out[i] < -0.004f;
    pull_times::Record(start, end, frames, kRenderFormat.rate, audible);
}

void Mixer::Pull(float* out, int frames) {
    std::memset(out, 0, sizeof(float) * size_t(frames) * size_t(kRenderFormat.channels));
    bool any = false;
    const bool wait = output_ == &kManualClockOutput;
    for (Voice* voice : voices_) {
        if (!voice->playing) continue;
        if (voice->ops->ready && !voice->ops->ready(voice->song, wait)) {
            any = true;
            continue;
        }
        int rendered = voice->ops->render(voice->song, out, frames, voice->end_ms);
        if (rendered < 0) {
            voice->playing = false;
            voice->ops->halt(voice->song);
            SettleFromAudio(&voice->notice, MCI_NOTIFY_FAILURE, voice->id);
        } else if (rendered < frames || voice->ops->position_ms(voice->song) >= voice->end_ms) {
            // The moment the song reaches its end: the notice leaves this
            // thread now, through the courier's queue.
            voice->playing = false;
            SettleFromAudio(&voice->notice, MCI_NOTIFY_SUCCESSFUL, voice->id);
        } else {
            any = true;
        }
    }
    ApplyGain(out, frames);
    if (!any) Activate(false);
}

// At full gain the mix passes untouched, sample for sample.
void Mixer::ApplyGain(float* out, int frames) const {
    const float gain = gain_.load(std::memory_order_relaxed);
    if (gain == 1.0f) return;
    for (int i = 0; i < frames * kRenderFormat.channels; ++i) out[i] *= gain;
}

}  // namespace winmm
