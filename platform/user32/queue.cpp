// The message queue, timers and the message loop operations.
#include "user32/queue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <thread>
#include <mutex>
#include <vector>

#include "host/host.h"
#include "user32/controls.h"
#include "user32/window.h"

namespace user32 {
namespace {

using Clock = std::chrono::steady_clock;

// Carries either a task or a message; when task is set, the loops run it and leave msg alone.
struct Entry {
    uint64_t order = 0;  // when it was posted; 0 for what goes ahead of the rest
    MSG msg{};
    KeyState keys;
    bool mouse = false;  // msg.hwnd is the top-level, msg.pt the point in it
    std::function<void()> task;
};

// A timer is known by its window and id together. due is on the steady clock, so setting the
// computer's time does not move it.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    TIMERPROC proc;
    Clock::time_point due;
};

struct Queue {
    std::mutex mutex;  // guards entries only; the rest is the UI thread's
    std::deque<Entry> entries;
    uint64_t nextOrder = 1;  // with the mutex
    // Entries posted from this order on came after the loop's last look at
    // the host's input: they wait until it had its turn (UI thread only).
    uint64_t lookedAtInput = 1;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimerId = 0x7F00;
    bool quitPending = false;
    int quitCode = 0;
    std::function<void()> idleHook;
    // The state of the keyboard as of the last key message fetched.
    bool shift = false, control = false, alt = false, capsLock = false;
    MSG lastKeyMsg{};
    std::string lastKeyText;
    bool lastKeyHasText = false;
};

// Made on first use and never deleted, so a post during program exit does not meet a destroyed
// queue.
Queue& q() {
    static Queue* queue = new Queue;
    return *queue;
}

const Clock::time_point& start() {
    static const Clock::time_point t = Clock::now();
    return t;
}

// Counts from the first use of start, not from the system's boot, and wraps after about 49.7 days,
// when the 32 bits run out.
DWORD Tick() {
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start()).count());
}

bool InRange(UINT msg, UINT lo, UINT hi) {
    if (lo == 0 && hi == 0) return true;
    return msg >= lo && msg <= hi;
}

bool Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
    // A filter also lets messages for the window's descendants through, but never those without a
    // window.
    if (filter && !(m.hwnd && (m.hwnd == filter || IsDescendant(filter, m.hwnd)))) return false;
    return InRange(m.message, lo, hi);
}

