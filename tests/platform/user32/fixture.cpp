/*
 * Builds a small set of resources in memory, registers it with a window class, and logs the
 * messages that reach the tests' two procedures. SetUp resets the window system, registers the
 * catalogue before the class that loads its icon, and ends by emptying the log. A test then calls
 * CreateMain, drives the window and turns the queue with PumpUntil, while MainProc and DialogProc
 * append to the shared log and consult the handler the test installed.
 */
#include "fixture.h"

#include <chrono>
#include <cstring>

namespace fixture {
namespace {

std::vector<unsigned char> MakeIcon() {
    // A 16 x 16 icon with 32-bit pixels, light grey with a black border.
    const int n = 16;
    std::vector<unsigned char> d;
    auto u16 = [&](unsigned v) { d.push_back(v & 0xFF); d.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
    // Counts what follows the 22 directory bytes: a 40-byte header, 16 * 16 * 4 = 1024 colour
    // bytes and 16 * 4 = 64 mask bytes, 1128 in all.
    unsigned imageSize = 40 + n * n * 4 + n * 4;
    u16(0); u16(1); u16(1);                      // ICONDIR
    d.push_back(n); d.push_back(n); d.push_back(0); d.push_back(0);
    u16(1); u16(32); u32(imageSize); u32(6 + 16);  // ICONDIRENTRY
    // The header gives the height as 2 * n because an icon's bitmap counts the colour rows and the
    // mask rows together.
    u32(40); u32(n); u32(2 * n); u16(1); u16(32); u32(0); u32(n * n * 4); u32(0); u32(0); u32(0); u32(0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            bool edge = x == 0 || y == 0 || x == n - 1 || y == n - 1;
            unsigned char v = edge ? 0 : 192;
            d.push_back(v); d.push_back(v); d.push_back(v); d.push_back(255);
        }
    // A mask row has 16 bits, padded to 4 bytes. Zero bits leave every pixel opaque.
    for (int i = 0; i < n * 4; ++i) d.push_back(0);
    return d;
}

// The vector is static because icons[0] keeps a bare pointer into it.
const std::vector<unsigned char>& IconBytes() {
    static const std::vector<unsigned char> bytes = MakeIcon();
    return bytes;
}

// The menu tests click at fixed points of this window, so moving an item can change what they hit.
const vmres::DialogItem mainItems[] = {
    {"BUTTON", "&Go", kGo, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 10, 10, 40, 14},
    {"LISTBOX", "LISTBOX", kList, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS, 0,
     10, 30, 100, 40},
    {"BUTTON", "Loop", kLoop, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 120, 10, 60, 12},
    {"BUTTON", "Group", kGroup, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 115, 25, 80, 50},
    {"BUTTON", "&Inner", kInner, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 120, 40, 40, 14},
    {"STATIC", "Label", kLabel, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 10, 75, 50, 10},
};

const vmres::DialogItem modalItems[] = {
    {"BUTTON", "&OK", kOk, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 10, 10, 40, 12},
    {"BUTTON", "O&ther", kOther, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 60, 10, 40, 12},
    {"STATIC", "TESTICON", 9, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 110, 10, 18, 20},
};

const vmres::DialogItem strangeItems[] = {
    {"NO SUCH CONTROL", "", 1, WS_CHILD | WS_VISIBLE, 0, 0, 0, 10, 10},
};

const vmres::Dialog dialogs[] = {
    {"TEST_MAIN", -1, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME, 0, 10, 10, 200, 100, "Test",
     kMainClass, nullptr, nullptr, 0, mainItems, int(sizeof mainItems / sizeof mainItems[0])},
    {"TEST_MODAL", -1, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 12, 15, 150,
     60, "Modal", nullptr, nullptr, "System", 8, modalItems, int(sizeof modalItems / sizeof modalItems[0])},
    {"TEST_NOCLASS", -1, WS_CAPTION, 0, 0, 0, 50, 50, "None", "Nobody Registered", nullptr, nullptr, 0, nullptr, 0},
    {"TEST_PLAIN", -1, WS_CAPTION | WS_SYSMENU, 0, 0, 0, 50, 30, "Plain", "Window Colour", nullptr, nullptr, 0,
     nullptr, 0},
    {"TEST_BADITEM", -1, WS_POPUP | WS_CAPTION, 0, 0, 0, 50, 50, "Bad", nullptr, nullptr, nullptr, 0, strangeItems,
     1},
};

const vmres::Accelerator accels[] = {
    {FALT, 'a', 100},
    {FVIRTKEY, VK_F1, 120},
    {FALT | 0x80, 'x', 101},
};
// The 3 is the length of accels written by hand and must follow any change to that array.
const vmres::AcceleratorTable accelTables[] = {{"TEST_ACCELS", -1, accels, 3}};

vmres::Icon icons[1];
vmres::Catalogue catalogue;

std::vector<Message>* log = new std::vector<Message>;

}  // namespace

std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> mainHandler;
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> dialogHandler;

std::vector<Message>& Log() { return *log; }

// Returns copies in order of arrival, so the result stays valid while further messages make the
// log grow.
std::vector<Message> Only(UINT msg) {
    std::vector<Message> out;
    for (const Message& m : *log)
        if (m.msg == msg) out.push_back(m);
    return out;
}

LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Logged before the handler runs, so messages a test answers itself are recorded too.
    log->push_back({h, m, w, l});
    LRESULT r = 0;
    // A handler that returns false leaves the message to the default procedure, and whatever it
    // wrote to r is dropped.
    if (mainHandler && mainHandler(h, m, w, l, &r)) return r;
    return DefWindowProcA(h, m, w, l);
}

INT_PTR CALLBACK DialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    log->push_back({h, m, w, l});
    if (dialogHandler) return dialogHandler(h, m, w, l);
    return FALSE;
}

