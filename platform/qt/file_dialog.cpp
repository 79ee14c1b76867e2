// The open-file dialog on screen: Qt's own file dialog, shown modally to
// the owner while the program's message queue keeps being dispatched, so
// timer ticks and media notices go on reaching the main window.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmapCache>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTreeView>

#include <malloc.h>

#include <algorithm>

#include "comdlg32/file_request.h"
#include "host/host.h"
#include "host/resident_pages.h"
#include "qt/modal.h"
#include "qt/qt_host.h"
#include "user32/window.h"

namespace {

// "MIDI (*.rmi;*.mid)" with "*.rmi;*.mid" as Qt's name filter. The display
// name is shown as it is; Qt reads the patterns from the last parentheses.
QString NameFilter(const std::pair<std::string, std::string>& filter)
{
    QString patterns = QString::fromLocal8Bit(filter.second.c_str()).replace(';', ' ');
    return QString::fromLocal8Bit(filter.first.c_str()) + " (" + patterns + ")";
}

// Qt's dialog, answering with what the file-name field names, as the
// platform's dialog does: a name typed there is taken even when the filter
// hides it, and a choice the caller cannot take keeps the dialog open.
class OpenDialog : public QFileDialog {
public:
    explicit OpenDialog(const comdlg32::FileRequest& request) : request_(request) {}

    const QStringList& Chosen() const { return chosen_; }

    // Qt greys Open while the field names a file its filter hides; this
    // dialog takes such a name, so Open stays usable while the field holds
    // any text. Called once the dialog's widgets exist.
    void KeepOpenUsableForTypedNames()
    {
        auto* buttons = findChild<QDialogButtonBox*>("buttonBox");
        auto* edit = findChild<QLineEdit*>("fileNameEdit");
        open_ = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (open_ == nullptr || edit == nullptr)
            return;
        edit_ = edit;
        // After Qt's own reaction to the text, which comes first.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!text.trimmed().isEmpty())
                open_->setEnabled(true);
        });
        open_->installEventFilter(this);
    }

    // The field takes what a name can be on the platform: a path holds at
    // most MAX_PATH (260) characters with its terminator. Without a bound,
    // every key typed into a name of thousands of characters lays the whole
    // text out again and the dialog falls seconds behind its keys. Only what
    // the user types is cut: names the dialog writes for a selection in its
    // list may be longer. A key that would go past the bound is refused; a
    // paste is cut to it.
    void LimitTypedNames()
    {
        auto* edit = findChild<QLineEdit*>("fileNameEdit");
        if (edit == nullptr)
            return;
        limited_ = edit;
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
            if (text.size() <= kLongestTypedName)
                return;
            int cursor = std::min(edit->cursorPosition(), kLongestTypedName);
            edit->setText(text.left(kLongestTypedName));
            edit->setCursorPosition(cursor);
        });
    }

    static constexpr int kLongestTypedName = 260 - 1;

    // The names of the file-name field: one, or several in double quotes
    // (as the dialog writes a selection of several), each taken in the
    // folder shown unless it is a full path.
    QStringList TypedFiles() const
    {
        QStringList names;
        auto* edit = findChild<QLineEdit*>("fileNameEdit");
        QString text = edit ? edit->text() : QString();
        if (!text.contains('"')) {
            if (!text.trimmed().isEmpty())
                names << text;
        } else {
            const QStringList tokens = text.split('"');
            for (int i = 1; i < tokens.size(); i += 2)
                if (!tokens[i].isEmpty())
                    names << tokens[i];
        }
        QStringList files;
        for (const QString& name : names)
            files << QDir::cleanPath(directory().absoluteFilePath(name));
        return files;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == limited_ && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const QString typed = key->text();
            if (!typed.isEmpty() && typed.at(0).isPrint() &&
                limited_->text().size() - limited_->selectedText().size() + typed.size() > kLongestTypedName)
                return true;
        }
        if (watched == open_ && event->type() == QEvent::EnabledChange && !open_->isEnabled() &&
            edit_ != nullptr && !edit_->text().trimmed().isEmpty())
            open_->setEnabled(true);
        return QFileDialog::eventFilter(watched, event);
    }

    // The name completer's list goes with the dialog. Left up, it would
    // stand over the owner until the dialog is destroyed, holding the
    // keyboard, and the keys typed ahead after the Return that closed the
    // dialog would still be handed to its field.
    void done(int result) override
    {
        auto* edit = findChild<QLineEdit*>("fileNameEdit");
        if (QCompleter* completer = edit ? edit->completer() : nullptr)
            if (completer->popup() != nullptr)
                completer->popup()->hide();
        QFileDialog::done(result);
    }

    void accept() override
    {
        // A dialog that has finished takes no second confirmation from keys
        // that were on their way to it.
        if (!isVisible())
            return;
        QStringList files = TypedFiles();
        if (files.isEmpty())
            files = selectedFiles();
        if (files.isEmpty())
            return;
        // One folder named: go into it, as the dialog always does.
        if (files.size() == 1 && QFileInfo(files[0]).isDir()) {
            setDirectory(files[0]);
            if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
                edit->clear();
            return;
        }
        if (!request_.multiSelect && files.size() > 1) {
            Warn(tr("Choose one file only."));
            return;
        }
        std::vector<std::string> hostPaths;
        for (const QString& file : files) {
            QFileInfo info(file);
            if (info.isDir() || (request_.mustExist && !info.exists())) {
                Warn(tr("%1\nThere is no such file. Check the name and try again.").arg(info.fileName()));
                return;
            }
            hostPaths.push_back(info.absoluteFilePath().toLocal8Bit().toStdString());
        }
        if (request_.fits && !request_.fits(hostPaths)) {
            Warn(tr("The names of the %n chosen file(s) are too long for the program to take at once.\n"
                    "Choose fewer files.", nullptr, int(files.size())));
            return;
        }
        chosen_ = files;
        // QFileDialog's own accept would answer with the files its list
        // shows selected and drop a typed name that its filter hides.
        QDialog::accept();
    }

