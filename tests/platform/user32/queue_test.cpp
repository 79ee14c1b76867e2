// The message queue: posting from other threads, sending, quitting,
// timers, character translation and accelerators.
#include <thread>

#include "fixture.h"

using namespace fixture;

namespace {

class QueueTest : public WindowTest {};

TEST_F(QueueTest, MessagesPostedFromAnotherThreadArriveInOrder) {
    HWND main = CreateMain();
    ASSERT_NE(main, nullptr);
    std::thread poster([main]() {
        for (int i = 0; i < 200; ++i) PostMessageA(main, WM_USER + 1, WPARAM(i), 0);
    });
    // Joining first puts all the posts in the queue before the first fetch, so the loop below has
    // no need to wait for the other thread.
    poster.join();
    std::vector<WPARAM> seen;
    MSG msg;
    // The size is tested before the fetch: with 200 collected, another GetMessageA could wait on
    // an empty queue. Other messages are dispatched but not counted.
    while (seen.size() < 200 && GetMessageA(&msg, nullptr, 0, 0)) {
        if (msg.message == WM_USER + 1) seen.push_back(msg.wParam);
        DispatchMessageA(&msg);
    }
    ASSERT_EQ(seen.size(), 200u);
    // Each wParam carries its posting index, so a lost, doubled or swapped message shows up as a
    // mismatch.
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
}

TEST_F(QueueTest, PostWakesALoopThatWaits) {
    HWND main = CreateMain();
    // Nothing orders this post against the first fetch: it may come before the loop waits or
    // during the wait, and the test must pass either way.
    std::thread poster([main]() { PostMessageA(main, WM_USER + 2, 7, 8); });
    MSG msg;
    do {
        ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    } while (msg.message != WM_USER + 2);
    poster.join();
    EXPECT_EQ(msg.hwnd, main);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.lParam, 8);
}

TEST_F(QueueTest, SendCallsTheProcedureAtOnce) {
    HWND main = CreateMain();
    mainHandler = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        // Returning false declines the message; returning true makes *r the answer, here 21 * 2 =
        // 42.
        if (m != WM_USER + 3) return false;
        *r = LRESULT(w * 2);
        return true;
    };
    EXPECT_EQ(SendMessageA(main, WM_USER + 3, 21, 0), 42);
    // No window has this handle, so the send gives 0 instead of the handler's 42, and the post
    // below reports failure.
    EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(0x1234), WM_USER + 3, 21, 0), 0);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
}

