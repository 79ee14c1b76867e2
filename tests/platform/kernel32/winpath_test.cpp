// The Windows view of the file system: mapping both ways, case-insensitive
// resolution, short names, and the file-status query.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "kernel32/winpath.h"

namespace {

class WinPath : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/winpath_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;

        MakeDir("Music");
        Touch("Music/a.mid");
        Touch("Music/a b.mid");
        Touch("Music/a  b.mid");  // shares the short prefix of "a b.mid"
        Touch("Music/Song.mid");
        Touch("Music/song.mid");  // differs from Song.mid only in case
        Touch("Music/Tune.MID");
        Touch("Music/caf\xC3\xA9.mid");
        MakeDir("Music/My Music");
        MakeDir("Music/My Musicals");
        Touch("Music/My Music/x y.wav");
        MakeDir("Music/Deep");
        Touch("Music/Deep/d.wav");
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(oldCwd_.c_str()), 0);
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void Touch(const std::string& relative) { std::ofstream(root_ + "/" + relative) << "x"; }
    void MakeDir(const std::string& relative) { ASSERT_EQ(::mkdir((root_ + "/" + relative).c_str(), 0755), 0); }
    // The scratch folder in Windows form, and upper-cased the way the
    // program upper-cases the paths it keeps.
    std::string Win() const { return winpath::ToWindows(root_); }

    std::string root_;
    std::string oldCwd_;
};

