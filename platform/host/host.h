// What the window system asks of the desktop: the toolkit's application and
// event loop, one real top-level window per top-level HWND, fonts, colours,
// popup menus, message boxes and the help window. No toolkit type appears
// here, so user32 stays free of it; platform/qt implements it with Qt.
#ifndef VELMORA_PLATFORM_HOST_HOST_H
#define VELMORA_PLATFORM_HOST_HOST_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "host/media_keys.h"
#include "host/painter.h"

namespace host {

// The toolkit's application object, made on first need.
void EnsureApplication();
bool HasApplication();

// Thread-safe: makes a WaitForEvents in progress return soon.
void Wake();
// Runs the toolkit's event loop until something arrives or timeoutMs
// passes (-1: no limit).
void WaitForEvents(int timeoutMs);
// Handles what the toolkit has pending now; never waits.
void ProcessPendingEvents();

// Top-level windows. The rectangle is the client area in screen pixels.
struct TopLevelOptions {
    bool caption = true;
    bool sysMenu = true;
    bool minimizeBox = false;
    bool maximizeBox = false;
    bool sizable = false;
    bool dialog = false;
    HWND owner = nullptr;
};
void CreateTopLevel(HWND hwnd, const TopLevelOptions& options, const RECT& client);
void DestroyTopLevel(HWND hwnd);
void SetTitle(HWND hwnd, const std::string& title);
void SetIcon(HWND hwnd, HICON icon);
void SetClientRect(HWND hwnd, const RECT& client);
void Show(HWND hwnd, int cmdShow);
bool IsMinimized(HWND hwnd);
bool IsMaximized(HWND hwnd);
void Invalidate(HWND hwnd);
// Only `area` (client pixels) of the top-level window needs painting again:
// what the status line's change of text, say, covers.
void Invalidate(HWND hwnd, const RECT& area);
void PaintNow(HWND hwnd);
void SetTopmost(HWND hwnd, bool topmost);
bool IsTopmost(HWND hwnd);
void SetAcceptDrops(HWND hwnd, bool accept);
void StartSystemMove(HWND hwnd);
void StartSystemResize(HWND hwnd);
POINT ClientToScreen(HWND hwnd, POINT p);
void Activate(HWND hwnd);

// Dialog base units of a font: x the average width of the 52 letters,
// y the height, both in pixels.
void FontBaseUnits(const user32::FontSpec& font, int* baseX, int* baseY);
// The height of one row of text in the font.
int LineHeight(const user32::FontSpec& font);
// The width of a vertical scroll bar in pixels.
int ScrollBarWidth();
// A desktop colour for a system colour index (COLOR_WINDOW, ...).
user32::Rgb SystemColour(int index);

// A popup menu at a screen point. Does not wait: chosen(id) runs when the
// user picks an item, closed() when the menu goes away (after chosen).
struct PopupItem {
    UINT_PTR id;
    std::string text;  // '&' marks the mnemonic, '\t' starts the shortcut text
    bool separator;
    bool checked;
    bool grayed;
};
void OpenPopupMenu(HWND owner, const std::vector<PopupItem>& items, POINT screen,
                   std::function<void(UINT_PTR)> chosen, std::function<void()> closed);

// A message box with an OK button. Does not wait: closed() runs when the
// user dismisses it.
enum class BoxIcon { None, Exclamation, Information };
void OpenMessageBox(HWND owner, const std::string& text, const std::string& caption,
                    BoxIcon icon, std::function<void()> closed);

// The help window: shows the HTML document at hostPath from its start, or
// says inside the window that it cannot be found.
void ShowHelp(const std::string& hostPath, const std::string& shownName);
void CloseHelp();
bool HelpIsOpen();

// When the desktop session ends (or SIGTERM/SIGHUP arrives) endSession runs
// on the UI thread, from the message queue; SIGINT runs closeRequest.
void SetSessionHandlers(std::function<void()> endSession, std::function<void()> closeRequest);

// The keyboard's media keys, for which the program has no key of its own:
// offered to the desktop's bridges when one of the program's top-level
// windows has the keyboard. The handler returns true when it took the key;
// an empty handler removes it.
void SetMediaKeyHandler(std::function<bool(HWND topLevel, MediaKey key)> handler);

}  // namespace host

#endif
