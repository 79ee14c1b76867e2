// The built-in window classes (BUTTON, STATIC, LISTBOX and the standard
// dialog class) and what the window tree needs to know about them.
#ifndef VELMORA_PLATFORM_USER32_CONTROLS_H
#define VELMORA_PLATFORM_USER32_CONTROLS_H

#include <windows.h>

#include <string>
#include <vector>

#include "host/painter.h"
#include "user32/window.h"

namespace user32 {

void RegisterControlClasses();

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The timer of a list whose scroll arrow or track is held down: each tick
// scrolls once more, as long as the pointer stays on the part it pressed.
constexpr UINT_PTR kListScrollRepeatTimer = 1;

// Pixels between a window's edge and its client area (a list's frame).
int ClientInset(const Window& w);
// Controls paint themselves through their WM_PAINT; other windows get
// their class background.
bool PaintsItself(const Window& w);
// Group boxes and statics without SS_NOTIFY let the mouse through.
bool IsMouseTransparent(const Window& w);
void EraseBackground(const Window& w, Painter& painter);

bool IsClass(const Window& w, const char* name);
int ButtonType(const Window& w);  // BS_* for a BUTTON, -1 otherwise
// The lower-case mnemonic letter of a text ("&Play" -> 'p'), 0 if none.
char MnemonicOf(const std::string& text);

// What a control shows, read from its state without calling its procedure:
// assistive technology asks from inside the toolkit's event handling.
UINT ButtonCheckState(const Window& w);  // BST_*; unchecked for other classes
bool ButtonIsPressed(const Window& w);
const std::vector<std::string>& ListRows(const Window& w);  // empty for other classes
int ListSelection(const Window& w);                          // -1 for none
// The first row that changed since the last call (a new list: 0); the rows
// from there on are what assistive technology has not been handed yet.
size_t TakeFirstChangedRow(Window& w);
// A row's rectangle in the list's client pixels; outside the client area
// when the row is scrolled out of view.
RECT ListRowRect(const Window& w, int row);
HICON StaticIcon(const Window& w);
// Whether the program has set a static's text since its creation: the
// static is then a place where the program reports, not a fixed caption.
bool StaticWasWritten(const Window& w);
// Selects a row as the user's click does: the selection notice goes out
// when the selection changed.
void SelectRowAsUser(HWND list, int row);

}  // namespace user32

#endif
