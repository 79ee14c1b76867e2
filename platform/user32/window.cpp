// The HWND registry, window classes, creation and destruction, and the
// window operations that only look at or change a window's own record.
#include "user32/window.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>

#include "gdi32/gdi.h"
#include "host/host.h"
#include "user32/accessible.h"
#include "user32/automation.h"
#include "user32/controls.h"
#include "user32/menu.h"
#include "user32/queue.h"

namespace user32 {
namespace {

// The state that the window functions of this file share. A destroyed window's record stays in the
// windows map with alive false, and Find hides it, until CollectDestroyed erases it when no
// CallProc is running. The map is not locked, so it belongs to the UI thread; other threads ask
// the separate live set through IsLiveHandle.
struct Registry {
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    std::map<std::string, std::unique_ptr<WindowClass>> classes;  // upper-case names
    // Counts up by 4 for each window and is not set back by ResetWindows, so a stale handle does
    // not come to name a newer window, and the map's key order is creation order.
    uintptr_t nextHandle = 0x10010;
    HWND focus = nullptr;
    HWND capture = nullptr;
    // How many CallProc calls are nested at the moment; while it is above zero no window record
    // may be freed.
    int procDepth = 0;
    bool builtInsRegistered = false;
};

Registry& reg() {
    // Allocated once and never deleted, so the records stay usable while static objects are
    // destroyed at exit.
    static Registry* r = new Registry;
    return *r;
}

// PostMessageA asks from other threads whether a handle is live.
std::mutex& liveMutex() {
    static std::mutex m;
    return m;
}
// The handles of live windows, kept apart from the registry so that another thread need not touch
// the unlocked map. Take liveMutex before reading or changing it.
std::unordered_set<uintptr_t>& liveSet() {
    static auto* s = new std::unordered_set<uintptr_t>;
    return *s;
}

// Folds ASCII letters only. The result is the key of the class map, so RegisterClassA must fold
// names in the same way.
std::string Upper(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return u;
}

void EnsureBuiltIns() {
    if (reg().builtInsRegistered) return;
    // Set before the registration starts, so that a class lookup made during it returns at once
    // instead of starting it again.
    reg().builtInsRegistered = true;
    RegisterControlClasses();
}

bool IsChildStyle(LONG style) { return (style & WS_CHILD) != 0; }

constexpr int kShowNoActivate = 8;  // SW_SHOWNA

}  // namespace

// Gives null for a destroyed, unknown or null handle; the walks up the parent chain rely on the
// null case to end. A message handler may destroy any window, so look the handle up again after
// sending a message instead of keeping the pointer.
Window* Find(HWND hwnd) {
    auto it = reg().windows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == reg().windows.end() || !it->second->alive) return nullptr;
    return it->second.get();
}

bool IsLiveHandle(HWND hwnd) {
    std::lock_guard<std::mutex> lock(liveMutex());
    return liveSet().count(reinterpret_cast<uintptr_t>(hwnd)) != 0;
}

