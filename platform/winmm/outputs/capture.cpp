// The file capture: what would be heard, written in real time to a 16-bit
// stereo WAV file, for tests of the whole program that inspect the sound.
// Only the time something plays is written.
#include "winmm/output.h"
#include "winmm/outputs/realtime.h"

#include <sndfile.h>

#include <mutex>

namespace winmm {
namespace {

RealTimeClock& Clock() {
    static RealTimeClock* clock = new RealTimeClock();
    return *clock;
}

std::mutex g_fileMutex;
std::string g_path;
// 10 ms blocks: what is written follows the clock closely, for the tests
// and benchmarks that watch the file grow.
int g_blockFrames = 441;
SNDFILE* g_file = nullptr;

void CloseFile() {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    if (g_file) sf_close(g_file);
    g_file = nullptr;
}

void Write(const float* frames, int count) {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    if (g_file) sf_writef_float(g_file, frames, count);
}

void Stop() {
    Clock().Stop();
    CloseFile();
}

bool Start(PullFn pull, void* context, const RenderFormat& format) {
    Stop();
    SF_INFO info = {};
    info.samplerate = format.rate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    {
        std::lock_guard<std::mutex> lock(g_fileMutex);
        g_file = sf_open(g_path.c_str(), SFM_WRITE, &info);
        if (!g_file) return false;
        // The header stays right after every write, so the file is whole
        // even when the process ends without closing it.
        sf_command(g_file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
        sf_command(g_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    // The file is whole after every write, so the end of the process needs
    // nothing of it.
    return Clock().Start(pull, context, format, g_blockFrames, Write);
}

void Lock() { Clock().Lock(); }
void Unlock() { Clock().Unlock(); }
void SetActive(bool active) { Clock().SetActive(active); }

}  // namespace

void SetCapturePath(const std::string& path) { g_path = path; }
void SetCaptureBlockFrames(int frames) { g_blockFrames = frames > 0 ? frames : 441; }

const OutputOps kCaptureOutput = {"capture", Start, Stop, Lock, Unlock, SetActive, nullptr};

}  // namespace winmm
