// A toolkit dialog run inside the window system's modal loop, as the
// open-file dialog runs.
#include <QDialog>

#include "fixture.h"
#include "qt/modal.h"

using namespace fixture;

namespace {

class RunModalTest : public WindowTest {};

TEST_F(RunModalTest, HoldsTheOwnerAndKeepsTheQueueGoing) {
    HWND main = CreateMain();
    SetTimer(main, 1, 10, nullptr);
    QDialog dialog;
    bool ownerHeld = false;
    user32_testing::SetIdleHook([&]() {
        // The hook acts once the dialog shows and two ticks of the 10 ms timer are logged, so
        // RunModal returns only if its loop goes on dispatching the queue's messages.
        if (dialog.isVisible() && Only(WM_TIMER).size() >= 2) {
            // Read before accept, because the owner is enabled again by the time RunModal returns.
            ownerHeld = !IsWindowEnabled(main);
            dialog.accept();
        }
    });
    EXPECT_EQ(host::RunModal(&dialog, main), int(QDialog::Accepted));
    EXPECT_TRUE(ownerHeld);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_GE(Only(WM_TIMER).size(), 2u);
}

TEST_F(RunModalTest, AQuitRequestRejectsAndIsKeptForTheProgramsLoop) {
    HWND main = CreateMain();
    QDialog dialog;
    user32_testing::SetIdleHook([&]() {
        if (dialog.isVisible()) PostQuitMessage(4);
    });
    EXPECT_EQ(host::RunModal(&dialog, main), int(QDialog::Rejected));
    // With the hook gone, the quit fetched below can only be the one posted inside RunModal, so
    // its code 4 shows that it was kept.
    user32_testing::SetIdleHook(nullptr);
    MSG msg;
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 4u);
    EXPECT_TRUE(IsWindowEnabled(main));
}

}  // namespace
