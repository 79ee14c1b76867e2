// The device types an open command can name, in the order they are tried
// when the type is left out.
#include "winmm/device.h"

namespace winmm {

const DeviceOps* const kDevices[] = {
#ifdef VELMORA_HAVE_SEQUENCER
    &kSequencerDevice,
#endif
    &kWaveAudioDevice,
    nullptr,
};

}  // namespace winmm