bool IsKeyMessage(UINT m) {
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

void Push(Entry&& e, bool front = false) {
    {
        std::lock_guard<std::mutex> lock(q().mutex);
        if (front) {
            // Order 0 at the front keeps the orders from falling along the queue, which Take
            // relies on when it stops early. It also puts the entry before any limit Take is
            // given.
            e.order = 0;
            q().entries.push_front(std::move(e));
        } else {
            e.order = q().nextOrder++;
            q().entries.push_back(std::move(e));
        }
    }
    // Ends a wait in GetMessageA. The lock is already released, so a thread woken by this does not
    // run straight into it.
    host::Wake();
}

// The first entry for the filter posted before `before`.
bool Take(HWND filter, UINT lo, UINT hi, Entry* out, uint64_t before = UINT64_MAX) {
    std::lock_guard<std::mutex> lock(q().mutex);
    auto& es = q().entries;
    for (auto it = es.begin(); it != es.end(); ++it) {
        if (it->order >= before) break;  // the entries are in the order posted
        // A task fits every filter. Another thread's SendMessageA blocks on one, and must be
        // answered even by a loop that fetches for a single window.
        if (it->task || Matches(it->msg, filter, lo, hi)) {
            *out = std::move(*it);
            es.erase(it);
            return true;
        }
    }
    return false;
}

bool HasEntries() {
    std::lock_guard<std::mutex> lock(q().mutex);
    return !q().entries.empty();
}

bool HasEntriesFrom(uint64_t order) {
    std::lock_guard<std::mutex> lock(q().mutex);
    // The orders never fall from front to back, so the last entry alone answers for all of them.
    return !q().entries.empty() && q().entries.back().order >= order;
}

// Lets the host's input (keys, clicks, the close box, signals) in behind
// what was posted so far. Without this, a window that answers each posted
// message with another (a song of no length played in a loop: its end
// notice, the next play, its end notice...) would never let a key or a
// close request reach the queue.
void LookAtHostInput() {
    // Runs before the lock is taken: input posted meanwhile goes through Push, which needs the
    // same mutex.
    if (host::HasApplication()) host::ProcessPendingEvents();
    std::lock_guard<std::mutex> lock(q().mutex);
    // Everything posted so far may now be fetched. If messages 5 and 6 were waiting and a key came
    // in as 7, the mark becomes 8 and all three go out in order.
    q().lookedAtInput = q().nextOrder;
}

// Settles which window a mouse message belongs to: the capture, else the
// window under the point; lParam gets the point in its client pixels.
bool RouteMouse(Entry& e) {
    // Routing happens when the entry is fetched, not when it is posted, so a capture or a layout
    // changed by an earlier message already counts.
    if (!e.mouse) return true;
    HWND top = e.msg.hwnd;
    if (!Find(top)) return false;
    POINT p = e.msg.pt;
    HWND target = CaptureWindow();
    POINT local;
    // The capture applies only to events from its own top-level window; events from another one go
    // by the point.
    if (target && TopLevelOf(target) == top) {
        RECT r = RectInTopLevel(target);
        Window* cw = Find(target);
        int inset = cw ? ClientInset(*cw) : 0;
        local = POINT{p.x - r.left - inset, p.y - r.top - inset};
    } else {
        target = InputWindowAt(top, p, &local);
    }
    if (!target) return false;
    // Double clicks are kept for the built-in classes; windows of other classes get a second
    // WM_LBUTTONDOWN.
    if (e.msg.message == WM_LBUTTONDBLCLK) {
        Window* tw = Find(target);
        if (!tw || !tw->cls || !tw->cls->builtIn) e.msg.message = WM_LBUTTONDOWN;
    }
    e.msg.hwnd = target;
    // The mask keeps a negative coordinate as its 16-bit pattern: -3 travels as 0xFFFD and reads
    // as -3 again through a short.
    e.msg.lParam = MAKELPARAM(local.x & 0xFFFF, local.y & 0xFFFF);
    e.msg.pt = host::ClientToScreen(top, p);
    return true;
}

// Runs as a key message is fetched, so ShiftHeld and ControlHeld fit the message being handled,
// even when later keys are already waiting.
void NoteKeyMessage(const Entry& e) {
    const MSG& m = e.msg;
    if (!IsKeyMessage(m.message)) return;
    Queue& s = q();
    if (e.keys.valid) {
        s.shift = e.keys.shift;
        s.control = e.keys.control;
        s.alt = e.keys.alt;
    }
    bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    // Comes after the host's reported state, so that a modifier's own press or release has the
    // last word.
    switch (m.wParam) {
    case VK_SHIFT: s.shift = down; break;
    case VK_CONTROL: s.control = down; break;
    case VK_MENU: s.alt = down; break;
    case 0x14: if (down) s.capsLock = !s.capsLock; break;  // caps lock
    default: break;
    }
    // Kept for TranslateMessage, which has only the MSG and could not otherwise find the text the
    // host gave for the key.
    s.lastKeyMsg = m;
    s.lastKeyHasText = e.keys.valid && !e.keys.text.empty();
    s.lastKeyText = e.keys.text;
}

bool TakeDueTimer(HWND filter, UINT lo, UINT hi, MSG* m) {
    if (!InRange(WM_TIMER, lo, hi)) return false;
    Clock::time_point now = Clock::now();
    for (Timer& t : q().timers) {
        if (t.due > now) continue;
        if (filter && !(t.hwnd && (t.hwnd == filter || IsDescendant(filter, t.hwnd)))) continue;
        // Counted from now and not from the missed time, so lost ticks do not pile up: an interval
        // of 50 due at 100 but taken at 180 is next due at 230. WM_TIMER is made here on demand
        // and does not wait in the queue.
        t.due = now + std::chrono::milliseconds(t.interval);
        *m = MSG{};
        m->hwnd = t.hwnd;
        m->message = WM_TIMER;
        m->wParam = t.id;
        m->lParam = reinterpret_cast<LPARAM>(t.proc);
        m->time = Tick();
        return true;
    }
    return false;
}

int MillisecondsToNextTimer(HWND filter) {
    Clock::time_point now = Clock::now();
    long best = -1;
    for (const Timer& t : q().timers) {
        if (filter && !(t.hwnd && (t.hwnd == filter || IsDescendant(filter, t.hwnd)))) continue;
        // The cast drops fractions, so 1 is added: with 0.4 ms left the wait is 1 ms instead of a
        // busy loop of zero waits. A timer 3 ms overdue gives -2, raised to 0. Without a timer the
        // result stays -1.
        long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count()) + 1;
        if (ms < 0) ms = 0;
        if (best < 0 || ms < best) best = ms;
    }
    return int(best);
}