// Follows parents, not owners: an owned dialog is its own top-level window.
HWND TopLevelOf(HWND hwnd) {
    Window* w = Find(hwnd);
    while (w && w->parent) {
        Window* p = Find(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

// Returns a copy in creation order. Handlers that run while a caller goes through it may destroy
// later entries, so check each handle before use.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> out;
    for (auto& [h, w] : reg().windows)
        if (w->alive && !w->parent) out.push_back(w->handle);
    return out;
}

// A window counts as its own descendant, which lets the focus checks cover the root and its
// children with one call.
bool IsDescendant(HWND ancestor, HWND hwnd) {
    for (Window* w = Find(hwnd); w; w = Find(w->parent))
        if (w->handle == ancestor) return true;
    return false;
}

const WindowClass* FindClass(const std::string& name) {
    EnsureBuiltIns();
    auto it = reg().classes.find(Upper(name));
    return it == reg().classes.end() ? nullptr : it->second.get();
}

// Replaces an entry of the same name. The builtIn mark is what keeps the class through
// ResetWindows.
void RegisterBuiltInClass(const WindowClass& cls) {
    auto c = std::make_unique<WindowClass>(cls);
    c->builtIn = true;
    reg().classes[Upper(cls.name)] = std::move(c);
}

// Calls the window's procedure directly and returns 0 for a window that is gone. The raised depth
// keeps records in memory while the procedure runs, even if it destroys its own window.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w || !w->proc) return 0;
    WNDPROC proc = w->proc;
    ++reg().procDepth;
    LRESULT r = proc(hwnd, msg, wParam, lParam);
    --reg().procDepth;
    return r;
}

void CollectDestroyed() {
    // Some caller further up the stack may still hold a Window pointer while a procedure runs, so
    // the sweep is left for a later call.
    if (reg().procDepth != 0) return;
    for (auto it = reg().windows.begin(); it != reg().windows.end();) {
        if (!it->second->alive)
            it = reg().windows.erase(it);
        else
            ++it;
    }
}

// The client area starts at 0,0 and loses the inset on both sides: a window of 100 by 20 with an
// inset of 2 has a client area of 96 by 16. A window smaller than its insets gets 0, not a
// negative size.
RECT ClientRectOf(const Window& w) {
    RECT r{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    int inset = ClientInset(w);
    r.right = std::max<LONG>(0, r.right - 2 * inset);
    r.bottom = std::max<LONG>(0, r.bottom - 2 * inset);
    return r;
}

// A child's rectangle is relative to its parent's client area, so each parent below the top level
// adds its position and inset. The top level adds only its inset, because its own position is on
// the screen. A child at 5,5 in a panel at 10,20 with inset 1, under a top level with inset 0,
// comes out at 16,26.
RECT RectInTopLevel(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return RECT{};
    if (!w->parent) return RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    RECT r = w->rect;
    for (Window* p = Find(w->parent); p && p->parent; p = Find(p->parent)) {
        int dx = p->rect.left + ClientInset(*p), dy = p->rect.top + ClientInset(*p);
        r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    }
    Window* top = Find(TopLevelOf(hwnd));
    if (top) {
        int inset = ClientInset(*top);
        r.left += inset, r.right += inset, r.top += inset, r.bottom += inset;
    }
    return r;
}

void Invalidate(HWND hwnd) {
    HWND top = TopLevelOf(hwnd);
    Window* t = Find(top);
    if (!t || !t->hasHost) return;
    // A child paints again only where it lies (the status line's tick does
    // not paint the buttons and the list again).
    if (hwnd == top) {
        host::Invalidate(top);
    } else {
        host::Invalidate(top, RectInTopLevel(hwnd));
    }
}

// Registers the record before any message goes out, so the procedure can use its handle during
// WM_CREATE. Returns null for an unknown class, a child without a live parent, a WM_CREATE result
// of -1, or a window destroyed during WM_CREATE.
HWND CreateWindowInternal(const CreateParams& p) {
    NoteUiThread();
    const WindowClass* cls = FindClass(p.className);
    if (!cls) return nullptr;
    Window* parent = nullptr;
    if (IsChildStyle(p.style)) {
        parent = Find(p.parent);
        if (!parent) return nullptr;
    }

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->handle = reinterpret_cast<HWND>(reg().nextHandle);
    reg().nextHandle += 4;
    w->cls = cls;
    w->proc = cls->proc;
    w->text = p.text;
    w->style = p.style;
    w->exStyle = p.exStyle;
    w->id = p.id;
    w->rect = p.rect;
    w->instance = p.instance;
    w->font = p.font;
    w->extra.assign(size_t(std::max(0, cls->windowExtra)), 0);
    if (parent) {
        w->parent = parent->handle;
        parent->children.push_back(w->handle);
        // A child takes its parent's font only when its creator gave neither a name nor a size.
        if (w->font.name.empty() && w->font.pointSize == 0) w->font = parent->font;
    } else {
        // The owner is raised to a top-level window: given a button as parent, a dialog is owned
        // by the window the button sits in.
        w->owner = TopLevelOf(p.parent);
    }
    HWND h = w->handle;
    reg().windows[reinterpret_cast<uintptr_t>(h)] = std::move(owned);
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        liveSet().insert(reinterpret_cast<uintptr_t>(h));
    }

    if (!parent) {
        host::EnsureApplication();
        host::TopLevelOptions o;
        // WS_CAPTION is made of two bits, one of them WS_BORDER, so a plain border must not pass
        // for a caption.
        o.caption = (p.style & WS_CAPTION) == WS_CAPTION;
        o.sysMenu = (p.style & WS_SYSMENU) != 0;
        o.minimizeBox = (p.style & WS_MINIMIZEBOX) != 0;
        o.maximizeBox = (p.style & WS_MAXIMIZEBOX) != 0;
        o.sizable = (p.style & WS_THICKFRAME) != 0;
        o.dialog = (p.style & WS_POPUP) != 0 || w->owner != nullptr;
        o.owner = w->owner;
        host::CreateTopLevel(h, o, p.rect);
        w->hasHost = true;
        host::SetTitle(h, w->text);
        if (cls->icon) host::SetIcon(h, cls->icon);
    }

    // Runs before WM_CREATE, so the procedure finds whatever the callback has set up in the
    // record.
    if (p.prepare) p.prepare(*w, p.prepareData);

    CREATESTRUCTA cs{};
    cs.lpCreateParams = p.createParam;
    cs.hInstance = p.instance;
    cs.hMenu = reinterpret_cast<HMENU>(static_cast<intptr_t>(p.id));
    cs.hwndParent = p.parent;
    cs.x = p.rect.left;
    cs.y = p.rect.top;
    cs.cx = p.rect.right - p.rect.left;
    cs.cy = p.rect.bottom - p.rect.top;
    cs.style = p.style;
    // The strings are borrowed from the parameters and the class; a handler that wants them later
    // must copy them.
    cs.lpszName = p.text.c_str();
    cs.lpszClass = cls->name.c_str();
    cs.dwExStyle = p.exStyle;
    LRESULT r = CallProc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // Checked before the result, since the handler may have destroyed the window itself.
    if (!Find(h)) return nullptr;
    if (r == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // WM_CREATE may have changed the style, so visibility is read from the record and not from the
    // parameters.
    Window* again = Find(h);
    if (again && (again->style & WS_VISIBLE)) {
        if (again->parent)
            Invalidate(h);
        else
            host::Show(h, SW_SHOW);
    }
    NotifyWinEvent(EVENT_OBJECT_CREATE, h, OBJID_WINDOW, CHILDID_SELF);
    if ((again = Find(h)) && (again->style & WS_VISIBLE))
        NotifyWinEvent(EVENT_OBJECT_SHOW, h, OBJID_WINDOW, CHILDID_SELF);
    return h;
}

void SetCaptureInternal(HWND hwnd) { reg().capture = hwnd; }
void ReleaseCaptureInternal() { reg().capture = nullptr; }
HWND CaptureWindow() {
    // A capture window that has died is dropped here, on the next question.
    if (reg().capture && !Find(reg().capture)) reg().capture = nullptr;
    return reg().capture;
}

bool BrushColour(HBRUSH brush, Rgb* colour) {
    uintptr_t v = reinterpret_cast<uintptr_t>(brush);
    // No brush means no background colour; the caller's colour is left untouched.
    if (v == 0) return false;
    // Small values are system colour numbers plus one, so that colour 0 differs from no brush: a
    // value of 6 means colour 5.
    if (v <= 31) {  // (HBRUSH)(COLOR_xxx + 1)
        *colour = host::SystemColour(int(v) - 1);
        return true;
    }
    return gdi::SolidBrushColour(brush, colour);
}

namespace {

// Paints a window and then its children, so children lie over their parent and later siblings over
// earlier ones. The origin is the window's corner in top-level coordinates. An empty overlap with
// the clip ends the whole branch, since children are clipped to their parent's client area.
void PaintWindow(HWND h, Painter& painter, POINT origin, RECT clip) {
    Window* w = Find(h);
    if (!w || !(w->style & WS_VISIBLE)) return;
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    RECT r{origin.x, origin.y, origin.x + width, origin.y + height};
    RECT c{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
           std::min(r.bottom, clip.bottom)};
    if (c.left >= c.right || c.top >= c.bottom) return;
    painter.SetWindow(r, c);
    painter.SetFont(w->font);
    if (PaintsItself(*w))
        CallProc(h, WM_PAINT, reinterpret_cast<WPARAM>(&painter), 0);
    else
        EraseBackground(*w, painter);
    int inset = ClientInset(*w);
    RECT inner{c.left, c.top, c.right, c.bottom};
    inner.left = std::max(inner.left, r.left + inset);
    inner.top = std::max(inner.top, r.top + inset);
    inner.right = std::min(inner.right, r.right - inset);
    inner.bottom = std::min(inner.bottom, r.bottom - inset);
    // A copy, because a child's paint handler may change the list.
    std::vector<HWND> kids = w->children;
    for (HWND child : kids) {
        Window* cw = Find(child);
        if (!cw) continue;
        PaintWindow(child, painter,
                    POINT{r.left + inset + cw->rect.left, r.top + inset + cw->rect.top}, inner);
    }
}

// The point is in h's client coordinates. The first child in creation order that takes it wins,
// and the search goes on inside that child only. Hidden, disabled and mouse-transparent children
// are passed over, so the point falls to a sibling or to h itself.
HWND HitChild(HWND h, POINT p, POINT* local) {
    Window* w = Find(h);
    if (!w) return nullptr;
    for (HWND child : w->children) {
        Window* cw = Find(child);
        if (!cw || !(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED)) continue;
        // Right and bottom edges are outside: a child from 10 to 20 takes 10 but not 20.
        if (p.x < cw->rect.left || p.x >= cw->rect.right || p.y < cw->rect.top ||
            p.y >= cw->rect.bottom)
            continue;
        if (IsMouseTransparent(*cw)) continue;
        int inset = ClientInset(*cw);
        // Into the child's client coordinates: 35,30 over a child at 10,20 with inset 1 becomes
        // 24,9.
        POINT q{p.x - cw->rect.left - inset, p.y - cw->rect.top - inset};
        return HitChild(child, q, local);
    }
    *local = p;
    return h;
}

}  // namespace

void PaintTree(HWND topLevel, Painter& painter) {
    Window* w = Find(topLevel);
    if (!w) return;
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    RECT all{0, 0, width, height};
    PaintWindow(topLevel, painter, POINT{0, 0}, all);
}

void PaintTree(HWND topLevel, Painter& painter, const RECT& area) {
    Window* w = Find(topLevel);
    if (!w) return;
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    // The area is cut to the window; if nothing is left, PaintWindow returns without painting.
    RECT clip{std::max<LONG>(0, area.left), std::max<LONG>(0, area.top), std::min(width, area.right),
              std::min(height, area.bottom)};
    PaintWindow(topLevel, painter, POINT{0, 0}, clip);
}

// Falls back to the top-level window when no child takes the point; its own disabled state is not
// looked at.
HWND InputWindowAt(HWND topLevel, POINT p, POINT* local) {
    POINT ignored;
    return HitChild(topLevel, p, local ? local : &ignored);
}

void ResetWindows() {
    // Windows go before the classes, because their records point at the class records.
    for (HWND h : TopLevelWindows()) DestroyWindow(h);
    for (auto it = reg().classes.begin(); it != reg().classes.end();) {
        if (!it->second->builtIn)
            it = reg().classes.erase(it);
        else
            ++it;
    }
    reg().focus = nullptr;
    reg().capture = nullptr;
    CollectDestroyed();
}

HWND FocusWindow() {
    if (reg().focus && !Find(reg().focus)) reg().focus = nullptr;
    return reg().focus;
}

// Clears focus and capture without sending messages. It must run while the subtree is still alive,
// since IsDescendant walks live windows.
void ForgetFocusIn(HWND subtreeRoot) {
    if (reg().focus && IsDescendant(subtreeRoot, reg().focus)) reg().focus = nullptr;
    if (reg().capture && IsDescendant(subtreeRoot, reg().capture)) reg().capture = nullptr;
}

HWND SetFocusInternal(HWND hwnd) {
    HWND old = FocusWindow();
    if (hwnd == old) return old;
    if (hwnd && !Find(hwnd)) return nullptr;
    // Changed before the messages, so a handler of WM_KILLFOCUS that asks for the focus already
    // sees the new window. That handler may also move the focus or destroy the window, hence the
    // repeated checks below.
    reg().focus = hwnd;
    if (old) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && Find(hwnd) && reg().focus == hwnd)
        CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    if (hwnd && Find(hwnd) && reg().focus == hwnd)
        NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd, OBJID_WINDOW, CHILDID_SELF);
    else
        AccessibleFactsChanged(nullptr, FactsScope::Focus);  // the focus is nowhere, or went on elsewhere
    return old;
}

