// A test's side of the media commands: it sends command strings to the
// alias snddev and keeps the notices that come back, as the program's
// window would; and the SoundFont search such tests start from.
#ifndef VELMORA_TESTS_PLATFORM_WINMM_MCI_CLIENT_H
#define VELMORA_TESTS_PLATFORM_WINMM_MCI_CLIENT_H

#include <mmsystem.h>

#include "winmm/devices/soundfont.h"
#include "winmm/testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

namespace mci_client {

// The small General MIDI SoundFont first, where installed, so that each
// test process loads quickly; then the usual search.
inline void PutSmallSoundFontFirst() {
    std::vector<std::string> paths{"/usr/share/sounds/sf2/TimGM6mb.sf2"};
    for (const std::string& p : winmm::soundfont::SearchPaths()) paths.push_back(p);
    winmm::soundfont::testing::SetSearchPaths(paths);
}

// Whether the search finds any SoundFont installed.
inline bool HaveSoundFont() {
    struct stat st;
    for (const std::string& p : winmm::soundfont::SearchPaths())
        if (::stat(p.c_str(), &st) == 0) return true;
    return false;
}

class MciClient {
protected:
    // A fixture's SetUp: a fresh process state on the manual clock, the
    // small SoundFont first, every notice kept.
    void StartOnManualClock() {
        PutSmallSoundFontFirst();
        winmm_testing::Reset();
        winmm_testing::UseManualClock();
        ObserveNotices();
    }
    // Its TearDown: everything closed, the SoundFont and its search as at
    // the start.
    void EndOnManualClock() {
        winmm_testing::Reset();
        StopObservingNotices();
        winmm::soundfont::testing::Unload();
        winmm::soundfont::testing::UseDefaultSearchPaths();
    }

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
