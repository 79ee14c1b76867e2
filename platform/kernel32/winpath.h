// The Windows view of the host's file system: host paths are shown to the
// program as Windows paths, and every call that touches a file maps its
// Windows path back to a host path.
#ifndef VELMORA_PLATFORM_KERNEL32_WINPATH_H
#define VELMORA_PLATFORM_KERNEL32_WINPATH_H

#include <string>

namespace winpath {

// "/home/ann/Music/a.mid" -> "\home\ann\Music\a.mid"; relative stays relative.
// An existing file or folder whose name a Windows name cannot hold (see
// CannotBeWindowsName) is given by its 8.3 short name, which ToHost maps
// back, so the program can quote it, split it and open it.
std::string ToWindows(const std::string& hostPath);

// Whether a host name holds a character that no Windows name can: a
// control character or one of " * ? < > | : and the backslash.
bool CannotBeWindowsName(const std::string& name);

// A Windows path (either slash, case-insensitive names, 8.3 short names, an
// optional drive "C:" naming the host root) -> the host path. Components
// are resolved as the platform does: the exact name first, then the first
// case-insensitive match in sorted order, then a short name. Components
// that do not exist are kept as given, so the result names a missing file.
std::string ToHost(const std::string& windowsPath);

// The Windows form of a host path in which every existing component holding
// a blank, or a character no Windows name can hold, is replaced by its 8.3
// short name (as the old open-file dialog returns).
std::string ToShortWindows(const std::string& hostPath);

// The 8.3 short name of one directory entry (name) inside hostDir.
std::string ShortName(const std::string& hostDir, const std::string& name);

// The current directory in Windows form.
std::string CurrentDirectory();

}  // namespace winpath

#endif
