// The open-file dialog on screen (Qt's, offscreen here), as a user meets
// it: typed names, a selection too long for the caller, where it opens.
#include <gtest/gtest.h>

#include <commdlg.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comdlg32/testing.h"
#include "kernel32/winpath.h"
#include "open_record.h"
#include "user32/resources.h"
#include "user32/testing.h"

namespace fs = std::filesystem;

namespace {

class OnScreenDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "comdlg32_tests";
        static char* argv[] = {name, nullptr};
        if (qApp == nullptr)
            new QApplication(argc, argv);
        comdlg32_testing::SetDialogHandler(nullptr);
        root_ = open_record::MakeFolder("/tmp/velmora-dlg-XXXXXX");
        open_record::WriteSongs(root_, {"a.mid", "b.mid", "c.wav"});
        fs::current_path(root_);
        open_record::Fill(ofn_, file_);
        initial_ = winpath::ToWindows(root_);
        ofn_.lpstrInitialDir = initial_.c_str();
    }
    void TearDown() override
    {
        fs::current_path("/");
        fs::remove_all(root_);
    }
    // Runs the dialog; `user` acts on it once it is up, again and again a
    // little later each time while it returns false and the dialog is open.
    BOOL Run(std::function<bool(QFileDialog*)> user)
    {
        struct Poll {
            std::function<bool(QFileDialog*)> user;
            bool finished = false;
            bool returned = false;
        };
        auto poll = std::make_shared<Poll>();
        poll->user = std::move(user);
        auto step = std::make_shared<std::function<void()>>();
        *step = [poll, weak = std::weak_ptr<std::function<void()>>(step)] {
            if (poll->finished)
                return;
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && poll->user(dialog)) {
                poll->finished = true;
                // A dialog that should have closed and did not is closed
                // here, so the test fails instead of waiting for ever.
                QTimer::singleShot(3000, [poll] {
                    if (poll->returned)
                        return;
                    ADD_FAILURE() << "the dialog is still open";
                    if (auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                        open->reject();
                });
                return;
            }
            if (auto again = weak.lock())
                QTimer::singleShot(20, [again] { (*again)(); });
        };
        QTimer::singleShot(20, [step] { (*step)(); });
        BOOL result = GetOpenFileNameA(&ofn_);
        poll->finished = poll->returned = true;
        return result;
    }
    // The next message box, which runs its own loop inside the key that
    // raised it, is read into `texts` and closed there; looked for during
    // a second at most.
    // Looks for a message box every 20 ms, for a second at most, and hands
    // the first one shown to `answer`.
    static void WhenAMessageBoxShows(std::function<void(QMessageBox*)> answer)
    {
        auto tries = std::make_shared<int>(0);
        auto look = std::make_shared<std::function<void()>>();
        *look = [answer, tries, weak = std::weak_ptr<std::function<void()>>(look)] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                answer(box);
                return;
            }
            if (++*tries > 50)
                return;
            if (auto again = weak.lock())
                QTimer::singleShot(20, [again] { (*again)(); });
        };
        QTimer::singleShot(20, [look] { (*look)(); });
    }
    static void AnswerMessageBox(std::shared_ptr<std::vector<std::string>> texts)
    {
        WhenAMessageBoxShows([texts](QMessageBox* box) {
            texts->push_back(box->text().toStdString());
            box->accept();
        });
    }
    // Keys as the user types them into the file-name field.
    static void Type(QFileDialog* dialog, const QString& text)
    {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &release);
        }
        QApplication::processEvents();
    }
    // The same, then Enter.
    static void TypeAndEnter(QFileDialog* dialog, const QString& text)
    {
        Type(dialog, text);
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : edit;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(target, &enter);
        QKeyEvent enterUp(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(target, &enterUp);
    }
    std::string root_, initial_;
    OPENFILENAMEA ofn_;
    char file_[4096];
};

