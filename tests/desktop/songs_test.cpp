// Folders and command lines as the desktop turns them into songs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/songs.h"
#include "tests/desktop/scratch_folder.h"

namespace {

using Paths = std::vector<std::string>;

// Each test builds a small tree under its own root, then compares what the desktop functions
// return with full paths made from root_. The base class makes that root the current folder, so a
// bare "a.mid" in a test names the same file as root_ + "/a.mid".
class Songs : public InScratchFolder {
protected:
    // Makes the file (and its folders) under the root; returns its full path.
    std::string Make(const std::string& relative) {
        std::string path = root_ + "/" + relative;
        // The search starts just past the root's slash, so only folders below the root are made,
        // outermost first: "m/a sub/z.mid" makes "m", then "m/a sub". A folder that exists already
        // makes mkdir fail, which is harmless here and lets several files share a parent.
        for (size_t at = root_.size() + 1; (at = path.find('/', at)) != std::string::npos; ++at)
            mkdir(path.substr(0, at).c_str(), 0700);
        std::ofstream(path) << "x";
        return path;
    }
    // Makes the last folder of the path only, so a parent has to be made first, as "many" is
    // before "many/sub".
    std::string Folder(const std::string& relative) {
        std::string path = root_ + "/" + relative;
        mkdir(path.c_str(), 0700);
        return path;
    }
};

TEST(SongNames, MidiRmiAndWaveInAnyCase) {
    // The last extension decides, so "g.mid.txt" is no song, and something must stand before the
    // dot, so ".mid" is none either.
    const std::pair<const char*, bool> cases[] = {
        {"a.mid", true}, {"A.MID", true}, {"b.Rmi", true}, {"c.wav", true}, {"d.WAV", true},
        {"e.midi", false}, {"f.txt", false}, {".mid", false}, {"mid", false}, {"g.mid.txt", false},
    };
    for (const auto& [name, song] : cases) EXPECT_EQ(desktop::IsSongName(name), song) << name;
}

TEST_F(Songs, AFolderGivesItsOwnSongsInNameOrderThenItsSubfolders) {
    std::string b = Make("m/b.MID"), a = Make("m/A.wav"), c = Make("m/c.rmi");
    Make("m/notes.txt");
    // "a sub" would sort ahead of "b.MID" by name alone; its song is expected after "c.rmi"
    // because a folder's own files come before anything in its subfolders.
    std::string deep = Make("m/a sub/z.mid"), later = Make("m/b sub/y.wav");
    Folder("m/empty");
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/m"), (Paths{a, b, c, deep, later}));
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/m/"), (Paths{a, b, c, deep, later}));
    // The limit cuts the ordered list, so 2 leaves the first two names and not whichever two the
    // file system lists first.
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
        // The folder the walk starts in, l1, counts as level one. With eight levels the songs of
        // l1 to l8 are expected and those of l9 and l10 are left out.
        if (i <= desktop::kFolderLevels) expected.push_back(song);
    }
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/l1"), expected);
}

TEST(SongNames, InTheOrderAFileManagerShows) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"2.MID", "10.MID"},            // numbers by their value
        {"track9.mid", "track10.mid"},
        {"a.mid", "B.mid"},             // letters without regard to case
        {"A.mid", "b.mid"},
        {"File01.mid", "file1.mid"},    // alike but for case and zeros: by their bytes
        {"file1.mid", "file2.mid"},
        {"file01.mid", "file2.mid"},
        {"Apple.wav", "banana.wav"},    // no digits at all
        {"abc", "abcd"},
        {"x 2 y 9.mid", "x 2 y 10.mid"},  // several numbers
        {"99999999999999999999999.mid", "100000000000000000000000.mid"},  // past any integer type
        {"1.mid", "a.mid"},             // digits before letters
        {"A", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(desktop::NameBefore(c.before, c.after)) << c.before << " before " << c.after;
        // Checking both directions, and below a name against itself, pins down a strict order. A
        // sort such as std::sort needs that from its comparison; with two names each before the
        // other its behaviour is undefined.
        EXPECT_FALSE(desktop::NameBefore(c.after, c.before)) << c.after << " after " << c.before;
    }
    for (const char* name : {"a.mid", "10.MID", ""}) EXPECT_FALSE(desktop::NameBefore(name, name)) << name;
}

TEST_F(Songs, AFolderIsWalkedInNameOrder) {
    Paths expected;
    for (const char* name : {"1.mid", "2.MID", "10.mid", "a.wav", "B.wav", "c.rmi"})
        expected.push_back(root_ + "/n/" + name);
    // The files are made last name first, so a walk that kept the order of creation would not
    // match. Make takes a path relative to the root, hence the root and its slash are cut off.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) Make(it->substr(root_.size() + 1));
    std::string deep2 = Make("n/sub 2/x.mid"), deep10 = Make("n/sub 10/x.mid");
    expected.push_back(deep2);
    expected.push_back(deep10);
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/n"), expected);
}

