// What the window system's tests share: a small resource catalogue made
// here, a window class that records its messages, and a fixture that
// starts every test from a clean window system.
#ifndef VELMORA_TESTS_PLATFORM_USER32_FIXTURE_H
#define VELMORA_TESTS_PLATFORM_USER32_FIXTURE_H

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "qt/testing.h"
#include "user32/resources.h"
#include "user32/testing.h"

namespace fixture {

constexpr const char* kMainClass = "Test Main";
// Control ids of TEST_MAIN.
enum { kGo = 10, kList = 20, kLoop = 30, kGroup = 40, kInner = 50, kLabel = 60 };
// Control ids of TEST_MODAL.
enum { kOk = 2, kOther = 7 };

struct Message {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Everything the main class and the test dialog procedure receive.
std::vector<Message>& Log();
std::vector<Message> Only(UINT msg);
// Set by a test to answer a message of the main class itself.
extern std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> mainHandler;
extern std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> dialogHandler;

LRESULT CALLBACK MainProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);

void RegisterTestCatalogue();
void RegisterMainClass();
// TEST_MAIN, created and shown.
HWND CreateMain();
// Runs the program's kind of loop until pred holds (false after limitMs).
bool PumpUntil(const std::function<bool()>& pred, int limitMs = 10000);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace fixture

#endif
