// What the window system tells the desktop's assistive technology. With
// every window event (user32/automation.h), before any hook hears it,
// user32 hands over what each window of the top-level window's tree is to
// an assistive tool: its role, name, states, actions, place in the tree and
// rows. The toolkit's side keeps the last of these facts per window and
// answers from them; it never reads the window tree itself. No toolkit
// type appears here; platform/qt adapts the facts to the toolkit's
// accessibility interfaces.
//
// The window system only tells what changed (a title, a static's text, a
// list's rows); what that means in words, the news a reader hears, comes
// from a news reader that a client of the window system registers.
#ifndef VELMORA_PLATFORM_HOST_ACCESSIBILITY_H
#define VELMORA_PLATFORM_HOST_ACCESSIBILITY_H

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

enum class AccessibleRole { Client, Window, Dialog, PushButton, CheckBox, Grouping, StaticText, StatusBar, Graphic, List };

// What can be done to a window, as bits; the first set is its main action.
enum AccessibleAction : unsigned { kActPress = 1, kActToggle = 2, kActFocus = 4 };

struct AccessibleStates {
    bool disabled = false;
    bool invisible = false;  // not shown, by itself or by a window it is in
    bool focusable = false;
    bool checkable = false;
    bool checked = false;
    bool defaultButton = false;
    bool pressed = false;
    bool readOnly = false;
};

// Where a list's rows are, in its top-level window's client pixels: row r
// is rowWidth wide and rowHeight high from origin.y + r * rowHeight (row 0
// may be scrolled above the view); a row that ends at or above viewTop or
// starts at or below viewBottom is out of view.
struct AccessibleRowPlaces {
    POINT origin{};
    int rowHeight = 0;
    int rowWidth = 0;
    int viewTop = 0;
    int viewBottom = 0;
};

struct AccessibleFacts {
    HWND hwnd = nullptr;
    HWND top = nullptr;     // its top-level window (itself for one)
    HWND parent = nullptr;  // in the accessible tree; null for a top-level window
    std::vector<HWND> children;      // in the accessible tree, in order
    std::vector<HWND> childWindows;  // in the window tree, in creation order
    AccessibleRole role = AccessibleRole::Client;
    std::string name;    // as read out, in the locale's encoding
    char shortcut = 0;   // the Alt key of its main action, lower case; 0 for none
    unsigned actions = 0;
    AccessibleStates states;
    bool shown = false;        // WS_VISIBLE of its own
    bool readsAsText = false;  // offers its name to be read as text (labels)
    bool decoration = false;   // nothing to read: left out of the tree
    RECT bounds{};             // in its top-level window's client pixels
    HWND label = nullptr;      // the label that names it
    HWND labelled = nullptr;   // the control it names
    // A list: its rows (only when rowsIncluded, and then from rowsFrom on:
    // the rows before are as they were; the rows are handed over as they
    // change, not with every event), the selected one (-1: none) and where
    // they are.
    bool isList = false;
    bool rowsIncluded = false;
    size_t rowsFrom = 0;
    std::vector<std::string> rows;
    int selected = -1;
    AccessibleRowPlaces places;
};

// What changes in a list as rows come and go or the selection moves, and
// nothing else of it: its rows from rowsFrom on (those before are as they
// were), the selected one and where they are.
struct AccessibleRowsUpdate {
    HWND list = nullptr;
    size_t rowsFrom = 0;
    std::vector<std::string> rows;
    int selected = -1;
    AccessibleRowPlaces places;
};

// The facts of the windows a change touched (a window, the windows in it or
// its whole top-level window), or of a list's rows alone, and where the
// keyboard focus is (anywhere).
struct AccessibleTree {
    HWND focus = nullptr;
    std::vector<AccessibleFacts> windows;
    std::vector<AccessibleRowsUpdate> lists;
};

// Called on the UI thread by NotifyWinEvent, also from inside window
// procedures; never calls back into a window procedure. `facts` is the tree
// as it is after the change (empty for EVENT_OBJECT_DESTROY: the window and
// its tree are gone with it).
void NoteWindowEvent(DWORD event, HWND hwnd, LONG idObject, LONG idChild, const AccessibleTree& facts);
// Facts that changed without an event of their own (a window moved, a list
// scrolled, a button held down, the focus gone from every window).
void NoteAccessibleFacts(const AccessibleTree& facts);

// --- the news a reader hears -------------------------------------------

// What a top-level window shows, as far as news goes: its title, its
// status line (a static the program writes into and that labels nothing)
// and its list.
struct NewsScene {
    std::string title;
    bool titleSet = false;  // the title was set since the scene before, even to the same text
    bool hasStatus = false;
    std::string status;
    bool hasList = false;
    int rows = 0;
    // The text of a row of the list.
    std::function<std::string(int row)> rowText;
};

// Follows one top-level window: told of each change as it happens, it says
// whether the change may be news; a moment later (so that what one command
// changes is read together) it is asked for the words that are news.
class NewsReader {
public:
    virtual ~NewsReader() = default;
    // From inside the window procedure that made the change: cheap, and
    // true when a reading should follow. Not called while one is due.
    virtual bool MayBeNews(const NewsScene& now) = 0;
    // The words to tell, or nothing.
    virtual std::string Read(const NewsScene& now) = 0;
};

// Makes a reader for each top-level window that changes; none (the
// default) tells no news.
void SetNewsReaders(std::function<std::unique_ptr<NewsReader>()> make);

}  // namespace host

#endif
