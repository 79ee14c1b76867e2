// Drop handles and the three drag-and-drop operations of the shell.
#include "shell32/drop.h"

#include <climits>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

#include <shellapi.h>

#include "host/host.h"
#include "kernel32/winpath.h"
#include "user32/testing.h"
#include "user32/window.h"

namespace shell {
namespace {

// Turns host file paths into a drop that a window reads through an HDROP, which is really a
// pointer to a heap object listed in a shared live set. DeliverDrop filters and converts the
// paths, lists the object and posts its handle; the receiver then queries it and must end with
// DragFinish, which unlists and frees it. A separate per-window flag records who accepts drops,
// and DeliverDrop does not check it.
struct Drop {
    std::vector<std::string> paths;  // Windows form
};

// Live drop handles, so a stale or made-up handle is refused, not used.
std::mutex& dropMutex() {
    static std::mutex m;
    return m;
}
// Callers hold dropMutex around each use. The set is never freed, so it outlives static
// destructors.
std::set<Drop*>& liveDrops() {
    static auto* s = new std::set<Drop*>;
    return *s;
}

// Compares the handle only as an address and never dereferences it, so a made-up value just yields
// null.
Drop* Lookup(HDROP h) {
    std::lock_guard<std::mutex> lock(dropMutex());
    auto* d = reinterpret_cast<Drop*>(h);
    return liveDrops().count(d) ? d : nullptr;
}

// A path with a leading slash is kept as it is, links included. Others go through realpath, which
// fails for a file that does not exist; then the working directory is simply put in front.
std::string Absolute(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    char* resolved = realpath(p.c_str(), nullptr);
    if (resolved) {
        std::string out = resolved;
        free(resolved);
        return out;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) return std::string(cwd) + "/" + p;
    return p;
}

std::function<std::vector<std::string>(const std::vector<std::string>&)>& dropFilter() {
    static auto* f = new std::function<std::vector<std::string>(const std::vector<std::string>&)>;
    return *f;
}

}  // namespace

void DeliverDrop(HWND hwnd, const std::vector<std::string>& hostPaths) {
    auto d = std::make_unique<Drop>();
    std::vector<std::string> filtered;
    const auto& filter = dropFilter();
    if (filter) {
        filtered = filter(hostPaths);
        // A drop of nothing but empty folders brings nothing.
        if (filtered.empty()) return;
    }
    // Without a filter an empty list still posts a drop, with a count of 0.
    for (const std::string& p : filter ? filtered : hostPaths) d->paths.push_back(winpath::ToWindows(Absolute(p)));
    Drop* raw = d.release();
    {
        // Listed before posting, because the receiver's queries fail for a handle not in the set.
        std::lock_guard<std::mutex> lock(dropMutex());
        liveDrops().insert(raw);
    }
    // If posting fails no receiver will finish the drop, so it is freed here.
    if (!PostMessageA(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(raw), 0))
        DragFinish(reinterpret_cast<HDROP>(raw));
}

bool AcceptsFiles(HWND hwnd) {
    user32::Window* w = user32::Find(hwnd);
    return w && w->acceptFiles;
}

}  // namespace shell

namespace shell {

void SetDropFilter(DropFilter filter) { dropFilter() = std::move(filter); }

}  // namespace shell

extern "C" {

void WINAPI DragAcceptFiles(HWND hwnd, BOOL accept) {
    user32::Window* w = user32::Find(hwnd);
    if (!w) return;
    w->acceptFiles = accept != FALSE;
    if (accept)
        w->exStyle |= WS_EX_ACCEPTFILES;
    else
        w->exStyle &= ~WS_EX_ACCEPTFILES;
    // The host has one switch per top-level window, so the whole tree is searched: turning one
    // child off must leave drops on while another still accepts them.
    HWND top = user32::TopLevelOf(hwnd);
    if (user32::Window* t = user32::Find(top); t && t->hasHost) {
        bool any = false;
        std::vector<HWND> stack{top};
        while (!stack.empty()) {
            HWND h = stack.back();
            stack.pop_back();
            user32::Window* x = user32::Find(h);
            if (!x) continue;
            any = any || x->acceptFiles;
            for (HWND c : x->children) stack.push_back(c);
        }
        host::SetAcceptDrops(top, any);
    }
}

UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size) {
    shell::Drop* d = shell::Lookup(drop);
    if (!d) return 0;
    // Must precede the range check, which would answer 0 instead of the count.
    if (index == 0xFFFFFFFFu) return UINT(d->paths.size());
    if (index >= d->paths.size()) return 0;
    const std::string& p = d->paths[index];
    // The length leaves out the terminator, so the caller needs one byte more.
    if (!file) return UINT(p.size());
    if (size == 0) return 0;
    // Cuts to fit: for an 8-character path and size 5, 4 characters and the terminator are written
    // and 4 is returned.
    size_t n = std::min(p.size(), size_t(size) - 1);
    memcpy(file, p.data(), n);
    file[n] = 0;
    return UINT(n);
}

void WINAPI DragFinish(HDROP drop) {
    shell::Drop* d = shell::Lookup(drop);
    if (!d) return;
    {
        std::lock_guard<std::mutex> lock(shell::dropMutex());
        shell::liveDrops().erase(d);
    }
    delete d;
}

}  // extern "C"

namespace user32_testing {

void DropFiles(HWND hwnd, const std::vector<std::string>& hostPaths) { shell::DeliverDrop(hwnd, hostPaths); }

}  // namespace user32_testing
