// Message boxes, the help window and the end of the desktop session.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "fixture.h"
#include "user32/helpfile.h"

using namespace fixture;

namespace {

// Exercises message boxes, help calls, stock brushes and the signals that end a session. A test
// either installs a handler that answers the call in place of a window, or lets the window open
// and inspects it through host_testing. MessageBoxA returns only once the box is answered, so
// whatever looks at or dismisses an open box must be a handler or hook set before the call. The
// signal cases run in child processes, because each one ends its process.
class BoxTest : public WindowTest {};

TEST_F(BoxTest, HandlerSeesTheCallWhileEveryWindowIsHeld) {
    HWND main = CreateMain();
    // This window has no owner, so finding it disabled along with main shows that the hold covers
    // windows not tied to each other.
    HWND second = CreateDialogParamA(nullptr, "TEST_MODAL", nullptr, DialogProc, 0);
    ASSERT_NE(second, nullptr);
    std::vector<user32_testing::MessageBoxCall> calls;
    bool held = false;
    // The disabled state lasts only for the call, so it is sampled in here and the enabled state
    // is checked afterwards. No standard button has the id 77, so getting it back proves that the
    // handler's value is the result.
    user32_testing::SetMessageBoxHandler([&](const user32_testing::MessageBoxCall& c) {
        calls.push_back(c);
        held = !IsWindowEnabled(main) && !IsWindowEnabled(second);
        return 77;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Window error", "Velmora 2 - Fatal Error",
                          MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL),
              77);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, nullptr);
    EXPECT_EQ(calls[0].text, "Window error");
    EXPECT_EQ(calls[0].caption, "Velmora 2 - Fatal Error");
    EXPECT_EQ(calls[0].type, UINT(MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL));
    EXPECT_TRUE(held);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_TRUE(IsWindowEnabled(second));
}

