// The help window's document for assistive technology (accessible_help.h).
// The toolkit reads a text browser as one label; the help is a document,
// read by the lines it is laid out in.
#include "qt/accessible_help.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

#include <algorithm>
#include <vector>

#include "qt/qt_host.h"

namespace host::a11y {
namespace {

struct Link {
    // Both are document positions, start included and end excluded, the same numbering that text
    // cursors use.
    int start, end;
    QString href;
};

// The document's links, in their order: runs of text that carry one href.
std::vector<Link> LinksOf(QTextDocument* doc) {
    // Text with one href can arrive as several fragments when its format changes midway. Fragments
    // 10 to 14 and 14 to 19 with the same href become one link, 10 to 19. A link running over a
    // block break stays two entries, because the block separator sits between the end of one and
    // the start of the next.
    std::vector<Link> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            QTextCharFormat cf = f.charFormat();
            if (!f.isValid() || !cf.isAnchor() || cf.anchorHref().isEmpty()) continue;
            int start = f.position(), end = f.position() + f.length();
            if (!out.empty() && out.back().end == start && out.back().href == cf.anchorHref()) out.back().end = end;
            else out.push_back({start, end, cf.anchorHref()});
        }
    return out;
}

QAccessibleInterface* LinkInterface(QTextBrowser* b, int index);

// One link of the help: read by its text, pressed to follow it. The
// browser's Tab selects it, which is told as the focus moving to it.
class HelpLinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    HelpLinkAccessible(QTextBrowser* b, Link link) : browser_(b), link_(std::move(link)) {}
    const Link& link() const { return link_; }
    // LinkIds calls this just before deleting the interface. With the browser pointer cleared,
    // isValid() turns false and the methods that need the browser give empty results. The same
    // happens when the browser itself is destroyed.
    void Retire() { browser_ = nullptr; }

    bool isValid() const override { return browser_ != nullptr; }
    // A link has no QObject behind it, so it is registered and found by its accessible id, and
    // events about it must be built from the interface.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return browser_ ? browser_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return browser_ ? QAccessible::queryAccessibleInterface(browser_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!browser_) return QString();
        if (t == QAccessible::Name)
            return browser_->document()->toPlainText().mid(link_.start, link_.end - link_.start).trimmed();
        if (t == QAccessible::Value) return link_.href;
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!browser_) return QRect();
        QTextCursor c(browser_->document());
        c.setPosition(link_.start);
        // cursorRect answers in viewport coordinates, hence the mapping to the screen at the end.
        QRect a = browser_->cursorRect(c);
        c.setPosition(link_.end);
        QRect z = browser_->cursorRect(c);
        // With both ends on one line, the box runs from the start caret to the end caret. When the
        // link wraps, the tops differ and the result covers only the place where the link starts.
        QRect r = a.top() == z.top() ? a.united(z) : a.united(QRect(a.left(), a.top(), 1, a.height()));
        return QRect(browser_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!browser_) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.linked = true;
        QTextCursor c = browser_->textCursor();
        // The selection must match the link's range exactly, the same test that
        // LinkFocusTeller::Tell uses. A wider or partial selection made by hand is not focus.
        s.focused = browser_->hasFocus() && c.selectionStart() == link_.start && c.selectionEnd() == link_.end;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The result travels as void*, so it must be cast to the action base first: with two base
        // classes, that base may lie at a different address than this.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction() || !browser_) return;
        // The lambda takes copies and not this: following the link can change the document, and
        // LinkIds then deletes this interface, perhaps before the timer fires. Having the browser
        // as the timer's context drops the call if the browser is destroyed first.
        QPointer<QTextBrowser> b = browser_;
        QString href = link_.href;
        // Later, as a click would: not from inside the reader's call.
        QTimer::singleShot(0, b, [b, href]() {
            if (!b) return;
            // "#keys" scrolls to the anchor "keys" in the page already shown. Anything else is
            // resolved against the current page, so "b.html" seen from "qrc:/help/a.html" loads
            // "qrc:/help/b.html".
            if (href.startsWith(QLatin1Char('#'))) b->scrollToAnchor(href.mid(1));
            else b->setSource(b->source().resolved(QUrl(href)));
        });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTextBrowser> browser_;
    Link link_;
};

