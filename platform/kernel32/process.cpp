// The process operations: command line, start-up information, the module
// handle and path, the platform version, and the immediate exit.
#include <windows.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "kernel32/cmdline.h"
#include "kernel32/module.h"
#include "kernel32/testing.h"
#include "kernel32/winpath.h"

namespace kernel32 {
namespace {

// The platform version the stand-in reports: 10.0.
const DWORD kVersion = 0x0000000A;
DWORD g_versionOverride = 0;

// What ExecutableInstance() points at: any stable address will do, and one
// of our own cannot clash with a handle of the window system.
char g_executableInstance;

std::string ReadExecutablePath() {
    std::string buffer(256, '\0');
    while (true) {
        ssize_t n = ::readlink("/proc/self/exe", &buffer[0], buffer.size());
        if (n < 0) return "";
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        if (buffer.size() > (1u << 20)) return "";
        buffer.resize(buffer.size() * 2);
    }
}

std::string FileNameOf(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string WithoutExe(const std::string& name) {
    if (name.size() > 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& c : tail) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (tail == ".EXE") return name.substr(0, name.size() - 4);
    }
    return name;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Built once, the first time anyone asks or at start-up, whichever comes
// first: before the program can change its current directory.
std::string& CommandLine() {
    static std::string line = BuildCommandLine(ExecutableHostPath(), ProcessArguments());
    return line;
}

struct BuildAtStartUp {
    BuildAtStartUp() { CommandLine(); }
} const buildAtStartUp;

}  // namespace

HINSTANCE ExecutableInstance() { return reinterpret_cast<HINSTANCE>(&g_executableInstance); }

const std::string& ExecutableHostPath() {
    static const std::string path = ReadExecutablePath();
    return path;
}

bool NameMatchesExecutable(const char* name, const std::string& hostPath) {
    if (name == nullptr) return false;
    std::string wanted = WithoutExe(FileNameOf(name));
    std::string actual = WithoutExe(FileNameOf(hostPath));
    return !wanted.empty() && SameIgnoringCase(wanted, actual);
}

}  // namespace kernel32

namespace kernel32 {

void SetProgramArguments(const std::vector<std::string>& arguments) {
    CommandLine() = BuildCommandLine(ExecutableHostPath(), arguments);
}

}  // namespace kernel32

namespace kernel32_testing {
void SetVersion(DWORD version) { kernel32::g_versionOverride = version; }
}  // namespace kernel32_testing

LPSTR WINAPI GetCommandLineA(void) {
    // The platform hands out its own buffer; the program only reads it.
    return const_cast<LPSTR>(kernel32::CommandLine().c_str());
}

// The start-up record says nothing unless VELMORA_SHOW=<n> is set in the
// environment: then it carries STARTF_USESHOWWINDOW with show value n (for
// example 7, SW_SHOWMINNOACTIVE), as a launcher would ask on the platform.
void WINAPI GetStartupInfoA(LPSTARTUPINFOA info) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
    info->cb = sizeof *info;
    const char* show = std::getenv("VELMORA_SHOW");
    if (show != nullptr && *show != '\0') {
        char* end = nullptr;
        long value = std::strtol(show, &end, 10);
        if (*end == '\0' && value >= 0 && value <= 0xFFFF) {
            info->dwFlags = STARTF_USESHOWWINDOW;
            info->wShowWindow = static_cast<WORD>(value);
        }
    }
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName == nullptr) return kernel32::ExecutableInstance();
    if (kernel32::NameMatchesExecutable(moduleName, kernel32::ExecutableHostPath()))
        return kernel32::ExecutableInstance();
    return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (module != nullptr && module != kernel32::ExecutableInstance()) return 0;
    if (fileName == nullptr || size == 0) return 0;
    std::string path = winpath::ToWindows(kernel32::ExecutableHostPath());
    // Cut to size - 1 characters and a terminator; a cut answer is the size.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

DWORD WINAPI GetVersion(void) {
    return kernel32::g_versionOverride != 0 ? kernel32::g_versionOverride : kernel32::kVersion;
}

void WINAPI ExitProcess(UINT exitCode) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exitCode));
}
