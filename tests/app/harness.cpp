#include "harness.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "drasklib.h"
#include "resource.h"
#include "user32/testing.h"

extern "C" {
MCIERROR __real_mciSendStringA(LPCSTR command, LPSTR ret, UINT retLength, HWND callback);
BOOL __real_GetOpenFileNameA(LPOPENFILENAMEA ofn);
DWORD __real_GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD __real_GetVersion(void);
INT_PTR __real_DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM init);
void __real_DragFinish(HDROP drop);
BOOL __real_SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
}

namespace harness {
namespace {

FakeMedia g_media;
// Used once: the open-file wrapper takes it and puts back the default, which confirms with an
// empty list.
DialogAnswer g_nextAnswer;
// A shallow copy, so its pointers are good only while the caller's buffers live; the filters and
// the folder are therefore kept as strings of their own.
OPENFILENAMEA g_lastRecord;
std::vector<std::pair<std::string, std::string>> g_lastFilters;
std::string g_lastInitialDir;
int g_dialogCalls;
std::string g_modulePath;
DWORD g_version;
bool g_versionSet;
bool g_failQueueAllocation;
bool g_failDialogBox;
std::vector<HDROP> g_finishedDrops;
std::vector<WindowPosCall> g_windowPosCalls;

// A quoted path with blanks falls into several words, which is enough because FakeSend looks at
// just the first word of an open.
std::vector<std::string> Words(const std::string& command)
{
    std::vector<std::string> words;
    std::istringstream in(command);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

MCIERROR Answer(const std::string& text, LPSTR ret, UINT retLength)
{
    if (ret == nullptr || retLength == 0)
        return 0;
    // The terminator has to fit too: "65400" needs 6 bytes, and with 5 the buffer is left as it
    // was.
    if (text.size() + 1 > retLength)
        return MCIERR_PARAM_OVERFLOW;
    std::memcpy(ret, text.c_str(), text.size() + 1);
    return 0;
}

MCIERROR FakeSend(const std::string& command, LPSTR ret, UINT retLength)
{
    std::vector<std::string> words = Words(command);
    if (words.empty())
        return MCIERR_UNRECOGNIZED_COMMAND;
    if (words[0] == "open") {
        // A refused second open leaves the first device, its id and its mode untouched.
        if (g_media.open)
            return MCIERR_DUPLICATE_ALIAS;
        if (g_media.failOpen)
            return MCIERR_FILE_NOT_FOUND;
        g_media.open = true;
        // Each successful open takes a new id, starting at 1, so a late notice can be told from
        // one of the present device.
        g_media.device = g_media.nextDevice++;
        g_media.openCommand = command;
        g_media.mode = "stopped";
        return 0;
    }
    // From here on a command needs the open alias; open is handled above because it creates it.
    if (words.size() < 2 || words[1] != "snddev" || !g_media.open)
        return MCIERR_INVALID_DEVICE_NAME;
    if (words[0] == "close") {
        g_media.open = false;
        g_media.device = 0;
        return 0;
    }
    if (words[0] == "play") {
        g_media.mode = "playing";
        return 0;
    }
    if (words[0] == "pause") {
        g_media.mode = "paused";
        return 0;
    }
    if (words[0] == "set")
        return 0;
    if (words[0] == "status" && words.size() == 3) {
        if (words[2] == "length")
            return Answer(g_media.length, ret, retLength);
        if (words[2] == "position")
            return g_media.failPosition ? MCIERR_UNRECOGNIZED_KEYWORD
                                        : Answer(g_media.position, ret, retLength);
        if (words[2] == "mode")
            return g_media.failMode ? MCIERR_UNRECOGNIZED_KEYWORD
                                    : Answer(g_media.mode, ret, retLength);
    }
    return MCIERR_UNRECOGNIZED_KEYWORD;
}

}  // namespace

FakeMedia& Media() { return g_media; }

void AnswerNextDialog(const DialogAnswer& answer) { g_nextAnswer = answer; }
const OPENFILENAMEA& LastDialogRecord() { return g_lastRecord; }
std::vector<std::pair<std::string, std::string>> LastDialogFilters() { return g_lastFilters; }
std::string LastDialogInitialDir() { return g_lastInitialDir; }
int DialogCalls() { return g_dialogCalls; }

void SetModulePath(const std::string& windowsPath) { g_modulePath = windowsPath; }
void FailTheQueueAllocation() { g_failQueueAllocation = true; }
void FailTheNextDialogBox() { g_failDialogBox = true; }
std::vector<HDROP> FinishedDrops() { return g_finishedDrops; }
std::vector<WindowPosCall> WindowPosCalls() { return g_windowPosCalls; }
void SetVersion(DWORD version)
{
    g_version = version;
    g_versionSet = true;
}

HWND CreateMainWindow(const char* commandTail)
{
    // Resetting comes first, so whatever the program does while the window is being made is
    // recorded and kept.
    g_media = FakeMedia();
    g_nextAnswer = DialogAnswer();
    g_dialogCalls = 0;
    g_modulePath.clear();
    g_versionSet = false;
    g_failDialogBox = false;
    g_finishedDrops.clear();
    g_windowPosCalls.clear();
    return MakeMainWindow(commandTail);
}

}  // namespace harness

using namespace harness;

extern "C" MCIERROR __wrap_mciSendStringA(LPCSTR command, LPSTR ret, UINT retLength, HWND callback)
{
    // Recorded before it is judged, so refused commands count too, and onCommand finds its own
    // command already listed.
    g_media.commands.push_back(command);
    g_media.calls.emplace_back(command, callback);
    if (g_media.onCommand)
        g_media.onCommand(command);
    // As the platform does, a given return buffer starts out empty.
    if (ret != nullptr && retLength > 0)
        ret[0] = '\0';
    return FakeSend(command, ret, retLength);
}

extern "C" MCIDEVICEID __wrap_mciGetDeviceIDA(LPCSTR device)
{
    return device != nullptr && strcasecmp(device, "snddev") == 0 ? g_media.device : 0;
}

extern "C" BOOL __wrap_GetOpenFileNameA(LPOPENFILENAMEA ofn)
{
    ++g_dialogCalls;
    g_lastRecord = *ofn;
    g_lastFilters.clear();
    // The filter is a run of name and pattern strings closed by an empty one: "Songs\0*.mid\0\0"
    // moves p by 6 twice and gives one pair.
    for (const char* p = ofn->lpstrFilter; p != nullptr && *p != '\0';) {
        std::string name = p;
        p += name.size() + 1;
        std::string patterns = p;
        p += patterns.size() + 1;
        g_lastFilters.emplace_back(name, patterns);
    }
    g_lastInitialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
    DialogAnswer answer = g_nextAnswer;
    g_nextAnswer = DialogAnswer();
    if (!answer.confirm)
        return FALSE;
    // A list too long for the buffer comes back as a cancel, with the buffer untouched.
    if (answer.fileList.size() + 1 > ofn->nMaxFile)
        return FALSE;
    // The size counts zeros inside the text, so a list of several names separated by zeros is
    // copied whole.
    std::memcpy(ofn->lpstrFile, answer.fileList.c_str(), answer.fileList.size() + 1);
    return TRUE;
}

extern "C" DWORD __wrap_GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    if (g_modulePath.empty())
        return __real_GetModuleFileNameA(module, fileName, size);
    DWORD copied = (DWORD)std::min<size_t>(g_modulePath.size(), size - 1);
    std::memcpy(fileName, g_modulePath.data(), copied);
    fileName[copied] = '\0';
    return copied;
}

extern "C" INT_PTR __wrap_DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc,
                                          LPARAM init)
{
    if (g_failDialogBox) {
        g_failDialogBox = false;
        return -1;
    }
    return __real_DialogBoxParamA(instance, templateName, parent, proc, init);
}

extern "C" void __wrap_DragFinish(HDROP drop)
{
    g_finishedDrops.push_back(drop);
    __real_DragFinish(drop);
}

extern "C" BOOL __wrap_SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    g_windowPosCalls.push_back({hwnd, insertAfter, x, y, cx, cy, flags});
    return __real_SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags);
}

extern "C" DWORD __wrap_GetVersion(void)
{
    return g_versionSet ? g_version : __real_GetVersion();
}

// The program asks for its queue without exceptions; this stands in for the
// run-time's allocation of that form so a test can make one fail.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The size picks out the queue, so nothrow requests of another size neither fail nor use up
    // the flag.
    if (harness::g_failQueueAllocation && size == sizeof(SongQueue)) {
        harness::g_failQueueAllocation = false;
        return nullptr;
    }
    try {
        // Going through the ordinary operator keeps the memory fit for the ordinary delete.
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