// The first filter shows MIDI files, so c.wav is typed without being listed. One name comes back
// as a full path; several come back as the folder and then the names, separated by blanks in the
// order typed, which is the form used when OFN_EXPLORER is not set.
TEST_F(OnScreenDialog, ATypedNameIsReturnedWhateverTheFilterShows)
{
    const std::string folder = winpath::ToWindows(root_);
    struct {
        QString typed;
        std::string expected;
    } cases[] = {
        {"c.wav", folder + "\\c.wav"},
        {QString::fromStdString(root_ + "/c.wav"), folder + "\\c.wav"},
        {"\"a.mid\" \"c.wav\"", folder + " a.mid c.wav"},
        {"\"c.wav\" \"b.mid\"", folder + " c.wav b.mid"},
    };
    for (const auto& c : cases) {
        int ticks = 0;
        // The buffer is shared by the four runs; clearing it keeps an earlier answer from passing
        // for this one.
        std::memset(file_, 0, sizeof file_);
        BOOL ok = Run([&](QFileDialog* dialog) {
            if (++ticks < 10)
                return false;  // the folder's listing has come in
            // The cases are told apart by address: the first confirms with the Open button, the
            // others with Enter.
            if (&c == &cases[0]) {
                // Typed, not yet confirmed: Open can be pressed.
                Type(dialog, c.typed);
                auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
                QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
                // EXPECT and not ASSERT, since ASSERT returns void and this callback returns bool.
                // The null checks keep the run going after a failure.
                EXPECT_TRUE(open != nullptr && open->isEnabled()) << "Open is usable";
                if (open != nullptr)
                    open->click();
            } else {
                TypeAndEnter(dialog, c.typed);
            }
            // Click and Enter act at once, so an accepted name has already closed the dialog here.
            // Rejecting it lets Run return and the next case start.
            if (QApplication::activeModalWidget() == dialog) {
                ADD_FAILURE() << "still open after " << c.typed.toStdString();
                dialog->reject();
            }
            return true;
        });
        EXPECT_TRUE(ok) << c.typed.toStdString();
        EXPECT_EQ(std::string(file_), c.expected) << c.typed.toStdString();
    }
}

TEST_F(OnScreenDialog, ASelectionTooLongForTheCallerKeepsTheDialogOpenAndSaysSo)
{
    // Room for the folder and one name, not for three.
    ofn_.nMaxFile = DWORD(winpath::ToWindows(root_).size() + 8);
    int ticks = 0;
    auto messages = std::make_shared<std::vector<std::string>>();
    BOOL ok = Run([&](QFileDialog* dialog) {
        if (++ticks < 10)
            return false;
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        // The callback has two stages: while no warning has been read it types the long selection,
        // and on the next poll it types the short one.
        if (messages->empty()) {
            // Has to come before Enter, because the warning's loop blocks inside TypeAndEnter and
            // nothing later in this callback runs until the box is closed.
            AnswerMessageBox(messages);
            TypeAndEnter(dialog, "\"a.mid\" \"b.mid\" \"c.wav\"");
            EXPECT_EQ(messages->size(), 1u);
            EXPECT_EQ(QApplication::activeModalWidget(), dialog) << "the dialog stays open";
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(edit->text().toStdString(), "\"a.mid\" \"b.mid\" \"c.wav\"") << "the choice is kept";
            // Asks Run to poll again, which starts the second stage while the same dialog is still
            // open.
            return false;
        }
        // The user chooses fewer, typing over the names.
        edit->selectAll();
        TypeAndEnter(dialog, "b.mid");
        return true;
    });
    ASSERT_EQ(messages->size(), 1u);
    EXPECT_NE((*messages)[0].find("too long"), std::string::npos) << (*messages)[0];
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(file_), winpath::ToWindows(root_ + "/b.mid"));
}

// Return pressed while the name completer's list is up (the list then has
// the keyboard, so the key reaches the list first) confirms the typed
// name; the list goes with the dialog, and a key typed ahead that still
// reaches it confirms nothing a second time.
TEST_F(OnScreenDialog, ReturnWithTheCompletersListUpTakesTheNameAndTheListGoesWithTheDialog)
{
    int ticks = 0, finished = 0;
    bool listWasUp = false, listLeftUp = true, dialogLeftUp = true;
    BOOL ok = Run([&](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QCompleter* completer = edit ? edit->completer() : nullptr;
        if (completer == nullptr || completer->popup() == nullptr) {
            ADD_FAILURE() << "the name field has no completer";
            dialog->reject();
            return true;
        }
        QWidget* list = completer->popup();
        if (ticks++ == 10) {
            dialog->activateWindow();
            Type(dialog, "a.mi");
        }
        if (ticks <= 10 || (!list->isVisible() && ticks < 250))
            return false;  // the listing and then the completer's list come in
        listWasUp = list->isVisible();
        QObject::connect(dialog, &QDialog::finished, dialog, [&finished] { ++finished; });
        Type(dialog, "d");
        for (int i = 0; i < 2; ++i) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
            QApplication::sendEvent(list, &enter);
            QKeyEvent enterUp(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
            QApplication::sendEvent(list, &enterUp);
            if (i == 0) {
                listLeftUp = list->isVisible();
                dialogLeftUp = dialog->isVisible();
            }
        }
        return true;
    });
    EXPECT_TRUE(listWasUp) << "the completer's list came up for a.mi";
    EXPECT_FALSE(dialogLeftUp);
    EXPECT_FALSE(listLeftUp) << "the completer's list stays up after the dialog";
    EXPECT_EQ(finished, 1) << "a Return after the dialog finished confirmed it again";
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(file_), winpath::ToWindows(root_ + "/a.mid"));
}