// The link interfaces of the help's document, made again when it changes.
struct LinkSet {
    // Browser, revision and length together are the key of the cache, and a difference in one of
    // them rebuilds it. There is one set in all, so asking for a second browser discards the links
    // of the first.
    QPointer<QTextBrowser> browser;
    int revision = -1;
    int length = -1;
    // Ids and not pointers: the toolkit owns the registered interfaces, and an id that it no
    // longer knows looks up as null.
    std::vector<QAccessible::Id> ids;
};

LinkSet& links() {
    // Allocated once and not deleted, so no destructor of it runs during program exit.
    static auto* s = new LinkSet;
    return *s;
}

const std::vector<QAccessible::Id>& LinkIds(QTextBrowser* b) {
    // Returns the ids of the links in document order, rebuilding them first if the document has
    // changed. The reference points into the shared set, so a later call may empty and refill it:
    // don't keep it, or an interface found through it, across anything that can change the
    // document.
    LinkSet& s = links();
    QTextDocument* doc = b->document();
    // The browser is held by a QPointer, which becomes null when the browser is destroyed, so a
    // new browser at the same address doesn't match the old entry.
    if (s.browser == b && s.revision == doc->revision() && s.length == doc->characterCount()) return s.ids;
    for (QAccessible::Id id : s.ids) {
        // The cast holds because the ids in this set come only from the registration below. Retire
        // comes before the deletion, while the object still exists.
        if (auto* l = static_cast<HelpLinkAccessible*>(QAccessible::accessibleInterface(id))) l->Retire();
        QAccessible::deleteAccessibleInterface(id);
    }
    s.ids.clear();
    s.browser = b;
    s.revision = doc->revision();
    s.length = doc->characterCount();
    // Registration hands the interface to the toolkit, which is why the old ones are removed with
    // deleteAccessibleInterface and not with delete.
    for (const Link& l : LinksOf(doc)) s.ids.push_back(QAccessible::registerAccessibleInterface(new HelpLinkAccessible(b, l)));
    return s.ids;
}

QAccessibleInterface* LinkInterface(QTextBrowser* b, int index) {
    const std::vector<QAccessible::Id>& ids = LinkIds(b);
    return index >= 0 && size_t(index) < ids.size() ? QAccessible::accessibleInterface(ids[size_t(index)]) : nullptr;
}

// The document's constructor looks for a child of this name to learn whether a teller is already
// installed.
constexpr const char* kTellerName = "help-link-focus";

// Tab and Shift+Tab select the next link without telling anyone: told
// here as the focus moving to that link. A link followed puts the caret at
// its target (popups.cpp): told as the focus going back from the link to
// the document, before the toolkit tells of the caret, so that a reader
// reads the document's line at the new caret.
class LinkFocusTeller : public QObject {
public:
    // The browser is the teller's parent and deletes it along with itself.
    explicit LinkFocusTeller(QTextBrowser* b) : QObject(b), browser_(b) {
        setObjectName(QLatin1String(kTellerName));
        connect(b, &QTextBrowser::anchorClicked, this, [this](const QUrl&) { following_ = true; });
        connect(b, &QTextEdit::cursorPositionChanged, this, [this]() {
            // While a selection exists, the caret hasn't yet settled at the target, so the flag
            // stays set and waits for the next move. Clearing it afterwards gives one focus event
            // for each link followed.
            if (!following_ || browser_->textCursor().hasSelection()) return;
            following_ = false;
            QAccessibleEvent focus(browser_, QAccessible::Focus);
            TellEvent(focus);
        });
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            // A key press ends the wait for a target, so later caret moves by keyboard aren't
            // mistaken for a followed link. The filter sees the key before the browser does: if
            // Enter follows a link, the flag is cleared first and then set by anchorClicked.
            following_ = false;
            int key = static_cast<QKeyEvent*>(e)->key();
            // The browser hasn't handled the Tab yet and the old selection still stands. The zero
            // timer runs Tell after the key has been processed.
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) QTimer::singleShot(0, this, [this]() { Tell(); });
        }
        // The filter only watches; the browser still gets each event.
        return false;
    }
    void Tell() {
        if (!browser_) return;
        // If the selection matches no link, as when Tab leaves the last one, nothing is told.
        QTextCursor c = browser_->textCursor();
        const std::vector<QAccessible::Id>& ids = LinkIds(browser_);
        for (QAccessible::Id id : ids) {
            auto* l = static_cast<HelpLinkAccessible*>(QAccessible::accessibleInterface(id));
            if (l && l->link().start == c.selectionStart() && l->link().end == c.selectionEnd()) {
                QAccessibleEvent focus(l, QAccessible::Focus);
                TellEvent(focus);
                return;
            }
        }
    }