void RegisterTestCatalogue() {
    icons[0] = vmres::Icon{"TESTICON", -1, IconBytes().data(), IconBytes().size()};
    catalogue = vmres::Catalogue{nullptr, 0, dialogs, int(sizeof dialogs / sizeof dialogs[0]),
                                 accelTables, 1, icons, 1};
    vmres::RegisterCatalogue(&catalogue);
}

void RegisterMainClass() {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainProc;
    // A class named by a dialog template needs this extra room for the dialog manager's own data.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hIcon = LoadIconA(nullptr, "TESTICON");
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = kMainClass;
    RegisterClassA(&wc);
}

HWND CreateMain() {
    // There is no dialog procedure here: the template names kMainClass, so messages go to
    // MainProc.
    HWND h = CreateDialogParamA(nullptr, "TEST_MAIN", nullptr, nullptr, 0);
    if (h) ShowWindow(h, SW_SHOW);
    user32_testing::PumpMessages();
    return h;
}

bool PumpUntil(const std::function<bool()>& pred, int limitMs) {
    // A heartbeat keeps the loop turning; the limit only guards against a
    // test that would otherwise hang.
    UINT_PTR heartbeat = SetTimer(nullptr, 0, 10, nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto expired = [&]() { return std::chrono::steady_clock::now() > deadline; };
    // GetMessageA would sleep on an empty queue even if pred had just become true. The posted
    // WM_NULL makes it return so the loop can test again. This means pred is called from here as
    // well as from the loop, and must tolerate extra calls.
    user32_testing::SetIdleHook([&]() {
        if (pred() || expired()) PostMessageA(nullptr, WM_NULL, 0, 0);
    });
    MSG msg;
    bool ok = pred();
    while (!ok && !expired()) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            // Quitting was meant for an outer loop, so the request is posted again with its code
            // before this loop gives up.
            PostQuitMessage(int(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ok = pred();
    }
    // The hook refers to locals of this call and must be gone before they are.
    user32_testing::SetIdleHook(nullptr);
    KillTimer(nullptr, heartbeat);
    return ok;
}

void WindowTest::SetUp() {
    user32_testing::Reset();
    mainHandler = nullptr;
    dialogHandler = nullptr;
    RegisterTestCatalogue();
    RegisterMainClass();
    // Comes last so that a test starts with an empty log whatever the steps above recorded.
    log->clear();
}

void WindowTest::TearDown() {
    user32_testing::Reset();
    mainHandler = nullptr;
    dialogHandler = nullptr;
}

}  // namespace fixture
