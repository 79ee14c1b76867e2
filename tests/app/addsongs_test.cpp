// Add Songs: the dialog's request, and how its answer becomes queue entries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "circbuf.h"
#include "harness.h"
#include "kernel32/winpath.h"
#include "resource.h"

using namespace harness;

namespace {

// Each test gets its own main window and two folders with the same two songs, one of them with a
// blank in its name. The current directory matters too: the answers hold bare names such as
// "a.mid", which name files only from the right folder.
class AddSongs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(CreateMainWindow(), nullptr);
        folder_ = TempDir() + "/songs";
        MakeFile(folder_ + "/a.mid");
        MakeFile(folder_ + "/b.mid");
        blankFolder_ = TempDir() + "/my music";
        MakeFile(blankFolder_ + "/a.mid");
        MakeFile(blankFolder_ + "/b.mid");
        // The dialog leaves the current directory at the selection's folder.
        ASSERT_EQ(chdir(folder_.c_str()), 0);
        winFolder_ = winpath::ToWindows(folder_);
    }
    void TearDown() override { DestroyMainWindow(); }

    // Prepares the dialog's answer first, because AddSongsDialog asks for it at once. This calls
    // the dialog function directly, so no Play follows; the tests that need the Play send
    // ID_ADD_SONGS to the window instead.
    int Run(const std::string& fileList, bool confirm = true)
    {
        AnswerNextDialog({confirm, fileList});
        return AddSongsDialog(g_queue);
    }

    // The queue shows its paths in capitals, so the expected rows go through this. Only ASCII
    // letters change: 'a' is 97, and 97 - 32 is 65, 'A'.
    static std::string Upper(std::string s)
    {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 32);
        return s;
    }

    std::string folder_;
    std::string blankFolder_;
    std::string winFolder_;
};

TEST_F(AddSongs, AsksForMidiSoundsOrAllFilesWithTheOldDialogsFlags)
{
    // A cancelled dialog is enough here, since the request is recorded whatever the answer.
    Run("", false);
    const OPENFILENAMEA& r = LastDialogRecord();
    EXPECT_EQ(r.lStructSize, 76u);
    EXPECT_EQ(r.hwndOwner, g_hwndMain);
    EXPECT_EQ(r.hInstance, nullptr);
    EXPECT_EQ(r.nFilterIndex, 1u);
    EXPECT_EQ(r.nMaxFile, 16384u);
    EXPECT_EQ(r.nMaxFileTitle, 256u);
    // 0x1000 + 0x200 + 0x4: the file must exist, several may be chosen, and the read-only box is
    // hidden. Without the Explorer flag, several files come back as one text parted by blanks,
    // which is the form the tests below feed in.
    EXPECT_EQ(r.Flags, 0x1204u);
    EXPECT_EQ(r.lpstrCustomFilter, nullptr);
    EXPECT_EQ(r.nMaxCustFilter, 0u);
    EXPECT_EQ(r.lpstrTitle, nullptr);
    EXPECT_EQ(r.lpstrDefExt, nullptr);
    EXPECT_EQ(r.lpfnHook, nullptr);
    EXPECT_EQ(r.lpTemplateName, nullptr);
    EXPECT_EQ(r.lCustData, 0);
    // Both sides are char pointers, so this compares addresses: the dialog is given the remembered
    // folder's own buffer, not a copy of its text.
    EXPECT_EQ(r.lpstrInitialDir, g_songDir);
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(LastDialogFilters(),
              (std::vector<Pair>{{"MIDI (*.rmi;*.mid)", "*.rmi;*.mid"},
                                 {"Sounds (*.wav)", "*.wav"},
                                 {"All Files (*.*)", "*.*"}}));
}

TEST_F(AddSongs, OneFileArrivesAsItsFullPath)
{
    std::string song = winFolder_ + "\\a.mid";
    EXPECT_EQ(Run(song), 1);
    EXPECT_EQ(Rows(), std::vector<std::string>{Upper(song)});
    // A single full path carries its folder in itself, so no folder text is kept.
    EXPECT_STREQ(g_songDir, "");
}

TEST_F(AddSongs, SeveralFilesAreJoinedToTheirFolderWhichIsRemembered)
{
    // The dialog gives a folder whose name holds a blank in its short form.
    ASSERT_EQ(chdir(blankFolder_.c_str()), 0);
    std::string shortFolder = winpath::ToShortWindows(blankFolder_);
    // Guards the premise: the answer is split at blanks, so a blank left in the folder would break
    // it into two pieces.
    ASSERT_EQ(shortFolder.find(' '), std::string::npos);
    // Three pieces: the first names no file and becomes the folder, and the other two are each
    // joined to it with a backslash.
    EXPECT_EQ(Run(shortFolder + " a.mid b.mid"), 1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{Upper(shortFolder + "\\a.mid"),
                                                Upper(shortFolder + "\\b.mid")}));
    // The folder text keeps its letters as given; only the queue's rows are in capitals.
    EXPECT_EQ(std::string(g_songDir), shortFolder);
    Run("", false);
    EXPECT_EQ(LastDialogInitialDir(), shortFolder) << "the next dialog opens in that folder";

    // A single selection afterwards forgets the folder.
    Run(winFolder_ + "\\a.mid");
    Run("", false);
    EXPECT_EQ(LastDialogInitialDir(), "");
}

