// What the open-file dialog is asked and what it answers, between the
// platform call (comdlg32.cpp) and the dialog on screen (platform/qt).
#ifndef VELMORA_PLATFORM_COMDLG32_FILE_REQUEST_H
#define VELMORA_PLATFORM_COMDLG32_FILE_REQUEST_H

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace comdlg32 {

struct FileRequest {
    HWND owner = nullptr;
    std::string title;  // the platform's own: "Open"
    // Display name and patterns ("*.rmi;*.mid"), in the caller's order.
    std::vector<std::pair<std::string, std::string>> filters;
    int filterIndex = 1;  // counts from 1
    std::string initialHostDir;
    bool multiSelect = false;
    bool mustExist = false;
    // Whether the answer for these files fits the caller's buffer; the
    // dialog stays open and says so when it does not. Unset: everything fits.
    std::function<bool(const std::vector<std::string>& hostPaths)> fits;
};

struct FileAnswer {
    bool confirmed = false;
    std::vector<std::string> hostPaths;  // absolute, all in one folder
    int filterIndex = 1;
};

// Shows the dialog modally to the owner and waits for the user, while the
// message queue keeps being dispatched.
FileAnswer ShowOpenDialog(const FileRequest& request);

}  // namespace comdlg32

#endif
