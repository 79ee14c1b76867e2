// Names given for songs that name no file.
#include "desktop/given_names.h"

#include <windows.h>

#include <unistd.h>

#include <deque>
#include <mutex>
#include <utility>

#include "desktop/window_text.h"
#include "platform/desktop.h"

namespace desktop {
namespace {

// The latest few are enough: a name is looked for as its song plays.
constexpr size_t kKept = 64;

std::mutex& givenMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// (the host path the program's form of the name maps to, the name given)
std::deque<std::pair<std::string, std::string>>& given() {
    static auto* g = new std::deque<std::pair<std::string, std::string>>;
    return *g;
}

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

void Keep(const std::string& key, const std::string& name) {
    std::lock_guard<std::mutex> lock(givenMutex());
    given().emplace_back(key, name);
    if (given().size() > kKept) given().pop_front();
}

// The command tail the program takes: the command line after the
// executable's name (quoted or not) and the blanks after it.
std::string CommandTail() {
    const char* line = GetCommandLineA();
    if (!line) return std::string();
    if (*line == '"') {
        ++line;
        while (*line && *line != '"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != ' ') ++line;
    }
    while (*line == ' ') ++line;
    return line;
}

}  // namespace

void RememberGiven(const std::string& hostPath) {
    if (hostPath.empty() || access(hostPath.c_str(), F_OK) == 0) return;
    std::string windows = hostPath;
    for (char& c : windows)
        if (c == '/') c = '\\';
    Keep(platform::HostPathOf(UpperAscii(windows)), hostPath);
}

void RememberCommandLine(const std::string& userPath) {
    std::string tail = EntryAsOpened(UpperAscii(CommandTail()));
    if (tail.empty() || access(userPath.c_str(), F_OK) == 0) return;
    Keep(platform::HostPathOf(tail), userPath);
}

std::string GivenName(const std::string& hostPathOfSong) {
    std::lock_guard<std::mutex> lock(givenMutex());
    for (auto it = given().rbegin(); it != given().rend(); ++it)
        if (it->first == hostPathOfSong) return it->second;
    return std::string();
}

std::string AsGiven(const std::string& hostPathOfSong) {
    if (access(hostPathOfSong.c_str(), F_OK) == 0) return hostPathOfSong;
    std::string given = GivenName(hostPathOfSong);
    return given.empty() ? hostPathOfSong : given;
}

}  // namespace desktop