TEST_F(AddSongs, AtTheRootTheJoinedPathHoldsTwoBackslashes)
{
    // The folder piece "C:\" already ends in a backslash and the join adds its own: "C:\" + "\" +
    // "a.mid" shows as C:\\A.MID, with two real backslashes.
    EXPECT_EQ(Run("C:\\ a.mid b.mid"), 1);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"C:\\\\A.MID", "C:\\\\B.MID"}));
}

TEST_F(AddSongs, OneFileWhosePathHoldsABlankIsAddedWhole)
{
    // The dialog gives one chosen file as its full long path, blanks and all.
    std::string song = winpath::ToWindows(blankFolder_) + "\\a.mid";
    // Without a blank in the path, the test would say nothing about splitting.
    ASSERT_NE(song.find(' '), std::string::npos);
    // A text that as a whole names an existing file is taken whole; the next test shows the split
    // when it names none.
    EXPECT_EQ(Run(song), 1);
    EXPECT_EQ(Rows(), std::vector<std::string>{Upper(song)});
    EXPECT_STREQ(g_songDir, "");
}

TEST_F(AddSongs, APathWithABlankThatNamesNoFileIsSplitAndAddsNothing)
{
    // Split at its blank: "...\my" is no file (a folder text), "music\b.mid"
    // is none either from here, so nothing joins the queue.
    std::string text = winpath::ToWindows(blankFolder_) + "\\nosuch.mid";
    ASSERT_NE(text.find(' '), std::string::npos);
    // The result tells that the dialog was confirmed, not that a song was added.
    EXPECT_EQ(Run(text), 1);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(std::string(g_songDir), "music\\nosuch.mid") << "the last piece is the folder text";
}

TEST_F(AddSongs, AConfirmedDialogWithoutFilesStillPlays)
{
    EXPECT_EQ(Run("C:\\NOWHERE"), 1);
    EXPECT_TRUE(Rows().empty());

    // With a song already queued, the Play that follows shows in the title
    // and in the commands sent.
    g_queue->Add("C:\\A.MID");
    // Drops what was recorded so far, so the list compared below belongs to this one command.
    Media().commands.clear();
    AnswerNextDialog({true, "C:\\NOWHERE"});
    SendMessageA(g_hwndMain, WM_COMMAND, ID_ADD_SONGS, 0);
    // One call from Run and one from the window's command.
    EXPECT_EQ(DialogCalls(), 2);
    EXPECT_EQ(Rows(), std::vector<std::string>{"C:\\A.MID"});
    EXPECT_EQ(Title(), "Velmora 2 - [C:\\A.MID] ");
    EXPECT_EQ(Media().commands,
              (std::vector<std::string>{"open \"C:\\A.MID\" type sequencer alias snddev",
                                        "set snddev time format milliseconds", "play snddev notify"}));
}

TEST_F(AddSongs, CancelChangesNothingAndDoesNotPlay)
{
    // Leaves one song queued and a folder remembered, without playing, so that a change to either,
    // or a wrong Play, would show below.
    Run(winpath::ToShortWindows(folder_) + " a.mid");
    std::string remembered = g_songDir;
    Media().commands.clear();
    AnswerNextDialog({false, ""});
    SendMessageA(g_hwndMain, WM_COMMAND, ID_ADD_SONGS, 0);
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(std::string(g_songDir), remembered);
    // With a song in the queue a Play would have sent its open command, so an empty list proves
    // that none was started.
    EXPECT_TRUE(Media().commands.empty());
    EXPECT_EQ(Title(), "Velmora 2");
}

TEST_F(AddSongs, ConfirmedSongsArePlayed)
{
    AnswerNextDialog({true, winFolder_ + "\\b.mid"});
    SendMessageA(g_hwndMain, WM_COMMAND, ID_ADD_SONGS, 0);
    // Must hold before Rows()[0] is read in the next line.
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Title(), "Velmora 2 - [" + Rows()[0] + "] ");
}

TEST_F(AddSongs, AnOverlongFolderIsSkippedWholeAndAnOverlongPathIsNotAdded)
{
    // 3 + 300 = 303 characters, more than the folder text takes.
    std::string longFolder = "C:\\" + std::string(300, 'x');
    EXPECT_EQ(Run(longFolder + " a.mid"), 1);
    EXPECT_STREQ(g_songDir, "") << "the folder text stays as it was";
    EXPECT_TRUE(Rows().empty()) << "a name of the refused folder is not taken from another one";

    // The names after the next folder that fits are taken again.
    EXPECT_EQ(Run(longFolder + " a.mid " + winFolder_ + " b.mid"), 1);
    // Only b.mid is here: a.mid followed the refused folder and stays skipped even though a good
    // folder comes later.
    EXPECT_EQ(Rows(), std::vector<std::string>{Upper(winFolder_ + "\\b.mid")});
    EXPECT_EQ(std::string(g_songDir), winFolder_);

    // 3 + 250 = 253 characters. Joined with a backslash and "a.mid" that makes 253 + 1 + 5 = 259,
    // which is refused.
    std::string nearlyFull = "C:\\" + std::string(250, 'y');  // fits, but not with a name
    EXPECT_EQ(Run(nearlyFull + " a.mid"), 1);
    EXPECT_EQ(std::string(g_songDir), nearlyFull);
    // Still the one row from the step before.
    EXPECT_EQ(Rows().size(), 1u);
}

}  // namespace
