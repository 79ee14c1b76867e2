// The help window's document for assistive technology (accessible_help.h).
// The toolkit reads a text browser as one label; the help is a document,
// read by the lines it is laid out in.
#include "host/qt/accessible_help.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

#include <algorithm>

#include "host/qt/qt_host.h"

namespace host::a11y {
namespace {

// Presents the help browser to assistive tools as a read-only document whose words are fetched by
// character offset. Every offset a tool passes counts into the string that all() returns, which is
// also the numbering of the browser's text cursor, so positions pass between the two unconverted.
// Caret and selection live in the browser alone; the methods read and set them there. Line
// requests meet in LineAt, and the lines before and after are found by stepping just past its ends
// and asking again. HelpInterfaceFor makes the object, for a browser that carries the help
// document's name.
class HelpDocumentAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit HelpDocumentAccessible(QTextBrowser* b) : QAccessibleWidget(b, QAccessible::Document) {}
    QTextBrowser* browser() const { return static_cast<QTextBrowser*>(widget()); }

    // The name is the document's own title, or the title of the window around it when the document
    // has none.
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
    // Its children are the scroll bars that are shown.
    QList<QScrollBar*> bars() const {
        // Vertical comes before horizontal, and hidden bars take no index: with only the
        // horizontal bar shown, it is child 0. Indices therefore shift as bars come and go.
        QList<QScrollBar*> out;
        for (QScrollBar* b : {browser()->verticalScrollBar(), browser()->horizontalScrollBar()})
            if (b && b->isVisible()) out << b;
        return out;
    }
    int childCount() const override { return int(bars().size()); }
    QAccessibleInterface* child(int index) const override {
        QList<QScrollBar*> b = bars();
        return index >= 0 && index < b.size() ? QAccessible::queryAccessibleInterface(b[index]) : nullptr;
    }
    // An interface whose object is not a scroll bar casts to null, which the list never holds, so
    // it gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(bars().indexOf(qobject_cast<QScrollBar*>(child->object()))) : -1;
    }
    // The cast matters: the text interface is a second base at its own address, and the void
    // pointer returned can no longer be adjusted by the caller.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text: the document's plain text, one character for each of its
    // positions, so offsets are the caret's positions.
    QString all() const { return browser()->document()->toPlainText(); }
    int characterCount() const override { return int(all().size()); }
    // A negative end means the end of the text. Start is clamped first because it is the lower
    // bound for end: in ten characters, (4, 2) becomes (4, 4) and gives an empty string.
    QString text(int start, int end) const override {
        QString t = all();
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
    // The start becomes the anchor and the end the caret, so a start after the end selects
    // backwards; selection() still reports the smaller position first.
    void setSelection(int, int start, int end) override {
        QTextCursor c = browser()->textCursor();
        c.setPosition(std::clamp(start, 0, characterCount()));
        c.setPosition(std::clamp(end, 0, characterCount()), QTextCursor::KeepAnchor);
        browser()->setTextCursor(c);
    }
    // A text cursor holds a single range, so adding a selection replaces the one before.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override {
        QTextCursor c = browser()->textCursor();
        c.clearSelection();
        browser()->setTextCursor(c);
    }
    // Measures with a cursor of its own, leaving the reader's caret alone. cursorRect gives a
    // caret's narrow box in viewport coordinates, so the width is replaced by an average letter's,
    // at least one pixel, and the corner is mapped to the screen.
    QRect characterRect(int offset) const override {
        QTextCursor c(browser()->document());
        c.setPosition(std::clamp(offset, 0, characterCount()));
        QRect r = browser()->cursorRect(c);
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
        // The copy holds the selection as well as the position, so both are put back at the end.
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
        // Take "Hello" and "world" as two blocks, at 0 and 6. Offset 2 gives 0 to 6, newline
        // included; offset 8 gives 6 to 12, cut to 11 because the last block's end mark is not in
        // the plain text.
        QTextDocument* doc = browser()->document();
        QTextBlock block = doc->findBlock(std::clamp(offset, 0, characterCount()));
        if (!block.isValid()) return false;
        QTextLayout* layout = block.layout();
        int inBlock = offset - block.position();
        // A block's length counts its end mark, so length - 1 is the position after its last
        // letter, the furthest one looked up in the layout.
        QTextLine line = layout ? layout->lineForTextPosition(std::clamp(inBlock, 0, block.length() - 1)) : QTextLine();
        // Without a laid-out line the whole block stands in for it, less its end mark.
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
        return true;
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        // Only lines depend on the layout; characters, words and the other units are left to the
        // toolkit's default.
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
        if (!LineAt(offset, &s, &e) || s == 0) {
            *start = *end = -1;
            return QString();
        }
        // The position before this line's start belongs to the previous line: from offset 8 in the
        // example, s is 6, and position 5, the newline, finds "Hello".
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
        // The end is exclusive and takes in the newline at a block's last laid-out line, so it is
        // already the next line's first position: from offset 2, e is 6, where "world" starts.
        return textAtOffset(e, type, start, end);
    }
};

}  // namespace

// Recognises the help's two widgets by object name and returns null for others. The widget check
// comes first because the casts to QWidget below are unchecked.
QAccessibleInterface* HelpInterfaceFor(QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    QString name = object->objectName();
    if (name == QLatin1String(kHelpWindowName) && static_cast<QWidget*>(object)->isWindow())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    // The name alone does not prove the type, so a widget that bears it without being a text
    // browser also ends in null.
    if (name == QLatin1String(kHelpDocumentName))
        if (auto* b = qobject_cast<QTextBrowser*>(object)) return new HelpDocumentAccessible(b);
    return nullptr;
}

}  // namespace host::a11y
