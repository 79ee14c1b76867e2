// Files dropped from the desktop's file manager onto a window.
#ifndef VELMORA_PLATFORM_SHELL32_DROP_H
#define VELMORA_PLATFORM_SHELL32_DROP_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace shell {

// Posts WM_DROPFILES to the window with a drop handle that holds the
// Windows form of each host path, in the order given.
void DeliverDrop(HWND hwnd, const std::vector<std::string>& hostPaths);

// Whether DragAcceptFiles switched drops on for the window.
bool AcceptsFiles(HWND hwnd);
// Every drop (from the file manager or DeliverDrop) passes through the
// filter first, which may replace its paths (a folder by the songs in it).
// An empty filter removes it.
using DropFilter = std::function<std::vector<std::string>(const std::vector<std::string>&)>;
void SetDropFilter(DropFilter filter);

}  // namespace shell

#endif