TEST(WinPathForm, HostPathsBecomeWindowsPathsAndBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ann/Music/a.mid", "\\home\\ann\\Music\\a.mid"},
        {"/", "\\"},
        {"music/a.mid", "music\\a.mid"},
        {"a.mid", "a.mid"},
        {"/x/caf\xC3\xA9 \xE2\x99\xAA.mid", "\\x\\caf\xC3\xA9 \xE2\x99\xAA.mid"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(winpath::ToWindows(c.first), c.second) << c.first;
}

TEST_F(WinPath, ResolvesWindowsPathsToHostPaths) {
    const std::string R = Win();
    struct Case {
        std::string windows;
        std::string host;  // relative to the scratch folder
    };
    const Case cases[] = {
        {R + "\\Music\\a.mid", "Music/a.mid"},
        {R + "\\MUSIC\\A.MID", "Music/a.mid"},              // case-insensitive
        {R + "/music/a.mid", "Music/a.mid"},                // either slash
        {R + "\\\\MUSIC\\\\A.MID", "Music/a.mid"},          // doubled separators
        {R + "\\MUSIC\\A B.MID", "Music/a b.mid"},          // blanks
        {R + "\\MUSIC\\MY MUSIC\\X Y.WAV", "Music/My Music/x y.wav"},
        {R + "\\Music\\song.mid", "Music/song.mid"},        // the exact name wins
        {R + "\\Music\\Song.mid", "Music/Song.mid"},
        {R + "\\MUSIC\\SONG.MID", "Music/Song.mid"},        // else the first in sorted order
        {R + "\\MUSIC\\TUNE.mid", "Music/Tune.MID"},
        {R + "\\MUSIC\\CAF\xC3\xA9.MID", "Music/caf\xC3\xA9.mid"},  // bytes from 0x80 exactly
        {R + "\\MUSIC\\MYMUSI~1\\X Y.WAV", "Music/My Music/x y.wav"},  // short names
        {R + "\\MUSIC\\mymusi~2", "Music/My Musicals"},
        {R + "\\MUSIC\\MYMUSI~1\\XY~1.WAV", "Music/My Music/x y.wav"},
        {R + "\\MUSIC\\AB~1.MID", "Music/a  b.mid"},
        {R + "\\MUSIC\\AB~2.MID", "Music/a b.mid"},
        {R + "\\MUSIC\\NOPE\\DEEP\\X.MID", "Music/NOPE/DEEP/X.MID"},  // missing parts kept as given
        {R + "\\MUSIC\\MISSING.MID", "Music/MISSING.MID"},
        {R + "\\MUSIC\\ZZZZZZ~9.MID", "Music/ZZZZZZ~9.MID"},
        {R + "\\MUSIC\\DEEP\\..\\A.MID", "Music/Deep/../a.mid"},
        {R + "\\MUSIC\\", "Music/"},
    };
    for (const Case& c : cases) EXPECT_EQ(winpath::ToHost(c.windows), root_ + "/" + c.host) << c.windows;
}

// Blanks and dots at the end of a name are dropped when it is looked up, as
// the platform drops them: in every component but "." and "..", after the
// name as given.
TEST_F(WinPath, BlanksAndDotsAtTheEndOfANameAreDropped) {
    Touch("Music/blank.mid ");  // a host name that does end in a blank
    Touch("Music/blank.mid");
    MakeDir("Music/...");
    Touch("Music/.../in.mid");
    const std::string R = Win();
    const std::pair<std::string, std::string> cases[] = {
        {R + "\\Music\\a.mid ", "Music/a.mid"},
        {R + "\\Music\\a.mid   ", "Music/a.mid"},
        {R + "\\Music\\a.mid.", "Music/a.mid"},
        {R + "\\Music\\a.mid. . ", "Music/a.mid"},
        {R + "\\MUSIC \\A.MID", "Music/a.mid"},             // in a folder's name too
        {R + "\\Music.\\Deep..\\d.wav", "Music/Deep/d.wav"},
        {R + "\\MUSIC\\A B.MID ", "Music/a b.mid"},         // blanks inside stay
        {R + "\\MUSIC\\MYMUSI~1 \\XY~1.WAV.", "Music/My Music/x y.wav"},  // short names
        {R + "\\Music\\Deep \\..\\a.mid", "Music/Deep/../a.mid"},
        {R + "\\Music\\blank.mid ", "Music/blank.mid "},   // the exact name first
        {R + "\\Music\\BLANK.MID ", "Music/blank.mid "},
        {R + "\\Music\\blank.mid", "Music/blank.mid"},
        {R + "\\Music\\...\\in.mid", "Music/.../in.mid"},  // dots alone are a name
        {R + "\\Music\\ \\a.mid", "Music/ /a.mid"},        // so are blanks alone: missing
        {R + "\\Music\\nope.mid ", "Music/nope.mid "},     // missing: kept as given
        {R + "\\Music\\. \\a.mid", "Music/. /a.mid"},
    };
    for (const auto& c : cases) EXPECT_EQ(winpath::ToHost(c.first), root_ + "/" + c.second) << "[" << c.first << "]";
    struct _stat st;
    EXPECT_EQ(_stat((R + "\\MUSIC\\A.MID ").c_str(), &st), 0);
    ASSERT_EQ(::chdir((root_ + "/Music").c_str()), 0);
    EXPECT_EQ(winpath::ToHost("A.MID  "), "a.mid");
    EXPECT_EQ(winpath::ToHost("DEEP.\\D.WAV "), "Deep/d.wav");
}

TEST_F(WinPath, RelativePathsStayRelativeToTheCurrentDirectory) {
    ASSERT_EQ(::chdir((root_ + "/Music").c_str()), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"A.MID", "a.mid"},
        {"MY MUSIC\\X Y.WAV", "My Music/x y.wav"},
        {"MYMUSI~1\\XY~1.WAV", "My Music/x y.wav"},
        {".\\DEEP\\D.WAV", "./Deep/d.wav"},
        {"..\\MUSIC\\A.MID", "../Music/a.mid"},
        {"NOPE.MID", "NOPE.MID"},
        {"C:A.MID", "a.mid"},  // a drive without a separator is the current directory
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(winpath::ToHost(c.first), c.second) << c.first;
    EXPECT_EQ(winpath::CurrentDirectory(), Win() + "\\Music");
}

TEST_F(WinPath, DriveNamesTheHostRoot) {
    EXPECT_EQ(winpath::ToHost("C:\\"), "/");
    EXPECT_EQ(winpath::ToHost("c:/"), "/");
    EXPECT_EQ(winpath::ToHost("\\"), "/");
    EXPECT_EQ(winpath::ToHost("C:" + Win() + "\\MUSIC\\A.MID"), root_ + "/Music/a.mid");
    EXPECT_EQ(winpath::ToHost("C:\\\\TMP"), "/tmp");  // a joined root path with two backslashes
}

TEST_F(WinPath, ShortNamesAreGeneratedAsThePlatformDoes) {
    const std::string music = root_ + "/Music";
    struct Case {
        std::string dir, name, shortName;
    };
    const Case cases[] = {
        {music, "My Music", "MYMUSI~1"},
        {music, "My Musicals", "MYMUSI~2"},   // same prefix, next in sorted order
        {music, "a  b.mid", "AB~1.MID"},      // sorts before "a b.mid"
        {music, "a b.mid", "AB~2.MID"},
        {music, "a.mid", "a.mid"},            // already an 8.3 name
        {music, "Tune.MID", "Tune.MID"},
        {music, "x y z.long name", "XYZ~1.LON"},   // not there: as if it were
        {music + "/My Music", "x y.wav", "XY~1.WAV"},
        {music, "a+b;c.m,d", "ABC~1.MD"},       // characters a short name cannot hold are dropped
        {music, ".hidden file", "HIDDEN~1"},
        {music, "caf\xC3\xA9 au lait.mid", "CAF\xC3\xA9" "A~1.MID"},  // six bytes
        {music, "abcde\xC3\xA9 x.mid", "ABCDE~1.MID"},  // never half a character
    };
    for (const Case& c : cases) EXPECT_EQ(winpath::ShortName(c.dir, c.name), c.shortName) << c.name;
}

TEST_F(WinPath, ManySiblingsSharingAPrefixCountOn) {
    for (int i = 0; i < 11; ++i) Touch("Music/Long Name " + std::to_string(100 + i) + ".mid");
    EXPECT_EQ(winpath::ShortName(root_ + "/Music", "Long Name 100.mid"), "LONGNA~1.MID");
    EXPECT_EQ(winpath::ShortName(root_ + "/Music", "Long Name 108.mid"), "LONGNA~9.MID");
    EXPECT_EQ(winpath::ShortName(root_ + "/Music", "Long Name 109.mid"), "LONGN~10.MID");
    EXPECT_EQ(winpath::ToHost(Win() + "\\MUSIC\\LONGN~11.MID"), root_ + "/Music/Long Name 110.mid");
}

TEST_F(WinPath, ShortWindowsFormReplacesOnlyNamesWithBlanks) {
    EXPECT_EQ(winpath::ToShortWindows(root_ + "/Music/My Music/x y.wav"), Win() + "\\Music\\MYMUSI~1\\XY~1.WAV");
    EXPECT_EQ(winpath::ToShortWindows(root_ + "/Music/a.mid"), Win() + "\\Music\\a.mid");
    EXPECT_EQ(winpath::ToShortWindows(root_ + "/Music/My Musicals/"), Win() + "\\Music\\MYMUSI~2\\");
    // What the short form names resolves back to the file.
    EXPECT_EQ(winpath::ToHost(winpath::ToShortWindows(root_ + "/Music/a b.mid")), root_ + "/Music/a b.mid");
}

TEST_F(WinPath, NamesNoWindowsNameCanHoldAreGivenShortAndResolveBack) {
    MakeDir("Odd");
    MakeDir("Odd/x:y");
    Touch("Odd/x:y/in.mid");
    struct Case {
        std::string relative;    // under the scratch folder
        std::string windows;     // after the scratch folder's Windows form
    };
    const Case cases[] = {
        {"Odd/a\"b.mid", "\\Odd\\AB~1.MID"},
        {"Odd/what?.mid", "\\Odd\\WHAT~1.MID"},
        {"Odd/x*y.mid", "\\Odd\\XY~1.MID"},
        {"Odd/<tag>.wav", "\\Odd\\TAG~1.WAV"},
        {"Odd/a|b.mid", "\\Odd\\AB~2.MID"},      // after a"b.mid in sorted order
        {"Odd/c:d.mid", "\\Odd\\CD~1.MID"},
        {"Odd/back\\slash.mid", "\\Odd\\BACKSL~1.MID"},
        {"Odd/line\nbreak.mid", "\\Odd\\LINEBR~1.MID"},
        {"Odd/x:y/in.mid", "\\Odd\\XY~1\\in.mid"},     // a folder too
    };
    for (const Case& c : cases)
        if (c.relative.find("x:y/") == std::string::npos) Touch(c.relative);
    for (const Case& c : cases) {
        std::string windows = winpath::ToWindows(root_ + "/" + c.relative);
        EXPECT_EQ(windows, Win() + c.windows) << c.relative;
        EXPECT_EQ(winpath::ToHost(windows), root_ + "/" + c.relative) << windows;
        // The form a dialog gives, and the program's upper-cased copy, name it too.
        EXPECT_EQ(winpath::ToShortWindows(root_ + "/" + c.relative), windows) << c.relative;
        std::string upper = windows;
        for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(winpath::ToHost(upper), root_ + "/" + c.relative) << upper;
    }
    // A name that is not there stays as given: it names a missing file.
    EXPECT_EQ(winpath::ToWindows(root_ + "/Odd/no\"such.mid"), Win() + "\\Odd\\no\"such.mid");
    EXPECT_EQ(winpath::ToWindows("SUB\\X.WAV"), "SUB\\X.WAV");
    const std::string plain[] = {"a.mid", "a b.mid", "caf\xC3\xA9 [1], +2; =3.mid"};
    for (const std::string& name : plain) EXPECT_FALSE(winpath::CannotBeWindowsName(name)) << name;
}

TEST_F(WinPath, FileStatusOnWindowsPaths) {
    struct Case {
        std::string path;
        int result;
        unsigned short type;
    };
    const std::string R = Win();
    const Case cases[] = {
        {R + "\\MUSIC", 0, _S_IFDIR},
        {R + "\\MUSIC\\", 0, _S_IFDIR},
        {R + "\\MUSIC\\A.MID", 0, _S_IFREG},
        {R + "\\MUSIC\\MYMUSI~1", 0, _S_IFDIR},
        {R + "\\MUSIC\\MY", -1, 0},      // a piece of "MY MUSIC" split at the blank
        {R + "\\MUSIC\\NOPE.MID", -1, 0},
        {"C:\\", 0, _S_IFDIR},
    };
    for (const Case& c : cases) {
        struct _stat st;
        EXPECT_EQ(_stat(c.path.c_str(), &st), c.result) << c.path;
        if (c.result == 0) {
            EXPECT_EQ(st.st_mode & _S_IFMT, c.type) << c.path;
        } else {
            EXPECT_EQ(errno, ENOENT) << c.path;
        }
    }
    struct _stat st;
    ASSERT_EQ(_stat((R + "\\MUSIC\\A.MID").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1);
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    EXPECT_EQ(_stat("MUSIC\\A.MID", &st), 0);  // relative to the current directory
    EXPECT_EQ(_stat("A.MID", &st), -1);
}

}  // namespace
