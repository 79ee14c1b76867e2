// The process's command line, as the program reads it.
#include "kernel32/cmdline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "kernel32/winpath.h"

namespace kernel32 {
namespace {

bool IsFile(const std::string& hostPath) {
    struct stat st;
    return !hostPath.empty() && ::stat(hostPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string HostCurrentDirectory() {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// An absolute host path without "." components and with ".." folded, as
// the platform's shell writes a full path.
std::string Absolute(const std::string& hostPath) {
    std::string path = hostPath;
    if (path.empty() || path[0] != '/') {
        std::string cwd = HostCurrentDirectory();
        path = cwd + (cwd.size() > 1 ? "/" : "") + path;
    }
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string c = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string WindowsFormOf(const std::string& argument) {
    if (IsFile(argument)) return winpath::ToWindows(Absolute(argument));
    // Windows paths given on the command line are found as the program
    // would find them.
    if (argument.find('\\') != std::string::npos || (argument.size() >= 2 && argument[1] == ':')) {
        std::string host = winpath::ToHost(argument);
        if (IsFile(host)) return winpath::ToWindows(Absolute(host));
    }
    // Anything else (a missing file, a folder, an option) is still seen in
    // the Windows form, relative staying relative.
    return winpath::ToWindows(argument);
}

}  // namespace

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so they stay backslashes.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string BuildCommandLine(const std::string& executableHostPath, const std::vector<std::string>& arguments) {
    std::string line = QuoteArgument(winpath::ToWindows(executableHostPath));
    for (const std::string& a : arguments) {
        line += ' ';
        line += QuoteArgument(WindowsFormOf(a));
    }
    return line;
}

std::string JoinedArguments(const std::vector<std::string>& arguments) {
    std::string whole;
    for (const std::string& a : arguments) whole += (whole.empty() ? "" : " ") + a;
    return whole;
}

std::vector<std::string> ProcessArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());  // argv[0]: the executable's path takes its place
    return args;
}

}  // namespace kernel32
