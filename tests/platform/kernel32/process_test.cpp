// The process operations: command line, start-up record, module handle and
// file name, version, exit.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel32/cmdline.h"
#include "kernel32/module.h"
#include "kernel32/testing.h"
#include "kernel32/winpath.h"

namespace {

// A scratch folder with a few files, made fresh for each test; the test runs
// with it as the current directory.
class ScratchDir : public ::testing::Test {
protected:
    // The old current directory has to be read before the change to the scratch folder, because
    // TearDown goes back to it. A failed ASSERT ends SetUp at once, and the test body is then not
    // run.
    void SetUp() override {
        // A writable array and not a string literal, since mkdtemp puts the chosen name over the
        // six X's in place.
        char pattern[] = "/tmp/kernel32_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(::chdir(root_.c_str()), 0);
    }
    // Going back comes before the removal: a process left in a deleted folder has no current
    // directory, and the getcwd in the next SetUp would fail.
    void TearDown() override {
        ASSERT_EQ(::chdir(oldCwd_.c_str()), 0);
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // An ofstream creates no folders, so MakeDir must come first for a name such as sub/x.wav.
    void Touch(const std::string& relative) { std::ofstream(root_ + "/" + relative) << "x"; }
    // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
    // runs on.
    void MakeDir(const std::string& relative) { ASSERT_EQ(::mkdir((root_ + "/" + relative).c_str(), 0755), 0); }
    std::string Win(const std::string& relative) const { return winpath::ToWindows(root_ + "/" + relative); }

    // Host form without a slash at the end, so every join adds its own.
    std::string root_;
    std::string oldCwd_;
};

using CommandLineTest = ScratchDir;

TEST_F(CommandLineTest, JoinsArgumentsInWindowsForm) {
    MakeDir("My Music");
    Touch("My Music/a b.mid");
    Touch("song.mid");
    MakeDir("sub");
    Touch("sub/x.wav");
    MakeDir("odd");
    // These three names differ in their first letters, so each is the first of its short prefix
    // and ends in ~1. Another file here whose short name starts with AB could turn AB~1.MID into
    // AB~2.MID.
    Touch("odd/a\"b.mid");
    Touch("odd/c:d.mid");
    Touch("odd/back\\slash.mid");

    struct Case {
        std::vector<std::string> args;
        std::string expected;  // after the executable's part; {R} is the scratch folder in Windows form
    };
    // Each expected text brings its own leading blank, so an empty argument list adds nothing
    // after the executable. Quotes go round the finished path: My Music/a b.mid is made a full
    // path first and then quoted as a whole.
    const Case cases[] = {
        {{}, ""},
        {{"song.mid"}, " {R}\\song.mid"},
        {{"./song.mid"}, " {R}\\song.mid"},
        {{"sub/../song.mid"}, " {R}\\song.mid"},
        {{"sub/x.wav", "song.mid"}, " {R}\\sub\\x.wav {R}\\song.mid"},
        {{"My Music/a b.mid"}, " \"{R}\\My Music\\a b.mid\""},
        {{"SUB\\X.WAV"}, " {R}\\sub\\x.wav"},            // a Windows path the resolver finds
        {{"missing.mid"}, " missing.mid"},              // relative stays relative
        {{"/tmp/x/NOSUCH.MID"}, " \\tmp\\x\\NOSUCH.MID"},   // no file, still in Windows form
        {{"sub/nosuch.mid"}, " sub\\nosuch.mid"},
        {{"no such/x.mid"}, " \"no such\\x.mid\""},
        {{"sub/"}, " sub\\"},
        {{"C:\\NO\\SUCH.MID"}, " C:\\NO\\SUCH.MID"},   // a Windows path as given
        {{"odd/a\"b.mid"}, " {R}\\odd\\AB~1.MID"},    // a name no Windows name can hold: short
        {{"odd/c:d.mid"}, " {R}\\odd\\CD~1.MID"},
        {{"odd/back\\slash.mid"}, " {R}\\odd\\BACKSL~1.MID"},
        {{"two words"}, " \"two words\""},
        {{""}, " \"\""},
        {{"-x", "sub"}, " -x sub"},                     // a folder is no file
        {{"say \"hi\""}, " \"say \\\"hi\\\"\""},
    };
    for (const Case& c : cases) {
        std::string expected = c.expected;
        // Replaces every {R}, as the case with two files has two. The loop ends because the
        // scratch folder's name has no {R} in it.
        for (size_t at; (at = expected.find("{R}")) != std::string::npos;)
            expected.replace(at, 3, winpath::ToWindows(root_));
        std::string line = kernel32::BuildCommandLine("/opt/velmora/velmora", c.args);
        EXPECT_EQ(line, "\\opt\\velmora\\velmora" + expected) << "first argument: "
                                                             << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

TEST_F(CommandLineTest, PathsStayValidAfterTheCurrentDirectoryChanges) {
    Touch("song.mid");
    std::string line = kernel32::BuildCommandLine("/x/velmora", {"song.mid"});
    // From the root a relative song.mid would no longer be found, so the lookup below succeeds
    // only if the line holds the full path.
    ASSERT_EQ(::chdir("/"), 0);
    // Neither the executable nor the scratch path has a blank, so the first blank ends the
    // executable and the rest is the whole argument.
    std::string tail = line.substr(line.find(' ') + 1);
    struct _stat st;
    EXPECT_EQ(_stat(tail.c_str(), &st), 0) << tail;
}

TEST_F(CommandLineTest, ANameNoWindowsNameCanHoldIsGivenShortAndOpensTheFile) {
    Touch("a\"b.mid");
    Touch("x?.wav");
    for (const char* name : {"a\"b.mid", "x?.wav"}) {
        std::string line = kernel32::BuildCommandLine("/x/velmora", {name});
        std::string tail = line.substr(line.find(' ') + 1);
        // This also shows that the argument is not wrapped in quotes, which a short name without
        // blanks does not need.
        EXPECT_EQ(tail.find_first_of("\"?"), std::string::npos) << tail;
        struct _stat st;
        EXPECT_EQ(_stat(tail.c_str(), &st), 0) << tail;
        // The status query alone would accept another file; mapping back proves that the short
        // name leads to this very one.
        EXPECT_EQ(winpath::ToHost(tail), root_ + "/" + name);
    }
}

TEST(CommandLine, ExecutableWithBlanksIsQuoted) {
    EXPECT_EQ(kernel32::BuildCommandLine("/opt/My Apps/velmora", {}), "\"\\opt\\My Apps\\velmora\"");
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"", "\"\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(kernel32::QuoteArgument(c.first), c.second) << c.first;
}

TEST(CommandLine, JoinedArgumentsAreTheOnePathAsTyped) {
    // Nothing is quoted or escaped here, unlike in BuildCommandLine. An empty argument in the
    // middle still gets its separator, so a, empty, b has two blanks, but an empty first one
    // leaves no leading blank.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"song.mid"}, "song.mid"},
        {{"my", "waltz.mid"}, "my waltz.mid"},
        {{"a b", "c"}, "a b c"},
        {{"a", "", "b"}, "a  b"},
        {{"", "b"}, "b"},
        {{"\"quoted\"", "-x"}, "\"quoted\" -x"},
    };
    for (const auto& c : cases) EXPECT_EQ(kernel32::JoinedArguments(c.first), c.second) << c.second;
}

TEST(CommandLine, GetCommandLineAStartsWithTheExecutableAndIsStable) {
    const char* line = GetCommandLineA();
    ASSERT_NE(line, nullptr);
    std::string exe = winpath::ToWindows(kernel32::ExecutableHostPath());
    EXPECT_EQ(std::string(line).compare(0, exe.size(), exe), 0) << line;
    // Compares the pointers, not the text: callers may keep the address from one call to the next.
    EXPECT_EQ(GetCommandLineA(), line);
}

TEST(StartupInfo, FlagsAreZeroUnlessAShowStateIsAskedFor) {
    ::unsetenv("VELMORA_SHOW");
    STARTUPINFOA info;
    // Filled with a non-zero pattern so that a field the call leaves unwritten cannot pass as
    // zero.
    std::memset(&info, 0xAB, sizeof info);
    GetStartupInfoA(&info);
    EXPECT_EQ(info.cb, sizeof info);
    EXPECT_EQ(info.dwFlags, 0u);

    ::setenv("VELMORA_SHOW", "7", 1);
    GetStartupInfoA(&info);
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(STARTF_USESHOWWINDOW));
    EXPECT_EQ(info.wShowWindow, 7);

    ::setenv("VELMORA_SHOW", "seven", 1);
    // The record still holds the flag from the call before, so this passes only if a value that is
    // no number makes the call clear it. The variable is read anew on each call.
    GetStartupInfoA(&info);
    EXPECT_EQ(info.dwFlags, 0u);
    ::unsetenv("VELMORA_SHOW");
}

TEST(ModuleHandle, NullNamesTheExecutable) {
    HMODULE module = GetModuleHandleA(nullptr);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(module, kernel32::ExecutableInstance());
    EXPECT_EQ(GetModuleHandleA(nullptr), module);
}

TEST(ModuleHandle, NamesMatchTheExecutableWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* executable;
        bool matches;
    };
    // Only the last part of each path counts, and an .EXE ending may be present or absent on
    // either side. Another ending such as .DLL is not dropped, and .EXE alone leaves no name to
    // match.
    const Case cases[] = {
        {"VELMORA.EXE", "/usr/libexec/velmora/velmora", true},
        {"velmora.exe", "/usr/libexec/velmora/velmora", true},
        {"Velmora", "/usr/libexec/velmora/velmora", true},
        {"C:\\APPS\\VELMORA.EXE", "/usr/libexec/velmora/velmora", true},
        {"VELMORA.EXE", "/x/VELMORA.EXE", true},
        {"velmora", "/x/VELMORA.EXE", true},
        {"VELMORA2.EXE", "/x/velmora", false},
        {"VELMORA.DLL", "/x/velmora", false},
        {"KERNEL32.DLL", "/x/velmora", false},
        {"", "/x/velmora", false},
        {".EXE", "/x/velmora", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kernel32::NameMatchesExecutable(c.name, c.executable), c.matches)
            << c.name << " vs " << c.executable;
}

TEST(ModuleHandle, GetModuleHandleAFindsThisExecutableByName) {
    const std::string& path = kernel32::ExecutableHostPath();
    // The name is taken from the running test program, since that is the executable the lookup
    // compares with.
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(GetModuleHandleA(name.c_str()), kernel32::ExecutableInstance());
    EXPECT_EQ(GetModuleHandleA((upper + ".EXE").c_str()), kernel32::ExecutableInstance());
    EXPECT_EQ(GetModuleHandleA("NO_SUCH_MODULE.EXE"), nullptr);
}

TEST(ModuleFileName, IsTheExecutableInWindowsFormCutToTheBuffer) {
    std::string full = winpath::ToWindows(kernel32::ExecutableHostPath());
    // Makes sure that the case of size 5 below really cuts the name.
    ASSERT_GT(full.size(), 5u);
    char buffer[4096];
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), full.size());
    EXPECT_EQ(std::string(buffer), full);
    EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, sizeof buffer), full.size());

    struct Case {
        DWORD size;
        DWORD result;
        std::string text;
    };
    const DWORD n = static_cast<DWORD>(full.size());
    // A cut name returns the buffer size and keeps one byte for the terminator; a whole name
    // returns its length without it. If n is 20, size 20 returns 20 with 19 characters, and size
    // 21 also returns 20 but with all of them.
    const Case cases[] = {
        {1, 1, ""},
        {5, 5, full.substr(0, 4)},
        {n, n, full.substr(0, n - 1)},
        {n + 1, n, full},
    };
    for (const Case& c : cases) {
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, c.size), c.result) << c.size;
        EXPECT_EQ(std::string(buffer), c.text) << c.size;
        // Index c.size is the first byte beyond what the call was told it may use, so the fill
        // must still be there.
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer of " << c.size;
    }
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 0), 0u);
    // The address of a local array stands for a handle that belongs to no module.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(buffer), buffer, sizeof buffer), 0u);
}