TEST_F(BoxTest, RealBoxKeepsTheQueueGoingUntilDismissed) {
    HWND main = CreateMain();
    SetTimer(main, 1, 10, nullptr);
    std::string shownText, shownCaption;
    // Dismissal waits for two ticks of the 10 ms timer while the box is open. If the box's own
    // loop stopped delivering main's messages, the count would never reach 2 and MessageBoxA would
    // not return. The texts are copied first because the box is gone after dismissal.
    user32_testing::SetIdleHook([&]() {
        if (host_testing::MessageBoxIsOpen() && Only(WM_TIMER).size() >= 2) {
            shownText = host_testing::MessageBoxText();
            shownCaption = host_testing::MessageBoxCaption();
            host_testing::DismissMessageBox();
        }
    });
    EXPECT_EQ(MessageBoxA(nullptr, "velmora/63", "", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL), IDOK);
    EXPECT_EQ(shownText, "velmora/63");
    EXPECT_EQ(shownCaption, "");
    EXPECT_GE(Only(WM_TIMER).size(), 2u);
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(BoxTest, HelpWindowShowsTheDocumentOrSaysItIsMissing) {
    HWND main = CreateMain();
    // A missing document still counts as success: the window opens and names the file it could not
    // find.
    EXPECT_NE(WinHelpA(main, "\\no\\such\\place\\VELMORA.HLP", HELP_INDEX, 0), FALSE);
    EXPECT_TRUE(host_testing::HelpIsOpen());
    EXPECT_NE(host_testing::HelpText().find("cannot be found"), std::string::npos);
    EXPECT_NE(host_testing::HelpText().find("VELMORA.HLP"), std::string::npos);

    char dir[] = "/tmp/velmora-help-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/VELMORA.HLP";
    // The unnamed stream closes at the end of this statement, so the document is fully written
    // before WinHelpA reads it.
    std::ofstream(path) << "<html><head><title>Velmora 2 Help</title></head>"
                           "<body><h1>Contents</h1><p>Playing songs.</p></body></html>";
    std::string windowsPath = path;
    for (char& c : windowsPath)
        if (c == '/') c = '\\';
    EXPECT_NE(WinHelpA(main, windowsPath.c_str(), HELP_INDEX, 0), FALSE);
    EXPECT_NE(host_testing::HelpText().find("Contents"), std::string::npos);
    EXPECT_NE(WinHelpA(main, windowsPath.c_str(), HELP_QUIT, 0), FALSE);
    EXPECT_FALSE(host_testing::HelpIsOpen());
    unlink(path.c_str());
    rmdir(dir);
}

// An installed program keeps its help document in a data folder of its own:
// the help engine finds it there when it is not at the given path, and a
// document at the given path (the build tree's) comes first.
TEST_F(BoxTest, HelpDocumentMissingAtItsPathIsFoundInTheHelpFolder) {
    HWND main = CreateMain();
    char data[] = "/tmp/velmora-data-XXXXXX";
    char beside[] = "/tmp/velmora-exe-XXXXXX";
    ASSERT_NE(mkdtemp(data), nullptr);
    ASSERT_NE(mkdtemp(beside), nullptr);
    std::string installed = std::string(data) + "/VELMORA.HLP";
    std::string local = std::string(beside) + "/VELMORA.HLP";
    std::ofstream(installed) << "<html><body><h1>Installed copy</h1></body></html>";
    // The first folder does not exist, so the search has to carry on to the second.
    std::vector<std::string> folders = {"/no/such/folder", data};
    user32_testing::SetHelpFolders(&folders);

    struct Case {
        bool localExists;
        const char* wanted;
    } cases[] = {{false, "Installed copy"}, {true, "Local copy"}};
    // The order of the cases matters: the local file is absent in the first and, once written,
    // stays for the second.
    for (const Case& c : cases) {
        if (c.localExists) std::ofstream(local) << "<html><body><h1>Local copy</h1></body></html>";
        std::string windowsPath = local;
        for (char& ch : windowsPath)
            if (ch == '/') ch = '\\';
        EXPECT_NE(WinHelpA(main, windowsPath.c_str(), HELP_INDEX, 0), FALSE);
        EXPECT_NE(host_testing::HelpText().find(c.wanted), std::string::npos) << c.wanted;
        EXPECT_NE(WinHelpA(main, windowsPath.c_str(), HELP_QUIT, 0), FALSE);
    }
    // With no match the path comes back unchanged, whether there are no folders to try or none
    // holds that name. An empty path stays empty instead of matching a folder.
    EXPECT_EQ(user32::FindHelpFile("/no/such/VELMORA.HLP", {}), "/no/such/VELMORA.HLP");
    EXPECT_EQ(user32::FindHelpFile("/no/such/OTHER.HLP", folders), "/no/such/OTHER.HLP");
    EXPECT_EQ(user32::FindHelpFile("", folders), "");

    // The setter was given the address of a local vector, so the setting is cleared while that
    // vector still exists.
    user32_testing::SetHelpFolders(nullptr);
    unlink(installed.c_str());
    unlink(local.c_str());
    rmdir(data);
    rmdir(beside);
}

TEST_F(BoxTest, HelpHandlerStandsInForTheHelpWindow) {
    std::vector<UINT> commands;
    user32_testing::SetHelpHandler([&](HWND, const std::string& file, UINT command) {
        EXPECT_EQ(file, "C:\\X.HLP");
        commands.push_back(command);
        return FALSE;
    });
    EXPECT_EQ(WinHelpA(nullptr, "C:\\X.HLP", HELP_INDEX, 0), FALSE);
    EXPECT_EQ(WinHelpA(nullptr, "C:\\X.HLP", HELP_QUIT, 0), FALSE);
    EXPECT_EQ(commands, (std::vector<UINT>{HELP_INDEX, HELP_QUIT}));
    EXPECT_FALSE(host_testing::HelpIsOpen());
}

TEST_F(BoxTest, StockBrushes) {
    EXPECT_NE(GetStockObject(LTGRAY_BRUSH), nullptr);
    EXPECT_EQ(GetStockObject(-1), nullptr);
    EXPECT_EQ(GetStockObject(99), nullptr);
}

// Runs the program's kind of loop, with a window that reports the end of
// the session on stderr, and sends the process the signal.
void RunUntilSignal(int sig) {
    // No fixture runs here, so the set-up is done by hand. The class must be registered before
    // CreateMain, as a template with an unknown class gives no window.
    user32_testing::Reset();
    RegisterTestCatalogue();
    RegisterMainClass();
    mainHandler = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT*) {
        if (m == WM_QUERYENDSESSION) fprintf(stderr, "QUERYENDSESSION\n");
        if (m == WM_ENDSESSION) fprintf(stderr, "ENDSESSION %d\n", int(w != 0));
        if (m == WM_CLOSE) fprintf(stderr, "CLOSE\n");
        if (m == WM_DESTROY) PostQuitMessage(0);
        return false;
    };
    CreateMain();
    // Raised once there is a window to report the messages, and before the loop fetches its first
    // one.
    raise(sig);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
    fprintf(stderr, "LOOP ENDED\n");
    // Status 3 marks a loop that ended normally; the terminate and hangup cases expect 0, so they
    // must exit without reaching this line.
    exit(3);
}

TEST(SessionDeathTest, TerminateAndHangupEndTheSessionWithExitCodeZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunUntilSignal(SIGTERM), ::testing::ExitedWithCode(0), "QUERYENDSESSION\nENDSESSION 1");
    EXPECT_EXIT(RunUntilSignal(SIGHUP), ::testing::ExitedWithCode(0), "QUERYENDSESSION\nENDSESSION 1");
}

TEST(SessionDeathTest, InterruptIsACloseRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The close request destroys the window, WM_DESTROY posts the quit message, GetMessageA
    // returns 0 and the process exits with 3.
    EXPECT_EXIT(RunUntilSignal(SIGINT), ::testing::ExitedWithCode(3), "CLOSE\nLOOP ENDED");
}

}  // namespace
