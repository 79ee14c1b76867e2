/*
 * Counts mixer pulls into a histogram and running totals, and writes them as text lines on
 * request. Configure stores the path before setting the flag that On and Write test; nothing
 * clears that flag, so a later Configure keeps the first path. The figures are separate atomics,
 * so recording doesn't wait for Write, and a report made during a pull may mix values from
 * slightly different moments. Each Write replaces the file with the totals since the process
 * started.
 */
#include "winmm/pull_times.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace winmm::pull_times {
namespace {

// 50 us steps up to 10 ms, then one bin for everything longer.
constexpr int64_t kStepNs = 50000;
constexpr int kBins = 201;

std::atomic<bool> g_on{false};
std::string g_path;
std::array<std::atomic<uint64_t>, kBins> g_bins{};
std::atomic<uint64_t> g_count{0};
std::atomic<int64_t> g_worstNs{0};
std::atomic<uint64_t> g_worstAt{0};  // which pull it was, counted from 1
std::atomic<uint64_t> g_underruns{0};   // pulls longer than the sound they deliver
std::atomic<uint64_t> g_over2ms{0};
std::atomic<int64_t> g_firstSoundNs{0}; // CLOCK_REALTIME of the first audible pull's end
std::atomic<int64_t> g_firstPullNs{0};  // CLOCK_REALTIME of the first pull's start
constexpr int kSongs = 256;
std::array<std::atomic<int64_t>, kSongs> g_songSoundNs{};
std::array<std::atomic<uint64_t>, kSongs> g_songSoundFrame{};
std::atomic<int> g_songs{0};

}  // namespace

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Configure() {
    const char* path = std::getenv("VELMORA_CALLBACK_TIMES");
    if (!path || !*path || g_on.load()) return;
    g_path = path;
    g_on.store(true);
}

int64_t RealNowNs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void RecordSongSound(int64_t realNs, uint64_t frame) {
    // The count rises before the slot is filled, so each caller gets its own slot. Once the table
    // is full, the count is set back to kSongs so that it cannot keep growing.
    const int index = g_songs.fetch_add(1, std::memory_order_relaxed);
    if (index < kSongs) {
        g_songSoundNs[size_t(index)].store(realNs, std::memory_order_relaxed);
        g_songSoundFrame[size_t(index)].store(frame, std::memory_order_relaxed);
    } else {
        g_songs.store(kSongs, std::memory_order_relaxed);
    }
}

bool On() { return g_on.load(std::memory_order_relaxed); }

void Record(int64_t startNs, int64_t endNs, int frames, int rate, bool audible) {
    int64_t took = endNs - startNs;
    // A pull of 120 us falls in bin 120000 / 50000 = 2, printed as 100; 10 ms or more lands in bin
    // 200. endNs must not precede startNs, as a negative quotient could index outside the array.
    g_bins[size_t(std::min<int64_t>(took / kStepNs, kBins - 1))].fetch_add(1, std::memory_order_relaxed);
    uint64_t index = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    // Converts the monotonic start to real time by subtracting the time elapsed since it: if 3 ms
    // have passed, the result is the real time now less 3 ms.
    if (index == 1) g_firstPullNs.store(RealNowNs() - (NowNs() - startNs), std::memory_order_relaxed);
    // The separate load and stores rely on one thread recording at a time; the worst time and its
    // pull number then belong together.
    if (took > g_worstNs.load(std::memory_order_relaxed)) {
        g_worstNs.store(took, std::memory_order_relaxed);
        g_worstAt.store(index, std::memory_order_relaxed);
    }
    if (took > 2000000) g_over2ms.fetch_add(1, std::memory_order_relaxed);
    // For 1024 frames at 44100 Hz the limit is about 23.2 ms. The rate test prevents a division by
    // zero.
    if (rate > 0 && took > int64_t(frames) * 1000000000 / rate) g_underruns.fetch_add(1, std::memory_order_relaxed);
    // Zero means no audible pull has been seen yet, so later ones leave the first time in place.
    if (audible && g_firstSoundNs.load(std::memory_order_relaxed) == 0) {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        g_firstSoundNs.store(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec, std::memory_order_relaxed);
    }
}

void Write() {
    if (!On()) return;
    FILE* out = std::fopen(g_path.c_str(), "w");
    if (!out) return;
    std::fprintf(out, "pulls %llu\nworst_us %.1f\nworst_pull %llu\nover_2ms %llu\nunderruns %llu\nfirst_sound_unix_ns %lld\n",
                 (unsigned long long)g_count.load(), double(g_worstNs.load()) / 1000.0,
                 (unsigned long long)g_worstAt.load(),
                 (unsigned long long)g_over2ms.load(), (unsigned long long)g_underruns.load(),
                 (long long)g_firstSoundNs.load());
    std::fprintf(out, "first_pull_unix_ns %lld\n", (long long)g_firstPullNs.load());
    // The count can briefly exceed kSongs while RecordSongSound resets it, so it is clamped before
    // indexing.
    const int songs = std::min(g_songs.load(), kSongs);
    for (int i = 0; i < songs; ++i)
        std::fprintf(out, "song_sound_unix_ns %d %lld %llu\n", i + 1, (long long)g_songSoundNs[size_t(i)].load(),
                     (unsigned long long)g_songSoundFrame[size_t(i)].load());
    std::fprintf(out, "# histogram: lower bound in us, pulls\n");
    for (int i = 0; i < kBins; ++i) {
        uint64_t n = g_bins[size_t(i)].load();
        if (n) std::fprintf(out, "bin %lld %llu\n", (long long)(i * kStepNs / 1000), (unsigned long long)n);
    }
    std::fclose(out);
}

}  // namespace winmm::pull_times