// Only marks the record and withdraws the handle; the memory goes with CollectDestroyed.
void MarkDestroyed(Window& w) {
    w.alive = false;
    std::lock_guard<std::mutex> lock(liveMutex());
    liveSet().erase(reinterpret_cast<uintptr_t>(w.handle));
}

}  // namespace user32

using namespace user32;

namespace {

// Parents hear WM_DESTROY before their children, while the children still exist. The list is
// copied because a handler may destroy a child, which edits it.
void SendDestroyTree(HWND h) {
    CallProc(h, WM_DESTROY, 0, 0);
    Window* w = Find(h);
    if (!w) return;
    std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        if (Find(c)) SendDestroyTree(c);
}

// Ends the tree from the children up without messages: timers and system menus go, then the
// handles stop being found.
void ForgetTree(HWND h) {
    Window* w = Find(h);
    if (!w) return;
    std::vector<HWND> kids = w->children;
    for (HWND c : kids) ForgetTree(c);
    KillWindowTimers(h);
    if (w->systemMenu) {
        DestroyMenuInternal(w->systemMenu);
        w->systemMenu = nullptr;
    }
    MarkDestroyed(*w);
}

}  // namespace

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    // A numeric name is not a pointer to text and must be turned away before it is read as one.
    if (IS_INTRESOURCE(wc->lpszClassName)) return 0;
    FindClass("");  // the built-in classes first, so a program class cannot shadow them
    std::string name = wc->lpszClassName;
    if (name.empty()) return 0;
    std::string key;
    for (char c : name) key += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    auto& classes = reg().classes;
    if (classes.count(key)) return 0;
    auto c = std::make_unique<WindowClass>();
    c->name = name;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->windowExtra = std::max(0, wc->cbWndExtra);
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    classes[key] = std::move(c);
    // The atom only reports success here; windows find their class by name.
    static ATOM next = 0xC000;
    return next++;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    // A handler that destroys the window again during its own destruction gets success and nothing
    // runs twice.
    if (w->destroying) return TRUE;
    w->destroying = true;
    // Windows owned by this one go first, as the platform does.
    for (HWND t : TopLevelWindows()) {
        Window* tw = Find(t);
        if (tw && tw->owner == hwnd && t != hwnd) DestroyWindow(t);
    }
    // The handlers of the owned windows may have done anything, so the record is looked up again.
    w = Find(hwnd);
    if (!w) return TRUE;
    if (w->hasHost) host::Show(hwnd, SW_HIDE);
    if (w->parent) Invalidate(hwnd);
    // The focus leaves with a proper WM_KILLFOCUS while the window is alive; ForgetFocusIn then
    // clears a focus that a handler put back, and the capture.
    if (HWND f = FocusWindow(); f && IsDescendant(hwnd, f)) {
        SetFocusInternal(nullptr);
    }
    ForgetFocusIn(hwnd);
    SendDestroyTree(hwnd);
    w = Find(hwnd);
    if (!w) return TRUE;
    if (Window* p = Find(w->parent)) {
        auto& kids = p->children;
        kids.erase(std::remove(kids.begin(), kids.end(), hwnd), kids.end());
    }
    bool hadHost = w->hasHost;
    // Told once, when the whole tree has had its WM_DESTROY and can still be
    // read: whoever hears it takes the window's child windows as gone too.
    NotifyWinEvent(EVENT_OBJECT_DESTROY, hwnd, OBJID_WINDOW, CHILDID_SELF);
    ForgetTree(hwnd);
    if (hadHost) host::DestroyTopLevel(hwnd);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

