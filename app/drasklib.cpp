/* Support routines of Velmora 2. */
#include "drasklib.h"

#include <stdio.h>
#include <string.h>

#include "resource.h"

// Gathers the fatal exit and small Win32 helpers. MakeModulePath sends its checks through
// FatalCheck, which reports by way of ErrorBox and ends the process, so code after a failed check
// does not run. Captions and messages come from the string table of g_hInstance, which must be set
// before any of these three needs a text.
static const char kModuleName[] = "drasklib";

enum {
    kTextSize = 81,
    kModulePathSize = 1025,
    kPositionSize = 84,
    kMaxModulePath = 1024,
};

void FatalCheck(int condition, unsigned stringId, const char* sourceFile, long line)
{
    char position[kPositionSize];

    if (condition == 0)
        return;

    // The message boxes pump messages, so a running timer would keep sending ticks to the main
    // window behind them.
    KillTimer(g_hwndMain, 1);
    ErrorBox(NULL, stringId, 1);

    /* snprintf bounds a long source name: the position text is cut, never
       overrun. */
    snprintf(position, sizeof position, "%s/%ld", sourceFile, line);
    MessageBoxA(NULL, position, "", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);

    ExitProcess(0);
}

void ErrorBox(HWND owner, unsigned stringId, int fatal)
{
    char caption[kTextSize];
    char text[kTextSize];

    LoadStringA(g_hInstance, fatal == 1 ? IDS_FATAL_CAPTION : IDS_ERR_CAPTION, caption,
                sizeof caption);
    LoadStringA(g_hInstance, stringId, text, sizeof text);
    MessageBoxA(owner, text, caption, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

void MakeModulePath(const char* fileName, char* output)
{
    char exeName[kTextSize];
    char path[kModulePathSize];
    char* lastSlash;

    LoadStringA(g_hInstance, IDS_EXE_NAME, exeName, sizeof exeName);
    path[0] = '\0';
    // When no loaded module has that name the handle is NULL, which gives the process's own
    // executable.
    GetModuleFileNameA(GetModuleHandleA(exeName), path, sizeof path);
    path[kModulePathSize - 1] = '\0';

    lastSlash = strrchr(path, '\\');
    FatalCheck(lastSlash == NULL, IDS_FATAL_CAPTION, kModuleName, __LINE__);
    // Keeps the backslash: C:\APP\X.EXE becomes C:\APP\.
    lastSlash[1] = '\0';

    // The 1 counts the terminator, so at most 1023 characters reach output.
    FatalCheck(strlen(fileName) + strlen(path) + 1 > kMaxModulePath, IDS_FATAL_CAPTION, kModuleName,
               __LINE__);
    sprintf(output, "%s%s", path, fileName);
}

INT_PTR CALLBACK AboutDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDCANCEL) {
            EndDialog(hwnd, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

int IsNewShell(void)
{
    // The low byte is the major version: 3.51 gives 0, 4.0 gives 1.
    return (GetVersion() & 0xFF) >= 4 ? 1 : 0;
}

HBRUSH BackgroundBrush(void)
{
    if (IsNewShell() == 1)
        return (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    // A window class accepts a system colour index plus 1 in place of a brush handle.
    return (HBRUSH)(COLOR_WINDOW + 1);
}