// Characters a key makes when the toolkit did not say.
std::string CharsForKey(WPARAM vk) {
    Queue& s = q();
    if (vk >= 'A' && vk <= 'Z') {
        // Control turns a letter into its control code: C gives 3.
        if (s.control) return std::string(1, char(vk - 'A' + 1));
        // Shift and caps lock cancel each other, so the letter is upper case only when exactly one
        // of them is on.
        bool upper = s.shift != s.capsLock;
        return std::string(1, char(upper ? vk : vk - 'A' + 'a'));
    }
    if (vk >= '0' && vk <= '9') {
        // Indexed by the digit, in the order of a US keyboard: Shift+2 gives '@'.
        static const char shifted[] = ")!@#$%^&*(";
        return std::string(1, s.shift ? shifted[vk - '0'] : char(vk));
    }
    switch (vk) {
    case VK_SPACE: return " ";
    case VK_RETURN: return "\r";
    case VK_ESCAPE: return "\x1b";
    case VK_BACK: return "\b";
    case VK_TAB: return "\t";
    default: return "";
    }
}

}  // namespace

void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const KeyState& keys) {
    Entry e;
    e.msg.hwnd = hwnd;
    e.msg.message = msg;
    e.msg.wParam = wParam;
    e.msg.lParam = lParam;
    e.msg.time = Tick();
    e.keys = keys;
    Push(std::move(e));
}

void PostMouseInput(HWND topLevel, UINT msg, WPARAM wParam, POINT point) {
    Entry e;
    e.msg.hwnd = topLevel;
    e.msg.message = msg;
    e.msg.wParam = wParam;
    // pt holds a point in the top-level window until RouteMouse replaces it with the screen point
    // and fills in lParam.
    e.msg.pt = point;
    e.msg.time = Tick();
    e.mouse = true;
    Push(std::move(e));
}

void PostTask(std::function<void()> task) {
    Entry e;
    e.task = std::move(task);
    Push(std::move(e));
}

namespace {
std::atomic<bool> uiThreadKnown{false};
std::thread::id uiThread;
}  // namespace

void NoteUiThread() {
    if (uiThreadKnown.load()) return;
    // The id is written before the flag is raised, so a thread that sees the flag set reads a
    // finished id.
    uiThread = std::this_thread::get_id();
    uiThreadKnown = true;
}

// Until a thread is noted every thread counts as the UI thread, and SendMessageA then calls the
// procedure directly.
bool OnUiThread() { return !uiThreadKnown.load() || std::this_thread::get_id() == uiThread; }

bool ShiftHeld() { return q().shift; }
bool ControlHeld() { return q().control; }

