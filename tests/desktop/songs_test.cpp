// Folders and command lines as the desktop turns them into songs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/songs.h"

namespace {

using Paths = std::vector<std::string>;

// Each test gets a fresh temporary folder as its current directory, so relative arguments such as
// "a.mid" resolve against a tree the test has just built. Make and Folder fill that tree and
// return full paths, which the tests then compare, in order, with the lists the desktop functions
// give. SetUp remembers the earlier directory in cwd_, and TearDown goes back to it before
// deleting the tree.
class Songs : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-songs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override {
        // The process must leave the tree before it is deleted, or the next test would start in a
        // directory that no longer exists.
        ASSERT_EQ(chdir(cwd_), 0);
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // Makes the file (and its folders) under the root; returns its full path.
    std::string Make(const std::string& relative) {
        std::string path = root_ + "/" + relative;
        // The search starts behind the root, so "m/a sub/z.mid" makes "m" and then "m/a sub". An
        // mkdir that fails because the folder exists is ignored, which lets several files share
        // one.
        for (size_t at = root_.size() + 1; (at = path.find('/', at)) != std::string::npos; ++at)
            mkdir(path.substr(0, at).c_str(), 0700);
        std::ofstream(path) << "x";
        return path;
    }
    std::string Folder(const std::string& relative) {
        std::string path = root_ + "/" + relative;
        mkdir(path.c_str(), 0700);
        return path;
    }
    std::string root_;
    char cwd_[4096];
};

TEST(SongNames, MidiRmiAndWaveInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"a.mid", true}, {"A.MID", true}, {"b.Rmi", true}, {"c.wav", true}, {"d.WAV", true},
        {"e.midi", false}, {"f.txt", false}, {".mid", false}, {"mid", false}, {"g.mid.txt", false},
    };
    for (const auto& [name, song] : cases) EXPECT_EQ(desktop::IsSongName(name), song) << name;
}

TEST_F(Songs, AFolderGivesItsOwnSongsInNameOrderThenItsSubfolders) {
    // The files are made out of name order, so the expected order has to come from sorting. The
    // folder "a sub" would sort before "b.MID", yet its song comes after "c.rmi": a folder's own
    // songs precede those of its subfolders.
    std::string b = Make("m/b.MID"), a = Make("m/A.wav"), c = Make("m/c.rmi");
    Make("m/notes.txt");
    std::string deep = Make("m/a sub/z.mid"), later = Make("m/b sub/y.wav");
    Folder("m/empty");
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/m"), (Paths{a, b, c, deep, later}));
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/m/"), (Paths{a, b, c, deep, later}));
    // The second argument caps the number of songs; the list stops in the middle of the folder.
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/m", 2), (Paths{a, b}));
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/m/empty"), Paths{});
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/missing"), Paths{});
}

TEST_F(Songs, TheWalkGoesEightLevelsDeep) {
    std::string level;
    Paths expected;
    for (int i = 1; i <= 10; ++i) {
        level += "l" + std::to_string(i) + "/";
        std::string song = Make(level + "s.mid");
        // The folder given to the walk counts as level one, so l1/s.mid is expected and songs
        // deeper than kFolderLevels are left out.
        if (i <= desktop::kFolderLevels) expected.push_back(song);
    }
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/l1"), expected);
}

TEST_F(Songs, ExpandingReplacesFoldersOnlyAndKeepsTheOrder) {
    std::string one = Make("one.mid"), odd = Make("odd.txt"), inner = Make("f/in.wav");
    std::string missing = root_ + "/missing.mid";
    // Entries that are no folders pass through unchecked: neither the .txt ending nor the missing
    // file removes one.
    EXPECT_EQ(desktop::ExpandFolders({one, root_ + "/f", odd, missing}), (Paths{one, inner, odd, missing}));
}

TEST_F(Songs, SeveralArgumentsAreSongsOnlyWhereTheWholeLineNamesNoFile) {
    std::string a = Make("a.mid"), b = Make("b.wav"), inner = Make("f/in.rmi");
    Make("my song.mid");
    // Both words also exist as files of their own, so the case "my", "song.mid" shows that the
    // whole line "my song.mid" is tried first.
    Make("my");
    Make("song.mid");
    struct Case {
        Paths arguments;
        // No value means that the arguments are not taken as songs and the line is left to the
        // program.
        std::optional<Paths> songs;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"a.mid"}, std::nullopt},                       // the program's own rule finds it
        {{"A.MID"}, std::nullopt},                       // so it does, without regard to case
        {{"missing.mid"}, std::nullopt},                 // the program says "not found"
        {{"a.mid", "b.wav"}, Paths{a, b}},
        {{"b.wav", "a.mid"}, Paths{b, a}},
        {{a, "f"}, Paths{a, inner}},
        {{"f"}, Paths{inner}},                           // a folder alone
        {{"a.mid", "missing.mid"}, std::nullopt},        // one word names nothing
        {{"my", "song.mid"}, std::nullopt},              // the whole line names a file
        {{"a.mid", ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The brackets keep the argument borders visible in a failure message: "[my][song.mid]"
        // differs from "[my song.mid]".
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(desktop::SongsOfArguments(c.arguments), c.songs) << shown;
    }
}

}  // namespace
