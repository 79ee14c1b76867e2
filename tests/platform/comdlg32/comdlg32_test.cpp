// The open-file dialog's record and its answer in the old dialog's form.
#include <gtest/gtest.h>

#include <commdlg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "comdlg32/testing.h"
#include "kernel32/winpath.h"
#include "open_record.h"

namespace fs = std::filesystem;

namespace {

// Runs GetOpenFileNameA against a real folder, "My Music", whose name holds a blank, and checks
// the filled record, the error code and the current directory afterwards. Choose installs a
// handler that stands in for the user: it keeps the request in request_ and answers with the given
// files. The last test removes the handler and drives the Qt dialog itself. An accepted answer
// moves the process into the chosen folder, so loops over several cases return to root_ before
// each call.
class OpenFileDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = open_record::MakeFolder("/tmp/velmora-ofn-XXXXXX");
        music_ = root_ + "/My Music";
        fs::create_directories(music_);
        open_record::WriteSongs(music_, {"a song.mid", "b.mid", "c.wav"});
        // Starting outside "My Music" lets a test tell whether the call moved the current
        // directory.
        fs::current_path(root_);
        open_record::Fill(ofn_, file_);
        // Set after Fill, so that these values are the ones that stand in the record.
        ofn_.lpstrFileTitle = title_;
        ofn_.nMaxFileTitle = sizeof title_;
        ofn_.lpstrInitialDir = "";
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture and must not outlive it.
        comdlg32_testing::SetDialogHandler(nullptr);
        // The call may have left the process inside the tree that is about to be deleted.
        fs::current_path("/");
        fs::remove_all(root_);
    }
    // Answers the next dialog with these files of My Music.
    void Choose(std::vector<std::string> names)
    {
        // The names are captured by value because the handler runs after Choose has returned. An
        // empty list leaves the answer unconfirmed, which is how a test plays Cancel.
        comdlg32_testing::SetDialogHandler([this, names](const comdlg32::FileRequest& request) {
            request_ = request;
            comdlg32::FileAnswer answer;
            answer.confirmed = !names.empty();
            for (const std::string& name : names)
                answer.hostPaths.push_back(music_ + "/" + name);
            answer.filterIndex = request.filterIndex;
            return answer;
        });
    }
    std::string root_, music_;
    OPENFILENAMEA ofn_;
    char file_[16384];
    char title_[256];
    comdlg32::FileRequest request_;
};

TEST_F(OpenFileDialog, PassesFiltersFlagsAndFolderToTheDialog)
{
    Choose({"b.mid"});
    // Filters count from one, so 2 is "Sounds (*.wav)".
    ofn_.nFilterIndex = 2;
    ASSERT_TRUE(GetOpenFileNameA(&ofn_));
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(request_.filters, (std::vector<Pair>{{"MIDI (*.rmi;*.mid)", "*.rmi;*.mid"},
                                                   {"Sounds (*.wav)", "*.wav"},
                                                   {"All Files (*.*)", "*.*"}}));
    EXPECT_EQ(request_.filterIndex, 2);
    EXPECT_TRUE(request_.multiSelect);
    EXPECT_TRUE(request_.mustExist);
    EXPECT_EQ(request_.title, "Open");
    EXPECT_EQ(request_.initialHostDir, root_) << "no initial folder: the current directory";
}

TEST_F(OpenFileDialog, OpensInTheInitialFolderWhenItIsOne)
{
    std::string shortMusic = winpath::ToShortWindows(music_);
    struct {
        // The folder is accepted in its short and its long form. A path that does not exist, or
        // one that names a file, falls back to the current directory.
        std::string initial;
        std::string expected;
    } cases[] = {{shortMusic, music_}, {winpath::ToWindows(music_), music_},
                 {"C:\\NO\\SUCH\\FOLDER", root_}, {winpath::ToWindows(music_ + "/b.mid"), root_}};
    for (const auto& c : cases) {
        // The previous round ended in "My Music"; without this step the fallback cases would
        // report that folder instead of root_.
        fs::current_path(root_);
        Choose({"b.mid"});
        ofn_.lpstrInitialDir = c.initial.c_str();
        ASSERT_TRUE(GetOpenFileNameA(&ofn_));
        EXPECT_EQ(request_.initialHostDir, c.expected) << c.initial;
    }
}

