// The LISTBOX class: a single-selection list of strings with a vertical
// scroll bar, mouse and keyboard selection, and selection notices for the
// user's own changes only.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "user32/accessible.h"
#include "user32/automation.h"
#include "user32/controls.h"

namespace user32 {
namespace {

// What a press on the scroll bar outside the thumb does, again and again
// while it is held.
enum class ScrollRepeat { None, LineUp, LineDown, PageUp, PageDown };

// A held scroll arrow waits this long before it repeats, then repeats at
// the shorter interval.
constexpr UINT kRepeatDelayMs = 400;
constexpr UINT kRepeatIntervalMs = 50;

// selected is -1 or an index into rows, so each insertion or deletion has to shift it along. top
// is the first row shown; ClampTop brings it back into range after changes.
struct ListState : ControlState {
    std::vector<std::string> rows;
    // The first row changed since the rows were last handed to assistive
    // technology (accessible.h); rows.size() and after: none.
    size_t firstChanged = 0;
    int selected = -1;
    int top = 0;
    bool selectingWithMouse = false;
    bool draggingThumb = false;
    int thumbGrabOffset = 0;
    // While this is not None the repeat timer is running; StopRepeat ends both together.
    ScrollRepeat repeat = ScrollRepeat::None;
    POINT pointer{};  // where the held button is now, in client pixels
};

ListState* StateOf(Window& w) {
    if (!w.control) w.control = std::make_unique<ListState>();
    return static_cast<ListState*>(w.control.get());
}

// A snapshot for the rows, size and font of one moment. After any of them changes it has to be
// measured again.
struct Metrics {
    int rowHeight;
    int visibleRows;
    bool scrollBar;
    int scrollWidth;
    RECT client;  // in client pixels
    int textWidth;
};

// Only whole rows count as visible: a client height of 100 with rows of 16 gives 6, and the bar
// then appears from the seventh row on, if the style has WS_VSCROLL. Both heights are at least 1,
// so later divisions cannot meet a zero.
Metrics Measure(const Window& w, const ListState& s) {
    Metrics m{};
    m.client = ClientRectOf(w);
    m.rowHeight = std::max(1, host::LineHeight(w.font));
    int height = m.client.bottom - m.client.top;
    m.visibleRows = std::max(1, height / m.rowHeight);
    m.scrollBar = (w.style & WS_VSCROLL) && int(s.rows.size()) > m.visibleRows;
    m.scrollWidth = host::ScrollBarWidth();
    m.textWidth = (m.client.right - m.client.left) - (m.scrollBar ? m.scrollWidth : 0);
    return m;
}

// The highest top that still fills the list: 20 rows with 6 visible give 14. It is 0 when
// everything fits.
int MaxTop(const ListState& s, const Metrics& m) {
    return std::max(0, int(s.rows.size()) - m.visibleRows);
}

void ClampTop(ListState& s, const Metrics& m) { s.top = std::clamp(s.top, 0, MaxTop(s, m)); }

// Scrolls by the least amount that shows the row. With top 0 and 6 visible rows, row 10 gives top
// 5, so it becomes the last of rows 5 to 10. A negative row only clamps. Repainting is left to the
// caller.
void EnsureVisible(const Window& w, ListState& s, int row) {
    Metrics m = Measure(w, s);
    if (row >= 0) {
        if (row < s.top) s.top = row;
        if (row >= s.top + m.visibleRows) s.top = row - m.visibleRows + 1;
    }
    ClampTop(s, m);
}

// The parent handles the notice before this returns and may destroy the list in doing so. Callers
// therefore send it last, or look the window up again before going on.
void Notify(HWND hwnd, WORD code) {
    Window* w = Find(hwnd);
    if (!w || !(w->style & LBS_NOTIFY) || !w->parent) return;
    SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(w->id, code), reinterpret_cast<LPARAM>(hwnd));
}

// A selection the user made: notices go out only when it changed.
void UserSelect(HWND hwnd, int row) {
    Window* w = Find(hwnd);
    ListState* s = StateOf(*w);
    if (row < 0 || row >= int(s->rows.size())) return;
    // This and the repaint come before the test for a change, so choosing the selected row again
    // after it was scrolled away brings it back into view, without a notice.
    EnsureVisible(*w, *s, row);
    Invalidate(hwnd);
    if (row == s->selected) return;
    // Stored before the notice, so that a parent asking LB_GETCURSEL from its handler gets the new
    // row.
    s->selected = row;
    Notify(hwnd, LBN_SELCHANGE);
}

struct Thumb {
    int trackStart, trackLength, position, length;
};

// Worked through: height 200, bar width 16, 40 rows, 10 visible and top 15. The arrows take 16
// each, leaving a track of 168; the length is 168 * 10 / 40 = 42; the range is 30, so the position
// is 16 + 126 * 15 / 30 = 79.
Thumb ThumbOf(const ListState& s, const Metrics& m) {
    Thumb t{};
    int height = m.client.bottom - m.client.top;
    // In a very short list the two arrows share the height, and the track shrinks to nothing
    // instead of going negative.
    int arrow = std::min(m.scrollWidth, height / 2);
    t.trackStart = arrow;
    t.trackLength = std::max(0, height - 2 * arrow);
    int n = std::max(1, int(s.rows.size()));
    // The lower bound keeps the thumb large enough to grab when the list is long, but never longer
    // than the track itself.
    t.length = std::max(std::min(t.trackLength, m.scrollWidth / 2 + 4), t.trackLength * m.visibleRows / n);
    int range = MaxTop(s, m);
    t.position = t.trackStart + (range > 0 ? (t.trackLength - t.length) * s.top / range : 0);
    return t;
}

// Callers may ask for a top beyond either end, such as top - 1 at the first row; it is clamped
// here. A request that changes nothing does not repaint.
void ScrollTo(HWND hwnd, int top) {
    Window* w = Find(hwnd);
    ListState* s = StateOf(*w);
    Metrics m = Measure(*w, *s);
    int old = s->top;
    s->top = top;
    ClampTop(*s, m);
    if (s->top != old) Invalidate(hwnd);
}

// The part of the scroll bar under a point, as the action a press there
// takes; None on the thumb and off the bar.
ScrollRepeat PartAt(const ListState& s, const Metrics& m, POINT p) {
    if (!m.scrollBar || p.x < m.textWidth || p.x >= m.client.right) return ScrollRepeat::None;
    Thumb t = ThumbOf(s, m);
    if (p.y < 0 || p.y >= m.client.bottom) return ScrollRepeat::None;
    // The tests run from the outside in, each relying on the ones before it. With the thumb at 79
    // to 120 in a track of 16 to 183, y 10 is LineUp, 190 LineDown, 50 PageUp and 150 PageDown.
    if (p.y < t.trackStart) return ScrollRepeat::LineUp;
    if (p.y >= t.trackStart + t.trackLength) return ScrollRepeat::LineDown;
    if (p.y < t.position) return ScrollRepeat::PageUp;
    if (p.y >= t.position + t.length) return ScrollRepeat::PageDown;
    return ScrollRepeat::None;
}

void ScrollOnce(HWND hwnd, ListState& s, const Metrics& m, ScrollRepeat action) {
    // A page is one row less than what shows, so one row carries over as a landmark; the minimum
    // of 1 lets a list of one visible row still move.
    int page = std::max(1, m.visibleRows - 1);
    switch (action) {
    case ScrollRepeat::LineUp: ScrollTo(hwnd, s.top - 1); break;
    case ScrollRepeat::LineDown: ScrollTo(hwnd, s.top + 1); break;
    case ScrollRepeat::PageUp: ScrollTo(hwnd, s.top - page); break;
    case ScrollRepeat::PageDown: ScrollTo(hwnd, s.top + page); break;
    case ScrollRepeat::None: break;
    }
}

void StopRepeat(HWND hwnd, ListState& s) {
    if (s.repeat == ScrollRepeat::None) return;
    s.repeat = ScrollRepeat::None;
    KillTimer(hwnd, kListScrollRepeatTimer);
}

void ScrollBarPress(HWND hwnd, POINT p) {
    Window* w = Find(hwnd);
    ListState* s = StateOf(*w);
    Metrics m = Measure(*w, *s);
    Thumb t = ThumbOf(*s, m);
    ScrollRepeat action = PartAt(*s, m, p);
    if (action == ScrollRepeat::None) {
        // PartAt answers None for the thumb as well as for places off the bar, so the thumb's span
        // is tested once more here.
        if (p.y >= t.position && p.y < t.position + t.length) {
            s->draggingThumb = true;
            // Remembering where the thumb was taken keeps it from jumping: grabbed at y 90 with
            // its start at 79, it stays 11 pixels above the pointer.
            s->thumbGrabOffset = p.y - t.position;
        }
        return;
    }
    // The press scrolls once right away; the timer only brings the repeats, the first after the
    // longer delay.
    ScrollOnce(hwnd, *s, m, action);
    s->repeat = action;
    s->pointer = p;
    SetTimer(hwnd, kListScrollRepeatTimer, kRepeatDelayMs, nullptr);
}

// A tick of the held scroll bar: once more while the pointer is still on
// the part that was pressed (a page stops when the thumb reaches it).
void RepeatScroll(HWND hwnd) {
    Window* w = Find(hwnd);
    ListState* s = StateOf(*w);
    if (s->repeat == ScrollRepeat::None) {
        KillTimer(hwnd, kListScrollRepeatTimer);
        return;
    }
    Metrics m = Measure(*w, *s);
    // Off the pressed part nothing scrolls, but the timer keeps running, so scrolling resumes when
    // the pointer returns. WM_MOUSEMOVE keeps the pointer up to date.
    if (PartAt(*s, m, s->pointer) == s->repeat) ScrollOnce(hwnd, *s, m, s->repeat);
    // Setting the same timer again replaces its interval, which turns the first long delay into
    // the short repeat.
    SetTimer(hwnd, kListScrollRepeatTimer, kRepeatIntervalMs, nullptr);
}

// The reverse of ThumbOf, rounded to the nearest row by adding half the span. With a span of 126,
// a range of 30, a track start of 16 and a grab offset of 11, y 90 gives position 63 and (1890 +
// 63) / 126 = 15.
void ThumbDrag(HWND hwnd, int y) {
    Window* w = Find(hwnd);
    ListState* s = StateOf(*w);
    Metrics m = Measure(*w, *s);
    Thumb t = ThumbOf(*s, m);
    int span = t.trackLength - t.length;
    int range = MaxTop(*s, m);
    // With no room to move the thumb, or no rows out of view, there is nothing to drag, and the
    // division below would have a zero divisor.
    if (span <= 0 || range <= 0) return;
    int pos = y - s->thumbGrabOffset - t.trackStart;
    ScrollTo(hwnd, (pos * range + span / 2) / span);
}

// The result may lie past either end of the rows, so callers check or clamp it. Points above the
// list are handled apart because -5 / 16 rounds to 0 and would name the top row; top - 1 lets a
// drag scroll upwards.
int RowAt(const ListState& s, const Metrics& m, int y) {
    if (y < 0) return s.top - 1;
    return s.top + y / m.rowHeight;
}

void Paint(HWND hwnd, Painter& p) {
    Window* w = Find(hwnd);
    ListState* s = StateOf(*w);
    Metrics m = Measure(*w, *s);
    // The size or the font may have changed since the last scroll, so top is brought into range
    // before any row is drawn.
    ClampTop(*s, m);
    int inset = ClientInset(*w);
    RECT all{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    Look look;
    look.enabled = !(w->style & WS_DISABLED);
    look.focused = FocusWindow() == hwnd;
    if (w->style & WS_BORDER)
        p.SunkenFrame(all, look);
    else
        p.FillRect(all, host::SystemColour(COLOR_WINDOW));
    // One row more than the whole ones is tried, so that a row cut off by the bottom edge is still
    // drawn; the loop leaves early when that row would start below the client area.
    for (int i = 0; i <= m.visibleRows; ++i) {
        int row = s->top + i;
        if (row >= int(s->rows.size())) break;
        // The painter works in window pixels and Metrics in client pixels, hence the inset on
        // every edge.
        RECT r{inset, inset + i * m.rowHeight, inset + m.textWidth, inset + (i + 1) * m.rowHeight};
        if (r.top >= inset + m.client.bottom) break;
        p.ListRow(r, s->rows[size_t(row)], row == s->selected, look.focused && row == s->selected, look);
    }
    if (m.scrollBar) {
        RECT sb{inset + m.textWidth, inset, inset + m.client.right, inset + m.client.bottom};
        p.VScrollBar(sb, int(s->rows.size()), m.visibleRows, s->top, look);
    }
}

// No length comes with the message, so the caller's buffer must hold the text and its closing
// zero; LB_GETTEXTLEN tells the size without that zero.
LRESULT CopyText(const std::string& text, LPARAM lParam) {
    if (!lParam) return LB_ERR;
    memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
    return LRESULT(text.size());
}

int CompareNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()); }

