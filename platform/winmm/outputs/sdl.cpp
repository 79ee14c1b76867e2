// SDL2 audio: one playback device for the process, opened when the first
// song plays, float stereo at the render rate (SDL converts for hardware
// that wants another format), with a short buffer for low latency. The
// device is paused while nothing plays, so an idle player costs nothing.
// The player's process starts SDL's audio ahead, beside the window's
// start-up, when a song on its command line is about to play.
#include "winmm/output.h"

#include "winmm/threads.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace winmm {
namespace {

// 1024 frames (23 ms at 44.1 kHz). 512 halves each callback's longest run
// but costs about a fifth more CPU in all (twice the callbacks, each with
// FluidSynth's fixed cost per call).
constexpr Uint16 kBufferFrames = 1024;

SDL_AudioDeviceID g_device = 0;
PullFn g_pull = nullptr;
void* g_context = nullptr;
int g_channels = 2;
bool g_audioInitialised = false;

// While SDL looks for a device, the sound libraries under it write their own
// complaints to stderr when the machine has no sound card; the mixer says
// what happened in one line instead.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }

private:
    int saved_;
};

void SDLCALL Callback(void*, Uint8* stream, int length) {
    int frames = length / int(sizeof(float) * size_t(g_channels));
    g_pull(g_context, reinterpret_cast<float*>(stream), frames);
}

// Opens the device, paused. Called once the audio subsystem is up.
SDL_AudioDeviceID OpenDevice(const RenderFormat& format) {
    SDL_AudioSpec want = {};
    want.freq = format.rate;
    want.format = AUDIO_F32SYS;
    want.channels = Uint8(format.channels);
    want.samples = kBufferFrames;
    want.callback = Callback;
    SDL_AudioSpec have = {};
    // No changes allowed: SDL converts to whatever the hardware wants, so
    // the mixer always renders the one format.
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // opened paused
}

bool InitialiseAudio() {
    if (g_audioInitialised) return true;
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Velmora 2");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    g_audioInitialised = true;
    return true;
}

// The sound system made ready ahead: SDL's audio subsystem (its driver
// loaded, the sound server found) is started on a thread of its own at the
// process's start, and the first start waits for it if it has not finished.
// The device itself opens only when a song plays: a device open and paused
// streams silence already, so a song started on it would wait up to a block
// of that silence before its first frame goes out.
struct Ahead {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;  // a thread starts the subsystem
    bool done = false;     // it has finished (g_audioInitialised says how)
};

Ahead& TheAhead() {
    static Ahead* ahead = new Ahead();  // outlives every static destructor
    return *ahead;
}

void InitialiseAhead() {
    {
        QuietStderr quiet;
        InitialiseAudio();
    }
    Ahead& ahead = TheAhead();
    std::lock_guard<std::mutex> lock(ahead.mutex);
    ahead.done = true;
    ahead.changed.notify_all();
}

void WaitForAhead() {
    Ahead& ahead = TheAhead();
    std::unique_lock<std::mutex> lock(ahead.mutex);
    ahead.changed.wait(lock, [&] { return !ahead.started || ahead.done; });
}

bool Start(PullFn pull, void* context, const RenderFormat& format) {
    // Set before the device can call back: it is paused until set_active.
    g_pull = pull;
    g_context = context;
    g_channels = format.channels;
    WaitForAhead();
    QuietStderr quiet;
    if (!InitialiseAudio()) return false;
    g_device = OpenDevice(format);
    return g_device != 0;
}

void Stop() {
    if (g_device) SDL_CloseAudioDevice(g_device);
    g_device = 0;
}

// SDL's own device lock: SDL holds it around the callback, and it may be
// taken again on the same thread (pausing from inside the callback).
void Lock() {
    if (g_device) SDL_LockAudioDevice(g_device);
}

void Unlock() {
    if (g_device) SDL_UnlockAudioDevice(g_device);
}

void SetActive(bool active) {
    if (g_device) SDL_PauseAudioDevice(g_device, active ? 0 : 1);
}

// A device that was unplugged reports itself stopped (a paused one reports
// paused).
bool Lost() { return g_device && SDL_GetAudioDeviceStatus(g_device) == SDL_AUDIO_STOPPED; }

}  // namespace

void StartSdlAhead() {
    Ahead& ahead = TheAhead();
    {
        std::lock_guard<std::mutex> lock(ahead.mutex);
        if (ahead.started) return;
        ahead.started = true;
    }
    std::thread thread;
    if (StartThread(InitialiseAhead, &thread)) {
        thread.detach();
        return;
    }
    std::lock_guard<std::mutex> lock(ahead.mutex);
    ahead.started = false;  // no thread: the first start does it all
}

const OutputOps kSdlOutput = {"SDL audio", Start, Stop, Lock, Unlock, SetActive, Lost};

}  // namespace winmm
