// Popup menus, message boxes and the help window. None of them waits:
// user32 runs its own modal loop until they report that they are done.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "host/host.h"
#include "qt/qt_host.h"

namespace host {
namespace {

QPointer<QMenu> openMenu;
QPointer<QMessageBox> openBox;
QPointer<QWidget> helpWindow;
QPointer<QTextBrowser> helpBrowser;

// Escape closes the help window, from wherever in it the focus is.
class CloseOnEscape : public QObject {
public:
    explicit CloseOnEscape(QWidget* window) : QObject(window), window_(window) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape) return false;
        window_->hide();
        return true;
    }

private:
    QWidget* window_;
};

// The program's icon: the one its own windows carry.
QIcon ProgramIcon() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<TopWindow*>(w) && !w->windowIcon().isNull()) return w->windowIcon();
    return QIcon();
}

void FollowOwner(QWidget* w, HWND owner) {
    TopWindow* o = WidgetOf(owner);
    if (!o) return;
    w->winId();
    o->winId();
    if (w->windowHandle() && o->windowHandle()) w->windowHandle()->setTransientParent(o->windowHandle());
}

}  // namespace

QMenu* OpenMenu() { return openMenu.data(); }
QMessageBox* OpenBox() { return openBox.data(); }
QWidget* HelpWindow() { return helpWindow.data(); }
const char* const kHelpWindowName = "help";
const char* const kHelpDocumentName = "help-document";
QString HelpPlainText() { return helpBrowser ? helpBrowser->toPlainText() : QString(); }

void OpenPopupMenu(HWND owner, const std::vector<PopupItem>& items, POINT screen,
                   std::function<void(UINT_PTR)> chosen, std::function<void()> closed) {
    EnsureApplication();
    auto* menu = new QMenu;
    for (const PopupItem& it : items) {
        if (it.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromLocal8Bit(it.text.c_str()));
        a->setEnabled(!it.grayed);
        if (it.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        UINT_PTR id = it.id;
        a->setData(QVariant::fromValue<qulonglong>(id));
        QObject::connect(a, &QAction::triggered, menu, [chosen, id]() { chosen(id); });
    }
    // The menu hides before its action triggers; the close report waits a
    // turn of the loop so the choice is known by then.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, closed]() {
        QTimer::singleShot(0, menu, [menu, closed]() {
            closed();
            DeleteSoon(menu);
        });
    });
    FollowOwner(menu, owner);
    openMenu = menu;
    // The window system's one popup is a window's system menu. A screen
    // reader is told that it opened, by its name, with the items that can
    // be chosen as its description; the keys then move through them.
    QStringList choices;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled())
            choices << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0) +
                           (a->isChecked() ? QStringLiteral(" (checked)") : QString());
    menu->setTitle(QStringLiteral("System"));
    menu->setAccessibleName(QStringLiteral("System"));
    menu->setAccessibleDescription(choices.join(QStringLiteral(", ")));
    menu->popup(QPoint(int(screen.x), int(screen.y)));
    QAccessibleEvent opened(menu, QAccessible::Focus);
    QAccessible::updateAccessibility(&opened);
}

void OpenMessageBox(HWND owner, const std::string& text, const std::string& caption, BoxIcon icon,
                    std::function<void()> closed) {
    EnsureApplication();
    QMessageBox::Icon qicon = icon == BoxIcon::Exclamation   ? QMessageBox::Warning
                              : icon == BoxIcon::Information ? QMessageBox::Information
                                                             : QMessageBox::NoIcon;
    auto* box = new QMessageBox(qicon, QString::fromLocal8Bit(caption.c_str()),
                                QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    FollowOwner(box, owner);
    QObject::connect(box, &QMessageBox::finished, box, [box, closed](int) {
        closed();
        DeleteSoon(box);
    });
    openBox = box;
    box->show();
    RaiseAndActivate(box);
}

// Puts the help's caret at the start of the line that holds the anchor.
static void CaretToAnchor(QTextBrowser* browser, const QString& name) {
    QTextDocument* doc = browser->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().anchorNames().contains(name)) continue;
            QTextCursor c(doc);
            c.setPosition(f.position());
            browser->setTextCursor(c);
            return;
        }
    }
}

void ShowHelp(const std::string& hostPath, const std::string& shownName) {
    EnsureApplication();
    if (!helpWindow) {
        // Named before anything can ask: assistive technology reads the
        // window as a frame and the browser as a document (accessible_help).
        auto* w = new QWidget(nullptr, Qt::Window);
        w->setObjectName(QLatin1String(kHelpWindowName));
        w->setWindowTitle(QStringLiteral("Help"));
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* browser = new QTextBrowser;
        browser->setObjectName(QLatin1String(kHelpDocumentName));
        browser->setOpenExternalLinks(false);
        // A caret to read by: the arrows move it a line at a time, Tab
        // goes from link to link.
        browser->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
        browser->verticalScrollBar()->setAccessibleName(QStringLiteral("Vertical"));
        browser->horizontalScrollBar()->setAccessibleName(QStringLiteral("Horizontal"));
        layout->addWidget(browser);
        // A link followed moves the caret to its target, so the reader's
        // place (and the line it reads) is where the view went.
        QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& url) {
            if (!url.hasFragment()) return;
            QPointer<QTextBrowser> b = browser;
            QString name = url.fragment(QUrl::FullyDecoded);
            QTimer::singleShot(0, b, [b, name]() {
                if (b) CaretToAnchor(b, name);
            });
        });
        w->resize(600, 480);
        auto* escape = new CloseOnEscape(w);
        w->installEventFilter(escape);
        browser->installEventFilter(escape);
        browser->viewport()->installEventFilter(escape);
        helpWindow = w;
        helpBrowser = browser;
    }
    QFileInfo info(QString::fromLocal8Bit(hostPath.c_str()));
    if (!hostPath.empty() && info.isFile() && info.isReadable()) {
        helpBrowser->setSearchPaths({info.absolutePath()});
        helpBrowser->setSource(QUrl::fromLocalFile(info.absoluteFilePath()), QTextDocument::HtmlResource);
        helpBrowser->reload();
        helpBrowser->verticalScrollBar()->setValue(0);
        QString title = helpBrowser->documentTitle();
        helpWindow->setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
    } else {
        QString name = QString::fromLocal8Bit(shownName.c_str()).toHtmlEscaped();
        helpBrowser->setHtml(QStringLiteral("<p>The help file <b>%1</b> cannot be found.</p>").arg(name));
        helpWindow->setWindowTitle(QStringLiteral("Help"));
    }
    QIcon icon = ProgramIcon();
    if (!icon.isNull()) helpWindow->setWindowIcon(icon);
    helpWindow->show();
    RaiseAndActivate(helpWindow);
}

void CloseHelp() {
    if (helpWindow) helpWindow->hide();
}

bool HelpIsOpen() { return helpWindow && helpWindow->isVisible(); }

}  // namespace host