// A list without LBS_NOINTEGRALHEIGHT is as tall as a whole number of rows:
// the part of a row that would show at the bottom is cut off the window.
void KeepWholeRows(Window& w) {
    if (w.style & LBS_NOINTEGRALHEIGHT) return;
    int rowHeight = std::max(1, host::LineHeight(w.font));
    RECT client = ClientRectOf(w);
    int height = client.bottom - client.top;
    int spare = height % rowHeight;
    // A height of 100 with rows of 16 loses the spare 4 and becomes 96. A list lower than one row
    // is left as it is, since cutting the spare would leave it no height at all.
    if (height < rowHeight || spare == 0) return;
    w.rect.bottom -= spare;
}

// Raises a window event when a message is done if it changed the rows, or
// else the selection (nested messages report their own changes).
class ChangeReport {
public:
    // Takes the figures from before the message. As a local object it compares them on every way
    // out of the procedure, early returns included.
    explicit ChangeReport(HWND hwnd) : hwnd_(hwnd) {
        if (Window* w = Find(hwnd)) {
            rows_ = StateOf(*w)->rows.size();
            selected_ = StateOf(*w)->selected;
            top_ = StateOf(*w)->top;
        }
    }
    ~ChangeReport() {
        // Handling the message may have destroyed the window, so it is looked up afresh and a
        // vanished list reports nothing.
        Window* w = Find(hwnd_);
        if (!w) return;
        ListState* s = StateOf(*w);
        if (s->rows.size() != rows_)
            NotifyWinEvent(EVENT_OBJECT_REORDER, hwnd_, OBJID_CLIENT, CHILDID_SELF);
        else if (s->selected != selected_)
            NotifyWinEvent(EVENT_OBJECT_SELECTION, hwnd_, OBJID_CLIENT, CHILDID_SELF);
        else if (s->top != top_)
            AccessibleFactsChanged(hwnd_, FactsScope::Rows);  // scrolled: where its rows are
    }
    ChangeReport(const ChangeReport&) = delete;
    ChangeReport& operator=(const ChangeReport&) = delete;

private:
    HWND hwnd_;
    size_t rows_ = 0;
    int selected_ = -1;
    int top_ = 0;
};

}  // namespace

