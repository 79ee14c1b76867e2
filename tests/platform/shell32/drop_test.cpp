// Files dropped from the desktop: the drop handle's contents and order, the
// three shell operations, and a file manager's drop through the host.
#include <gtest/gtest.h>
#include <shellapi.h>
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "qt/testing.h"
#include "kernel32/winpath.h"
#include "user32/resources.h"
#include "user32/testing.h"

namespace {

// Each test drops files on a window, pumps messages so that WM_DROPFILES reaches the window
// procedure, and reads the names back with DragQueryFileA. The procedure only stores the window
// and the handle in a shared vector, which SetUp empties and TearDown walks to finish the handles
// still there. Drops go straight to the window through DropFiles, except in the last test, where
// DropUrls takes the host's way and DragAcceptFiles decides whether anything arrives.
struct Drop {
    HWND hwnd;
    HDROP handle;
};
std::vector<Drop> drops;

LRESULT CALLBACK DropProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The handle is not finished here, so a test can still query it after the message has been
    // handled.
    if (m == WM_DROPFILES) drops.push_back({h, reinterpret_cast<HDROP>(w)});
    return DefWindowProcA(h, m, w, l);
}

const vmres::DialogItem items[] = {
    {"BUTTON", "&Go", 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 10, 10, 40, 14},
};
// The class name here must match the one SetUp registers, or the dialog would not get DropProc.
const vmres::Dialog dialogs[] = {
    {"DROP_MAIN", -1, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 200, 100, "Drop", "Drop Target",
     nullptr, nullptr, 0, items, 1},
};
const vmres::Catalogue catalogue{nullptr, 0, dialogs, 1, nullptr, 0, nullptr, 0};

class DropTest : public ::testing::Test {
protected:
    void SetUp() override {
        user32_testing::Reset();
        drops.clear();
        // Both the catalogue and the class must be registered before the dialog is created, since
        // creation looks up the template by name and then its class.
        vmres::RegisterCatalogue(&catalogue);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DropProc;
        wc.lpszClassName = "Drop Target";
        RegisterClassA(&wc);
        // No dialog procedure is passed, so the messages are seen by the class's own DropProc.
        main = CreateDialogParamA(nullptr, "DROP_MAIN", nullptr, nullptr, 0);
        ASSERT_NE(main, nullptr);
        ShowWindow(main, SW_SHOW);
    }
    void TearDown() override {
        for (const Drop& d : drops) DragFinish(d.handle);
        user32_testing::Reset();
    }
    // Builds the string from the returned count, so a result of 0 gives an empty string and the
    // uninitialised buffer is not read.
    std::string Query(HDROP h, UINT i) {
        char buf[1024];
        UINT n = DragQueryFileA(h, i, buf, sizeof buf);
        return std::string(buf, n);
    }
    HWND main = nullptr;
};

TEST_F(DropTest, DroppedFilesArriveInOrderInWindowsForm) {
    // The order is deliberately not alphabetical: sorting would put "a b.wav" before "b.mid" and
    // fail the loop below.
    std::vector<std::string> paths = {"/music/b.mid", "/music/a b.wav", "/z/c.rmi"};
    user32_testing::DropFiles(main, paths);
    user32_testing::PumpMessages();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].hwnd, main);
    HDROP h = drops[0].handle;
    // Index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileA(h, 0xFFFFFFFF, nullptr, 0), 3u);
    for (UINT i = 0; i < 3; ++i) EXPECT_EQ(Query(h, i), winpath::ToWindows(paths[i]));
    // A literal, so that a mistake in ToWindows cannot hide by appearing on both sides of the
    // comparison.
    EXPECT_EQ(Query(h, 0), "\\music\\b.mid");
}

TEST_F(DropTest, RelativePathsBecomeAbsolute) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    user32_testing::DropFiles(main, {"not-there.mid"});
    user32_testing::PumpMessages();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(Query(drops[0].handle, 0), winpath::ToWindows(std::string(cwd) + "/not-there.mid"));
}

