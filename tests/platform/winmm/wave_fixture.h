// Small wave files written by the tests with libsndfile, in a temporary
// folder that goes away with the fixture.
#ifndef VELMORA_TESTS_WINMM_WAVE_FIXTURE_H
#define VELMORA_TESTS_WINMM_WAVE_FIXTURE_H

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace wave_fixture {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/velmora-winmm-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~TempDir() {
        std::string command = "rm -rf '" + path_ + "'";
        if (path_ != "/tmp") (void)std::system(command.c_str());
    }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A repeatable signal: a few sines per channel with a little noise, kept
// within [-0.9, 0.9].
inline std::vector<float> Signal(int64_t frames, int channels, int rate, uint32_t seed = 1) {
    std::vector<float> samples(size_t(frames) * size_t(channels));
    uint32_t noise = seed;
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            double t = double(f) / rate;
            double v = 0.5 * std::sin(2 * M_PI * (220.0 * (c + 1)) * t) +
                       0.3 * std::sin(2 * M_PI * 1000.0 * t) + 0.05 * (double(noise >> 8) / double(1 << 24) - 0.5);
            samples[size_t(f * channels + c)] = float(v * 0.9 / 0.85);
        }
    }
    return samples;
}

// Writes the samples as a file of `format` (SF_FORMAT_WAV | SF_FORMAT_PCM_16
// and so on). False when libsndfile refuses the combination.
inline bool Write(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    sf_count_t frames = sf_count_t(samples.size() / size_t(channels));
    bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

// What libsndfile itself reads back from a file.
inline std::vector<float> Read(const std::string& path, SF_INFO* info) {
    *info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
    if (!file) return {};
    std::vector<float> samples(size_t(info->frames) * size_t(info->channels));
    sf_readf_float(file, samples.data(), info->frames);
    sf_close(file);
    return samples;
}

}  // namespace wave_fixture

#endif