const std::vector<std::string>& ListRows(const Window& w) {
    // A shared empty list gives the returned reference something lasting to point to when there
    // are no rows.
    static const std::vector<std::string> none;
    if (!IsClass(w, "LISTBOX") || !w.control) return none;
    return static_cast<const ListState*>(w.control.get())->rows;
}

int ListSelection(const Window& w) {
    if (!IsClass(w, "LISTBOX") || !w.control) return -1;
    return static_cast<const ListState*>(w.control.get())->selected;
}

size_t TakeFirstChangedRow(Window& w) {
    if (!IsClass(w, "LISTBOX")) return 0;
    ListState* s = StateOf(w);
    // The largest value stands for no change: the next edit takes the smaller of it and its own
    // row, so the earliest changed row wins.
    return std::exchange(s->firstChanged, std::numeric_limits<size_t>::max());
}

RECT ListRowRect(const Window& w, int row) {
    if (!IsClass(w, "LISTBOX")) return RECT{};
    // A list without state yet is measured as an empty one, since the window is const here and
    // gets none made.
    const ListState empty;
    const ListState& s = w.control ? *static_cast<const ListState*>(w.control.get()) : empty;
    Metrics m = Measure(w, s);
    // Not clipped to the client area: row 3 with top 5 and rows of 16 starts at -32, above the
    // list.
    int y = (row - s.top) * m.rowHeight;
    return RECT{0, y, m.textWidth, y + m.rowHeight};
}

