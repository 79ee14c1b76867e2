// The song queue: its rows, its current entry and the highlight rules.
#include <gtest/gtest.h>

#include <string>

#include "circbuf.h"
#include "harness.h"
#include "resource.h"
#include "user32/testing.h"

using namespace harness;

namespace {

// Apply turns each value into a call on g_queue. kSelect also moves the list box's selection
// first, and kCurrent checks the text that Current() returns.
enum Op { kAdd, kClear, kRewind, kNextWrap, kNextNoWrap, kPrev, kSelect, kCurrent };

struct Step {
    Op op;
    const char* text;  // kAdd: the path; kSelect: the row as a number; kCurrent: the text expected
    // The state expected once op has run. A highlight of -1 stands for a list box without a
    // selected row.
    int current, count, highlight;
};

struct QueueCase {
    const char* name;
    std::vector<Step> steps;
};

void Apply(const Step& step)
{
    switch (step.op) {
    case kAdd: g_queue->Add(step.text); break;
    case kClear: g_queue->Clear(); break;
    case kRewind: g_queue->Rewind(); break;
    case kNextWrap: g_queue->Next(1); break;
    case kNextNoWrap: g_queue->Next(0); break;
    case kPrev: g_queue->Prev(); break;
    case kSelect:
        // The user's own selection, as the list box makes it.
        SendMessageA(List(), LB_SETCURSEL, (WPARAM)std::stoi(step.text), 0);
        // LB_SETCURSEL sends no notification, so the queue would not hear of the new selection
        // without this call. With "-1" the selection is cleared, and the current entry is expected
        // to stay where it was.
        g_queue->TakeSelection();
        break;
    case kCurrent: EXPECT_STREQ(g_queue->Current(), step.text); break;
    }
}

class Queue : public ::testing::TestWithParam<QueueCase> {
protected:
    // A fatal failure here makes gtest skip the test body, so no step runs without a window.
    void SetUp() override { ASSERT_NE(CreateMainWindow(), nullptr); }
    void TearDown() override { DestroyMainWindow(); }
};

TEST_P(Queue, FollowsItsRules)
{
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        Apply(step);
        EXPECT_EQ(g_queue->current, step.current);
        EXPECT_EQ(g_queue->count, step.count);
        // The rows are counted in the list box itself, so a count that drifts away from what the
        // user sees fails here.
        EXPECT_EQ((int)Rows().size(), step.count);
        EXPECT_EQ(Highlight(), step.highlight);
    }
}

const char* const A = "c:\\music\\a.mid";
const char* const B = "C:\\MUSIC\\B.MID";
const char* const C = "C:\\MUSIC\\C.WAV";

