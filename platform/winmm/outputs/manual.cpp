// The manual clock: time passes only when a test advances it, and the sound
// is rendered then, on the test's thread, so notices fall due exactly.
#include "winmm/notice.h"
#include "winmm/output.h"

#include <mutex>
#include <vector>

namespace winmm {
namespace {

constexpr int kChunkFrames = 1024;

std::mutex g_mutex;
PullFn g_pull = nullptr;
void* g_context = nullptr;
RenderFormat g_format = kRenderFormat;
bool g_active = false;
uint64_t g_elapsedMs = 0;
uint64_t g_framesDone = 0;
std::function<void(const float*, int)> g_listener;

bool Start(PullFn pull, void* context, const RenderFormat& format) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pull = pull;
    g_context = context;
    g_format = format;
    g_active = false;
    return true;
}

void Stop() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pull = nullptr;
    g_context = nullptr;
    g_active = false;
}

void Lock() { g_mutex.lock(); }
void Unlock() { g_mutex.unlock(); }
// Time counts from the moment something starts playing, so a song started
// at any moment ends after exactly its length of advances.
void SetActive(bool active) {
    if (active && !g_active) {
        g_elapsedMs = 0;
        g_framesDone = 0;
    }
    g_active = active;
}

}  // namespace

void AdvanceManualClock(unsigned milliseconds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    struct DeliverAfter {
        // The notices that fell due are out when the advance returns.
        ~DeliverAfter() { DeliverQueuedNotices(); }
    } deliverAfter;
    g_elapsedMs += milliseconds;
    const uint64_t rate = uint64_t(g_format.rate);
    const uint64_t due = (g_elapsedMs * rate + 999) / 1000;
    std::vector<float> buffer;
    while (g_framesDone < due) {
        int frames = int(std::min<uint64_t>(kChunkFrames, due - g_framesDone));
        if (g_pull && g_active) {
            buffer.resize(size_t(frames) * size_t(g_format.channels));
            g_pull(g_context, buffer.data(), frames);
            if (g_listener) g_listener(buffer.data(), frames);
        }
        g_framesDone += uint64_t(frames);
    }
}

void ResetManualClock() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_elapsedMs = 0;
    g_framesDone = 0;
}

void ListenToManualClock(std::function<void(const float*, int)> listener) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_listener = std::move(listener);
}

const OutputOps kManualClockOutput = {"manual clock", Start, Stop, Lock, Unlock, SetActive, nullptr};

}  // namespace winmm
