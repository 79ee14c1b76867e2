// Benchmarks of the sequencer and the media layer, one measurement a
// subcommand (bench/run.sh runs them side by side with the fluidsynth
// command-line player):
//
//   songs DIR            write the benchmark songs into DIR
//   render FILE          render FILE through the sequencer device as fast as
//                        possible (the counterpart of fluidsynth -F)
//   realtime FILE        play FILE through mciSendStringA on the output the
//                        environment picks (VELMORA_AUDIO=silent: the silent
//                        real-time clock) until its end notice
//   next A B [RUNS]      Next: from "close" of A playing to the first
//                        non-silent frame of B leaving the output
//   chain A B [RUNS]     the end-of-song chain: from A's last frame to B's
//                        first non-silent frame, as the program does it, net
//                        of B's lead-in (A plays its last 400 ms; its
//                        ring-out is left out, so any songs will do)
//   queue next|chain ROUNDS FILE...  a looping queue of real songs: each
//                        song to the next (the last to the first), ROUNDS
//                        times round, by Next (300 ms into the song) or by
//                        the end-of-song chain (played from 400 ms before
//                        its end); figures apart for a song's first play in
//                        the process and for a song played before, net of
//                        the song's own silence before its first sound (by
//                        Next, the closed song rings out unheard);
//                        for the chain also the silence as heard (frames of
//                        the stream); PHASES=1 puts A's end anywhere in the
//                        output's block, BENCH_DETAIL=1 prints every pass,
//                        AHEAD=1 gets B ready ahead (as the command line's
//                        song is) as A starts playing
//   paused FILE [SECS]   CPU while playing and while paused
//   start FILE           a song's start: from "open" (the SoundFont loaded
//                        before) to its first audible frame leaving the
//                        output, net of its lead-in, and the peak memory
//                        the song adds (run once a process: bench/long_song.sh)
//   busy SECS BIG FILE...  the window's thread kept busy: Next ten times a
//                        second through FILE..., every second BIG (dense.mid,
//                        1.27 M events) opened and closed beside it, while
//                        another thread lists and reads a folder of 1,500
//                        files over and over; run with VELMORA_CALLBACK_TIMES
//                        to time the callback
//
// Times come from the steady clock, CPU from getrusage, sound from a capture
// of what the output delivers (16-bit WAV, written as it is pulled).
#include "bench_song.h"

#include "winmm/device.h"
#include "winmm/devices/sequencer.h"
#include "winmm/devices/soundfont.h"
#include "winmm/testing.h"

#include <mmsystem.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Ms(Clock::duration d) { return 1000.0 * Seconds(d); }

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string WindowsPath(const std::string& hostPath) {
    std::string path = hostPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

MCIERROR Send(const std::string& command, std::string* answer = nullptr) {
    char buffer[128] = {};
    // Any non-null window: the notices go to the observer below.
    MCIERROR error = mciSendStringA(command.c_str(), buffer, sizeof buffer, HWND(1));
    if (answer) *answer = buffer;
    return error;
}

bool Require(MCIERROR error, const char* what) {
    if (error == 0) return true;
    std::fprintf(stderr, "velmora_bench: %s failed with MCI error %u\n", what, unsigned(error));
    return false;
}

// The end notices, handed over from the audio thread.
struct Notices {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<int, Clock::time_point>> seen;

    void Install() {
        winmm_testing::SetNoticeObserver([this](HWND, WPARAM outcome, LPARAM) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({int(outcome), Clock::now()});
            arrived.notify_all();
        });
    }
    // Waits for a success notice; returns when it came.
    bool WaitSuccess(Clock::time_point* when, double timeoutSeconds) {
        std::unique_lock<std::mutex> lock(mutex);
        auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds));
        for (;;) {
            for (size_t i = 0; i < seen.size(); ++i) {
                if (seen[i].first == MCI_NOTIFY_SUCCESSFUL) {
                    *when = seen[i].second;
                    seen.erase(seen.begin(), seen.begin() + long(i) + 1);
                    return true;
                }
            }
            if (arrived.wait_until(lock, deadline) == std::cv_status::timeout) return false;
        }
    }
};

Notices& TheNotices() {
    static Notices* notices = new Notices;
    return *notices;
}