// A fresh window of the program's: `dialog` of `catalogue`, of its own
// class `className` with `proc`.
HWND MakeProgramWindow(const vmres::Catalogue* catalogue, const char* dialog, const char* className, WNDPROC proc)
{
    user32_testing::Reset();
    vmres::RegisterCatalogue(catalogue);
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    return CreateDialogParamA(nullptr, dialog, nullptr, nullptr, 0);
}

LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The template name is what CreateDialogParamA asks for, and "Dialog Owner" is the window class,
// which the test registers before creating the window.
const vmres::Dialog ownerDialogs[] = {
    {"OWNER_MAIN", -1, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 100, 60, 200, 150, "Owner", "Dialog Owner",
     nullptr, nullptr, 0, nullptr, 0},
};
const vmres::Catalogue ownerCatalogue{nullptr, 0, ownerDialogs, 1, nullptr, 0, nullptr, 0};

TEST_F(OnScreenDialog, OpensCentredOnItsOwnerWithColumnsWideEnoughToRead)
{
    HWND owner = MakeProgramWindow(&ownerCatalogue, "OWNER_MAIN", "Dialog Owner", OwnerProc);
    ASSERT_NE(owner, nullptr);
    ShowWindow(owner, SW_SHOW);
    user32_testing::PumpMessages();
    RECT ownerRect{};
    ASSERT_TRUE(GetWindowRect(owner, &ownerRect));
    ofn_.hwndOwner = owner;
    // Long enough that a narrow column cuts it.
    open_record::WriteSongs(root_, {"a rather long name for a song of the queue.mid"});
    int ticks = 0;
    Run([&](QFileDialog* dialog) {
        if (++ticks < 15)
            return false;
        QPoint centre = dialog->frameGeometry().center();
        EXPECT_NEAR(centre.x(), (ownerRect.left + ownerRect.right) / 2, 2);
        EXPECT_NEAR(centre.y(), (ownerRect.top + ownerRect.bottom) / 2, 2);
        auto* view = dialog->findChild<QTreeView*>("treeView");
        EXPECT_NE(view, nullptr);
        if (view != nullptr) {
            EXPECT_TRUE(view->isVisible()) << "the detail list";
            QFontMetrics fm(view->font());
            QAbstractItemModel* model = view->model();
            EXPECT_GE(model->rowCount(view->rootIndex()), 3);
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                for (int column = 0; column < view->header()->count(); ++column) {
                    if (view->isColumnHidden(column))
                        continue;
                    QModelIndex index = model->index(row, column, view->rootIndex());
                    QString text = index.data().toString();
                    int room = view->visualRect(index).width();
                    if (column == 0)
                        room -= view->iconSize().width() + 8;  // the icon beside the name
                    EXPECT_GE(room, fm.horizontalAdvance(text)) << "column " << column << ": "
                                                                << text.toStdString();
                }
            }
        }
        dialog->reject();
        return true;
    });
    DestroyWindow(owner);
    user32_testing::Reset();
}

}  // namespace

namespace {

// Global because a window procedure has no access to the test's locals. It may carry over from an
// earlier test, so what counts is the difference between two readings.
int g_timerTicks = 0;

LRESULT CALLBACK TickingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_TIMER)
        ++g_timerTicks;
    return DefWindowProcA(h, m, w, l);
}

const vmres::Dialog tickingDialogs[] = {
    {"TICKING", -1, WS_CAPTION, 0, 0, 0, 100, 50, "Ticking", "Ticking", nullptr, nullptr, 0, nullptr, 0},
};
const vmres::Catalogue tickingCatalogue{nullptr, 0, tickingDialogs, 1, nullptr, 0, nullptr, 0};

