// The controls' painter, drawn with the desktop's QStyle so buttons, check
// boxes, group boxes, lists and scroll bars look like the desktop's own.
#include <algorithm>

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include "host/host.h"
#include "qt/qt_host.h"
#include "user32/window.h"

namespace host {

QPixmap IconPixmap(HICON icon);

namespace {

// A RECT's right and bottom lie just outside it, so the plain difference is the size: left 10 and
// right 30 give a width of 20, and QRect::right() is then 29.
QRect ToQ(const RECT& r) { return QRect(int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)); }

QString ToQString(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

// Draws each control as a QStyle primitive on a painter it only borrows, so it must not outlive
// the paint call that made it. The widget lends its style and palette; what is particular to a
// control, such as focus or being enabled, comes from the Look passed in.
class StylePainter : public user32::Painter {
public:
    StylePainter(QWidget* widget, QPainter& p) : widget_(widget), p_(p), style_(widget->style()) {}

    // The order matters: the old translation is dropped so that offsets don't add up, the clip is
    // set in the widget's coordinates, and only then does the origin move to the window's corner.
    // With r at (10, 20), a control drawn at (0, 0) lands at (10, 20).
    void SetWindow(const RECT& r, const RECT& clip) override {
        p_.resetTransform();
        p_.setClipRect(ToQ(clip));
        p_.translate(r.left, r.top);
        size_ = QSize(int(r.right - r.left), int(r.bottom - r.top));
    }

    void SetFont(const user32::FontSpec& font) override { p_.setFont(FontFor(font)); }

    void FillRect(const RECT& r, user32::Rgb c) override {
        // Red is in the high byte and blue in the low one, so 0xFF8000 gives 255, 128, 0. This is
        // the reverse of a COLORREF.
        p_.fillRect(ToQ(r), QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)));
    }

    void PushButton(const RECT& r, const std::string& text, const user32::Look& look) override {
        QStyleOptionButton opt;
        Init(opt, r, look);
        opt.text = ToQString(text);
        opt.state |= look.pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        if (look.isDefault) opt.features |= QStyleOptionButton::DefaultButton;
        // Set on every button, default or not: some styles keep a margin for the default frame on
        // such buttons, and the face then keeps its size when the default moves.
        opt.features |= QStyleOptionButton::AutoDefaultButton;
        style_->drawControl(QStyle::CE_PushButton, &opt, &p_, widget_);
    }

    void CheckBox(const RECT& r, const std::string& text, const user32::Look& look) override {
        QStyleOptionButton opt;
        Init(opt, r, look);
        opt.text = ToQString(text);
        opt.state |= look.checked ? QStyle::State_On : QStyle::State_Off;
        if (look.pressed) opt.state |= QStyle::State_Sunken;
        style_->drawControl(QStyle::CE_CheckBox, &opt, &p_, widget_);
    }

    // The classic group box: its frame's top line runs through the middle
    // of the caption's first line and is broken where the caption stands,
    // a character's width in from the left; the dialog's layout counts on
    // the caption taking no room above the frame.
    void GroupBox(const RECT& r, const std::string& text, const user32::Look& look) override {
        QRect box = ToQ(r);
        QFontMetrics fm(p_.font());
        QString caption = ToQString(text);
        const int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic;
        QRect captionRect;
        if (!caption.isEmpty()) {
            // With a box 100 wide and an average character of 6, the caption gets 88 pixels
            // starting 6 in. A box narrower than two indents leaves no room, so captionRect comes
            // out empty and neither gap nor text is drawn.
            int indent = fm.averageCharWidth();
            QRect room(box.left() + indent, box.top(), std::max(0, box.width() - 2 * indent), fm.height());
            captionRect = style_->itemTextRect(fm, room, textFlags, look.enabled, caption) & room;
        }

        QStyleOptionFrame frame;
        Init(frame, r, look);
        frame.state &= ~QStyle::State_HasFocus;
        // Only the top edge moves: a line height of 16 lowers it by 8, and the bottom stays where
        // it was.
        frame.rect = box.adjusted(0, caption.isEmpty() ? 0 : fm.height() / 2, 0, 0);
        // An etched box, drawn where it is asked for (a style's own group
        // box frame leaves room above itself for a caption of its own).
        frame.frameShape = QFrame::Box;
        frame.state |= QStyle::State_Sunken;
        frame.lineWidth = 1;
        frame.midLineWidth = 0;
        frame.features = QStyleOptionFrame::None;
        p_.save();
        if (!captionRect.isEmpty()) {
            // A blank of a couple of pixels on either side of the caption.
            QRegion around(box.adjusted(-1, -1, 1, 1));
            // Intersecting keeps the clip that SetWindow set; replacing it would let the frame
            // paint outside the area being redrawn.
            p_.setClipRegion(around.subtracted(QRegion(captionRect.adjusted(-2, 0, 2, 0))), Qt::IntersectClip);
        }
        style_->drawControl(QStyle::CE_ShapedFrame, &frame, &p_, widget_);
        // The clip with the gap must go before the caption is drawn, since the caption stands
        // exactly in that gap.
        p_.restore();

        if (!captionRect.isEmpty())
            style_->drawItemText(&p_, captionRect, textFlags, frame.palette, look.enabled, caption,
                                 QPalette::WindowText);
    }

