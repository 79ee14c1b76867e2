// Test hooks of the Qt host: input delivered as the desktop delivers it,
// through the toolkit's own events, and a look at the host's popups, message
// boxes, help window and pixels. No toolkit type appears here.
#ifndef VELMORA_PLATFORM_HOST_QT_TESTING_H
#define VELMORA_PLATFORM_HOST_QT_TESTING_H

#include <windows.h>

#include <string>
#include <vector>

namespace host_testing {

enum class Button { Left, Right };
// A press and a release at a point of a top-level window's client area.
void Click(HWND topLevel, int x, int y, Button button = Button::Left);
void DoubleClick(HWND topLevel, int x, int y);
void MousePress(HWND topLevel, int x, int y);
void MouseMove(HWND topLevel, int x, int y);
void MouseRelease(HWND topLevel, int x, int y);
void Wheel(HWND topLevel, int x, int y, int delta);
// A key press and release, with modifiers, as virtual key and typed text.
void Key(HWND topLevel, int virtualKey, const std::string& text = "", bool shift = false,
         bool control = false, bool alt = false);
// The same key, queued with the toolkit as the desktop's own input is: it
// reaches the program only when the toolkit's events are next processed.
void QueueKey(HWND topLevel, int virtualKey, const std::string& text = "");
// The desktop's close box.
void CloseBox(HWND topLevel);
// A file manager's drop of host files at a point.
void DropUrls(HWND topLevel, const std::vector<std::string>& hostPaths, int x, int y);

bool PopupIsOpen();
std::vector<std::string> PopupTexts();
// Picks the item with that id, or closes the popup with 0.
bool ChoosePopupItem(unsigned id);

bool MessageBoxIsOpen();
std::string MessageBoxText();
std::string MessageBoxCaption();
void DismissMessageBox();

bool HelpIsOpen();
std::string HelpText();

std::string WindowTitle(HWND topLevel);
bool IsFixedSize(HWND topLevel);
bool AcceptsDrops(HWND topLevel);
// The window's pixels as the desktop would show them, saved as PNG.
bool Grab(HWND topLevel, const std::string& pngPath);
// The colour (0x00RRGGBB) of one pixel of the painted window.
unsigned PixelAt(HWND topLevel, int x, int y);

}  // namespace host_testing

#endif
