#include "winmm/threads.h"

#include "winmm/testing.h"

#include <atomic>
#include <new>
#include <system_error>

namespace winmm {
namespace {

std::atomic<bool> g_failStarts{false};

}  // namespace

bool StartThread(std::function<void()> body, std::thread* thread) {
    if (g_failStarts.load()) return false;
    try {
        *thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace winmm

namespace winmm_testing {

void FailThreadStarts(bool fail) { winmm::g_failStarts.store(fail); }

}  // namespace winmm_testing