TEST_F(QueueTest, SendFromAnotherThreadRunsOnTheLoopsThread) {
    HWND main = CreateMain();
    std::thread::id ranOn;
    mainHandler = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_USER + 6) return false;
        ranOn = std::this_thread::get_id();
        *r = 99;
        return true;
    };
    LRESULT answer = 0;
    bool done = false;
    std::thread sender([&]() {
        // This call blocks until the loop's thread has run the handler, so the main thread must
        // pump before it joins; joining first would leave both threads waiting for each other.
        answer = SendMessageA(main, WM_USER + 6, 0, 0);
        PostMessageA(main, WM_NULL, 0, 0);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&]() { return ranOn != std::thread::id(); }));
    sender.join();
    // The join puts the sender's writes to done and answer before these reads, which is why plain
    // variables are enough.
    EXPECT_TRUE(done);
    EXPECT_EQ(answer, 99);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(QueueTest, QuitComesAfterPostedMessagesAndCarriesItsCode) {
    HWND main = CreateMain();
    // The quit is requested first yet fetched last: it is held back until no posted message is
    // left. The first fetch also shows that CreateMain leaves nothing queued ahead.
    PostQuitMessage(7);
    PostMessageA(main, WM_USER + 4, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, UINT(WM_USER + 4));
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(QueueTest, TimersTickUntilKilled) {
    HWND main = CreateMain();
    EXPECT_EQ(SetTimer(main, 1, 10, nullptr), 1u);
    EXPECT_TRUE(PumpUntil([]() { return Only(WM_TIMER).size() >= 3; }));
    for (const Message& m : Only(WM_TIMER)) {
        EXPECT_EQ(m.hwnd, main);
        EXPECT_EQ(m.wParam, 1u);
    }
    EXPECT_TRUE(KillTimer(main, 1));
    // The second call fails because the first has already removed the timer.
    EXPECT_FALSE(KillTimer(main, 1));
    // The ticks logged above would make the check for emptiness fail, so only what arrives after
    // the kill may count.
    Log().clear();
    user32_testing::PumpMessages();
    EXPECT_TRUE(Only(WM_TIMER).empty());
}

TEST_F(QueueTest, DestroyingAWindowStopsItsTimers) {
    HWND main = CreateMain();
    SetTimer(main, 5, 10, nullptr);
    DestroyWindow(main);
    // A false result means that no such timer is left to kill: it went with its window.
    EXPECT_FALSE(KillTimer(main, 5));
}

struct TranslateCase {
    const char* name;
    UINT keyMsg;
    WPARAM vk;
    LPARAM lParam;
    bool shiftHeld;
    UINT expectedMsg;
    WPARAM expectedChar;
};

class TranslateTest : public WindowTest, public ::testing::WithParamInterface<TranslateCase> {};

TEST_P(TranslateTest, KeyBecomesCharacter) {
    const TranslateCase& c = GetParam();
    HWND main = CreateMain();
    // Shift goes through the queue ahead of the key, and no key-up follows, so it still counts as
    // held when the key is translated: 'A' then gives 'A' instead of 'a'.
    if (c.shiftHeld) PostMessageA(main, WM_KEYDOWN, VK_SHIFT, 0);
    PostMessageA(main, c.keyMsg, c.vk, c.lParam);
    user32_testing::PumpMessages();
    auto chars = Only(c.expectedMsg);
    ASSERT_EQ(chars.size(), 1u) << c.name;
    EXPECT_EQ(chars[0].wParam, c.expectedChar) << c.name;
}

// Bit 29 of a key message's lParam is set while Alt is held. In the cases below, 1 | kAlt is a
// repeat count of one with that bit.
constexpr LPARAM kAlt = LPARAM(1) << 29;

INSTANTIATE_TEST_SUITE_P(
    Keys, TranslateTest,
    ::testing::Values(TranslateCase{"letter", WM_KEYDOWN, 'A', 1, false, WM_CHAR, 'a'},
                      TranslateCase{"shifted letter", WM_KEYDOWN, 'A', 1, true, WM_CHAR, 'A'},
                      TranslateCase{"digit", WM_KEYDOWN, '4', 1, false, WM_CHAR, '4'},
                      TranslateCase{"space", WM_KEYDOWN, VK_SPACE, 1, false, WM_CHAR, ' '},
                      TranslateCase{"alt letter", WM_SYSKEYDOWN, 'A', 1 | kAlt, false, WM_SYSCHAR, 'a'},
                      TranslateCase{"alt shift letter", WM_SYSKEYDOWN, 'A', 1 | kAlt, true, WM_SYSCHAR, 'A'}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Test names may not hold spaces, so "alt shift letter" becomes "alt_shift_letter".
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

// Accelerators look at each message the loop fetched.
struct AccelCase {
    const char* name;
    UINT msg;
    WPARAM key;
    LPARAM lParam;
    int command;  // 0: no match
};

class AcceleratorTest : public WindowTest, public ::testing::WithParamInterface<AccelCase> {};

TEST_P(AcceleratorTest, MatchesAsThePlatformDoes) {
    const AccelCase& c = GetParam();
    HWND main = CreateMain();
    HACCEL accel = LoadAcceleratorsA(nullptr, "TEST_ACCELS");
    ASSERT_NE(accel, nullptr);
    Log().clear();
    // The message is built by hand and never enters the queue, so only these fields describe the
    // key to the table.
    MSG msg{main, c.msg, c.key, c.lParam, 0, {0, 0}};
    int matched = TranslateAcceleratorA(main, accel, &msg);
    // The command is sent: it has been handled before the call returns.
    auto commands = Only(WM_COMMAND);
    if (c.command) {
        EXPECT_NE(matched, 0) << c.name;
        ASSERT_EQ(commands.size(), 1u) << c.name;
        // The high word 1 marks a command from an accelerator: command 100 arrives as 0x10064.
        EXPECT_EQ(commands[0].wParam, MAKEWPARAM(c.command, 1)) << c.name;
        EXPECT_EQ(commands[0].lParam, 0) << c.name;
    } else {
        EXPECT_EQ(matched, 0) << c.name;
        EXPECT_TRUE(commands.empty()) << c.name;
    }
    Log().clear();
    user32_testing::PumpMessages();
    EXPECT_TRUE(Only(WM_COMMAND).empty()) << c.name << ": nothing was posted";
}

// Character entries compare case and match the translated WM_SYSCHAR, not the key press: Alt with
// 'a' gives 100, with 'A' nothing. The F1 entry matches the key press itself, and only without
// Alt.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceleratorTest,
    ::testing::Values(AccelCase{"alt_a", WM_SYSCHAR, 'a', kAlt, 100},
                      AccelCase{"alt_shift_a", WM_SYSCHAR, 'A', kAlt, 0},
                      AccelCase{"plain_a", WM_CHAR, 'a', 0, 0},
                      AccelCase{"alt_key_down_a", WM_SYSKEYDOWN, 'A', kAlt, 0},
                      AccelCase{"f1", WM_KEYDOWN, VK_F1, 0, 120},
                      AccelCase{"alt_f1", WM_SYSKEYDOWN, VK_F1, kAlt, 0},
                      AccelCase{"last_entry_alt_x", WM_SYSCHAR, 'x', kAlt, 101}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueTest, MissingAcceleratorTableIsNull) {
    EXPECT_EQ(LoadAcceleratorsA(nullptr, "NO_SUCH_TABLE"), nullptr);
}

TEST_F(QueueTest, AltLetterFromTheDesktopReachesTheAccelerator) {
    HWND main = CreateMain();
    HACCEL accel = LoadAcceleratorsA(nullptr, "TEST_ACCELS");
    host_testing::Key(main, 'A', "a", false, false, true);
    host_testing::Key(main, 'A', "A", true, false, true);
    int commands = 0;
    MSG msg;
    // The quit is posted once the queue runs dry, which ends the loop after both keys have gone
    // through.
    user32_testing::SetIdleHook([]() { PostQuitMessage(0); });
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        // The key press itself matches nothing and goes on to TranslateMessage, which posts the
        // WM_SYSCHAR that matches in a later round. Of the two characters only 'a' is in the
        // table, hence one command.
        if (TranslateAcceleratorA(main, accel, &msg)) {
            ++commands;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(commands, 1);
    auto sent = Only(WM_COMMAND);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(LOWORD(sent[0].wParam), 100);
}

TEST_F(QueueTest, MainLoopDoesNoDialogKeyboardHandling) {
    HWND main = CreateMain();
    HWND go = GetDlgItem(main, kGo);
    SetFocus(go);
    // A dialog's loop would move the focus on Tab and press a button on Return; here both keys are
    // merely dispatched to the focused button.
    PostMessageA(go, WM_KEYDOWN, VK_TAB, 1);
    PostMessageA(go, WM_KEYDOWN, VK_RETURN, 1);
    user32_testing::PumpMessages();
    EXPECT_EQ(GetFocus(), go);
    EXPECT_TRUE(Only(WM_COMMAND).empty());
}

// A window that answers each posted message with another (as the program
// does when a looped song of no length ends at once) still hears the keys
// the desktop delivered meanwhile, and the program's own loop stays fed.
TEST_F(QueueTest, InputGetsInBetweenMessagesThatPostTheNext) {
    HWND main = CreateMain();
    int rounds = 0;
    mainHandler = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_USER + 9) return false;
        ++rounds;
        // Each round posts the next before it returns, so the queue never runs empty and input
        // cannot rely on an idle moment.
        PostMessageA(hwnd, WM_USER + 9, 0, 0);
        *r = 0;
        return true;
    };
    PostMessageA(main, WM_USER + 9, 0, 0);
    host_testing::QueueKey(main, 'X', "x");
    MSG msg{};
    // The limit of 1000 rounds turns a starved key into a failed check instead of an endless loop.
    while (rounds < 1000 && GetMessageA(&msg, nullptr, 0, 0)) {
        // Leaving before the dispatch keeps the key in msg for the checks below.
        if (msg.message == WM_KEYDOWN) break;
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(msg.message, UINT(WM_KEYDOWN));
    EXPECT_EQ(msg.wParam, WPARAM('X'));
    EXPECT_LE(rounds, 2);
    // The posted messages went on in their order meanwhile.
    int before = rounds;
    for (int i = 0; i < 10 && GetMessageA(&msg, nullptr, 0, 0); ++i) DispatchMessageA(&msg);
    EXPECT_GT(rounds, before);
    // The handler holds a reference to the local rounds, and its message may still be queued, so
    // it must go before the test returns.
    mainHandler = nullptr;
}

TEST_F(QueueTest, IdleHookRunsWhenTheQueueIsEmpty) {
    CreateMain();
    int calls = 0;
    user32_testing::SetIdleHook([&]() {
        // Each run posts something, or GetMessageA would have nothing to return: the first two
        // runs post WM_NULL, which empties out and brings the next run, and the third ends the
        // loop with code 5.
        if (++calls == 3) PostQuitMessage(5);
        else PostMessageA(nullptr, WM_NULL, 0, 0);
    });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(msg.wParam, 5u);
}

}  // namespace
