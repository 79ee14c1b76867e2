/* Velmora 2: plays a queue of MIDI and wave songs one after another.
   The process entry, WinMain and the main window: its events, playback,
   the status line and the Add Songs dialog. */
#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "circbuf.h"
#include "drasklib.h"
#include "resource.h"
#include "velmora.h"

enum {
    kTextSize = 81,         /* names, captions, error texts, formats */
    kTemplateSize = 256,    /* media command templates and the filter */
    kCmdTailSize = 1025,
    kHelpPathSize = 1025,
    kFileListSize = 16384,
    kSongDirSize = 256,
    kDropPathSize = 1024,   /* the longest path the queue takes, and its end */
    /* The title and the open command carry the longest queue entry whole. */
    kTitleSize = kTextSize + kSongTextSize,
    kCommandSize = kTemplateSize + kSongTextSize + 2,
    kOpenFileNameSize400 = 76,
    kStatusTimer = 1,
};

static const char kSourceName[] = "velmora";
static const char kDeviceAlias[] = "snddev"; /* the alias of every media command */

HINSTANCE g_hInstance;
HWND g_hwndMain;
char g_cmdTail[kCmdTailSize];
char g_className[kTextSize];
SongQueue* g_queue;
int g_onTop;
UINT_PTR g_timerId;
char g_helpPath[kHelpPathSize];
int g_paused;

char g_filter[kTemplateSize];
char g_songDir[kSongDirSize];
char g_fileList[kFileListSize];
char g_fileTitle[kTemplateSize];
char g_songPath[kSongDirSize];
OPENFILENAMEA g_openFileName;

/* ---- Start-up and the message loop ------------------------------------ */

