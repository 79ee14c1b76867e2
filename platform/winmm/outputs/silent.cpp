// The silent clock: plays on in real time with no sound device, so songs
// still end and follow each other when the machine has no sound. It pulls
// in blocks of the sound device's size (outputs/sdl.cpp), so it wakes as
// seldom and renders at the same cost as the device would.
#include "winmm/output.h"
#include "winmm/outputs/realtime.h"

namespace winmm {
namespace {

RealTimeClock& Clock() {
    static RealTimeClock* clock = new RealTimeClock();
    return *clock;
}

bool Start(PullFn pull, void* context, const RenderFormat& format) {
    constexpr int kBlockFrames = 1024;
    return Clock().Start(pull, context, format, kBlockFrames, nullptr);
}
void Stop() { Clock().Stop(); }
void Lock() { Clock().Lock(); }
void Unlock() { Clock().Unlock(); }
void SetActive(bool active) { Clock().SetActive(active); }

}  // namespace

const OutputOps kSilentClockOutput = {"silent clock", Start, Stop, Lock, Unlock, SetActive, nullptr};

}  // namespace winmm