TEST_F(DropTest, NamesNoWindowsNameCanHoldArriveShortAndNameTheFile) {
    char pattern[] = "/tmp/drop_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    // The first three hold a quote, a question mark and a colon, which Windows names cannot
    // contain; the last is valid and must keep its long form and lower case.
    const std::vector<std::string> names = {"a\"b.mid", "x?y.wav", "c:d.rmi", "ok.mid"};
    std::vector<std::string> paths;
    for (const std::string& n : names) {
        paths.push_back(dir + "/" + n);
        FILE* f = fopen(paths.back().c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    user32_testing::DropFiles(main, paths);
    user32_testing::PumpMessages();
    ASSERT_EQ(drops.size(), 1u);
    const char* expected[] = {"AB~1.MID", "XY~1.WAV", "CD~1.RMI", "ok.mid"};
    for (UINT i = 0; i < names.size(); ++i) {
        std::string got = Query(drops[0].handle, i);
        EXPECT_EQ(got, winpath::ToWindows(dir) + "\\" + expected[i]);
        // The short name must lead back to the file it came from: AB~1.MID to a"b.mid.
        EXPECT_EQ(winpath::ToHost(got), paths[i]) << got;
    }
    for (const std::string& p : paths) unlink(p.c_str());
    rmdir(dir.c_str());
}

// One call and its answer. With buffer false a null pointer is passed; a null text skips the
// buffer checks. The size must not exceed the test's 32-byte buffer.
struct QueryCase {
    const char* name;
    UINT index;
    bool buffer;
    UINT size;
    UINT result;
    const char* text;
};

class DragQueryTest : public DropTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(DragQueryTest, AnswersAsThePlatformDoes) {
    const QueryCase& c = GetParam();
    user32_testing::DropFiles(main, {"/a/song.mid", "/b.wav"});
    user32_testing::PumpMessages();
    ASSERT_EQ(drops.size(), 1u);
    char buf[32];
    // The filler makes stray writes visible: for a four-character result the terminator is at 4,
    // and position 5 must still be 'x'.
    memset(buf, 'x', sizeof buf);
    UINT r = DragQueryFileA(drops[0].handle, c.index, c.buffer ? buf : nullptr, c.size);
    EXPECT_EQ(r, c.result) << c.name;
    if (c.text) {
        EXPECT_STREQ(buf, c.text) << c.name;
        EXPECT_EQ(buf[strlen(c.text) + 1], 'x') << c.name << ": nothing written past the terminator";
    }
}

// The size counts the terminator and the result does not. "\a\song.mid" has 11 characters; size 5
// leaves room for 4 of them, and "\b.wav" with 6 just fits in 7.
INSTANTIATE_TEST_SUITE_P(
    Table, DragQueryTest,
    ::testing::Values(QueryCase{"count", 0xFFFFFFFF, false, 0, 2, nullptr},
                      QueryCase{"length_without_terminator", 0, false, 0, 11, nullptr},
                      QueryCase{"whole_name", 0, true, 32, 11, "\\a\\song.mid"},
                      QueryCase{"cut_to_size_less_one", 0, true, 5, 4, "\\a\\s"},
                      QueryCase{"exact_fit", 1, true, 7, 6, "\\b.wav"},
                      QueryCase{"size_one", 1, true, 1, 0, ""},
                      QueryCase{"index_past_the_end", 2, true, 32, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DropTest, FinishedAndMadeUpHandlesAnswerNothing) {
    user32_testing::DropFiles(main, {"/a.mid"});
    user32_testing::PumpMessages();
    ASSERT_EQ(drops.size(), 1u);
    HDROP h = drops[0].handle;
    DragFinish(h);
    // Emptied so that TearDown does not finish the same handle again.
    drops.clear();
    EXPECT_EQ(DragQueryFileA(h, 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(0x1234), 0xFFFFFFFF, nullptr, 0), 0u);
    DragFinish(h);  // twice: ignored
    DragFinish(nullptr);
}

TEST_F(DropTest, FileManagerDropReachesOnlyAWindowThatAcceptsFiles) {
    // The window has not yet asked for files, so this drop must produce no message at all.
    host_testing::DropUrls(main, {"/music/one.mid", "/music/two.wav"}, 300, 150);
    user32_testing::PumpMessages();
    EXPECT_TRUE(drops.empty());
    EXPECT_FALSE(host_testing::AcceptsDrops(main));

    DragAcceptFiles(main, TRUE);
    EXPECT_TRUE(host_testing::AcceptsDrops(main));
    // Dropped on the button: the drop goes to the window that accepts files.
    host_testing::DropUrls(main, {"/music/one.mid", "/music/two.wav"}, 30, 30);
    user32_testing::PumpMessages();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].hwnd, main);
    EXPECT_EQ(DragQueryFileA(drops[0].handle, 0xFFFFFFFF, nullptr, 0), 2u);
    EXPECT_EQ(Query(drops[0].handle, 0), "\\music\\one.mid");
    EXPECT_EQ(Query(drops[0].handle, 1), "\\music\\two.wav");

    DragAcceptFiles(main, FALSE);
    EXPECT_FALSE(host_testing::AcceptsDrops(main));
}

}  // namespace
