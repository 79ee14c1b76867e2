// What the program's tests share: the main window made as WinMain makes it,
// a scripted media device that records every command, and scripted
// answers for the open-file dialog and the module path.
#ifndef VELMORA_TESTS_APP_HARNESS_H
#define VELMORA_TESTS_APP_HARNESS_H

#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "circbuf.h"
#include "drasklib.h"
#include "velmora.h"

namespace harness {

// The scripted media device behind mciSendStringA and mciGetDeviceIDA:
// one alias, "snddev".
struct FakeMedia {
    std::vector<std::string> commands;  // every command, in order
    bool open = false;
    std::string openCommand;
    std::string mode = "stopped";
    std::string length = "200900";
    std::string position = "65400";
    bool failOpen = false;      // the next opens fail (a bad file)
    bool failMode = false;      // "status snddev mode" fails
    bool failPosition = false;  // "status snddev position" fails
    MCIDEVICEID device = 0;     // the id of the open device, 0 when none is
    MCIDEVICEID nextDevice = 1;
    // Every command with the callback window it was given, in order.
    std::vector<std::pair<std::string, HWND>> calls;
    // Called with each command before the device acts on it.
    std::function<void(const std::string&)> onCommand;
};
FakeMedia& Media();

// The next GetOpenFileNameA answers with this text (after the dialog's
// record was checked by the test), or is cancelled when `confirm` is false.
struct DialogAnswer {
    bool confirm = true;
    std::string fileList;
};
void AnswerNextDialog(const DialogAnswer& answer);
// The record the last dialog was given, copied as it arrived.
const OPENFILENAMEA& LastDialogRecord();
std::vector<std::pair<std::string, std::string>> LastDialogFilters();
std::string LastDialogInitialDir();
int DialogCalls();

// Overrides the running executable's path as GetModuleFileNameA reports it
// (empty: the real one) and the version number.
void SetModulePath(const std::string& windowsPath);
void SetVersion(DWORD version);

// Fresh window system, media device and program state, then the main window
// exactly as WinMain makes it (class, accelerators, DIAL_MAIN).
HWND CreateMainWindow(const char* commandTail = "");
// The same without the scripted stand-ins (for runs on the real media layer).
HWND MakeMainWindow(const char* commandTail = "");
void DestroyMainWindow();

HWND List();
std::vector<std::string> Rows();
int Highlight();
std::string Title();
std::string StatusText();

// Runs the posted messages (command-line song, WM_CLOSE, ...).
void Pump();

// The next allocation of a SongQueue fails, as with no memory left.
void FailTheQueueAllocation();
// The next DialogBoxParamA fails as a box that cannot be created does (-1).
void FailTheNextDialogBox();
// The drop handles released with DragFinish since the window was made.
std::vector<HDROP> FinishedDrops();
// Every SetWindowPos since the window was made, as called.
struct WindowPosCall {
    HWND hwnd, insertAfter;
    int x, y, cx, cy;
    UINT flags;
};
std::vector<WindowPosCall> WindowPosCalls();

// Creates an empty file (and its folders) and returns its host path.
std::string MakeFile(const std::string& hostPath);
std::string TempDir();

}  // namespace harness

#endif
