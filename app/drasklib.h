/* Support routines of Velmora 2: the one failure path, a path next to the
   running executable, the platform version test, the window background and
   the About box procedure. */
#ifndef VELMORA_DRASKLIB_H
#define VELMORA_DRASKLIB_H

#include <windows.h>

/* Defined by the program: the running module and the main window. */
extern HINSTANCE g_hInstance;
extern HWND g_hwndMain;

/* Ends the process with the two error boxes when condition is non-zero. */
void FatalCheck(int condition, unsigned stringId, const char* sourceFile, long line);
/* A task-modal exclamation box with the text of stringId. */
void ErrorBox(HWND owner, unsigned stringId, int fatal);
/* output (at least 1024 bytes) gets the executable's directory and fileName. */
void MakeModulePath(const char* fileName, char* output);
INT_PTR CALLBACK AboutDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
int IsNewShell(void);
HBRUSH BackgroundBrush(void);

#endif