TEST_F(OpenFileDialog, OneFileComesBackAsItsFullLongPath)
{
    // As the old dialog gives one file: its long path, blanks and all (the
    // folder "My Music" holds one too); only several files come back split.
    std::string longMusic = winpath::ToWindows(music_);
    // Guards the test's own premise: without a blank in the path, the cases would not show that a
    // single answer stays unsplit.
    ASSERT_NE(longMusic.find(' '), std::string::npos);
    struct {
        const char* name;
        std::string expected;
        std::string fileTitle;
    } cases[] = {{"a song.mid", longMusic + "\\a song.mid", "a song.mid"},
                 {"b.mid", longMusic + "\\b.mid", "b.mid"}};
    for (const auto& c : cases) {
        fs::current_path(root_);
        Choose({c.name});
        ASSERT_TRUE(GetOpenFileNameA(&ofn_)) << c.name;
        std::string text = file_;
        EXPECT_EQ(text, c.expected);
        EXPECT_STREQ(title_, c.fileTitle.c_str());
        EXPECT_EQ(fs::current_path(), fs::path(music_)) << "left at the selection's folder";
        // nFileOffset is the index of the name behind the last backslash, and nFileExtension that
        // of the first letter behind the dot. For "b.mid" the second is therefore two more than
        // the first.
        EXPECT_EQ(text.substr(ofn_.nFileOffset), c.expected.substr(c.expected.rfind('\\') + 1));
        EXPECT_STRCASEEQ(text.substr(ofn_.nFileExtension).c_str(), "mid");

        // The answer names the chosen file through the Windows view of paths.
        struct _stat status;
        EXPECT_EQ(_stat(text.c_str(), &status), 0) << text;
        EXPECT_EQ(status.st_mode & _S_IFDIR, 0);
    }
}

