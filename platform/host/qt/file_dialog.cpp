// The open-file dialog on screen: Qt's own file dialog, shown modally to
// the owner while the program's message queue keeps being dispatched, so
// timer ticks and media notices go on reaching the main window.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "comdlg32/file_request.h"
#include "host/qt/host.h"
#include "host/qt/modal.h"

namespace {

// "MIDI (*.rmi;*.mid)" with "*.rmi;*.mid" as Qt's name filter. The display
// name is shown as it is; Qt reads the patterns from the last parentheses.
QString NameFilter(const std::pair<std::string, std::string>& filter)
{
    QString patterns = QString::fromLocal8Bit(filter.second.c_str()).replace(';', ' ');
    return QString::fromLocal8Bit(filter.first.c_str()) + " (" + patterns + ")";
}

}  // namespace

namespace comdlg32 {

FileAnswer ShowOpenDialog(const FileRequest& request)
{
    host::EnsureApplication();
    FileAnswer answer;

    QFileDialog dialog;
    dialog.setWindowTitle(QString::fromLocal8Bit(request.title.c_str()));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                                           : (request.mustExist ? QFileDialog::ExistingFile
                                                                : QFileDialog::AnyFile));
    dialog.setDirectory(QString::fromLocal8Bit(request.initialHostDir.c_str()));

    QStringList filters;
    for (const auto& filter : request.filters)
        filters << NameFilter(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(request.filterIndex - 1, filters.first()));
    }
    // Modal to the owner, while the program's queue keeps being dispatched.
    if (host::RunModal(&dialog, request.owner) != QDialog::Accepted)
        return answer;
    for (const QString& file : dialog.selectedFiles()) {
        QFileInfo info(file);
        if (request.mustExist && !info.exists())
            continue;
        answer.hostPaths.push_back(QFileInfo(file).absoluteFilePath().toLocal8Bit().toStdString());
    }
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