void SelectRowAsUser(HWND list, int row) {
    Window* w = Find(list);
    if (!w || !IsClass(*w, "LISTBOX")) return;
    // This path does not go through ListBoxProc, so it needs its own report for the selection
    // event to be raised.
    ChangeReport report(list);
    UserSelect(list, row);
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    ListState* s = StateOf(*w);
    ChangeReport report(hwnd);
    int count = int(s->rows.size());
    // Going through a signed type of pointer size lets a wParam of -1 arrive as -1, which some
    // messages below treat specially.
    auto index = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (msg) {
    case WM_CREATE:
        KeepWholeRows(*w);
        return 0;
    case LB_ADDSTRING: {
        std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        int at = count;
        // A sorted insertion goes behind the rows that compare equal without regard to case: "b"
        // added to "a", "B", "c" lands at index 2.
        if (w->style & LBS_SORT) {
            at = 0;
            while (at < count && CompareNoCase(s->rows[size_t(at)], text) <= 0) ++at;
        }
        s->rows.insert(s->rows.begin() + at, text);
        s->firstChanged = std::min(s->firstChanged, size_t(at));
        // The selection stays with its text, not its number: with row 3 selected, an insertion at
        // 1 makes it 4. A selection of -1 is below every index and stays.
        if (s->selected >= at) ++s->selected;
        Invalidate(hwnd);
        return at;
    }
    case LB_INSERTSTRING: {
        if (index == -1) index = count;
        if (index < 0 || index > count) return LB_ERR;
        s->rows.insert(s->rows.begin() + index, lParam ? reinterpret_cast<const char*>(lParam) : "");
        s->firstChanged = std::min(s->firstChanged, size_t(index));
        if (s->selected >= index) ++s->selected;
        Invalidate(hwnd);
        return index;
    }
    case LB_DELETESTRING:
        if (index < 0 || index >= count) return LB_ERR;
        s->rows.erase(s->rows.begin() + index);
        s->firstChanged = std::min(s->firstChanged, size_t(index));
        if (s->selected == index)
            s->selected = -1;
        else if (s->selected > index)
            --s->selected;
        // Fewer rows lower the highest top: 20 rows with 6 visible and top 14 have to show from 13
        // after a deletion.
        ClampTop(*s, Measure(*w, *s));
        Invalidate(hwnd);
        return LRESULT(s->rows.size());
    case LB_RESETCONTENT:
        s->rows.clear();
        s->firstChanged = 0;
        s->selected = -1;
        s->top = 0;
        Invalidate(hwnd);
        return 0;
    case LB_SETCURSEL:
        if (index == -1) {
            s->selected = -1;
            Invalidate(hwnd);
            // Clearing the selection answers LB_ERR although it worked, so a caller cannot take
            // that value alone as a failure.
            return LB_ERR;
        }
        if (index < 0 || index >= count) return LB_ERR;
        // Set directly and not through UserSelect, so the program's own change sends the parent no
        // LBN_SELCHANGE.
        s->selected = index;
        EnsureVisible(*w, *s, index);
        Invalidate(hwnd);
        return index;
    case LB_GETCURSEL:
        return s->selected >= 0 ? s->selected : LB_ERR;
    case LB_GETTEXT:
        if (index < 0 || index >= count) return LB_ERR;
        return CopyText(s->rows[size_t(index)], lParam);
    case LB_GETTEXTLEN:
        if (index < 0 || index >= count) return LB_ERR;
        return LRESULT(s->rows[size_t(index)].size());
    case LB_GETCOUNT:
        return count;
    case LB_GETTOPINDEX:
        return s->top;
    case LB_SETTOPINDEX:
        // An empty list accepts any index from 0 up; ScrollTo then clamps it to 0.
        if (index < 0 || (count > 0 && index >= count)) return LB_ERR;
        ScrollTo(hwnd, index);
        return 0;
    case WM_PAINT:
        if (wParam) Paint(hwnd, *reinterpret_cast<Painter*>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        SetFocus(hwnd);
        // The focus change runs other procedures that may have destroyed the list.
        w = Find(hwnd);
        if (!w) return 0;
        Metrics m = Measure(*w, *s);
        int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
        SetCaptureInternal(hwnd);
        if (m.scrollBar && x >= m.textWidth) {
            ScrollBarPress(hwnd, POINT{x, y});
            return 0;
        }
        int row = RowAt(*s, m, y);
        if (row < 0 || row >= count) return 0;
        // Set before UserSelect, whose notice may destroy the list and its state with it.
        s->selectingWithMouse = true;
        UserSelect(hwnd, row);
        if (msg == WM_LBUTTONDBLCLK && Find(hwnd)) Notify(hwnd, LBN_DBLCLK);
        return 0;
    }
    case WM_MOUSEMOVE: {
        int y = static_cast<short>(HIWORD(lParam));
        if (s->repeat != ScrollRepeat::None)
            s->pointer = POINT{static_cast<short>(LOWORD(lParam)), y};
        if (s->draggingThumb) {
            ThumbDrag(hwnd, y);
        } else if (s->selectingWithMouse && (wParam & MK_LBUTTON)) {
            Metrics m = Measure(*w, *s);
            // The clamp lets a drag go past the list: held above it, each mouse move selects the
            // row before the top one and so scrolls up by one, until row 0.
            int row = std::clamp(RowAt(*s, m, y), 0, std::max(0, count - 1));
            if (count > 0) UserSelect(hwnd, row);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        s->selectingWithMouse = false;
        s->draggingThumb = false;
        StopRepeat(hwnd, *s);
        if (CaptureWindow() == hwnd) ReleaseCaptureInternal();
        return 0;
    case WM_MOUSEWHEEL: {
        int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        // One notch is three rows, upwards for a positive delta: 120 gives top - 3, and a fine
        // wheel's 60 gives top - 1 because the division drops the rest.
        ScrollTo(hwnd, s->top - delta * 3 / WHEEL_DELTA);
        return 0;
    }
    case WM_KEYDOWN: {
        if (count == 0) return 0;
        Metrics m = Measure(*w, *s);
        int page = std::max(1, m.visibleRows - 1);
        int from = s->selected;
        int to;
        switch (wParam) {
        // Without a selection the arrow and page keys start at the first row, whichever direction
        // they point.
        case VK_UP: to = from < 0 ? 0 : from - 1; break;
        case VK_DOWN: to = from < 0 ? 0 : from + 1; break;
        case VK_HOME: to = 0; break;
        case VK_END: to = count - 1; break;
        case VK_PRIOR: to = from < 0 ? 0 : from - page; break;
        case VK_NEXT: to = from < 0 ? 0 : from + page; break;
        default: return 0;
        }
        // Steps past an end stop at the last row there, so Page Down near the bottom selects the
        // final row.
        UserSelect(hwnd, std::clamp(to, 0, count - 1));
        return 0;
    }
    case WM_SETFOCUS:
        Invalidate(hwnd);
        Notify(hwnd, LBN_SETFOCUS);
        return 0;
    case WM_TIMER:
        if (wParam == kListScrollRepeatTimer) RepeatScroll(hwnd);
        return 0;
    case WM_KILLFOCUS:
        StopRepeat(hwnd, *s);
        Invalidate(hwnd);
        Notify(hwnd, LBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        Invalidate(hwnd);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace user32