HWND WINAPI GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    // For a top-level window the answer is its owner, which may be null.
    return w->parent ? w->parent : w->owner;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!Find(hwnd)) return FALSE;
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    if (!Find(hwnd) || !text || maxCount <= 0) return 0;
    return int(SendMessageA(hwnd, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(text)));
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    Window* w = Find(dialog);
    if (!w) return nullptr;
    // Looks at direct children only; with duplicate numbers the first one created is found.
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (cw && cw->id == id) return c;
    }
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
    Window* w = Find(hwnd);
    // A top-level window answers 0 whatever number it was created with.
    return (w && w->parent) ? w->id : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // Leaves the caller an empty string when the control is missing.
        if (text && maxCount > 0) text[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextA(item, text, maxCount));
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? UINT(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageA(item, BM_SETCHECK, check, 0);
    return TRUE;
}

// Returns whether the window was visible before, not whether the call worked. WM_SHOWWINDOW goes
// out before the style changes, and only on a real change.
BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    bool show = cmdShow != SW_HIDE;
    if (show != wasVisible) CallProc(hwnd, WM_SHOWWINDOW, show, 0);
    w = Find(hwnd);
    if (!w) return wasVisible;
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    if (w->hasHost) {
        host::Show(hwnd, cmdShow);
        if (show && !FocusWindow() && cmdShow != SW_SHOWMINNOACTIVE && cmdShow != SW_MINIMIZE &&
            cmdShow != SW_SHOWMINIMIZED)
            SetFocusInternal(hwnd);
    } else {
        Invalidate(hwnd);
        // A hidden child must not keep the keyboard, whether the focus is on it or inside it.
        if (!show && FocusWindow() && IsDescendant(hwnd, FocusWindow())) SetFocusInternal(nullptr);
    }
    if (show != wasVisible)
        NotifyWinEvent(show ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, hwnd, OBJID_WINDOW, CHILDID_SELF);
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    HWND top = TopLevelOf(hwnd);
    if (Window* t = Find(top); t && t->hasHost && (t->style & WS_VISIBLE)) host::PaintNow(top);
    return TRUE;
}

