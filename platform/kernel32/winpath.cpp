// The Windows view of the host's file system. Names are compared the way the
// platform compares them: ASCII letters without regard to case, every other
// byte (the locale's multi-byte text included) exactly.
#include "kernel32/winpath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

namespace winpath {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpper(std::string s) {
    for (char& c : s) c = AsciiUpper(c);
    return s;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder (without "." and ".."), in byte order, which is the
// order in which several matches of one name are tried.
std::vector<std::string> SortedEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Characters a short name may hold (besides the one dot); bytes from 0x80 up
// are the locale's and pass.
bool IsShortNameChar(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return true;
    if (c <= 0x20) return false;
    static const std::string refused = "\"*+,./:;<=>?[\\]|";
    return refused.find(static_cast<char>(c)) == std::string::npos;
}

// A name that is an 8.3 name already has no other short name.
bool IsShortName(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return false;
    for (char c : base)
        if (!IsShortNameChar(c)) return false;
    for (char c : ext)
        if (!IsShortNameChar(c)) return false;
    return true;
}

// At most max bytes of s, cut where a character of the locale's multi-byte
// text begins, never inside one.
std::string CutAtCharacter(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut);
}

std::string ShortNamePart(const std::string& s, size_t max) {
    std::string out;
    for (char c : s)
        if (IsShortNameChar(c)) out += AsciiUpper(c);
    return CutAtCharacter(out, max);
}

// The short name of every entry of a folder, given in byte order: the
// first six characters of the base that remain after dropping blanks and
// characters a short name cannot hold, "~N", and the first three of the
// extension; N is the lowest number that no entry before it (and no real
// 8.3 name of the folder) already has, so names that share a prefix get ~1,
// ~2, ... in sorted order.
std::vector<std::pair<std::string, std::string>> ShortNames(const std::vector<std::string>& sorted) {
    std::set<std::string> taken;
    for (const std::string& name : sorted)
        if (IsShortName(name)) taken.insert(AsciiUpper(name));
    std::vector<std::pair<std::string, std::string>> result;
    for (const std::string& name : sorted) {
        if (IsShortName(name)) {
            result.emplace_back(name, name);
            continue;
        }
        size_t start = name.find_first_not_of('.');
        std::string rest = start == std::string::npos ? "" : name.substr(start);
        size_t dot = rest.rfind('.');
        std::string base = ShortNamePart(rest.substr(0, dot), rest.size());
        std::string ext = dot == std::string::npos ? "" : ShortNamePart(rest.substr(dot + 1), 3);
        std::string shortName;
        for (unsigned n = 1; n < 1000000; ++n) {
            std::string tail = "~" + std::to_string(n);
            std::string candidate = CutAtCharacter(base, std::min<size_t>(6, 8 - tail.size())) + tail;
            if (!ext.empty()) candidate += "." + ext;
            if (taken.insert(candidate).second) {
                shortName = candidate;
                break;
            }
        }
        result.emplace_back(name, shortName);
    }
    return result;
}

// The entry of dir that a name means: the exact name, then the first
// case-insensitive match in sorted order, then the entry whose short name
// it is. Empty when there is none.
std::string ResolveName(const std::string& dir, const std::string& name) {
    if (Exists(Join(dir, name))) return name;
    std::vector<std::string> entries = SortedEntries(dir);
    for (const std::string& e : entries)
        if (SameIgnoringCase(e, name)) return e;
    if (name.find('~') != std::string::npos) {
        for (const auto& entry : ShortNames(entries))
            if (SameIgnoringCase(entry.second, name)) return entry.first;
    }
    return "";
}

// The entry of dir that a Windows name component means. The platform's
// names never end in a blank or a dot: it drops them from the end of a name
// it is given, so "a.mid " and "a.mid." name a.mid. A host entry whose name
// does end so is still found by its own name first; a component of blanks
// and dots alone is left as it is.
std::string ResolveComponent(const std::string& dir, const std::string& component) {
    std::string found = ResolveName(dir, component);
    if (!found.empty()) return found;
    size_t last = component.find_last_not_of(" .");
    if (last == std::string::npos || last + 1 == component.size()) return "";
    return ResolveName(dir, component.substr(0, last + 1));
}

}  // namespace

