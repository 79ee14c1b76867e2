// Windows and window classes of the stand-in: the HWND registry, the tree of
// parents and children in creation order, texts, styles, rectangles, focus,
// capture, and painting a top-level window with all its children.
#ifndef VELMORA_PLATFORM_USER32_WINDOW_H
#define VELMORA_PLATFORM_USER32_WINDOW_H

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "host/painter.h"

namespace user32 {

// The class name of the platform's standard dialog class.
constexpr const char* kDialogClassName = "#32770";

// Internal messages of the stand-in, above anything the program uses.
// WM_PAINT and WM_ERASEBKGND carry a Painter* in wParam.
constexpr UINT kMsgGetDefId = WM_USER + 0;  // a dialog's default button id

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    bool builtIn = false;
};

// Per-control state that the control's window procedure keeps.
struct ControlState {
    virtual ~ControlState() = default;
};

struct Window {
    HWND handle = nullptr;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    std::string text;
    LONG style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr;  // child windows
    HWND owner = nullptr;   // top-level windows
    std::vector<HWND> children;
    RECT rect{};  // in the parent's client pixels; the screen for top-levels
    HINSTANCE instance = nullptr;
    FontSpec font;
    bool alive = true;
    bool destroying = false;
    bool hasHost = false;
    bool topmost = false;
    bool acceptFiles = false;
    HMENU systemMenu = nullptr;
    // Dialogs.
    DLGPROC dialogProc = nullptr;
    bool isDialog = false;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    std::vector<unsigned char> extra;
    std::unique_ptr<ControlState> control;
};

// Look-up; null for a handle that is not (or no longer) a window.
Window* Find(HWND hwnd);
bool IsLiveHandle(HWND hwnd);  // thread-safe
HWND TopLevelOf(HWND hwnd);
std::vector<HWND> TopLevelWindows();
bool IsDescendant(HWND ancestor, HWND hwnd);  // true also when equal

const WindowClass* FindClass(const std::string& name);
void RegisterBuiltInClass(const WindowClass& cls);

struct CreateParams {
    std::string className;
    std::string text;
    LONG style = 0;
    DWORD exStyle = 0;
    RECT rect{};
    HWND parent = nullptr;  // the parent of a child, the owner of a top-level
    int id = 0;
    HINSTANCE instance = nullptr;
    LPVOID createParam = nullptr;
    FontSpec font;
    // Runs after the registry entry exists and before WM_CREATE.
    void (*prepare)(Window& w, void* data) = nullptr;
    void* prepareData = nullptr;
};
// Creates the window and sends WM_CREATE; null when the class is unknown
// or WM_CREATE refuses.
HWND CreateWindowInternal(const CreateParams& params);

// Calls a window procedure with the bookkeeping that keeps destroyed
// windows' memory alive while a procedure might still be running.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Frees the windows destroyed since the last call when no procedure runs.
void CollectDestroyed();

void Invalidate(HWND hwnd);
RECT ClientRectOf(const Window& w);  // (0, 0, width, height)
// The window's rectangle in its top-level window's client pixels.
RECT RectInTopLevel(HWND hwnd);

// The window that takes mouse input at a point of a top-level window's
// client area: the topmost visible, enabled child under it, looking
// through group boxes and statics without SS_NOTIFY. *local is the point
// in that window's client pixels.
HWND InputWindowAt(HWND topLevel, POINT p, POINT* local);

// Paints a top-level window and its visible children in creation order;
// with `area` (client pixels), only the windows that reach into it.
void PaintTree(HWND topLevel, Painter& painter);
void PaintTree(HWND topLevel, Painter& painter, const RECT& area);

// Mouse capture and enabling.
void SetCaptureInternal(HWND hwnd);
void ReleaseCaptureInternal();
HWND CaptureWindow();

// The colour a class background brush stands for; false for none.
bool BrushColour(HBRUSH brush, Rgb* colour);

// Keyboard focus, with WM_KILLFOCUS / WM_SETFOCUS.
HWND FocusWindow();
HWND SetFocusInternal(HWND hwnd);
void ForgetFocusIn(HWND subtreeRoot);
void MarkDestroyed(Window& w);

// Forget every window and class of the program (tests).
void ResetWindows();

}  // namespace user32

#endif