// The rectangle and the erase flag are not used; the whole window is painted again.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    if (!hwnd) return FALSE;
    if (!Find(hwnd)) return FALSE;
    Invalidate(hwnd);
    return TRUE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
    // A window shows only if its whole parent chain does, so a child's own style bit is not
    // enough.
    for (Window* w = Find(hwnd); w; w = Find(w->parent))
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return Find(hwnd) != nullptr;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // Nothing changed, so no message or event is sent: enabling an enabled window compares false
    // with false.
    if (wasDisabled == !enable) return wasDisabled;
    // Only a child gives up the focus; a disabled top-level window leaves it where it is.
    if (!enable && FocusWindow() && IsDescendant(hwnd, FocusWindow()) && w->parent)
        SetFocusInternal(nullptr);
    CallProc(hwnd, WM_ENABLE, enable, 0);
    Invalidate(hwnd);
    NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd, OBJID_WINDOW, CHILDID_SELF);
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI IsIconic(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && w->hasHost && host::IsMinimized(hwnd);
}

HWND WINAPI GetFocus(void) { return FocusWindow(); }

HWND WINAPI SetFocus(HWND hwnd) {
    if (hwnd && !Find(hwnd)) return nullptr;
    return SetFocusInternal(hwnd);
}

HWND WINAPI SetCapture(HWND hwnd) {
    HWND old = CaptureWindow();
    // A dead or null handle leaves the present capture in place.
    if (Find(hwnd)) SetCaptureInternal(hwnd);
    return old;
}

