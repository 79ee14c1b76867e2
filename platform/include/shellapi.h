// Files dropped from the shell onto a window.
#ifndef VELMORA_PLATFORM_SHELLAPI_H
#define VELMORA_PLATFORM_SHELLAPI_H

#include <windows.h>

VM_EXTERN_C void WINAPI DragAcceptFiles(HWND hwnd, BOOL accept);
VM_EXTERN_C UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size);
VM_EXTERN_C void WINAPI DragFinish(HDROP drop);

#endif
