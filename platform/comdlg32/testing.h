// A way for tests to answer the open-file dialog without a person.
#ifndef VELMORA_PLATFORM_COMDLG32_TESTING_H
#define VELMORA_PLATFORM_COMDLG32_TESTING_H

#include <functional>

#include "comdlg32/file_request.h"

namespace comdlg32_testing {

// While set, GetOpenFileNameA shows nothing: the handler sees the request
// and gives the user's answer. nullptr restores the dialog on screen.
void SetDialogHandler(std::function<comdlg32::FileAnswer(const comdlg32::FileRequest&)> handler);

}  // namespace comdlg32_testing

#endif
