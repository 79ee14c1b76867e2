// The project's own declarations of the Windows operations Velmora 2 uses,
// for the Linux build. Only what the program calls is here; the values are
// the platform's documented ones.
#ifndef VELMORA_PLATFORM_WINDOWS_H
#define VELMORA_PLATFORM_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#define APIENTRY WINAPI

#ifdef __cplusplus
// Gives the operations C linkage, so C and C++ callers link to the same plain symbol. A definition
// whose file includes this header first, as process.cpp does, takes that linkage from the
// declaration. Overloads of these names are therefore impossible.
#define VM_EXTERN_C extern "C"
#else
#define VM_EXTERN_C extern
#endif

// An int, not a bool: a result may be nonzero without being TRUE, so test it against zero rather
// than comparing it with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits because long is 64 bits wide on 64-bit Linux. Using long here or for LONG would
// change structure layouts and wrap-around.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int INT;
typedef unsigned int UINT;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
// Unsigned and as wide as a pointer, while LPARAM is signed. Either can carry an address without
// loss, but a negative number put in a WPARAM needs a cast back to a signed type when it is read.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef DWORD* LPDWORD;

#define TRUE 1
#define FALSE 0

// Each use makes a pointer to its own structure type, so passing an HMENU where an HWND is wanted
// fails to compile. The aliases below give that up: HMODULE and HINSTANCE mix freely, and a handle
// converts to HGDIOBJ without a cast.
#define VM_DECLARE_HANDLE(name) \
    struct name##__ { int unused; }; \
    typedef struct name##__* name
VM_DECLARE_HANDLE(HWND);
VM_DECLARE_HANDLE(HINSTANCE);
VM_DECLARE_HANDLE(HICON);
VM_DECLARE_HANDLE(HMENU);
VM_DECLARE_HANDLE(HBRUSH);
VM_DECLARE_HANDLE(HACCEL);
VM_DECLARE_HANDLE(HDROP);
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef void* HGDIOBJ;
typedef void* HANDLE;

// Carries a 16-bit resource number in a string parameter. IS_INTRESOURCE recognises it because the
// bits above the low 16 are zero. Test with that before reading the pointer as text, since such a
// value points at nothing.
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)((WORD)(i)))
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
// DWORD_PTR_CAST is defined two lines further down. That works because a macro is expanded where
// it is used, not where it is defined.
#define LOWORD(l) ((WORD)(((DWORD_PTR_CAST(l))) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR_CAST(l))) >> 16) & 0xffff))
#define DWORD_PTR_CAST(l) ((ULONG_PTR)(l))
// The high half goes through DWORD before the shift, so a set top bit is not shifted into the sign
// of an int. For a = 0x1234 and b = 0x8001 the bits are 0x80011234, which is negative as a LONG.
#define MAKELONG(a, b) ((LONG)(((WORD)(((ULONG_PTR)(a)) & 0xffff)) | \
                               ((DWORD)((WORD)(((ULONG_PTR)(b)) & 0xffff))) << 16))
// The step through DWORD stops sign extension: with 64-bit pointers 0x80011234 becomes
// 0x0000000080011234, not 0xFFFFFFFF80011234.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

typedef struct tagPOINT { LONG x; LONG y; } POINT, *LPPOINT;
typedef struct tagRECT { LONG left; LONG top; LONG right; LONG bottom; } RECT, *LPRECT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// WNDPROC and DLGPROC are the same type here, as both results are intptr_t, so the compiler will
// not notice a mix-up. Their contracts differ: a dialog procedure returns zero for a message it
// leaves alone, whereas a window procedure passes it to DefWindowProcA.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;

typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Height comes before width, and y before x, so a positional initialiser in the usual x, y,
    // width, height order would fill the wrong fields.
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA;

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    // Means something only when dwFlags holds STARTF_USESHOWWINDOW. Zero is itself a request,
    // SW_HIDE, so the value alone cannot tell "not given" from "hide".
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

