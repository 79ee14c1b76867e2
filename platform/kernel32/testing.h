// Hooks that tests use to steer the process operations.
#ifndef VELMORA_PLATFORM_KERNEL32_TESTING_H
#define VELMORA_PLATFORM_KERNEL32_TESTING_H

#include <windows.h>

namespace kernel32_testing {

// While set, GetVersion returns this value (low byte: major version, next
// byte: minor version). 0 restores the real answer.
void SetVersion(DWORD version);

}  // namespace kernel32_testing

#endif
