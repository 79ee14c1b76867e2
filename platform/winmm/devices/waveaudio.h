// The waveaudio device's one entry outside its table of operations: what
// tests look at inside an open wave song.
#ifndef VELMORA_PLATFORM_WINMM_DEVICES_WAVEAUDIO_H
#define VELMORA_PLATFORM_WINMM_DEVICES_WAVEAUDIO_H

#include "winmm/device.h"

#include <cstdint>

namespace winmm::waveaudio::testing {

// Output frames converted and waiting in the song's conversion stream.
int64_t HeldFrames(DeviceSong* song);

}  // namespace winmm::waveaudio::testing

#endif
