// Calls of the window system that the program's own windows never make but
// its clients do (accessibility, automation and the desktop's bridges):
// being told when windows appear, change their text or go, and reading a
// window's text without sending it a message.
#ifndef VELMORA_PLATFORM_USER32_AUTOMATION_H
#define VELMORA_PLATFORM_USER32_AUTOMATION_H

#include <windows.h>

VM_DECLARE_HANDLE(HWINEVENTHOOK);

typedef void(CALLBACK* WINEVENTPROC)(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject,
                                     LONG idChild, DWORD idEventThread, DWORD dwmsEventTime);

#define EVENT_MIN 0x00000001
#define EVENT_MAX 0x7FFFFFFF
#define EVENT_OBJECT_CREATE 0x8000
#define EVENT_OBJECT_DESTROY 0x8001
#define EVENT_OBJECT_SHOW 0x8002
#define EVENT_OBJECT_HIDE 0x8003
#define EVENT_OBJECT_REORDER 0x8004
#define EVENT_OBJECT_FOCUS 0x8005
#define EVENT_OBJECT_SELECTION 0x8006
#define EVENT_OBJECT_STATECHANGE 0x800A
#define EVENT_OBJECT_NAMECHANGE 0x800C

#define WINEVENT_OUTOFCONTEXT 0x0000

// The window itself (created, destroyed, shown, hidden, renamed, enabled,
// focused), or what a control shows inside it (a check mark, a list's rows
// and selection).
#define OBJID_WINDOW 0
#define OBJID_CLIENT ((LONG)0xFFFFFFFC)
#define CHILDID_SELF 0

// Events come on the windows' own thread, right after the change, in the
// order they happen. A hook must not re-enter the window that raised the
// event: read it, or post to it, and do the rest later.
// EVENT_OBJECT_DESTROY comes once for the window DestroyWindow was asked to
// destroy, after WM_DESTROY has gone through its tree and while the window
// can still be read; its child windows go with it, untold.
VM_EXTERN_C HWINEVENTHOOK WINAPI SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE module,
                                                 WINEVENTPROC proc, DWORD idProcess, DWORD idThread,
                                                 DWORD flags);
VM_EXTERN_C BOOL WINAPI UnhookWinEvent(HWINEVENTHOOK hook);

// Raises a window event: the desktop's assistive technology hears it first
// (host/accessibility.h), then every hook whose range holds it.
VM_EXTERN_C void WINAPI NotifyWinEvent(DWORD event, HWND hwnd, LONG idObject, LONG idChild);

#ifdef __cplusplus
#include <string>
namespace user32 {
// A window's text as the window system keeps it, read without sending the
// window a message (so without running the program's window procedure).
std::string TextOf(HWND hwnd);
}  // namespace user32
#endif

#endif
