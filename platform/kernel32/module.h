// The running executable as a module: its instance handle, which the window
// system accepts wherever a module is named, and its path on the host.
#ifndef VELMORA_PLATFORM_KERNEL32_MODULE_H
#define VELMORA_PLATFORM_KERNEL32_MODULE_H

#include <windows.h>

#include <string>

namespace kernel32 {

// The instance handle of the executable: non-null and the same for the
// whole run. GetModuleHandleA(nullptr) returns it.
HINSTANCE ExecutableInstance();

// The executable's path on the host (from /proc/self/exe).
const std::string& ExecutableHostPath();

// Whether a module name as the program passes it to GetModuleHandleA names
// the executable at hostPath: the file names are compared without regard to
// case, folders in the name are ignored, and a ".EXE" on either side is
// optional, so "VELMORA.EXE" names the Linux executable "velmora".
bool NameMatchesExecutable(const char* name, const std::string& hostPath);

}  // namespace kernel32

#endif