private:
    // Inside the program's modal loop, so its timers and media notices go
    // on while the warning stands.
    void Warn(const QString& text)
    {
        QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        host::RunModalOver(&box);
    }

    const comdlg32::FileRequest& request_;
    QStringList chosen_;
    QPushButton* open_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QLineEdit* limited_ = nullptr;
};

// Every column of the detail list as wide as what it shows, the name
// taking the room that is left.
void ReadableColumns(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>("treeView");
    if (view == nullptr)
        return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

// Centred on the owner's window (on the screen when there is none), kept
// on the screen.
void CentreOnOwner(QDialog& dialog, HWND owner)
{
    QWidget* ownerWidget = host::WidgetOf(user32::TopLevelOf(owner));
    QScreen* screen = ownerWidget ? ownerWidget->screen() : QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QSize size(std::min(760, area.width()), std::min(460, area.height()));
    dialog.resize(size);
    QPoint centre = ownerWidget ? ownerWidget->frameGeometry().center() : area.center();
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(centre);
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    dialog.move(frame.topLeft());
}

}  // namespace

namespace comdlg32 {

FileAnswer ShowOpenDialog(const FileRequest& request)
{
    // While it is up, the dialog's model, icons and the pixmaps its style
    // draws take some 2 MB of the heap, and the code and files it reads some
    // 5 MB of resident pages. Once it has gone, that goes back to the
    // system, so that the player keeps only what it plays.
    struct GiveBackOnReturn {
        ~GiveBackOnReturn() {
            QPixmapCache::clear();
            malloc_trim(0);
            host::LetGoOfToolkitPages();
        }
    } giveBack;
    host::EnsureApplication();
    FileAnswer answer;

    OpenDialog dialog(request);
    dialog.setWindowTitle(QString::fromLocal8Bit(request.title.c_str()));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                                           : (request.mustExist ? QFileDialog::ExistingFile
                                                                : QFileDialog::AnyFile));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(QString::fromLocal8Bit(request.initialHostDir.c_str()));

    QStringList filters;
    for (const auto& filter : request.filters)
        filters << NameFilter(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(request.filterIndex - 1, filters.first()));
    }
    ReadableColumns(dialog);
    dialog.KeepOpenUsableForTypedNames();
    dialog.LimitTypedNames();
    CentreOnOwner(dialog, request.owner);
    // Modal to the owner, while the program's queue keeps being dispatched.
    if (host::RunModal(&dialog, request.owner) != QDialog::Accepted)
        return answer;
    for (const QString& file : dialog.Chosen())
        answer.hostPaths.push_back(QFileInfo(file).absoluteFilePath().toLocal8Bit().toStdString());
    answer.confirmed = !answer.hostPaths.empty();
    // The dialog names the chosen filter as it shows it, without the
    // patterns that Qt reads from the last parentheses.
    answer.filterIndex = request.filterIndex;
    for (int i = 0; i < filters.size(); ++i) {
        if (filters[i].startsWith(dialog.selectedNameFilter())) {
            answer.filterIndex = i + 1;
            break;
        }
    }
    return answer;
}

}  // namespace comdlg32