TEST(Version, MajorVersionIsFourOrMoreAndTestsCanOverrideIt) {
    // The major version is in the low byte, hence the mask.
    EXPECT_GE(GetVersion() & 0xFF, 4u);
    kernel32_testing::SetVersion(0x0003);
    EXPECT_EQ(GetVersion() & 0xFF, 3u);
    // Zero takes the override away, which also keeps it from reaching later tests in the same
    // process.
    kernel32_testing::SetVersion(0);
    EXPECT_GE(GetVersion() & 0xFF, 4u);
}

TEST(ExitProcessDeathTest, EndsAtOnceWithTheCodeAfterFlushingStdio) {
    char pattern[] = "/tmp/kernel32_exit_XXXXXX";
    int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string file = pattern;
    // The block runs in a child process, so neither the redirected stdout nor the exit touches the
    // test program. Output to a file is held in the buffer, so the text gets there only if
    // ExitProcess flushes it. A failed freopen aborts, which is not an exit with code 7.
    EXPECT_EXIT(
        {
            if (!std::freopen(file.c_str(), "w", stdout)) std::abort();
            std::printf("buffered text");
            ExitProcess(7);
        },
        ::testing::ExitedWithCode(7), "");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "buffered text");
    std::remove(file.c_str());
}

}  // namespace
