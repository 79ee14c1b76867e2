// Menus: the system menu of a window (its own changeable copy), the items
// a program appends to it, and opening it as a popup.
#ifndef VELMORA_PLATFORM_USER32_MENU_H
#define VELMORA_PLATFORM_USER32_MENU_H

#include <windows.h>

namespace user32 {

void DestroyMenuInternal(HMENU menu);
// Opens the window's system menu at a screen point and runs a modal loop
// until it closes; the choice arrives as a posted WM_SYSCOMMAND.
void OpenSystemMenu(HWND topLevel, POINT screen, bool fromMouse);

}  // namespace user32

#endif