// The dialog's own warning ("no such file") is a modal loop of the
// program's too: its timers keep ticking while the warning stands.
TEST_F(OnScreenDialog, TimersGoOnWhileTheDialogsWarningStands)
{
    HWND window = MakeProgramWindow(&tickingCatalogue, "TICKING", "Ticking", TickingProc);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(SetTimer(window, 1, 20, nullptr), 0u);
    g_timerTicks = 0;
    struct Seen {
        std::string text;
        int ticksWhenShown = -1;
        int ticksWhenAnswered = -1;
    };
    auto seen = std::make_shared<Seen>();
    int ticks = 0;
    BOOL ok = Run([&](QFileDialog* dialog) {
        if (++ticks < 10)
            return false;
        if (seen->ticksWhenShown < 0) {
            WhenAMessageBoxShows([seen](QMessageBox* box) {
                seen->text = box->text().toStdString();
                seen->ticksWhenShown = g_timerTicks;
                QPointer<QMessageBox> standing(box);
                QTimer::singleShot(400, [seen, standing] {
                    seen->ticksWhenAnswered = g_timerTicks;
                    if (standing)
                        standing->accept();
                });
            });
            TypeAndEnter(dialog, "nothere.mid");
            return false;
        }
        dialog->reject();
        return true;
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(seen->text.find("no such file"), std::string::npos) << seen->text;
    ASSERT_GE(seen->ticksWhenShown, 0) << "no warning";
    EXPECT_GE(seen->ticksWhenAnswered - seen->ticksWhenShown, 5) << "timer ticks while the warning stood";
    KillTimer(window, 1);
    DestroyWindow(window);
    user32_testing::Reset();
}

// Loops that the toolkit runs on its own inside the dialog (its context
// menu, its question before deleting a file) dispatch the program's timers
// too, as every modal loop does.
TEST_F(OnScreenDialog, TimersGoOnInLoopsTheToolkitRunsOnItsOwn)
{
    HWND window = MakeProgramWindow(&tickingCatalogue, "TICKING", "Ticking", TickingProc);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(SetTimer(window, 1, 20, nullptr), 0u);
    const char* loops[] = {"message box", "menu"};
    for (const char* loop : loops) {
        SCOPED_TRACE(loop);
        int before = -1, after = -1;
        int ticks = 0;
        Run([&](QFileDialog* dialog) {
            if (++ticks < 5)
                return false;
            before = g_timerTicks;
            if (std::string(loop) == "menu") {
                QMenu menu(dialog);
                menu.addAction("Show hidden files");
                QTimer::singleShot(400, &menu, &QMenu::close);
                menu.exec(dialog->mapToGlobal(QPoint(10, 10)));
            } else {
                QMessageBox box(QMessageBox::Question, "Delete", "Are you sure?", QMessageBox::Yes | QMessageBox::No,
                                dialog);
                QTimer::singleShot(400, &box, &QMessageBox::reject);
                box.exec();
            }
            after = g_timerTicks;
            dialog->reject();
            return true;
        });
        EXPECT_GE(after - before, 5) << "timer ticks in the toolkit's own loop";
    }
    KillTimer(window, 1);
    DestroyWindow(window);
    user32_testing::Reset();
}

// What the user types into the field stops at the platform's longest
// path (MAX_PATH, 260, with the terminator), however long the name typed
// or pasted; and Escape still closes the dialog.
TEST_F(OnScreenDialog, ATypedNameStopsAtTheLongestPathAndEscapeStillCloses)
{
    int ticks = 0;
    int held = -1, heldAfterInsert = -1;
    BOOL ok = Run([&](QFileDialog* dialog) {
        if (++ticks < 10)
            return false;
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        // 300 keys go in one by one and 259 stay, which is 260 less the terminator.
        Type(dialog, QString(300, 'a'));
        held = int(edit->text().size());
        // Inserts in one piece, as a paste does, into a field that is already full; the length
        // must not move.
        edit->insert(QString(5000, 'b'));
        heldAfterInsert = int(edit->text().size());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent to the field, not to the dialog, so it also shows that the field lets Escape
        // through.
        QApplication::sendEvent(edit, &escape);
        QKeyEvent escapeUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(edit, &escapeUp);
        return true;
    });
    EXPECT_FALSE(ok) << "Escape cancels";
    EXPECT_EQ(held, 259);
    EXPECT_EQ(heldAfterInsert, 259);
}

}  // namespace