BOOL WINAPI ReleaseCapture(void) {
    ReleaseCaptureInternal();
    return TRUE;
}

HWND WINAPI GetCapture(void) { return CaptureWindow(); }

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    *rect = ClientRectOf(*w);
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    if (!w->parent) {
        *rect = w->rect;
        return TRUE;
    }
    // The place inside the top-level window plus that window's screen position: 16,26 under a
    // window at 100,50 gives 116,76.
    RECT r = RectInTopLevel(hwnd);
    Window* top = Find(TopLevelOf(hwnd));
    if (top) {
        r.left += top->rect.left, r.right += top->rect.left;
        r.top += top->rect.top, r.bottom += top->rect.top;
    }
    *rect = r;
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            LONG width = r.right - r.left, height = r.bottom - r.top;
            // A move keeps the size and a resize keeps the corner: 10,10 to 110,60 moved to 20,30
            // ends at 120,80, and a size of 50 by 40 then makes that 70,70.
            r.left = x, r.top = y, r.right = x + width, r.bottom = y + height;
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(0, cx);
            r.bottom = r.top + std::max(0, cy);
        }
        // A child needs both its old and its new place painted, so it is invalidated before and
        // after the change.
        if (!w->hasHost) Invalidate(hwnd);  // where it was
        w->rect = r;
        if (w->hasHost)
            host::SetClientRect(hwnd, r);
        else
            Invalidate(hwnd);
        AccessibleFactsChanged(hwnd, FactsScope::TopLevel);
    }
    // Of the stacking orders only topmost and not topmost have an effect, and only for top-level
    // windows.
    if (!(flags & SWP_NOZORDER) && !w->parent &&
        (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        bool on = insertAfter == HWND_TOPMOST;
        w->topmost = on;
        if (on)
            w->exStyle |= WS_EX_TOPMOST;
        else
            w->exStyle &= ~WS_EX_TOPMOST;
        if (w->hasHost) host::SetTopmost(hwnd, on);
    }
    if (flags & SWP_SHOWWINDOW) {
        w = Find(hwnd);
        // A hidden window goes through ShowWindow for its messages and style; a visible top-level
        // one is only shown again by the host.
        if (w && !(w->style & WS_VISIBLE))
            ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? kShowNoActivate : SW_SHOW);
        else if (w && w->hasHost)
            host::Show(hwnd, SW_SHOW);
    }
    return TRUE;
}

}  // extern "C"