TEST_F(Songs, LinksBackToAFolderAreWalkedOnce) {
    // Ten links to the folder itself at every level, and links up again.
    std::string song = Make("loop/a/b/c/song.mid");
    std::string top = Make("loop/top.wav");
    // A link's target is read from the folder that holds the link, so "." leads back to that same
    // folder. Following all ten at each level without remembering visited folders would multiply
    // the walk tenfold per level.
    for (const char* folder : {"loop", "loop/a", "loop/a/b", "loop/a/b/c"})
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(symlink(".", (root_ + "/" + folder + "/self" + std::to_string(i)).c_str()), 0);
    // From loop/a/b/c three steps up arrive at loop, which closes a cycle over several levels.
    ASSERT_EQ(symlink("../../..", (root_ + "/loop/a/b/c/up").c_str()), 0);
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/loop"), (Paths{top, song}));
    // A link to the folder from beside it: the folder's own songs once.
    ASSERT_EQ(symlink("loop", (root_ + "/alias").c_str()), 0);
    // The paths keep the name the walk was started with, alias, and are not rewritten to the
    // link's target.
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/alias"),
              (Paths{root_ + "/alias/top.wav", root_ + "/alias/a/b/c/song.mid"}));
}

TEST_F(Songs, AStoppedWalkEndsWithWhatItFound) {
    Make("s/a.mid");
    // The flag is set before the walk begins, so even the song directly in the folder is not
    // reported.
    std::atomic<bool> stop{true};
    EXPECT_EQ(desktop::SongsInFolder(root_ + "/s", desktop::kMostSongs, &stop), Paths{});
    EXPECT_EQ(desktop::ExpandFolders({root_ + "/s"}, &stop), Paths{});
}

TEST_F(Songs, AtMostTenThousandSongsFromFoldersInAll) {
    Folder("many");
    Folder("many/sub");
    for (size_t i = 0; i < desktop::kMostSongs + 5; ++i) {
        std::string name = root_ + "/many/" + std::to_string(i) + ".mid";
        // Closing at once keeps thousands of descriptors from piling up, and a failed open is
        // caught too, since close(-1) returns -1.
        ASSERT_EQ(close(open(name.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    }
    std::string more = Make("more/m.mid"), file = Make("file.mid");
    Paths songs = desktop::SongsInFolder(root_ + "/many");
    ASSERT_EQ(songs.size(), desktop::kMostSongs);
    EXPECT_EQ(songs.front(), root_ + "/many/0.mid");
    // This holds only when numbers are ordered by value before the cap is applied; in byte order
    // "10.mid" would come ahead of "2.mid" and the last name kept would be another.
    EXPECT_EQ(songs.back(), root_ + "/many/" + std::to_string(desktop::kMostSongs - 1) + ".mid");
    // The cap is over every folder of the drop; files named in it still count.
    Paths expanded = desktop::ExpandFolders({root_ + "/many", root_ + "/more", file});
    // The first folder uses up the whole cap, so more/m.mid is dropped, and the one file named
    // directly makes the count kMostSongs + 1.
    ASSERT_EQ(expanded.size(), desktop::kMostSongs + 1);
    EXPECT_EQ(expanded.back(), file);
}

TEST_F(Songs, ExpandingReplacesFoldersOnlyAndKeepsTheOrder) {
    std::string one = Make("one.mid"), odd = Make("odd.txt"), inner = Make("f/in.wav");
    std::string missing = root_ + "/missing.mid";
    // Neither the .txt file nor the missing path is filtered out: only an entry that is a folder
    // is replaced, at its own place in the list.
    EXPECT_EQ(desktop::ExpandFolders({one, root_ + "/f", odd, missing}), (Paths{one, inner, odd, missing}));
}

TEST_F(Songs, SeveralArgumentsAreSongsOnlyWhereTheWholeLineNamesNoFile) {
    std::string a = Make("a.mid"), b = Make("b.wav"), inner = Make("f/in.rmi");
    Make("my song.mid");
    // "my" and "song.mid" both exist by themselves, so that case can give nullopt only because the
    // two words joined by a blank name "my song.mid".
    Make("my");
    Make("song.mid");
    struct Case {
        Paths arguments;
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
        // The brackets show where each argument ends, so an empty one is visible in a failure
        // message as []. The loop's a hides the full path a only within this loop.
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        std::optional<Paths> paths = desktop::PathsOfArguments(c.arguments);
        std::optional<Paths> songs;
        // Without paths songs stays nullopt, which keeps "not a list of songs" distinct from a
        // list that came out empty.
        if (paths) songs = desktop::ExpandFolders(*paths);
        EXPECT_EQ(songs, c.songs) << shown;
    }
    // Left as folders, for the window to walk.
    EXPECT_EQ(desktop::PathsOfArguments({a, "f"}), (Paths{a, root_ + "/f"}));
    EXPECT_EQ(desktop::PathsOfArguments({"a.mid"}), std::nullopt);
}

}  // namespace