int Songs(const std::string& dir) {
    struct {
        const char* name;
        bench::Bytes bytes;
    } songs[] = {
        {"bench180.mid", bench::BenchmarkSong(180)},
        {"bench30.mid", bench::BenchmarkSong(30)},
        {"empty.mid", bench::EmptySong()},
        // A on the left, B on the right: B's first sound is told apart from
        // A's ring-out under it.
        {"held_a.mid", bench::HeldChord(3000, 48, 0)},
        {"held_b.mid", bench::HeldChord(3000, 60, 127)},
        {"short_a.mid", bench::HeldChord(1000, 48, 0)},
        {"bench600.mid", bench::BenchmarkSong(600)},
        {"dense.mid", bench::DenseSong(1270000, 600)},
        // How a song's start grows with its events (bench/long_song.sh):
        // the same twelve presets, the same length.
        {"long_10k.mid", bench::DenseSong(10000, 600, 12)},
        {"long_100k.mid", bench::DenseSong(100000, 600, 12)},
        {"long_1m.mid", bench::DenseSong(1000000, 600, 12)},
        {"hour.mid", bench::DenseSong(120000, 3600)},
    };
    for (const auto& s : songs) {
        if (!bench::WriteFile(dir + "/" + s.name, s.bytes)) {
            std::fprintf(stderr, "velmora_bench: cannot write %s/%s\n", dir.c_str(), s.name);
            return 1;
        }
    }
    return 0;
}

// Loads the SoundFont now, as the fluidsynth player does before it plays,
// so a run of an empty song counts the load as a run of a real song does.
void LoadSoundFont() {
    if (auto lease = winmm::soundfont::Order(winmm::kRenderFormat.rate, nullptr)) {
        winmm::soundfont::WaitSettled(*lease);
        winmm::soundfont::Return(lease);
    }
}

int Render(const std::string& file) {
    const winmm::DeviceOps& device = winmm::kSequencerDevice;
    double cpu0 = CpuSeconds();
    winmm::DeviceSong* song = nullptr;
    if (!Require(device.open(file, winmm::kRenderFormat, &song), "open")) return 1;
    LoadSoundFont();
    double cpuOpen = CpuSeconds();
    const int kFrames = 1024;  // the SDL output's buffer
    std::vector<float> out(size_t(kFrames) * winmm::kRenderFormat.channels);
    uint64_t frames = 0;
    float peak = 0;
    for (;;) {
        std::fill(out.begin(), out.end(), 0.0f);
        int got = device.render(song, out.data(), kFrames, 0xFFFFFFFF);
        for (float v : out) peak = std::max(peak, std::fabs(v));
        frames += uint64_t(std::max(got, 0));
        if (got < kFrames) break;
    }
    double cpuEnd = CpuSeconds();
    double audio = double(frames) / winmm::kRenderFormat.rate;
    std::printf("audio_seconds %.3f\nopen_and_load_cpu_seconds %.3f\nrender_cpu_seconds %.3f\n"
                "render_cpu_per_audio_second %.5f\npeak %.3f\nmax_rss_kb %ld\n",
                audio, cpuOpen - cpu0, cpuEnd - cpuOpen, audio > 0 ? (cpuEnd - cpuOpen) / audio : 0.0,
                double(peak), MaxRssKb());
    device.close(song);
    return 0;
}

int RealTime(const std::string& file) {
    TheNotices().Install();
    double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    if (!Require(Send("open " + WindowsPath(file) + " type sequencer alias snddev"), "open")) return 1;
    Send("set snddev time format milliseconds");
    std::string length;
    Send("status snddev length", &length);
    LoadSoundFont();
    auto t1 = Clock::now();
    double cpuOpen = CpuSeconds();
    if (!Require(Send("play snddev notify"), "play")) return 1;
    Clock::time_point end;
    bool ended = TheNotices().WaitSuccess(&end, 1.0 + std::atof(length.c_str()) / 1000.0 * 1.5 + 5);
    double cpuEnd = CpuSeconds();
    double playSeconds = Seconds(end - t1);
    std::printf("length_ms %s\nopen_and_load_ms %.1f\nplayed_seconds %.3f\nended %d\nplay_cpu_seconds %.3f\n"
                "cpu_per_audio_second %.5f\nmax_rss_kb %ld\n",
                length.c_str(), Ms(t1 - t0), playSeconds, ended ? 1 : 0, cpuEnd - cpuOpen,
                playSeconds > 0 ? (cpuEnd - cpuOpen) / playSeconds : 0.0, MaxRssKb());
    Send("close snddev");
    return ended ? 0 : 1;
}

