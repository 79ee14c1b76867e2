// System menus and the menu operations the program uses.
#include "user32/menu.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "user32/queue.h"
#include "user32/testing.h"
#include "user32/window.h"

namespace user32 {
namespace {

// Keeps menus in a table keyed by handle and gives a window its own system menu, built from the
// window's style when it is first asked for. GetSystemMenu creates the menu, and AppendMenuA and
// CheckMenuItem change it through its handle. OpenSystemMenu refreshes the greying, hands a copy
// of the items to the host as a popup and runs a modal loop until the popup closes. The choice
// then goes to the window as a posted WM_SYSCOMMAND.
struct Item {
    UINT_PTR id = 0;
    std::string text;
    bool separator = false;
    bool checked = false;
    bool grayed = false;
};

struct Menu {
    HWND owner = nullptr;
    bool system = false;
    std::vector<Item> items;
};

struct Menus {
    std::map<uintptr_t, std::unique_ptr<Menu>> all;
    uintptr_t next = 0x20010;
};

Menus& menus() {
    static Menus* m = new Menus;
    return *m;
}

Menu* FindMenu(HMENU h) {
    auto it = menus().all.find(reinterpret_cast<uintptr_t>(h));
    return it == menus().all.end() ? nullptr : it->second.get();
}

HMENU NewMenu(HWND owner, bool system) {
    auto m = std::make_unique<Menu>();
    m->owner = owner;
    m->system = system;
    // Handles go up by 4 from 0x20010 and are not reused, so a handle kept after its menu is
    // destroyed finds nothing instead of a newer menu.
    HMENU h = reinterpret_cast<HMENU>(menus().next);
    menus().next += 4;
    menus().all[reinterpret_cast<uintptr_t>(h)] = std::move(m);
    return h;
}

bool HasFullSystemMenu(const Window& w) {
    // Any one of the three style bits is enough for the long menu, but a window with a parent gets
    // the short one even when it has them.
    return (w.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)) != 0 && !w.parent;
}

void FillSystemMenu(Menu& m, const Window& w) {
    auto add = [&](UINT_PTR id, const char* text) { m.items.push_back(Item{id, text, false, false, false}); };
    if (HasFullSystemMenu(w)) {
        add(SC_RESTORE, "&Restore");
        add(SC_MOVE, "&Move");
        add(SC_SIZE, "&Size");
        add(SC_MINIMIZE, "Mi&nimize");
        add(SC_MAXIMIZE, "Ma&ximize");
        m.items.push_back(Item{0, "", true, false, false});
        add(SC_CLOSE, "&Close\tAlt+F4");
    } else {
        add(SC_MOVE, "&Move");
        add(SC_CLOSE, "&Close\tAlt+F4");
    }
}

// The platform greys what does not apply to the window's present state.
void RefreshStates(Menu& m, const Window& w) {
    bool minimized = w.hasHost && host::IsMinimized(w.handle);
    bool maximized = w.hasHost && host::IsMaximized(w.handle);
    bool normal = !minimized && !maximized;
    // Goes by command id, so Close, separators and items appended under other ids keep their
    // state. On a maximized window, for example, Restore is enabled while Move, Size and Maximize
    // are grey.
    for (Item& it : m.items) {
        switch (it.id) {
        case SC_RESTORE: it.grayed = normal; break;
        case SC_MOVE: it.grayed = maximized; break;
        case SC_SIZE: it.grayed = !(normal && (w.style & WS_THICKFRAME)); break;
        case SC_MINIMIZE: it.grayed = minimized || !(w.style & WS_MINIMIZEBOX); break;
        case SC_MAXIMIZE: it.grayed = maximized || !(w.style & WS_MAXIMIZEBOX); break;
        default: break;
        }
    }
}

Item* ItemFor(Menu& m, UINT item, UINT flags) {
    // Separators count as positions: in a fresh long menu 5 is the separator and 6 is Close. The
    // search by id skips them, because they carry id 0.
    if (flags & MF_BYPOSITION) return item < m.items.size() ? &m.items[item] : nullptr;
    for (Item& it : m.items)
        if (!it.separator && it.id == item) return &it;
    return nullptr;
}

}  // namespace