TEST_F(OpenFileDialog, SeveralFilesComeBackAsFolderAndShortNames)
{
    Choose({"a song.mid", "b.mid"});
    ASSERT_TRUE(GetOpenFileNameA(&ofn_));
    std::string text = file_;
    std::string folder = winpath::ToShortWindows(music_);
    // Blanks separate the folder and the names, so no part may hold one itself: "a song.mid" comes
    // in its short form, while "b.mid" already fits and stays as it is.
    EXPECT_EQ(text, folder + " " + winpath::ShortName(music_, "a song.mid") + " b.mid");
    EXPECT_EQ(text.find("My Music"), std::string::npos);
    EXPECT_EQ(fs::current_path(), fs::path(music_));

    // Every token names what was chosen, through the Windows view of paths.
    struct _stat status;
    EXPECT_EQ(_stat(folder.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & _S_IFDIR, 0);
    // The bare short name resolves only because the call has made "My Music" the current
    // directory.
    EXPECT_EQ(_stat(winpath::ShortName(music_, "a song.mid").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & _S_IFDIR, 0);
}

TEST_F(OpenFileDialog, NamesNoWindowsNameCanHoldComeBackShort)
{
    // A name with a quote would end the program's quoted open command; the
    // short form names the same file.
    open_record::WriteSongs(music_, {"q\"uote.mid", "what?.wav", "c:d.mid"});
    struct {
        std::vector<std::string> chosen;
    } cases[] = {{{"q\"uote.mid"}}, {{"what?.wav"}}, {{"b.mid", "c:d.mid", "q\"uote.mid", "what?.wav"}}};
    for (const auto& c : cases) {
        fs::current_path(root_);
        Choose(c.chosen);
        ASSERT_TRUE(GetOpenFileNameA(&ofn_)) << c.chosen[0];
        std::string text = file_;
        // The colon is looked for in the folder part too, so the answer carries no drive letter
        // either.
        EXPECT_EQ(text.find_first_of("\"?:"), std::string::npos) << text;
        // Every name of the answer resolves back to a chosen file.
        std::string folder = text.substr(0, text.find(' '));
        // A single choice is one whole path, so it is resolved as it stands and not cut at blanks.
        if (c.chosen.size() == 1) {
            EXPECT_EQ(winpath::ToHost(text), music_ + "/" + c.chosen[0]) << text;
            continue;
        }
        // The variable at marks the blank before a token and next the one behind it. In "F b.mid
        // X" they are 1 and 7, so the token is the 5 characters from index 2. The last token has
        // no blank behind it and takes the rest of the text.
        size_t at = text.find(' ');
        for (const std::string& chosen : c.chosen) {
            size_t next = text.find(' ', at + 1);
            std::string token = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            EXPECT_EQ(winpath::ToHost(folder + "\\" + token), music_ + "/" + chosen) << token;
            at = next;
        }
    }
}

TEST_F(OpenFileDialog, CancelReturnsZeroWithNoError)
{
    Choose({});
    EXPECT_FALSE(GetOpenFileNameA(&ofn_));
    // Cancel and failure both return zero; only the extended error tells them apart, and for
    // Cancel it is zero.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(file_, "");
    EXPECT_EQ(fs::current_path(), fs::path(root_));
}

TEST_F(OpenFileDialog, AnAnswerTooLongForTheBufferIsRefused)
{
    Choose({"a song.mid", "b.mid", "c.wav"});
    // The names "b.mid" and "c.wav" with a blank before each already take 12 characters, so ten
    // cannot hold the answer whatever the folder is.
    ofn_.nMaxFile = 10;
    EXPECT_FALSE(GetOpenFileNameA(&ofn_));
    EXPECT_EQ(CommDlgExtendedError(), (DWORD)FNERR_BUFFERTOOSMALL);
    // A refused answer must not move the process, although the user did confirm a selection.
    EXPECT_EQ(fs::current_path(), fs::path(root_));
}

TEST_F(OpenFileDialog, NoChangeDirKeepsTheCurrentDirectory)
{
    Choose({"b.mid", "c.wav"});
    // Added to the flags Fill has set, so the rest of the request stays as in the other tests.
    ofn_.Flags |= OFN_NOCHANGEDIR;
    ASSERT_TRUE(GetOpenFileNameA(&ofn_));
    EXPECT_EQ(fs::current_path(), fs::path(root_));
}

TEST_F(OpenFileDialog, ARecordOfAnotherSizeIsRefused)
{
    // The handler would confirm a file, so the refusal can only come from the size of the record.
    Choose({"b.mid"});
    ofn_.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileNameA(&ofn_));
    EXPECT_NE(CommDlgExtendedError(), 0u);
}

}  // namespace

// The dialog on screen (Qt's, offscreen here): answered by the user a
// moment after it opens, while its loop waits for the program's messages.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

namespace {

TEST_F(OpenFileDialog, TheDialogOnScreenReturnsWhatTheUserChose)
{
    comdlg32_testing::SetDialogHandler(nullptr);
    int argc = 1;
    char name[] = "comdlg32_tests";
    char* argv[] = {name, nullptr};
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    std::string shortMusic = winpath::ToShortWindows(music_);
    ofn_.lpstrInitialDir = shortMusic.c_str();
    bool answered = false;
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            QTimer::singleShot(20, answer);
            return;
        }
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), music_);
        EXPECT_EQ(dialog->selectedNameFilter().toStdString(), "MIDI (*.rmi;*.mid)");
        // Typed into the file-name field, as the user does. (selectFile
        // leaves the field alone while it has the focus, which it may or may
        // not have by now.)
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        field->setText("\"b.mid\" \"a song.mid\"");
        answered = true;
        static_cast<QDialog*>(dialog)->accept();
        // A dialog that stays open fails the test instead of hanging it.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open after Open";
            dialog->reject();
        }
    };
    QTimer::singleShot(20, answer);
    ASSERT_TRUE(GetOpenFileNameA(&ofn_));
    EXPECT_TRUE(answered);
    std::string text = file_;
    EXPECT_EQ(text.substr(0, shortMusic.size()), shortMusic);
    EXPECT_NE(text.find(" b.mid"), std::string::npos);
    EXPECT_NE(text.find(winpath::ShortName(music_, "a song.mid")), std::string::npos);
    EXPECT_EQ(ofn_.nFilterIndex, 1u);
}

}  // namespace
