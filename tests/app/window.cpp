// The main window made as WinMain makes it, and views of its state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "circbuf.h"
#include "drasklib.h"
#include "harness.h"
#include "resource.h"
#include "user32/testing.h"

namespace harness {

HWND MakeMainWindow(const char* commandTail)
{
    user32_testing::Reset();
    // The program keeps its one queue to the end; each new window of a test
    // run makes another, so the last one goes here.
    delete g_queue;
    g_queue = nullptr;
    g_paused = 0;
    g_onTop = 0;
    g_timerId = 0;
    g_songDir[0] = '\0';
    g_hwndMain = nullptr;

    user32_testing::SetHelpHandler([](HWND, const std::string&, UINT) { return TRUE; });
    // Every box of the program is a fatal report, after which the process
    // ends with code 0; an unexpected one must not pass for a clean run.
    user32_testing::SetMessageBoxHandler([](const user32_testing::MessageBoxCall& box) {
        ADD_FAILURE() << "unexpected message box: " << box.caption << ": " << box.text;
        fflush(nullptr);
        _exit(1);
        return IDOK;
    });

    g_hInstance = GetModuleHandleA(nullptr);
    std::strcpy(g_cmdTail, commandTail);
    LoadStringA(g_hInstance, IDS_APPNAME, g_className, 81);
    RegisterMainClass(g_hInstance);
    g_hwndMain = CreateDialogParamA(g_hInstance, "DIAL_MAIN", nullptr, nullptr, 0);
    return g_hwndMain;
}

void DestroyMainWindow()
{
    user32_testing::SetMessageBoxHandler(nullptr);
    user32_testing::SetHelpHandler(nullptr);
    user32_testing::Reset();
}

HWND List() { return GetDlgItem(g_hwndMain, ID_SONG_LIST); }

std::vector<std::string> Rows()
{
    std::vector<std::string> rows;
    LRESULT count = SendMessageA(List(), LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[1100] = "";
        SendMessageA(List(), LB_GETTEXT, (WPARAM)i, (LPARAM)text);
        rows.push_back(text);
    }
    return rows;
}

int Highlight() { return (int)SendMessageA(List(), LB_GETCURSEL, 0, 0); }

std::string Title()
{
    char text[1200] = "";
    GetWindowTextA(g_hwndMain, text, sizeof text);
    return text;
}

std::string StatusText()
{
    char text[200] = "";
    GetWindowTextA(GetDlgItem(g_hwndMain, ID_STATUS), text, sizeof text);
    return text;
}

void Pump() { user32_testing::PumpMessages(); }

std::string TempDir()
{
    static std::string dir = [] {
        char pattern[] = "/tmp/velmora-app-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return dir;
}

std::string MakeFile(const std::string& hostPath)
{
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
    std::ofstream(hostPath).put('\0');
    return hostPath;
}

}  // namespace harness