// The highlight follows the current entry only while that entry has a row. With three songs,
// Next(0) from entry 2 gives current 3, which equals count: Current() is then empty and the
// highlight stays on row 2. Rewind sets current to 0 but leaves the highlight; the following
// Current() moves it to row 0. Add highlights its new row only if the row's index equals current,
// so after Prev on an empty queue (current -1) the new row 0 stays unmarked.
INSTANTIATE_TEST_SUITE_P(
    Table, Queue,
    ::testing::Values(
        QueueCase{"FirstAddHighlightsSecondDoesNot",
                  {{kAdd, A, 0, 1, 0}, {kAdd, B, 0, 2, 0}, {kCurrent, "C:\\MUSIC\\A.MID", 0, 2, 0}}},
        QueueCase{"NextWrapsOnTheLast",
                  {{kAdd, A, 0, 1, 0}, {kAdd, B, 0, 2, 0}, {kAdd, C, 0, 3, 0},
                   {kNextWrap, "", 1, 3, 1}, {kNextWrap, "", 2, 3, 2}, {kNextWrap, "", 0, 3, 0}}},
        QueueCase{"NextWithoutWrapGoesPastTheEnd",
                  {{kAdd, A, 0, 1, 0}, {kAdd, B, 0, 2, 0}, {kAdd, C, 0, 3, 0},
                   {kNextNoWrap, "", 1, 3, 1}, {kNextNoWrap, "", 2, 3, 2},
                   {kNextNoWrap, "", 3, 3, 2}, {kCurrent, "", 3, 3, 2},
                   {kRewind, "", 0, 3, 2}, {kCurrent, "C:\\MUSIC\\A.MID", 0, 3, 0}}},
        QueueCase{"AddPastTheEndBecomesCurrent",
                  {{kAdd, A, 0, 1, 0}, {kNextNoWrap, "", 1, 1, 0}, {kAdd, B, 1, 2, 1}}},
        QueueCase{"NextOnAnEmptyQueue",
                  {{kNextWrap, "", 0, 0, -1}, {kNextNoWrap, "", 1, 0, -1}, {kCurrent, "", 1, 0, -1}}},
        QueueCase{"PrevFromTheFirstGoesToTheLast",
                  {{kAdd, A, 0, 1, 0}, {kAdd, B, 0, 2, 0}, {kAdd, C, 0, 3, 0},
                   {kPrev, "", 2, 3, 2}, {kPrev, "", 1, 3, 1}}},
        QueueCase{"PrevOnAnEmptyQueueThenAdd",
                  {{kPrev, "", -1, 0, -1}, {kCurrent, "", -1, 0, -1}, {kAdd, A, -1, 1, -1},
                   {kRewind, "", 0, 1, -1}, {kCurrent, "C:\\MUSIC\\A.MID", 0, 1, 0}}},
        QueueCase{"TakeSelection",
                  {{kAdd, A, 0, 1, 0}, {kAdd, B, 0, 2, 0}, {kAdd, C, 0, 3, 0},
                   {kSelect, "1", 1, 3, 1}, {kCurrent, "C:\\MUSIC\\B.MID", 1, 3, 1},
                   {kCurrent, "C:\\MUSIC\\B.MID", 1, 3, 1}, {kSelect, "-1", 1, 3, -1}}},
        QueueCase{"ClearThenAdd",
                  {{kAdd, A, 0, 1, 0}, {kAdd, B, 0, 2, 0}, {kNextWrap, "", 1, 2, 1},
                   {kClear, "", 0, 0, -1}, {kAdd, C, 0, 1, 0}}}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

// TEST_F works on this parameterized fixture as long as the body does not call GetParam(), which
// needs a TEST_P instance.
TEST_F(Queue, UpperCasesOnlyTheLettersAToZ)
{
    // Bytes above 0x7F must come through unchanged, whether they form a UTF-8 pair (C3 A9) or
    // stand alone (E4). A hex escape takes in the hex digits that follow it, so take care when
    // changing the letter after one.
    g_queue->Add("c:\\m\xc3\xa9sica\\\xe4x-1_z.mid");
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0], "C:\\M\xc3\xa9SICA\\\xe4X-1_Z.MID");
}

// The longest path accepted: 1023 characters and the terminator make 1024 bytes. Row and Current()
// are both compared, so a cut in either place shows.
TEST_F(Queue, TakesAPathOf1023Characters)
{
    std::string path(1023, 'a');
    g_queue->Add(path.c_str());
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0], std::string(1023, 'A'));
    EXPECT_EQ(std::string(g_queue->Current()), std::string(1023, 'A'));
}

using QueueDeathTest = Queue;

TEST_F(QueueDeathTest, RefusesAPathOf1024Characters)
{
    // In this style the child process runs the test program afresh instead of continuing from a
    // fork, so the test's state is built again in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CreateMainWindow();
            user32_testing::SetMessageBoxHandler([](const user32_testing::MessageBoxCall& box) {
                // The list as it stands while the report is up.
                std::string rows;
                for (const std::string& row : Rows())
                    rows += "<" + row + ">";
                // The expected output ends in $, so a further line, such as "added" after a
                // refused path, fails the test. The rows show that the long path had not reached
                // the list when the boxes came up.
                fprintf(stderr, "[%s|%s|%s]\n", box.caption.c_str(), box.text.c_str(), rows.c_str());
                return IDOK;
            });
            g_queue->Add("C:\\KEEP.MID");
            std::string path(1024, 'a');
            g_queue->Add(path.c_str());
            fprintf(stderr, "added\n");
        },
        ::testing::ExitedWithCode(0),
        "\\[Velmora 2 - Fatal Error\\|Internal error - please contact product support\\|<C:\\\\KEEP.MID>\\]\n"
        "\\[\\|circbuf/40\\|<C:\\\\KEEP.MID>\\]\n$");
}

}  // namespace