void KillWindowTimers(HWND hwnd) {
    auto& ts = q().timers;
    ts.erase(std::remove_if(ts.begin(), ts.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
             ts.end());
}

bool RunModalLoop(const std::function<bool()>& finished, const std::function<bool(MSG&)>& filter) {
    MSG m;
    while (!finished()) {
        BOOL r = GetMessageA(&m, nullptr, 0, 0);
        if (r == 0) {
            // Fetching WM_QUIT used it up, so it is raised again for the loop outside this one,
            // and false tells the caller that the modal loop was cut short.
            PostQuitMessage(int(m.wParam));
            return false;
        }
        if (r < 0) return false;
        // A filter that returns true has dealt with the message, which is then neither translated
        // nor dispatched.
        if (filter && filter(m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return true;
}

// RunModalLoop asks finished only between messages. This empty one belongs to no window and does
// nothing, but it makes GetMessageA return.
void WakeModalLoop() { PostMessageA(nullptr, WM_NULL, 0, 0); }

int MillisecondsToProgramWork() { return HasEntries() ? 0 : MillisecondsToNextTimer(nullptr); }

void DispatchProgramWork() {
    // What is queued now, and each timer due now once (a timer of no
    // interval is due again at once; the next round takes it).
    size_t entries;
    {
        std::lock_guard<std::mutex> lock(q().mutex);
        // The count is fixed at the start, so handlers that keep posting cannot hold the caller
        // here. Characters made by TranslateMessage use up turns too; what is left over waits for
        // the next call.
        entries = q().entries.size();
    }
    for (size_t i = 0; i < entries; ++i) {
        CollectDestroyed();
        Entry e;
        if (!Take(nullptr, 0, 0, &e)) break;
        if (e.task) {
            e.task();
            continue;
        }
        if (e.msg.message == WM_QUIT) {  // for the program's own loop
            // Put back at the front, so that the program's loop meets it first, and nothing more
            // is taken in this round.
            Push(std::move(e), true);
            break;
        }
        if (!RouteMouse(e)) continue;
        NoteKeyMessage(e);
        TranslateMessage(&e.msg);
        DispatchMessageA(&e.msg);
    }
    for (size_t i = 0, timers = q().timers.size(); i < timers; ++i) {
        MSG m;
        if (!TakeDueTimer(nullptr, 0, 0, &m)) break;
        DispatchMessageA(&m);
    }
    CollectDestroyed();
}

void SetIdleHookInternal(std::function<void()> hook) { q().idleHook = std::move(hook); }

void PumpAll() {
    if (host::HasApplication()) host::ProcessPendingEvents();
    // The host's events are processed again after each round, and the second round handles what
    // the first look brought in. Timers get their turn only when no entry is left.
    for (int round = 0; round < 2; ++round) {
        for (;;) {
            Entry e;
            MSG m;
            if (Take(nullptr, 0, 0, &e)) {
                if (e.task) {
                    e.task();
                    continue;
                }
                if (!RouteMouse(e)) continue;
                NoteKeyMessage(e);
                m = e.msg;
            } else if (!TakeDueTimer(nullptr, 0, 0, &m)) {
                break;
            }
            TranslateMessage(&m);
            DispatchMessageA(&m);
            CollectDestroyed();
        }
        if (host::HasApplication()) host::ProcessPendingEvents();
    }
}

void ResetQueue() {
    {
        std::lock_guard<std::mutex> lock(q().mutex);
        q().entries.clear();
        // nextOrder goes on counting instead of starting over, so the mark moves up to it.
        q().lookedAtInput = q().nextOrder;
    }
    q().timers.clear();
    q().quitPending = false;
    q().quitCode = 0;
    q().shift = q().control = q().alt = q().capsLock = false;
    q().lastKeyMsg = MSG{};
    q().lastKeyHasText = false;
}

}  // namespace user32

using namespace user32;

extern "C" {

BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null window is accepted and posts a message for the thread, which only a fetch without a
    // window filter receives.
    if (hwnd && !IsLiveHandle(hwnd)) return FALSE;
    PostInput(hwnd, msg, wParam, lParam);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!OnUiThread()) {
        // From another thread the message waits for the UI thread to handle
        // it, as the platform's cross-thread sends do.
        if (!IsLiveHandle(hwnd)) return 0;
        // Shared because std::function needs a task that can be copied, which a promise cannot.
        auto done = std::make_shared<std::promise<LRESULT>>();
        std::future<LRESULT> result = done->get_future();
        // The window may be destroyed before the task has its turn, so it is looked up again
        // there. The sender gets 0 in that case and is not left waiting.
        PostTask([=]() { done->set_value(Find(hwnd) ? CallProc(hwnd, msg, wParam, lParam) : 0); });
        // Blocks until the UI thread fetches the task, so the caller must not hold anything that
        // thread is waiting for.
        return result.get();
    }
    if (!Find(hwnd)) return 0;
    return CallProc(hwnd, msg, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    // A flag and not an entry: GetMessageA turns it into WM_QUIT only after the messages it can
    // still fetch have gone out.
    q().quitPending = true;
    q().quitCode = exitCode;
    host::Wake();
}

// The order of turns is entries up to the mark, then the host's input and newer entries, then a
// pending quit, due timers, the idle hook, and last the wait.
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    NoteUiThread();
    if (hwnd && !Find(hwnd)) return -1;
    for (;;) {
        CollectDestroyed();
        Entry e;
        if (Take(hwnd, filterMin, filterMax, &e, q().lookedAtInput)) {
            if (e.task) {
                e.task();
                continue;
            }
            if (!RouteMouse(e)) continue;
            NoteKeyMessage(e);
            *msg = e.msg;
            return msg->message == WM_QUIT ? 0 : 1;
        }
        // What was posted since the last look at the host's input waits
        // for that input: the window still hears its keys while it answers
        // each posted message with another.
        if (HasEntriesFrom(q().lookedAtInput)) {
            // Moving the mark also ends the repetition when the newer entries do not fit the
            // filter: they no longer count as unseen, and the loop goes on to the steps below.
            LookAtHostInput();
            continue;
        }
        // A fetch for one window leaves the quit pending for the next fetch without a window.
        if (q().quitPending && !hwnd) {
            q().quitPending = false;
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = WPARAM(q().quitCode);
            msg->time = Tick();
            return 0;
        }
        if (TakeDueTimer(hwnd, filterMin, filterMax, msg)) return 1;
        if (q().idleHook) {
            // A copy is called because the hook may set another hook while it runs, which would
            // otherwise destroy the function being executed.
            auto hook = q().idleHook;
            hook();
            // The hook may have posted something or asked to quit, so the queue is looked at again
            // before sleeping.
            if (HasEntries() || q().quitPending) continue;
            MSG probe;
            if (MillisecondsToNextTimer(hwnd) == 0 && TakeDueTimer(hwnd, filterMin, filterMax, &probe)) {
                *msg = probe;
                return 1;
            }
        }
        host::EnsureApplication();
        host::WaitForEvents(MillisecondsToNextTimer(hwnd));
        // The wait has given the host its turn, so whatever arrived until now may be fetched at
        // once.
        std::lock_guard<std::mutex> lock(q().mutex);
        q().lookedAtInput = q().nextOrder;
    }
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    UINT charMsg;
    if (msg->message == WM_KEYDOWN)
        charMsg = WM_CHAR;
    else if (msg->message == WM_SYSKEYDOWN && (msg->lParam & (1 << 29)))
        charMsg = WM_SYSCHAR;
    else
        return IsKeyMessage(msg->message);
    Queue& s = q();
    std::string chars;
    // The host's text fits only the key message fetched last. One the program built or changed
    // gets its characters from CharsForKey.
    bool same = s.lastKeyMsg.hwnd == msg->hwnd && s.lastKeyMsg.message == msg->message &&
                s.lastKeyMsg.wParam == msg->wParam && s.lastKeyMsg.lParam == msg->lParam;
    if (same && s.lastKeyHasText)
        chars = s.lastKeyText;
    else
        chars = CharsForKey(msg->wParam);
    if (chars.empty()) return TRUE;
    // The characters come next, ahead of anything queued after the key.
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
        // Each push goes in front of the one before, so the characters are pushed last to first:
        // for "ab", b and then a, which leaves a to be fetched first.
        Entry e;
        e.msg = *msg;
        e.msg.message = charMsg;
        // Through unsigned char a byte such as 0xE9 becomes 233 instead of a huge sign-extended
        // value.
        e.msg.wParam = WPARAM(static_cast<unsigned char>(*it));
        Push(std::move(e), true);
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // A timer with a procedure calls it directly and needs no window; one without goes to its
    // window as an ordinary WM_TIMER.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, Tick());
        return 0;
    }
    if (!msg->hwnd || !Find(msg->hwnd)) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (hwnd && !Find(hwnd)) return 0;
    // Shorter intervals, 0 included, are raised to 10 ms.
    UINT interval = std::max<UINT>(elapse, 10);
    if (!hwnd) {
        // Without a window the given id counts only if it names a running timer; otherwise a new
        // id is handed out, and KillTimer needs that returned one.
        bool exists = false;
        for (const Timer& t : q().timers)
            if (!t.hwnd && t.id == id) exists = true;
        if (!exists) id = q().nextThreadTimerId++;
    }
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(interval);
    for (Timer& t : q().timers) {
        // An existing timer is restarted with the new interval and not doubled. The list box
        // relies on this to go from its first delay to the quicker repeat.
        if (t.hwnd == hwnd && t.id == id) {
            t.interval = interval;
            t.proc = proc;
            t.due = due;
            // 0 would read as failure, so a window's timer with id 0 reports 1, while it is still
            // stored and delivered under 0.
            return hwnd ? (id ? id : 1) : id;
        }
    }
    q().timers.push_back(Timer{hwnd, id, interval, proc, due});
    // A wait already under way was measured without this timer and has to be worked out again.
    host::Wake();
    return hwnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
    auto& ts = q().timers;
    auto it = std::find_if(ts.begin(), ts.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == ts.end()) return FALSE;
    // No waiting WM_TIMER needs removing, as TakeDueTimer makes the message only at the moment it
    // is fetched.
    ts.erase(it);
    return TRUE;
}

}  // extern "C"