/* Window messages. */
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
// Reaches a new window before WM_CREATE despite its higher number, just as WM_NCDESTROY follows
// WM_DESTROY.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_INITMENU 0x0116
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
#define WM_DROPFILES 0x0233
#define WM_USER 0x0400
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define WHEEL_DELTA 120
// The cast to short restores the sign: a high word of 0xFF88 is -120, one notch backwards, where
// HIWORD alone would give 65416.
#define GET_WHEEL_DELTA_WPARAM(w) ((short)HIWORD(w))

/* List box. */
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_GETTOPINDEX 0x018E
#define LB_SETTOPINDEX 0x0197
#define LB_OKAY 0
// Negative because list indices start at 0: a result of 0 from LB_GETCURSEL is the first entry,
// not a failure.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
// Notification codes travel in the high word of WM_COMMAND's wParam, with the control's number in
// the low word. A double-click in control 1001 gives MAKEWPARAM(1001, 2), or 0x000203E9.
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_HASSTRINGS 0x0040L
#define LBS_NOINTEGRALHEIGHT 0x0100L

/* Buttons and statics. */
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_GROUPBOX 0x00000007L
// Button types are numbers, not flags: BS_AUTOCHECKBOX (3) contains the bits of both 1 and 2. Mask
// the style with this and compare for equality.
#define BS_TYPEMASK 0x0000000FL
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0
#define SS_LEFT 0x00000000L
#define SS_ICON 0x00000003L
#define SS_TYPEMASK 0x0000001FL
#define SS_NOTIFY 0x00000100L
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171

/* Window styles. */
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
// The union of WS_BORDER and WS_DLGFRAME, so a window with only a border also gives a nonzero
// result for style & WS_CAPTION. Compare the masked value with WS_CAPTION itself.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. Which meaning applies
// depends on whether the window is a control or a framed window.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L

/* Menus and system commands. */
#define MF_STRING 0x00000000L
// The zero-valued flags only state a default. Testing for one with & always fails, so test for the
// absence of its opposite, here MF_CHECKED.
#define MF_UNCHECKED 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_BYCOMMAND 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define SC_SIZE 0xF000
// The platform uses the low four bits of a WM_SYSCOMMAND wParam itself, so mask before comparing:
// 0xF012 & 0xFFF0 is 0xF010, SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

/* Accelerators and keys. */
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
// Key codes are not characters: 0x21 is Page Up in WM_KEYDOWN but "!" in WM_CHAR.
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_F1 0x70
#define VK_F4 0x73

/* Message boxes, show states, positions, classes. */
#define MB_OK 0x00000000L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define MB_TASKMODAL 0x00002000L
#define IDOK 1
#define IDCANCEL 2
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define STARTF_USESHOWWINDOW 0x00000001
#define HWND_TOP ((HWND)0)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
// The SWP_NO... flags name what stays unchanged. With this one cx and cy are ignored, and with
// SWP_NOZORDER the insertAfter window is.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define DLGWINDOWEXTRA 30
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define COLOR_WINDOW 5
#define LTGRAY_BRUSH 1
#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_INDEX 0x0003L
#define HELP_CONTENTS 0x0003L

/* kernel32 */
VM_EXTERN_C LPSTR WINAPI GetCommandLineA(void);
VM_EXTERN_C void WINAPI GetStartupInfoA(LPSTARTUPINFOA info);
// A null name, or one that matches the executable, gives the same non-null handle, and any other
// name gives null. The handle is only the address of a private byte, to be compared and passed on
// but not read through.
VM_EXTERN_C HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
// Returns 0 for another module, a null buffer or a zero size. A 20-character path with size 20 is
// cut to 19 characters plus a terminator and returns 20; with size 21 it also returns 20, but
// whole. Only a result equal to size means a cut.
VM_EXTERN_C DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
VM_EXTERN_C DWORD WINAPI GetVersion(void);
// Flushes the C++ and C output streams, then ends the process through _exit, so static destructors
// and atexit handlers do not run. Linux passes a waiting parent only the low eight bits of the
// code: 256 arrives as 0.
VM_EXTERN_C void WINAPI ExitProcess(UINT exitCode);