// Watches the capture file grow: (time, frames written) samples.
struct GrowthLog {
    std::vector<std::pair<Clock::time_point, long>> samples;

    static long FramesIn(const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return 0;
        return std::max<long>(0, (long(st.st_size) - 44) / 4);  // 16-bit stereo after a 44-byte header
    }
    void Watch(const std::string& path, double seconds) {
        auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
        while (Clock::now() < until) {
            samples.push_back({Clock::now(), FramesIn(path)});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // The first time at which at least `frames` frames were written.
    bool When(long frames, Clock::time_point* at) const {
        for (const auto& s : samples) {
            if (s.second >= frames) {
                *at = s.first;
                return true;
            }
        }
        return false;
    }
};

// The level of each frame of a capture: of the side `channel`, or of the
// louder side (-1).
std::vector<float> ReadCapture(const std::string& path, int channel = -1) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> left;
    if (!f) return left;
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    for (sf_count_t i = 0; i < got; ++i) {
        float v = 0;
        for (int c = 0; c < info.channels; ++c) {
            if (channel < 0 || c == channel) v = std::max(v, std::fabs(frames[size_t(i) * info.channels + c]));
        }
        left.push_back(v);
    }
    return left;
}

constexpr float kAudible = 1.0f / 256;  // about -48 dBFS

// The first frame at or after `from` above kAudible; the size at none.
size_t FirstAudible(const std::vector<float>& level, size_t from) {
    while (from < level.size() && level[from] < kAudible) ++from;
    return from;
}

// The first frame at or after `from` where the right side carries B: above
// kAudible and above three times what A (hard left, but stereo samples
// reach the right side a little) left there in the 50 ms before `from`.
size_t FirstOfB(const std::vector<float>& right, size_t from) {
    float leak = 0;
    for (size_t i = from > 2205 ? from - 2205 : 0; i < std::min(from, right.size()); ++i) leak = std::max(leak, right[i]);
    const float threshold = std::max(kAudible, 3 * leak);
    size_t i = from;
    while (i < right.size() && right[i] < threshold) ++i;
    return i;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Report(const char* name, const std::vector<double>& values) {
    double worst = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    std::printf("%s_median_ms %.1f\n%s_max_ms %.1f\n", name, Median(values), name, worst);
}

std::string CapturePath() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/velmora_bench_" + std::to_string(getpid()) + ".wav";
}

int Next(const std::string& a, const std::string& b, int runs) {
    TheNotices().Install();
    std::string capture = CapturePath();
    std::vector<double> total, commands;
    for (int run = 0; run < runs; ++run) {
        winmm_testing::Reset();
        winmm_testing::UseCapture(capture);
        if (!Require(Send("open " + WindowsPath(a) + " type sequencer alias snddev"), "open A")) return 1;
        Send("play snddev notify");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        GrowthLog log;
        std::thread watcher([&] { log.Watch(capture, 0.4); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto t0 = Clock::now();
        // What the program's Next does: close, open, set the time format, play.
        Send("close snddev");
        if (!Require(Send("open " + WindowsPath(b) + " type sequencer alias snddev"), "open B")) return 1;
        Send("set snddev time format milliseconds");
        Send("play snddev notify");
        auto t1 = Clock::now();
        watcher.join();
        Send("close snddev");
        winmm_testing::Reset();
        // In the capture: A sounds on the left up to the close, then rings
        // out there (its notes released) under B; B is the first sound on
        // the right after what had been written at the close.
        std::vector<float> level = ReadCapture(capture, 1);
        long closedAt = 0;
        for (const auto& sample : log.samples) {
            if (sample.first <= t0) closedAt = sample.second;
        }
        size_t i = FirstOfB(level, size_t(closedAt));
        Clock::time_point at;
        if (i >= level.size() || !log.When(long(i) + 1, &at) || at < t0) {
            std::fprintf(stderr, "velmora_bench: no sound of B in the capture (run %d)\n", run);
            return 1;
        }
        total.push_back(Ms(at - t0));
        commands.push_back(Ms(t1 - t0));
    }
    std::remove(capture.c_str());
    Report("next_commands", commands);
    Report("next_to_first_sound", total);
    return 0;
}

long LeadIn(const std::string& path);

// A plays its last 400 ms (a song of any length ends within the watch), its
// ring-out is left out of the mix, so that the first sound after A's end is
// B's own whatever B's lead-in: the figure is net of that lead-in.
int Chain(const std::string& a, const std::string& b, int runs) {
    const long leadIn = LeadIn(b);
    if (leadIn < 0) {
        std::fprintf(stderr, "velmora_bench: %s does not sound\n", b.c_str());
        return 1;
    }
    const double rate = winmm::kRenderFormat.rate;
    TheNotices().Install();
    std::string capture = CapturePath();
    std::vector<double> gaps, reaction;
    for (int run = 0; run < runs; ++run) {
        winmm_testing::Reset();
        winmm_testing::UseCapture(capture);
        winmm_testing::LeaveClosedSongsOutOfTheMix(true);
        if (!Require(Send("open " + WindowsPath(a) + " type sequencer alias snddev"), "open A")) return 1;
        Send("set snddev time format milliseconds");
        std::string length;
        Send("status snddev length", &length);
        const long from = std::max(0L, std::atol(length.c_str()) - 400);
        Send("play snddev from " + std::to_string(from) + " notify");
        GrowthLog log;
        std::thread watcher([&] { log.Watch(capture, 0.4 + 1.0 + double(leadIn) / rate); });
        Clock::time_point notice;
        if (!TheNotices().WaitSuccess(&notice, 10)) {
            std::fprintf(stderr, "velmora_bench: A never ended\n");
            watcher.join();
            return 1;
        }
        // The program's end of song: close, next entry, open, time format, play.
        Send("close snddev");
        Send("open " + WindowsPath(b) + " type sequencer alias snddev");
        Send("set snddev time format milliseconds");
        Send("play snddev notify");
        auto played = Clock::now();
        watcher.join();
        Send("close snddev");
        winmm_testing::Reset();
        std::vector<float> level = ReadCapture(capture);
        const long aEnd = long(double(std::atol(length.c_str()) - from) * rate / 1000.0);
        size_t i = FirstAudible(level, size_t(aEnd));
        Clock::time_point aLast, bFirst;
        if (i >= level.size() || !log.When(aEnd, &aLast) || !log.When(long(i) + 1, &bFirst)) {
            std::fprintf(stderr, "velmora_bench: cannot find the songs in the capture (run %d)\n", run);
            return 1;
        }
        gaps.push_back(Ms(bFirst - aLast) - 1000.0 * double(leadIn) / rate);
        reaction.push_back(Ms(played - notice));
    }
    std::remove(capture.c_str());
    Report("chain_commands", reaction);
    Report("chain_to_first_sound", gaps);
    return 0;
}

// One song's start in a fresh process: the SoundFont is loaded first (as
// the program has it by the time a long song is read), then the clock runs
// from "open" through the play command to the moment the song's first
// audible frame has left the capture output, less the song's own silence
// before its first sound (rendered apart afterwards).
int Start(const std::string& file) {
    LoadSoundFont();
    TheNotices().Install();
    const long rssBefore = MaxRssKb();
    std::string capture = CapturePath();
    winmm_testing::UseCapture(capture);
    GrowthLog log;
    std::atomic<bool> started{false};
    std::thread watcher([&] {
        started.store(true);
        log.Watch(capture, 3.0);
    });
    while (!started.load()) std::this_thread::yield();
    auto t0 = Clock::now();
    if (!Require(Send("open " + WindowsPath(file) + " type sequencer alias snddev"), "open")) return 1;
    auto opened = Clock::now();
    Send("set snddev time format milliseconds");
    std::string length;
    Send("status snddev length", &length);
    if (!Require(Send("play snddev notify"), "play")) return 1;
    auto played = Clock::now();
    watcher.join();
    // Seeking near the end and back, timed: a long song's seek.
    auto s0 = Clock::now();
    Send("seek snddev to " + std::to_string(std::max(0L, std::atol(length.c_str()) - 1000)));
    Send("play snddev from 1000");
    auto s1 = Clock::now();
    Send("close snddev");
    winmm_testing::Reset();
    std::vector<float> level = ReadCapture(capture);
    std::remove(capture.c_str());
    size_t i = FirstAudible(level, 0);
    Clock::time_point at;
    if (i >= level.size() || !log.When(long(i) + 1, &at)) {
        std::fprintf(stderr, "velmora_bench: no sound in the capture\n");
        return 1;
    }
    // The song's own lead-in, rendered apart (the silence in the capture
    // before its first sound is the wait, which counts).
    const long rss = MaxRssKb();
    const double leadInMs = 1000.0 * double(std::max(0L, LeadIn(file))) / winmm::kRenderFormat.rate;
    std::printf("length_ms %s\nopen_ms %.1f\nopen_to_play_ms %.1f\nlead_in_ms %.1f\n"
                "open_to_first_sound_ms %.1f\nseek_and_play_ms %.1f\nmax_rss_kb %ld\nsong_rss_kb %ld\n",
                length.c_str(), Ms(opened - t0), Ms(played - t0), leadInMs, Ms(at - t0) - leadInMs, Ms(s1 - s0),
                rss, rss - rssBefore);
    return 0;
}

// Frames of silence at the start of `path` (below kAudible), rendered
// through the sequencer device as fast as it goes.
long LeadIn(const std::string& path) {
    winmm::DeviceSong* song = nullptr;
    if (winmm::kSequencerDevice.open(path, winmm::kRenderFormat, &song) != 0 || !song) return -1;
    winmm::kSequencerDevice.ready(song, true);
    const int channels = winmm::kRenderFormat.channels;
    std::vector<float> block(size_t(1024) * size_t(channels));
    long frames = 0, found = -1;
    while (found < 0 && frames < 60L * winmm::kRenderFormat.rate) {
        std::fill(block.begin(), block.end(), 0.0f);
        int got = winmm::kSequencerDevice.render(song, block.data(), 1024, 0xFFFFFFFF);
        if (got <= 0) break;
        for (int f = 0; f < got && found < 0; ++f) {
            for (int c = 0; c < channels; ++c) {
                if (std::fabs(block[size_t(f) * channels + c]) >= kAudible) found = frames + f;
            }
        }
        frames += got;
    }
    winmm::kSequencerDevice.close(song);
    return found;
}

int Queue(const std::string& how, int rounds, const std::vector<std::string>& files) {
    const bool chain = how == "chain";
    if (!chain && how != "next") return 2;
    // Each song's own lead-in, measured first; then the SoundFont starts
    // again as in a new process, so that first plays are first plays.
    std::vector<long> leadIn;
    // One song's samples at a time, so that the process's peak memory is the
    // queue's own.
    winmm::soundfont::testing::SetRecentBudget(0);
    for (const std::string& f : files) {
        leadIn.push_back(LeadIn(f));
        if (leadIn.back() < 0) {
            std::fprintf(stderr, "velmora_bench: %s does not sound\n", f.c_str());
            return 1;
        }
    }
    winmm::soundfont::testing::Unload();
    winmm::soundfont::testing::UseDefaultRecentBudget();
    // BUDGET_MB=N: the sample budget of the kept views, to weigh memory
    // against the loop's hits.
    if (const char* mb = std::getenv("BUDGET_MB")) winmm::soundfont::testing::SetRecentBudget(uint64_t(std::atof(mb) * 1048576));
    winmm::soundfont::Preload();
    TheNotices().Install();
    std::string capture = CapturePath();
    std::vector<double> first, again, heardFirst, heardAgain;
    std::vector<bool> played(files.size(), false);
    // PHASES=1: A's end falls anywhere in the output's block, as in the
    // program, where a song plays from its start (by default it falls at a
    // block's end: A plays from 400 ms before its end, 40 blocks of 10 ms).
    const bool phases = std::getenv("PHASES") && std::atoi(std::getenv("PHASES")) != 0;
    // BLOCK=N: the capture pulls N frames at a time (the SDL device's block,
    // say) instead of 441.
    const int block = std::getenv("BLOCK") ? std::max(1, std::atoi(std::getenv("BLOCK"))) : 441;
    const double blockMs = 1000.0 * block / winmm::kRenderFormat.rate;
    // AHEAD=1: as A starts playing, B is got ready ahead on the worker as
    // the command line's song is at the start (the synthesiser got ready
    // for it is taken by its open): what that would gain B's first play.
    const bool ahead = std::getenv("AHEAD") && std::atoi(std::getenv("AHEAD")) != 0;
    int pass = 0;
    const double rate = winmm::kRenderFormat.rate;
    auto ms = [&](long frames) { return 1000.0 * double(frames) / rate; };
    played[0] = true;
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string& a = files[i];
            const size_t nb = (i + 1) % files.size();
            const std::string& b = files[nb];
            winmm_testing::Reset();
            winmm_testing::UseCapture(capture, block);
            // A closed rings out unheard, by Next and at its end alike: the
            // first sound after A is B's own, also where B has no lead-in.
            winmm_testing::LeaveClosedSongsOutOfTheMix(true);
            if (!Require(Send("open " + WindowsPath(a) + " type sequencer alias snddev"), "open A")) return 1;
            Send("set snddev time format milliseconds");
            std::string length;
            Send("status snddev length", &length);
            const long shift = phases ? long((pass * 7) % std::max(1, int(blockMs))) : 0;
            ++pass;
            long from = chain ? std::max(0L, std::atol(length.c_str()) - 400 - shift) : 0;
            Send("play snddev from " + std::to_string(from) + " notify");
            if (ahead) winmm::sequencer::PrepareAhead(b);
            GrowthLog log;
            double watch = chain ? 0.4 + 1.0 + ms(leadIn[nb]) / 1000.0 : 0.3 + 1.0 + ms(leadIn[nb]) / 1000.0;
            std::thread watcher([&] { log.Watch(capture, watch); });
            Clock::time_point t0;
            if (chain) {
                if (!TheNotices().WaitSuccess(&t0, 10)) {
                    std::fprintf(stderr, "velmora_bench: %s never ended\n", a.c_str());
                    watcher.join();
                    return 1;
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                t0 = Clock::now();
            }
            // The program's Next and its end of song alike: close, open, time format, play.
            Send("close snddev");
            if (!Require(Send("open " + WindowsPath(b) + " type sequencer alias snddev"), "open B")) return 1;
            Send("set snddev time format milliseconds");
            Send("play snddev notify");
            watcher.join();
            Send("close snddev");
            winmm_testing::Reset();
            std::vector<float> level = ReadCapture(capture);
            // A ends at its length (the chain) or where the capture stood at
            // the close (Next); B's first sound is the first audible frame
            // after that, its lead-in later than B's start.
            long aEnd = 0;
            if (chain) {
                aEnd = long(double(std::atol(length.c_str()) - from) * rate / 1000.0);
            } else {
                for (const auto& sample : log.samples) {
                    if (sample.first <= t0) aEnd = sample.second;
                }
            }
            size_t k = FirstAudible(level, size_t(std::max(0L, aEnd)));
            Clock::time_point aLast, bFirst;
            if (k >= level.size() || !log.When(long(k) + 1, &bFirst) || (chain && !log.When(aEnd, &aLast))) {
                std::fprintf(stderr, "velmora_bench: cannot find %s in the capture\n", b.c_str());
                return 1;
            }
            Clock::time_point from0 = chain ? aLast : t0;
            double figure = Ms(bFirst - from0) - ms(leadIn[nb]);
            (played[nb] ? again : first).push_back(figure);
            if (chain) {
                // The silence as heard: the frames of the stream between A's
                // end and B's first sound, net of B's lead-in (the stream is
                // played at its rate, so frames are time), and any time the
                // stream stood still between the two pulls (beyond two of the
                // capture's blocks, more than its pacing and a pull's own
                // time account for).
                const double frameMs = ms(long(k) + 1 - aEnd);
                const double stood = std::max(0.0, Ms(bFirst - aLast) - frameMs - 2 * blockMs);
                const double heard = frameMs + stood - ms(leadIn[nb]);
                (played[nb] ? heardAgain : heardFirst).push_back(heard);
                if (std::getenv("BENCH_DETAIL")) {
                    std::fprintf(stderr, "%s %s lead_in_ms %.1f a_end %ld b_first %zu heard_ms %.1f figure_ms %.1f\n",
                                 played[nb] ? "again" : "first", b.c_str(), ms(leadIn[nb]), aEnd, k, heard, figure);
                }
            }
            played[nb] = true;
        }
    }
    std::remove(capture.c_str());
    const char* name = chain ? "chain_silence" : "next_to_first_sound";
    std::string firstName = std::string(name) + "_first_play", againName = std::string(name) + "_played_before";
    Report(firstName.c_str(), first);
    Report(againName.c_str(), again);
    if (chain) {
        Report("chain_heard_first_play", heardFirst);
        Report("chain_heard_played_before", heardAgain);
    }
    std::printf("max_rss_kb %ld\n", MaxRssKb());
    return 0;
}

int Paused(const std::string& file, double seconds) {
    TheNotices().Install();
    if (!Require(Send("open " + WindowsPath(file) + " type sequencer alias snddev"), "open")) return 1;
    Send("play snddev notify");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double c0 = CpuSeconds();
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double playing = (CpuSeconds() - c0) / Seconds(Clock::now() - t0);
    Send("pause snddev");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c0 = CpuSeconds();
    t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double paused = (CpuSeconds() - c0) / Seconds(Clock::now() - t0);
    std::string mode;
    Send("status snddev mode", &mode);
    std::printf("playing_cpu_percent %.2f\npaused_cpu_percent %.3f\nmode_while_paused %s\n", 100 * playing,
                100 * paused, mode.c_str());
    Send("close snddev");
    return 0;
}

// A folder of 1,500 small files read over and over, as Add Songs on a big
// folder makes the window's side of the process read names and files.
void ReadFolderLoop(const std::string& dir, const std::atomic<bool>* stop) {
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        std::string name = dir + "/song" + std::to_string(i) + ".mid";
        bench::WriteFile(name, bench::HeldChord(100 + i % 50, 48));
        names.push_back(name);
    }
    std::vector<char> buffer(4096);
    while (!stop->load()) {
        for (const std::string& name : names) {
            struct stat st;
            ::stat(name.c_str(), &st);
            if (FILE* f = std::fopen(name.c_str(), "rb")) {
                (void)!std::fread(buffer.data(), 1, buffer.size(), f);
                std::fclose(f);
            }
        }
    }
    for (const std::string& name : names) std::remove(name.c_str());
}

int Busy(double seconds, const std::string& big, const std::vector<std::string>& files) {
    TheNotices().Install();
    char pattern[] = "/tmp/velmora-busy-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return 1;
    std::atomic<bool> stop{false};
    std::thread reader(ReadFolderLoop, std::string(dir), &stop);
    auto t0 = Clock::now();
    size_t next = 0, opens = 0;
    while (Seconds(Clock::now() - t0) < seconds) {
        // Next, as the program does it.
        Send("close snddev");
        const std::string& file = files[next++ % files.size()];
        if (Send("open " + WindowsPath(file) + " type sequencer alias snddev") == 0) {
            Send("set snddev time format milliseconds");
            // Somewhere into the song, as Next lands on songs at any place.
            Send("play snddev from " + std::to_string(1000 * (next % 7)) + " notify");
            ++opens;
        }
        if (next % 10 == 0 && Send("open " + WindowsPath(big) + " type sequencer alias big") == 0) {
            Send("close big");
            ++opens;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Send("close snddev");
    stop.store(true);
    reader.join();
    ::rmdir(dir);
    winmm_testing::Reset();  // stops the output: the callback times are written
    std::printf("busy_seconds %.1f\nopens %zu\nmax_rss_kb %ld\n", Seconds(Clock::now() - t0), opens, MaxRssKb());
    if (const char* times = std::getenv("VELMORA_CALLBACK_TIMES")) {
        if (FILE* f = std::fopen(times, "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) std::fputs(line, stdout);
            std::fclose(f);
        }
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: velmora_bench songs DIR | render FILE | realtime FILE | next A B [RUNS] |\n"
                 "                     chain A B [RUNS] | queue next|chain ROUNDS FILE... |\n"
                 "                     paused FILE [SECONDS] | busy SECONDS BIG FILE... | start FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string what = argv[1];
    if (what == "songs") return Songs(argv[2]);
    if (what == "start") return Start(argv[2]);
    if (what == "render") return Render(argv[2]);
    if (what == "realtime") return RealTime(argv[2]);
    if (what == "paused") return Paused(argv[2], argc > 3 ? std::atof(argv[3]) : 3.0);
    if (what == "queue" && argc > 4) {
        return Queue(argv[2], std::max(1, std::atoi(argv[3])), std::vector<std::string>(argv + 4, argv + argc));
    }
    if (what == "busy" && argc > 4) {
        return Busy(std::atof(argv[2]), argv[3], std::vector<std::string>(argv + 4, argv + argc));
    }
    if (argc < 4) return Usage();
    int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
    // The SoundFont is loaded before anything is timed.
    winmm::soundfont::Preload();
    if (what == "next") return Next(argv[2], argv[3], runs);
    if (what == "chain") return Chain(argv[2], argv[3], runs);
    return Usage();
}