bool CannotBeWindowsName(const std::string& name) {
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || std::string("\"*?<>|:\\").find(ch) != std::string::npos) return true;
    }
    return false;
}

namespace {

// The Windows form of a host path with every component that names an
// existing entry and passes the test given in its 8.3 short form; other
// components as they are.
template <typename Test>
std::string WindowsFormShortening(const std::string& hostPath, Test needsShortName) {
    std::string out, dir;
    bool absolute = !hostPath.empty() && hostPath[0] == '/';
    if (absolute) {
        out = "\\";
        dir = "/";
    }
    size_t start = absolute ? 1 : 0;
    bool first = true;
    bool missing = false;  // below a missing folder nothing can be listed
    while (start <= hostPath.size()) {
        size_t slash = hostPath.find('/', start);
        std::string c = hostPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!c.empty()) {
            if (!first) out += '\\';
            if (!missing && c != "." && c != ".." && needsShortName(c) && Exists(Join(dir, c)))
                out += ShortName(dir, c);
            else
                out += c;
            dir = Join(dir, c);
            if (!missing && !Exists(dir)) missing = true;
            first = false;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (!first && hostPath.size() > 1 && hostPath.back() == '/') out += '\\';
    return out;
}

}  // namespace

std::string ToWindows(const std::string& hostPath) {
    // Almost every path holds no such name: the folders are listed only
    // when one does.
    bool any = false;
    size_t start = 0;
    while (start <= hostPath.size() && !any) {
        size_t slash = hostPath.find('/', start);
        any = CannotBeWindowsName(hostPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (any) return WindowsFormShortening(hostPath, CannotBeWindowsName);
    std::string out = hostPath;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string ToHost(const std::string& windowsPath) {
    const std::string& p = windowsPath;
    size_t i = 0;
    // A drive letter names the host's one file system: "C:\x" is "/x", and
    // "C:x" (no separator) is relative to the current directory.
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        i = 2;
    bool absolute = i < p.size() && IsSeparator(p[i]);

    std::vector<std::string> components;
    std::string current;
    for (; i < p.size(); ++i) {
        if (IsSeparator(p[i])) {
            // Doubled separators count once, as on the platform.
            if (!current.empty()) components.push_back(current);
            current.clear();
        } else {
            current += p[i];
        }
    }
    if (!current.empty()) components.push_back(current);
    bool trailingSeparator = !p.empty() && IsSeparator(p.back()) && !components.empty();

    std::string host = absolute ? "/" : "";
    bool missing = false;  // once a folder is missing, nothing below it can be looked up
    for (const std::string& c : components) {
        std::string name = c;
        if (!missing && c != "." && c != "..") {
            std::string found = ResolveComponent(host, c);
            if (found.empty()) missing = true;
            else name = found;
        }
        host = Join(host, name);
    }
    if (trailingSeparator && host.back() != '/') host += '/';
    return host;
}

std::string ShortName(const std::string& hostDir, const std::string& name) {
    std::vector<std::string> entries = SortedEntries(hostDir);
    if (!std::binary_search(entries.begin(), entries.end(), name))
        entries.insert(std::upper_bound(entries.begin(), entries.end(), name), name);
    for (const auto& entry : ShortNames(entries))
        if (entry.first == name) return entry.second;
    return name;
}

std::string ToShortWindows(const std::string& hostPath) {
    return WindowsFormShortening(hostPath, [](const std::string& name) {
        return name.find(' ') != std::string::npos || CannotBeWindowsName(name);
    });
}

std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return "";
        buffer.resize(buffer.size() * 2);
    }
    return ToWindows(buffer.data());
}

}  // namespace winpath