void DestroyMenuInternal(HMENU menu) { menus().all.erase(reinterpret_cast<uintptr_t>(menu)); }

void OpenSystemMenu(HWND topLevel, POINT screen, bool fromMouse) {
    HMENU hmenu = GetSystemMenu(topLevel, FALSE);
    if (!hmenu) return;
    SendMessageA(topLevel, WM_INITMENU, reinterpret_cast<WPARAM>(hmenu), 0);
    // The WM_INITMENU handler may have changed or destroyed the menu or the window, so both are
    // looked up after it returns.
    Menu* m = FindMenu(hmenu);
    Window* w = Find(topLevel);
    if (!m || !w) return;
    RefreshStates(*m, *w);
    std::vector<host::PopupItem> items;
    for (const Item& it : m->items) items.push_back({it.id, it.text, it.separator, it.checked, it.grayed});

    struct Outcome {
        bool closed = false;
        UINT_PTR chosen = 0;
    };
    // Shared with both callbacks, because a quit request can end the modal loop while the popup is
    // still open, and they may then run after this function has returned.
    auto outcome = std::make_shared<Outcome>();
    host::OpenPopupMenu(
        topLevel, items, screen, [outcome](UINT_PTR id) { outcome->chosen = id; },
        [outcome]() {
            outcome->closed = true;
            WakeModalLoop();
        });
    RunModalLoop([outcome]() { return outcome->closed; });
    // An id of 0 stands for no choice. The window may have been destroyed while the loop ran, so
    // it is checked again before posting.
    if (outcome->chosen && IsWindow(topLevel))
        PostMessageA(topLevel, WM_SYSCOMMAND, outcome->chosen,
                     fromMouse ? MAKELPARAM(screen.x, screen.y) : 0);
}

}  // namespace user32

using namespace user32;

extern "C" {

HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL revert) {
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    if (revert) {
        if (w->systemMenu) DestroyMenuInternal(w->systemMenu);
        w->systemMenu = nullptr;
        return nullptr;
    }
    // The second test catches a handle whose menu was destroyed through DestroyMenuInternal while
    // the window still held it. After a revert the handle is null, so the next call builds a fresh
    // menu here.
    if (!w->systemMenu || !FindMenu(w->systemMenu)) {
        w->systemMenu = NewMenu(hwnd, true);
        Menu* m = FindMenu(w->systemMenu);
        FillSystemMenu(*m, *w);
        RefreshStates(*m, *w);
    }
    return w->systemMenu;
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    Menu* m = FindMenu(menu);
    if (!m) return FALSE;
    if (flags & MF_POPUP) return FALSE;  // no submenus in this system
    Item it;
    if (flags & MF_SEPARATOR) {
        it.separator = true;
    } else {
        it.id = id;
        it.text = text ? text : "";
        it.checked = (flags & MF_CHECKED) != 0;
        it.grayed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    }
    m->items.push_back(it);
    return TRUE;
}

// The check argument carries both the new state and, through MF_BYPOSITION, how item is read.
// Checking an unchecked item twice returns MF_UNCHECKED first and MF_CHECKED the second time.
DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check) {
    Menu* m = FindMenu(menu);
    if (!m) return DWORD(-1);
    Item* it = ItemFor(*m, item, check);
    if (!it) return DWORD(-1);
    DWORD previous = it->checked ? MF_CHECKED : MF_UNCHECKED;
    it->checked = (check & MF_CHECKED) != 0;
    return previous;
}

}  // extern "C"

namespace user32_testing {

std::vector<MenuItem> MenuItems(HMENU menu) {
    std::vector<MenuItem> out;
    Menu* m = FindMenu(menu);
    if (!m) return out;
    for (const Item& it : m->items) out.push_back(MenuItem{it.id, it.text, it.separator, it.checked, it.grayed});
    return out;
}

}  // namespace user32_testing