private:
    QTextBrowser* browser_;
    bool following_ = false;  // a link was followed: the caret goes to its target
};

// Holds no data of its own: links come from LinkIds, text from the document's plain text and lines
// from its layout, each asked for afresh. Offsets taken before a change of page therefore mean
// nothing after it.
class HelpDocumentAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit HelpDocumentAccessible(QTextBrowser* b) : QAccessibleWidget(b, QAccessible::Document) {
        // If an interface is made again for the same browser, the teller already there is kept. A
        // second one would tell each Tab twice.
        if (!b->findChild<QObject*>(QLatin1String(kTellerName), Qt::FindDirectChildrenOnly))
            b->installEventFilter(new LinkFocusTeller(b));
    }
    QTextBrowser* browser() const { return static_cast<QTextBrowser*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            QString title = browser()->documentTitle();
            return title.isEmpty() ? browser()->window()->windowTitle() : title;
        }
        if (t == QAccessible::Value) return QString();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }
    // Its children are its links, then the scroll bars that are shown.
    QList<QScrollBar*> bars() const {
        // Hidden bars are left out, so child counts and indexes after the links shift as bars come
        // and go.
        QList<QScrollBar*> out;
        for (QScrollBar* b : {browser()->verticalScrollBar(), browser()->horizontalScrollBar()})
            if (b && b->isVisible()) out << b;
        return out;
    }
    int linkCount() const { return int(LinkIds(browser()).size()); }
    int childCount() const override { return linkCount() + int(bars().size()); }
    QAccessibleInterface* child(int index) const override {
        int links = linkCount();
        if (index >= 0 && index < links) return LinkInterface(browser(), index);
        QList<QScrollBar*> b = bars();
        // With three links and only the horizontal bar shown, 0 to 2 are links and 3 is that bar.
        // indexOfChild must keep the same order.
        index -= links;
        return index >= 0 && index < b.size() ? QAccessible::queryAccessibleInterface(b[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        const std::vector<QAccessible::Id>& ids = LinkIds(browser());
        // Links are matched by id since they have no object; scroll bars are matched below by
        // their widget.
        auto it = std::find(ids.begin(), ids.end(), QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child)));
        if (it != ids.end()) return int(it - ids.begin());
        int bar = int(bars().indexOf(qobject_cast<QScrollBar*>(child->object())));
        return bar < 0 ? -1 : linkCount() + bar;
    }
    QAccessibleInterface* focusChild() const override {
        for (int i = 0; i < linkCount(); ++i)
            if (QAccessibleInterface* l = LinkInterface(browser(), i); l && l->state().focused) return l;
        // No link is selected, so the focus, if the browser has it, is on the document itself.
        return nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text: the document's plain text, one character for each of its
    // positions, so offsets are the caret's positions.
    QString all() const { return browser()->document()->toPlainText(); }
    // One less than QTextDocument::characterCount(), which also counts the final block separator.
    // For "ab" and "cd" in two blocks this gives 5, which is also the last valid caret position
    // and so the upper bound of the clamps below.
    int characterCount() const override { return int(all().size()); }
    QString text(int start, int end) const override {
        QString t = all();
        // start is clamped first because it is the lower bound for end. A negative end means the
        // end of the text, and an end before start gives an empty string.
        start = std::clamp(start, 0, int(t.size()));
        end = end < 0 ? int(t.size()) : std::clamp(end, start, int(t.size()));
        return t.mid(start, end - start);
    }
    int cursorPosition() const override { return browser()->textCursor().position(); }
    void setCursorPosition(int position) override {
        QTextCursor c = browser()->textCursor();
        c.setPosition(std::clamp(position, 0, characterCount()));
        browser()->setTextCursor(c);
        browser()->ensureCursorVisible();
    }
    int selectionCount() const override { return browser()->textCursor().hasSelection() ? 1 : 0; }
    void selection(int index, int* start, int* end) const override {
        QTextCursor c = browser()->textCursor();
        if (index != 0 || !c.hasSelection()) {
            *start = *end = 0;
            return;
        }
        *start = c.selectionStart();
        *end = c.selectionEnd();
    }
    // A text cursor holds one selection, so the index is ignored and addSelection replaces what
    // was selected. start becomes the anchor and end the caret; they may come in either order.
    void setSelection(int, int start, int end) override {
        QTextCursor c = browser()->textCursor();
        c.setPosition(std::clamp(start, 0, characterCount()));
        c.setPosition(std::clamp(end, 0, characterCount()), QTextCursor::KeepAnchor);
        browser()->setTextCursor(c);
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override {
        QTextCursor c = browser()->textCursor();
        // The caret stays where it is; only the anchor moves to it.
        c.clearSelection();
        browser()->setTextCursor(c);
    }
    QRect characterRect(int offset) const override {
        QTextCursor c(browser()->document());
        c.setPosition(std::clamp(offset, 0, characterCount()));
        QRect r = browser()->cursorRect(c);
        // A caret's rectangle is only a sliver, so it is widened to the font's average character.
        // The width is an estimate, not that of the character at the offset.
        r.setWidth(std::max(1, browser()->fontMetrics().averageCharWidth()));
        return QRect(browser()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        QPoint local = browser()->viewport()->mapFromGlobal(point);
        return browser()->cursorForPosition(local).position();
    }
    void scrollToSubstring(int start, int) override {
        QTextCursor c(browser()->document());
        c.setPosition(std::clamp(start, 0, characterCount()));
        QTextCursor keep = browser()->textCursor();
        browser()->setTextCursor(c);
        browser()->ensureCursorVisible();
        browser()->setTextCursor(keep);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return QString();
    }

    // Lines as the document lays them out: a heading, a table cell, a
    // list item or a line of a paragraph.
    bool LineAt(int offset, int* start, int* end) const {
        // Finds the laid-out line holding offset and gives its range, end excluded. Say a block
        // starts at 10 with 20 characters and its newline, wrapped after 12. Offset 25 is 15
        // within the block, on the second line, which starts at 22 and ends at 30, or 31 with the
        // newline.
        QTextDocument* doc = browser()->document();
        QTextBlock block = doc->findBlock(std::clamp(offset, 0, characterCount()));
        if (!block.isValid()) return false;
        QTextLayout* layout = block.layout();
        int inBlock = offset - block.position();
        // The block's length counts its separator, so length - 1 is the newline's place, which
        // belongs to the last line. The clamp also brings an offset outside the document into the
        // block found.
        QTextLine line = layout ? layout->lineForTextPosition(std::clamp(inBlock, 0, block.length() - 1)) : QTextLine();
        if (!line.isValid()) {
            *start = block.position();
            *end = block.position() + block.length() - 1;
        } else {
            *start = block.position() + line.textStart();
            *end = *start + line.textLength();
            // The last line of a block takes the block's end (its newline).
            if (line.lineNumber() == layout->lineCount() - 1) *end = block.position() + block.length();
        }
        *end = std::min(*end, characterCount());
        // The cap just above matters in the last block, whose separator is not part of the plain
        // text: there the end would otherwise be one past characterCount().
        return true;
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        // Characters, words and the other boundaries are left to the toolkit, which works them out
        // from text() and characterCount().
        if (type != QAccessible::LineBoundary) return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
        if (!LineAt(offset, start, end)) {
            *start = *end = -1;
            return QString();
        }
        return text(*start, *end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
        int s = 0, e = 0;
        // Offsets of -1 with an empty string mean that there is no such line, here because offset
        // is already on the first.
        if (!LineAt(offset, &s, &e) || s == 0) {
            *start = *end = -1;
            return QString();
        }
        return textAtOffset(s - 1, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
        int s = 0, e = 0;
        if (!LineAt(offset, &s, &e) || e >= characterCount()) {
            *start = *end = -1;
            return QString();
        }
        // e is excluded from this line and so is the first position of the next. This relies on
        // LineAt counting the newline into a block's last line: an e left on the newline would
        // find the same line again.
        return textAtOffset(e, type, start, end);
    }
};

}  // namespace

QAccessibleInterface* HelpInterfaceFor(QObject* object) {
    // Null means that the object is neither the help window nor its document. The widget check
    // must come before the static casts below.
    if (!object || !object->isWidgetType()) return nullptr;
    QString name = object->objectName();
    // The name alone is not enough: the widget must also be a top-level window.
    if (name == QLatin1String(kHelpWindowName) && static_cast<QWidget*>(object)->isWindow())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (name == QLatin1String(kHelpDocumentName))
        if (auto* b = qobject_cast<QTextBrowser*>(object)) return new HelpDocumentAccessible(b);
    return nullptr;
}

}  // namespace host::a11y
