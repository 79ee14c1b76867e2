// libFuzzer entry: any bytes into the media command reader.
#include "winmm/command.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reads arbitrary bytes as a command and traps if one that succeeds names no device or has its
// from time after its to time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    winmm::Command command;
    MCIERROR err = winmm::ParseCommand(text, &command);
    if (err == 0 && command.device.empty()) __builtin_trap();
    if (err == 0 && command.hasFrom && command.hasTo && command.from > command.to) __builtin_trap();
    return 0;
}
