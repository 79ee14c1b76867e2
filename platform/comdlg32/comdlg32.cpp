// GetOpenFileNameA in its older, non-Explorer form: the request record is
// read field by field, the dialog on screen picks the files, and the answer
// comes back as the old dialog gives it: one file as its full long path,
// several as the folder and the bare names separated by blanks, with every
// name that holds a blank, folders included, in its 8.3 short form.
#include <commdlg.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "comdlg32/file_request.h"
#include "comdlg32/testing.h"
#include "kernel32/winpath.h"

namespace {

constexpr DWORD kRecordSize400 = 76;
constexpr DWORD kErrorStructSize = 0x0001;
constexpr DWORD kErrorInitialization = 0x0002;

DWORD g_lastError;
std::function<comdlg32::FileAnswer(const comdlg32::FileRequest&)> g_handler;

std::vector<std::pair<std::string, std::string>> ParseFilters(LPCSTR filter)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (filter == nullptr)
        return pairs;
    // Pairs of terminated texts, ended by an empty one; a name without its
    // patterns ends the list too. Bounded so a list without its end cannot
    // run on forever.
    const char* p = filter;
    for (int guard = 0; *p != '\0' && guard < 256; ++guard) {
        std::string name = p;
        p += name.size() + 1;
        if (*p == '\0')
            break;
        std::string patterns = p;
        p += patterns.size() + 1;
        pairs.emplace_back(name, patterns);
    }
    return pairs;
}

std::string InitialFolder(LPCSTR initialDir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (initialDir != nullptr && initialDir[0] != '\0') {
        std::string host = winpath::ToHost(initialDir);
        if (fs::is_directory(host, error))
            return fs::absolute(host, error).string();
    }
    return fs::current_path(error).string();
}

// The old dialog's result text for the chosen files. One file is its full
// long path, blanks and all. For several, no blank of a name is left in the
// text: every folder or file name with one is in its 8.3 form, so the text
// splits cleanly at blanks.
std::string ResultText(const std::vector<std::string>& hostPaths)
{
    namespace fs = std::filesystem;
    if (hostPaths.size() == 1)
        return winpath::ToWindows(hostPaths[0]);
    std::string folder = fs::path(hostPaths[0]).parent_path().string();
    std::string text = winpath::ToShortWindows(folder.empty() ? "/" : folder);
    for (const std::string& path : hostPaths) {
        std::string name = fs::path(path).filename().string();
        if (name.find(' ') != std::string::npos || winpath::CannotBeWindowsName(name))
            name = winpath::ShortName(folder, name);
        text += " " + name;
    }
    return text;
}

}  // namespace

namespace comdlg32_testing {
void SetDialogHandler(std::function<comdlg32::FileAnswer(const comdlg32::FileRequest&)> handler)
{
    g_handler = std::move(handler);
}
}  // namespace comdlg32_testing

extern "C" DWORD WINAPI CommDlgExtendedError(void)
{
    return g_lastError;
}

extern "C" BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn)
{
    g_lastError = 0;
    if (ofn == nullptr || (ofn->lStructSize != kRecordSize400 && ofn->lStructSize != sizeof(*ofn))) {
        g_lastError = kErrorStructSize;
        return FALSE;
    }
    if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
        g_lastError = kErrorInitialization;
        return FALSE;
    }

    comdlg32::FileRequest request;
    request.owner = ofn->hwndOwner;
    request.title = ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : "Open";
    request.filters = ParseFilters(ofn->lpstrFilter);
    request.filterIndex = (int)ofn->nFilterIndex;
    if (request.filterIndex < 1 || request.filterIndex > (int)request.filters.size())
        request.filterIndex = 1;
    request.initialHostDir = InitialFolder(ofn->lpstrInitialDir);
    request.multiSelect = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
    request.mustExist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
    request.fits = [ofn](const std::vector<std::string>& hostPaths) {
        return hostPaths.empty() || ResultText(hostPaths).size() + 1 <= ofn->nMaxFile;
    };

    comdlg32::FileAnswer answer =
        g_handler ? g_handler(request) : comdlg32::ShowOpenDialog(request);
    if (!answer.confirmed || answer.hostPaths.empty())
        return FALSE;

    std::string text = ResultText(answer.hostPaths);
    if (text.size() + 1 > ofn->nMaxFile) {
        // The platform puts the size the answer needs in the first two bytes.
        if (ofn->nMaxFile >= 2) {
            WORD needed = (WORD)std::min<size_t>(text.size() + 1, 0xFFFF);
            std::memcpy(ofn->lpstrFile, &needed, sizeof needed);
        }
        g_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, text.c_str(), text.size() + 1);

    std::string first = answer.hostPaths[0];
    std::string firstName = std::filesystem::path(first).filename().string();
    if (answer.hostPaths.size() == 1) {
        size_t slash = text.rfind('\\');
        ofn->nFileOffset = (WORD)(slash == std::string::npos ? 0 : slash + 1);
        size_t dot = text.rfind('.');
        ofn->nFileExtension =
            (WORD)(dot == std::string::npos || dot < ofn->nFileOffset ? 0 : dot + 1);
    } else {
        ofn->nFileOffset = (WORD)(text.find(' ') + 1);
        ofn->nFileExtension = 0;
    }
    if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
        size_t n = std::min<size_t>(firstName.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, firstName.data(), n);
        ofn->lpstrFileTitle[n] = '\0';
    }
    ofn->nFilterIndex = (DWORD)answer.filterIndex;

    if ((ofn->Flags & OFN_NOCHANGEDIR) == 0) {
        std::string folder = std::filesystem::path(first).parent_path().string();
        if (chdir(folder.empty() ? "/" : folder.c_str()) != 0) {
            // The folder went away while the dialog was open; the names are
            // still given, as the platform gives them.
        }
    }
    return TRUE;
}
