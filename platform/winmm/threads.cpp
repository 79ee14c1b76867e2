#include "winmm/threads.h"

#include "winmm/testing.h"

#include <pthread.h>

#include <mutex>
#include <new>
#include <system_error>

namespace winmm {

bool StartThread(std::function<void()> body, std::thread* thread) {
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

// A stack larger than the whole address space: the host's thread start
// cannot map it and fails (EAGAIN), as with no memory left for a stack.
void FailThreadStarts(bool fail) {
    static std::mutex mutex;
    static pthread_attr_t saved;
    static bool failing = false;
    std::lock_guard<std::mutex> guard(mutex);
    if (fail == failing) return;
    if (fail) {
        if (pthread_getattr_default_np(&saved) != 0) return;
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 47);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    } else {
        pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&saved);
    }
    failing = fail;
}

}  // namespace winmm_testing