/* user32 */
VM_EXTERN_C ATOM WINAPI RegisterClassA(const WNDCLASSA* wc);
VM_EXTERN_C HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
VM_EXTERN_C HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
VM_EXTERN_C HACCEL WINAPI LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
VM_EXTERN_C int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
VM_EXTERN_C HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                                           DLGPROC dialogProc, LPARAM initParam);
// Runs its own message loop and returns only once the dialog has ended, with the value given to
// EndDialog. CreateDialogParamA returns at once, and its dialog is closed with DestroyWindow
// instead.
VM_EXTERN_C INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                                           DLGPROC dialogProc, LPARAM initParam);
VM_EXTERN_C BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
VM_EXTERN_C BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow);
VM_EXTERN_C BOOL WINAPI UpdateWindow(HWND hwnd);
VM_EXTERN_C BOOL WINAPI DestroyWindow(HWND hwnd);
VM_EXTERN_C BOOL WINAPI IsWindow(HWND hwnd);
// The result has three cases despite its type: zero for WM_QUIT, -1 for an error, otherwise
// nonzero. A loop that tests only for nonzero carries on after an error.
VM_EXTERN_C BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Call this before TranslateMessage and DispatchMessageA, and skip both when it returns nonzero,
// or the keystroke is handled twice.
VM_EXTERN_C int WINAPI TranslateAcceleratorA(HWND hwnd, HACCEL accel, LPMSG msg);
VM_EXTERN_C BOOL WINAPI TranslateMessage(const MSG* msg);
VM_EXTERN_C LRESULT WINAPI DispatchMessageA(const MSG* msg);
VM_EXTERN_C LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
VM_EXTERN_C void WINAPI PostQuitMessage(int exitCode);
// Returns before the message is handled, so a pointer in wParam or lParam must outlive the
// caller's frame. SendMessageA waits for the answer, so locals will do there.
VM_EXTERN_C BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
VM_EXTERN_C LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
VM_EXTERN_C BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
VM_EXTERN_C int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
VM_EXTERN_C BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
VM_EXTERN_C UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount);
VM_EXTERN_C HWND WINAPI GetDlgItem(HWND dialog, int id);
VM_EXTERN_C int WINAPI GetDlgCtrlID(HWND hwnd);
VM_EXTERN_C UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
VM_EXTERN_C BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
VM_EXTERN_C UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
VM_EXTERN_C BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id);
VM_EXTERN_C int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
VM_EXTERN_C HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL revert);
VM_EXTERN_C BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
VM_EXTERN_C DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check);
VM_EXTERN_C BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                                     UINT flags);
VM_EXTERN_C BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
VM_EXTERN_C BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
VM_EXTERN_C HWND WINAPI GetParent(HWND hwnd);
VM_EXTERN_C HWND WINAPI GetFocus(void);
VM_EXTERN_C HWND WINAPI SetFocus(HWND hwnd);
VM_EXTERN_C BOOL WINAPI IsWindowVisible(HWND hwnd);
VM_EXTERN_C BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
VM_EXTERN_C BOOL WINAPI IsWindowEnabled(HWND hwnd);
VM_EXTERN_C BOOL WINAPI IsIconic(HWND hwnd);
VM_EXTERN_C BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
VM_EXTERN_C HWND WINAPI SetCapture(HWND hwnd);
VM_EXTERN_C BOOL WINAPI ReleaseCapture(void);
VM_EXTERN_C HWND WINAPI GetCapture(void);
VM_EXTERN_C BOOL WINAPI WinHelpA(HWND hwnd, LPCSTR helpFile, UINT command, ULONG_PTR data);

/* gdi32 */
VM_EXTERN_C HGDIOBJ WINAPI GetStockObject(int object);

#endif
