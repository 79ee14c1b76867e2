// A test's side of the media commands: it sends command strings to the
// alias snddev and keeps the notices that come back, as the program's
// window would.
#ifndef VELMORA_TESTS_PLATFORM_WINMM_MCI_CLIENT_H
#define VELMORA_TESTS_PLATFORM_WINMM_MCI_CLIENT_H

#include <mmsystem.h>

#include "winmm/testing.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace mci_client {

class MciClient {
protected:
    // From now on every notice's outcome is kept.
    void ObserveNotices() {
        winmm_testing::SetNoticeObserver([this](HWND, WPARAM outcome, LPARAM) {
            std::lock_guard<std::mutex> lock(mutex_);
            notices_.push_back(int(outcome));
        });
    }
    void StopObservingNotices() { winmm_testing::SetNoticeObserver(nullptr); }

    MCIERROR Send(const std::string& command, std::string* answer = nullptr) {
        char buffer[81] = {};
        MCIERROR error = mciSendStringA(command.c_str(), buffer, sizeof buffer, HWND(this));
        if (answer) *answer = buffer;
        return error;
    }
    std::string Status(const char* what) {
        std::string answer;
        EXPECT_EQ(Send(std::string("status snddev ") + what, &answer), 0u);
        return answer;
    }
    std::vector<int> Notices() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notices_;
    }
    std::vector<int> TakeNotices() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> taken;
        taken.swap(notices_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::vector<int> notices_;
};

}  // namespace mci_client

#endif