/* The main window's private class, named by g_className. */
void RegisterMainClass(HINSTANCE hInstance)
{
    WNDCLASSA wc;

    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(hInstance, "ICONX");
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = BackgroundBrush();
    wc.lpszMenuName = NULL;
    wc.lpszClassName = g_className;
    RegisterClassA(&wc);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    HACCEL accel;
    MSG msg;

    g_hInstance = hInstance;
    g_cmdTail[0] = '\0';
    /* A tail longer than the buffer is cut at its 1024th character. */
    strncat(g_cmdTail, lpCmdLine, kCmdTailSize - 1);
    LoadStringA(g_hInstance, IDS_APPNAME, g_className, kTextSize);

    if (hPrevInstance == NULL)
        RegisterMainClass(hInstance);

    accel = LoadAcceleratorsA(hInstance, "ACCELS");
    FatalCheck(accel == NULL, IDS_NO_ACCELS, kSourceName, 60);

    g_hwndMain = CreateDialogParamA(g_hInstance, "DIAL_MAIN", NULL, NULL, 0);
    FatalCheck(g_hwndMain == NULL, IDS_WINDOW_ERROR, kSourceName, 63);

    ShowWindow(g_hwndMain, nCmdShow);
    UpdateWindow(g_hwndMain);

    msg.wParam = 0;
    while (GetMessageA(&msg, NULL, 0, 0)) {
        if (!TranslateAcceleratorA(g_hwndMain, accel, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return (int)msg.wParam;
}

char* DeriveCommandTail(char* commandLine)
{
    unsigned char* p = (unsigned char*)commandLine;

    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else if (*p > ' ') {
        while (*p > ' ')
            ++p;
    }
    while (*p != '\0' && *p <= ' ')
        ++p;
    return (char*)p;
}

int DeriveShowState(void)
{
    STARTUPINFOA startup;

    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = 0;
    GetStartupInfoA(&startup);
    if (startup.dwFlags & STARTF_USESHOWWINDOW)
        return startup.wShowWindow;
    return SW_SHOWDEFAULT;
}

int main(void)
{
    char* tail = DeriveCommandTail(GetCommandLineA());
    int show = DeriveShowState();
    exit(WinMain(GetModuleHandleA(NULL), NULL, tail, show));
}

/* ---- Media commands --------------------------------------------------- */

void CheckMci(MCIERROR result, long line)
{
    /* Media failures are not reported; the status line shows their effect. */
    (void)result;
    (void)line;
}

void SendMciCommand(UINT stringId, long line)
{
    char command[kTemplateSize];

    LoadStringA(g_hInstance, stringId, command, sizeof command);
    CheckMci(mciSendStringA(command, NULL, 0, g_hwndMain), line);
}

/* The path as one argument of the open command. Quoted, a path with blanks
   opens, and words in a file name such as "alias" or "type" stay part of the
   name; an entry that brings its own surrounding quotes is used as it is. */
static void QuotePath(const char* path, char* quoted, size_t size)
{
    size_t length = strlen(path);

    while (length > 0 && path[length - 1] == ' ')
        --length;
    if (length >= 2 && path[0] == '"' && path[length - 1] == '"')
        snprintf(quoted, size, "%s", path);
    else
        snprintf(quoted, size, "\"%s\"", path);
}

/* ---- Playback --------------------------------------------------------- */

void Play(void)
{
    char titleFormat[kTextSize];
    char title[kTitleSize];
    char openTemplate[kTemplateSize];
    char quoted[kSongTextSize + 2];
    char command[kCommandSize];
    char* song;
    const char* fileName;

    g_paused = 0;
    song = g_queue->Current();
    if (song[0] == '\0') {
        LoadStringA(g_hInstance, IDS_APPNAME, title, kTextSize);
        SetWindowTextA(g_hwndMain, title);
        g_queue->Rewind();
        return;
    }

    fileName = strrchr(song, '\\');
    if (fileName == NULL)
        fileName = song;

    LoadStringA(g_hInstance, IDS_TITLE_FMT, titleFormat, sizeof titleFormat);
    snprintf(title, sizeof title, titleFormat, song);
    SetWindowTextA(g_hwndMain, title);

    LoadStringA(g_hInstance, strstr(fileName, ".WAV") != NULL ? IDS_MCI_OPEN_WAVE : IDS_MCI_OPEN_SEQ,
                openTemplate, sizeof openTemplate);
    QuotePath(song, quoted, sizeof quoted);
    snprintf(command, sizeof command, openTemplate, quoted);
    CheckMci(mciSendStringA(command, NULL, 0, g_hwndMain), __LINE__);

    SendMciCommand(IDS_MCI_MS, __LINE__);
    SendMciCommand(IDS_MCI_PLAY, __LINE__);
}

void Pause(void)
{
    g_paused = g_paused ? 0 : 1;
    if (g_paused == 1)
        SendMciCommand(IDS_MCI_PAUSE, __LINE__);
    else
        SendMciCommand(IDS_MCI_PLAY, __LINE__);
}

static void SendPlay(void)
{
    SendMessageA(g_hwndMain, WM_COMMAND, ID_PLAY, 0);
}

void NextSong(void)
{
    g_paused = 0;
    SendMciCommand(IDS_MCI_CLOSE, __LINE__);
    g_queue->Next(1);
    SendPlay();
}

void PrevSong(void)
{
    g_paused = 0;
    SendMciCommand(IDS_MCI_CLOSE, __LINE__);
    g_queue->Prev();
    SendPlay();
}

void Selection(void)
{
    g_queue->TakeSelection();
    SendMciCommand(IDS_MCI_CLOSE, __LINE__);
    SendPlay();
}

void EndOfSong(WPARAM outcome, LPARAM device)
{
    /* Only the end of the song open now moves on. A notice that was already
       on its way when the user closed that song for another names a device
       that is no longer open under the alias. */
    if (outcome != MCI_NOTIFY_SUCCESSFUL || (MCIDEVICEID)device != mciGetDeviceIDA(kDeviceAlias))
        return;
    SendMciCommand(IDS_MCI_CLOSE, __LINE__);
    g_queue->Next((LONG)IsDlgButtonChecked(g_hwndMain, ID_LOOP));
    SendPlay();
}

void Shutdown(WPARAM ending)
{
    if (ending != 0)
        SendMciCommand(IDS_MCI_CLOSE, __LINE__);
}

/* ---- Status line ------------------------------------------------------ */

void FormatHms(LONG seconds, char* output)
{
    LONG hours = seconds / 3600;
    LONG rest = seconds - hours * 3600;
    LONG minutes = rest / 60;

    sprintf(output, "%02d:%02d:%02d", (int)hours, (int)minutes, (int)(rest - minutes * 60));
}

/* The device's decimal text: blanks, a sign, digits; no digits give 0.
   Values beyond 32 bits are held at the nearest end of the range. */
static LONG DeviceTextToInteger(const char* text)
{
    long long value = strtoll(text, NULL, 10);

    if (value > 0x7FFFFFFFLL)
        return 0x7FFFFFFF;
    if (value < -0x7FFFFFFFLL - 1)
        return (LONG)(-0x7FFFFFFFLL - 1);
    return (LONG)value;
}

void RefreshStatus(void)
{
    char command[kTemplateSize];
    char answer[kTextSize];
    char mode[kTextSize];
    char format[kTextSize];
    char positionText[kTextSize];
    char lengthText[kTextSize];
    char line[kTextSize];
    LONG length;
    LONG position;

    LoadStringA(g_hInstance, IDS_MCI_LENGTH, command, sizeof command);
    if (mciSendStringA(command, answer, sizeof answer, g_hwndMain) != 0) {
        SetDlgItemTextA(g_hwndMain, ID_STATUS, "");
        return;
    }
    answer[sizeof answer - 1] = '\0';
    length = DeviceTextToInteger(answer) / 1000;

    LoadStringA(g_hInstance, IDS_MCI_POSITION, command, sizeof command);
    CheckMci(mciSendStringA(command, answer, sizeof answer, NULL), __LINE__);
    answer[sizeof answer - 1] = '\0';
    position = DeviceTextToInteger(answer) / 1000;

    FormatHms(length, lengthText);
    FormatHms(position, positionText);

    LoadStringA(g_hInstance, IDS_MCI_MODE, command, sizeof command);
    if (mciSendStringA(command, mode, sizeof mode, NULL) != 0)
        mode[0] = '\0';
    mode[sizeof mode - 1] = '\0';

    /* The line holds 80 characters: a mode text too long for it is cut. */
    LoadStringA(g_hInstance, IDS_TIME_FMT, format, sizeof format);
    snprintf(line, sizeof line, format, positionText, lengthText, mode);
    SetDlgItemTextA(g_hwndMain, ID_STATUS, line);
}

/* ---- Add Songs -------------------------------------------------------- */

static void BuildFilter(void)
{
    size_t length;
    char separator;
    char* found;

    LoadStringA(g_hInstance, IDS_FILTER, g_filter, sizeof g_filter);
    length = strlen(g_filter);
    if (length == 0)
        return;
    separator = g_filter[length - 1];
    while ((found = strrchr(g_filter, separator)) != NULL)
        *found = '\0';
}

/* Whether a name exists and is not a folder. */
static int IsFile(const char* name)
{
    struct _stat status;

    return _stat(name, &status) == 0 && (status.st_mode & _S_IFDIR) == 0;
}

/* One token of the dialog's result: a folder (or a name that is not found)
   becomes the folder text, a file joins the queue. A token or a joined path
   too long for its buffer is skipped whole rather than cut; so are the names
   after a folder too long to keep, which would otherwise be taken as names
   of whatever folder is current when they are played. */
static void TakeToken(SongQueue* queue, const char* token, int* folderRefused)
{
    int written;

    if (!IsFile(token)) {
        *folderRefused = strlen(token) >= sizeof g_songDir;
        if (!*folderRefused)
            strcpy(g_songDir, token);
        return;
    }
    if (*folderRefused)
        return;

    if (g_songDir[0] == '\0')
        written = snprintf(g_songPath, sizeof g_songPath, "%s", token);
    else
        written = snprintf(g_songPath, sizeof g_songPath, "%s\\%s", g_songDir, token);
    if (written < 0 || (size_t)written >= sizeof g_songPath)
        return;
    queue->Add(g_songPath);
}

int AddSongsDialog(SongQueue* queue)
{
    int result;
    int folderRefused;
    char* token;

    BuildFilter();

    memset(&g_openFileName, 0, sizeof g_openFileName);
    memset(g_fileList, 0, sizeof g_fileList);
    g_fileTitle[0] = '\0';

    g_openFileName.lStructSize = kOpenFileNameSize400;
    g_openFileName.hwndOwner = g_hwndMain;
    g_openFileName.lpstrFilter = g_filter;
    g_openFileName.nFilterIndex = 1;
    g_openFileName.lpstrFile = g_fileList;
    g_openFileName.nMaxFile = sizeof g_fileList;
    g_openFileName.lpstrFileTitle = g_fileTitle;
    g_openFileName.nMaxFileTitle = sizeof g_fileTitle;
    g_openFileName.lpstrInitialDir = g_songDir;
    g_openFileName.Flags = OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;

    if (GetOpenFileNameA(&g_openFileName) == 0)
        return 0;

    result = 1;
    g_songDir[0] = '\0';
    g_fileList[sizeof g_fileList - 1] = '\0';
    folderRefused = 0;
    /* One chosen file comes back as its full long path, which may hold
       blanks: when the whole text names a file, it is taken whole. */
    if (IsFile(g_fileList)) {
        TakeToken(queue, g_fileList, &folderRefused);
        return result;
    }
    for (token = strtok(g_fileList, " "); token != NULL; token = strtok(NULL, " "))
        TakeToken(queue, token, &folderRefused);
    return result;
}

/* ---- Main window events ----------------------------------------------- */

static LRESULT OnCreate(HWND hwnd, const CREATESTRUCTA* create)
{
    char text[kTextSize];
    HMENU systemMenu;

    DragAcceptFiles(hwnd, TRUE);
    g_queue = new (std::nothrow) SongQueue(ID_SONG_LIST);
    if (g_queue == NULL)
        return -1; /* the window is not created: "Window error" follows */
    g_hInstance = create->hInstance;

    LoadStringA(g_hInstance, IDS_HELP_NAME, text, sizeof text);
    MakeModulePath(text, g_helpPath);

    LoadStringA(g_hInstance, IDS_APPNAME, text, sizeof text);
    SetWindowTextA(hwnd, text);

    systemMenu = GetSystemMenu(hwnd, FALSE);
    AppendMenuA(systemMenu, MF_SEPARATOR, 0, NULL);
    LoadStringA(g_hInstance, IDS_PAUSE, text, sizeof text);
    AppendMenuA(systemMenu, MF_STRING, ID_SYS_PAUSE, text);
    AppendMenuA(systemMenu, MF_SEPARATOR, 0, NULL);
    LoadStringA(g_hInstance, IDS_ON_TOP, text, sizeof text);
    AppendMenuA(systemMenu, MF_STRING, ID_SYS_ON_TOP, text);

    g_timerId = SetTimer(g_hwndMain, kStatusTimer, 1000, NULL);

    if (g_cmdTail[0] != '\0')
        PostMessageA(g_hwndMain, WM_COMMAND, ID_ADD_CMDLINE, 0);
    return 0;
}

static void ClearQueue(void)
{
    char text[kTextSize];

    g_queue->Clear();
    SendMciCommand(IDS_MCI_CLOSE, __LINE__);
    LoadStringA(g_hInstance, IDS_APPNAME, text, sizeof text);
    SetWindowTextA(g_hwndMain, text);
}

static void ShowHelp(void)
{
    FatalCheck(!WinHelpA(g_hwndMain, g_helpPath, HELP_INDEX, 0), IDS_HELP_ERROR, kSourceName, 454);
}

static void ShowAbout(void)
{
    INT_PTR result = DialogBoxParamA(g_hInstance, "DIAL_ABOUT", g_hwndMain, AboutDlgProc, 0);
    FatalCheck(result == -1, IDS_NO_DIALOG, kSourceName, 463);
}

static LRESULT OnDestroy(void)
{
    /* A window whose creation failed for want of the queue set nothing up:
       no help file, rows or timer to release, and no message loop to end
       yet. Creation then fails with "Window error". */
    if (g_queue == NULL)
        return 0;
    FatalCheck(!WinHelpA(g_hwndMain, g_helpPath, HELP_QUIT, 0), IDS_HELP_ERROR, kSourceName, 482);
    g_queue->Clear();
    if (g_timerId != 0)
        KillTimer(g_hwndMain, g_timerId);
    PostQuitMessage(0);
    return 0;
}

static LRESULT OnCommand(WPARAM wParam)
{
    if (LOWORD(wParam) == ID_SONG_LIST && HIWORD(wParam) == LBN_SELCHANGE)
        Selection();

    switch (LOWORD(wParam)) {
    case ID_ADD_SONGS:
        if (AddSongsDialog(g_queue) != 0)
            SendPlay();
        break;
    case ID_EXIT:
        PostMessageA(g_hwndMain, WM_CLOSE, 0, 0);
        break;
    case ID_CLEAR:
        ClearQueue();
        break;
    case ID_PLAY:
        Play();
        break;
    case ID_PAUSE:
        Pause();
        break;
    case ID_NEXT:
        NextSong();
        break;
    case ID_PREV:
        PrevSong();
        break;
    case ID_HELP:
        ShowHelp();
        break;
    case ID_ABOUT:
        ShowAbout();
        break;
    case ID_ADD_CMDLINE:
        g_queue->Add(g_cmdTail);
        SendPlay();
        break;
    default:
        break;
    }
    return 0;
}

static LRESULT OnSysCommand(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (wParam == ID_SYS_ON_TOP) {
        g_onTop = g_onTop ? 0 : 1;
        SetWindowPos(g_hwndMain, g_onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        CheckMenuItem(GetSystemMenu(g_hwndMain, FALSE), ID_SYS_ON_TOP,
                      MF_BYCOMMAND | (g_onTop ? MF_CHECKED : MF_UNCHECKED));
        return 0;
    }
    if (wParam == ID_SYS_PAUSE) {
        SendMessageA(g_hwndMain, WM_COMMAND, ID_PAUSE, 0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

static LRESULT OnInitMenu(void)
{
    CheckMenuItem(GetSystemMenu(g_hwndMain, FALSE), ID_SYS_PAUSE,
                  MF_BYCOMMAND | (g_paused ? MF_CHECKED : MF_UNCHECKED));
    return 0;
}

/* Each dropped path is fetched whole: one that would not fit the queue's
   limit is skipped rather than cut, since a cut path names another file. */
static LRESULT OnDropFiles(HDROP drop)
{
    char path[kDropPathSize];
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, NULL, 0);
    UINT index;

    for (index = 0; index < count; ++index) {
        if (DragQueryFileA(drop, index, NULL, 0) >= sizeof path)
            continue;
        path[0] = '\0';
        DragQueryFileA(drop, index, path, sizeof path);
        g_queue->Add(path);
    }
    DragFinish(drop);
    SendPlay();
    return 0;
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_hwndMain = hwnd;
    switch (message) {
    case WM_CREATE:
        return OnCreate(hwnd, (const CREATESTRUCTA*)lParam);
    case WM_DESTROY:
        return OnDestroy();
    case WM_COMMAND:
        return OnCommand(wParam);
    case WM_SYSCOMMAND:
        return OnSysCommand(hwnd, message, wParam, lParam);
    case WM_INITMENU:
        return OnInitMenu();
    case WM_DROPFILES:
        return OnDropFiles((HDROP)wParam);
    case WM_TIMER:
        RefreshStatus();
        return 0;
    case MM_MCINOTIFY:
        EndOfSong(wParam, lParam);
        return 0;
    case WM_ENDSESSION:
        Shutdown(wParam);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