    void Text(const RECT& r, const std::string& text, const user32::Look& look) override {
        QPalette pal = widget_->palette();
        p_.setPen(pal.color(look.enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p_.drawText(ToQ(r), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic,
                    ToQString(text));
    }

    void Icon(const RECT& r, HICON icon) override {
        QPixmap pm = IconPixmap(icon);
        if (!pm.isNull()) p_.drawPixmap(int(r.left), int(r.top), pm);
    }

    void SunkenFrame(const RECT& r, const user32::Look& look) override {
        QStyleOptionFrame opt;
        Init(opt, r, look);
        // The background is filled first, so that the frame is drawn over its edges.
        p_.fillRect(opt.rect, opt.palette.color(QPalette::Base));
        opt.frameShape = QFrame::StyledPanel;
        opt.state |= QStyle::State_Sunken;
        opt.lineWidth = 2;
        opt.midLineWidth = 0;
        style_->drawControl(QStyle::CE_ShapedFrame, &opt, &p_, widget_);
    }

    void ListRow(const RECT& r, const std::string& text, bool selected, bool focusedRow,
                 const user32::Look& look) override {
        QPalette pal = widget_->palette();
        // Disabled wins over focus; an enabled list without the focus shows its selection in the
        // inactive colours.
        QPalette::ColorGroup g = look.enabled ? (look.focused ? QPalette::Active : QPalette::Inactive)
                                              : QPalette::Disabled;
        QRect q = ToQ(r);
        // Each row narrows the clip to itself. Without the restore at the end, the next row would
        // be intersected with this one and vanish.
        p_.save();
        p_.setClipRect(q, Qt::IntersectClip);
        if (selected) {
            p_.fillRect(q, pal.color(g, QPalette::Highlight));
            p_.setPen(pal.color(g, QPalette::HighlightedText));
        } else {
            p_.setPen(pal.color(g, QPalette::Text));
        }
        // The text is inset by 2 pixels on either side, while the highlight and the focus
        // rectangle span the whole row.
        p_.drawText(q.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    ToQString(text));
        if (focusedRow) {
            QStyleOptionFocusRect f;
            f.initFrom(widget_);
            f.rect = q;
            // Some styles draw the focus rectangle only when the keyboard-focus flag is set too.
            f.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
            f.backgroundColor = pal.color(g, selected ? QPalette::Highlight : QPalette::Base);
            style_->drawPrimitive(QStyle::PE_FrameFocusRect, &f, &p_, widget_);
        }
        p_.restore();
    }

    void VScrollBar(const RECT& r, int maximum, int page, int value, const user32::Look& look) override {
        QStyleOptionSlider opt;
        Init(opt, r, look);
        // The style lays a scroll bar's parts out from its own origin.
        opt.rect = QRect(0, 0, int(r.right - r.left), int(r.bottom - r.top));
        opt.state &= ~QStyle::State_HasFocus;
        opt.orientation = Qt::Vertical;
        opt.minimum = 0;
        // A slider's value is the position of the page's start, so its range ends one page early:
        // maximum 100 with page 20 gives 0 to 80. When the page covers everything the range is 0
        // to 0.
        opt.maximum = std::max(0, maximum - page);
        opt.pageStep = std::max(1, page);
        opt.singleStep = 1;
        opt.sliderPosition = value;
        opt.sliderValue = value;
        opt.subControls = QStyle::SC_All;
        opt.activeSubControls = QStyle::SC_None;
        p_.save();
        // This adds to the translation made by SetWindow, and the restore takes away only this
        // part.
        p_.translate(int(r.left), int(r.top));
        style_->drawComplexControl(QStyle::CC_ScrollBar, &opt, &p_, widget_);
        p_.restore();
    }

private:
    // initFrom describes the whole widget, so its focus, mouse-over and enabled flags are cleared
    // and the first and last set again from the control's Look. The metrics come from the
    // painter's font, so SetFont has to come before the drawing call. Callers that need another
    // rectangle or state change it after this.
    void Init(QStyleOption& opt, const RECT& r, const user32::Look& look) {
        opt.initFrom(widget_);
        opt.rect = ToQ(r);
        opt.fontMetrics = QFontMetrics(p_.font());
        opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Enabled);
        if (look.enabled) opt.state |= QStyle::State_Enabled;
        if (look.focused) opt.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        opt.state |= QStyle::State_Active;
    }

    QWidget* widget_;
    QPainter& p_;
    QStyle* style_;
    QSize size_;
};

}  // namespace

void PaintWithStyle(QWidget* widget, QPainter& painter, HWND hwnd, const QRect& area) {
    StylePainter p(widget, painter);
    // QRect::right() and bottom() are the last pixels inside, while a RECT's lie one past them,
    // hence the added 1: an area 100 wide from 0 has right() 99 and is passed as 100.
    user32::PaintTree(hwnd, p, RECT{area.left(), area.top(), area.right() + 1, area.bottom() + 1});
}

}  // namespace host
