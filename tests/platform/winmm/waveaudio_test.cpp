// The waveaudio device through its table of operations: every encoding,
// rates and layouts, exact lengths and positions, seeking, and the samples
// it renders.
#include "winmm/device.h"
#include "winmm/devices/waveaudio.h"

#include "kernel32/winpath.h"
#include "wave_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

namespace {

using wave_fixture::TempDir;
using winmm::DeviceSong;
using winmm::kRenderFormat;
using winmm::kWaveAudioDevice;

const winmm::DeviceOps& Wave() { return kWaveAudioDevice; }

// Renders until the device stops (or `limit` frames), in blocks as an
// output would ask for them.
std::vector<float> RenderAll(DeviceSong* song, uint32_t end_ms, int64_t limit = 10000000) {
    std::vector<float> all;
    std::vector<float> block;
    const int kBlock = 1000;
    while (int64_t(all.size() / 2) < limit) {
        block.assign(size_t(kBlock) * 2, 0.0f);
        int got = Wave().render(song, block.data(), kBlock, end_ms);
        EXPECT_GE(got, 0);
        all.insert(all.end(), block.begin(), block.begin() + std::max(got, 0) * 2);
        if (got < kBlock) break;
    }
    return all;
}

struct Encoding {
    const char* name;
    int format;
    int rate;
    int channels;
    int64_t frames;
    double tolerance;  // largest difference from what libsndfile decodes
};

class WaveEncodingTest : public ::testing::TestWithParam<Encoding> {
protected:
    TempDir dir_;
};

TEST_P(WaveEncodingTest, PlaysWholeAtItsExactLength) {
    const Encoding& e = GetParam();
    const std::string path = dir_.File(std::string(e.name) + ".wav");
    ASSERT_TRUE(wave_fixture::Write(path, e.format, e.rate, e.channels,
                                    wave_fixture::Signal(e.frames, e.channels, e.rate)))
        << "libsndfile cannot write " << e.name;
    SF_INFO info;
    const std::vector<float> decoded = wave_fixture::Read(path, &info);
    if ((e.format & SF_FORMAT_SUBMASK) <= SF_FORMAT_DOUBLE || (e.format & SF_FORMAT_SUBMASK) == SF_FORMAT_ULAW ||
        (e.format & SF_FORMAT_SUBMASK) == SF_FORMAT_ALAW)
        EXPECT_EQ(info.frames, e.frames);

    DeviceSong* song = nullptr;
    ASSERT_EQ(Wave().open(path, kRenderFormat, &song), 0u);
    const uint32_t length = uint32_t(info.frames * 1000 / e.rate);
    EXPECT_EQ(Wave().length_ms(song), length);
    EXPECT_EQ(Wave().position_ms(song), 0u);

    std::vector<float> out = RenderAll(song, length);
    EXPECT_EQ(Wave().position_ms(song), length);
    const int64_t expectedFrames = info.frames * kRenderFormat.rate / e.rate;
    EXPECT_NEAR(double(out.size() / 2), double(expectedFrames), 2.0 + double(kRenderFormat.rate) / e.rate);

    if (e.rate == kRenderFormat.rate && e.channels <= 2) {
        // Same rate: the frames are the file's own, mono given to both sides.
        double worst = 0;
        for (int64_t f = 0; f < int64_t(out.size() / 2); ++f) {
            for (int c = 0; c < 2; ++c) {
                float want = decoded[size_t(f * e.channels + (e.channels == 1 ? 0 : c))];
                worst = std::max(worst, double(std::fabs(out[size_t(f * 2 + c)] - want)));
            }
        }
        EXPECT_LE(worst, e.tolerance) << e.name;
    } else {
        // Another rate or layout: still sound, never beyond full scale.
        double peak = 0;
        for (float v : out) peak = std::max(peak, double(std::fabs(v)));
        EXPECT_GT(peak, 0.1);
        EXPECT_LE(peak, 1.5);
    }
    Wave().close(song);
}

const Encoding kEncodings[] = {
    {"pcm_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, 2, 22050, 1e-6},
    {"pcm_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100, 1e-6},
    {"pcm_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1, 30000, 1e-6},
    {"pcm_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44100, 2, 12345, 1e-6},
    {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 44101, 0},
    {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, 1, 1000, 1e-6},
    {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, 8000, 0},
    {"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 44100, 2, 4410, 1e-6},
    {"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 2, 22050, 0},
    {"ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 44100, 1, 20000, 1e-6},
    {"gsm610", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, 8000, 0},
    {"pcm_16_11025_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1, 11025, 0},
    {"pcm_16_48000", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 48000, 0},
    {"pcm_16_96000_6ch", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 6, 9600, 0},
    {"float_3ch", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 3, 4410, 0},
    {"pcm_16_12ch", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32000, 12, 3200, 0},
    {"pcm_16_1000hz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1, 500, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, WaveEncodingTest, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return info.param.name; });

class WaveTest : public ::testing::Test {
protected:
    DeviceSong* Open(const std::string& name, int rate, int channels, int64_t frames, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
        std::string path = dir_.File(name);
        samples_ = wave_fixture::Signal(frames, channels, rate, 7);
        EXPECT_TRUE(wave_fixture::Write(path, format, rate, channels, samples_));
        DeviceSong* song = nullptr;
        EXPECT_EQ(Wave().open(path, kRenderFormat, &song), 0u);
        return song;
    }
    TempDir dir_;
    std::vector<float> samples_;
};

TEST_F(WaveTest, ReproducesTheFileSampleForSample) {
    DeviceSong* song = Open("exact.wav", 44100, 2, 10000);
    ASSERT_NE(song, nullptr);
    // Rendering adds into what is there, as the mixer sums songs.
    std::vector<float> out(20000, 0.25f);
    int first = Wave().render(song, out.data(), 3333, Wave().length_ms(song));
    int second = Wave().render(song, out.data() + 2 * 3333, 10000 - 3333, Wave().length_ms(song));
    EXPECT_EQ(first, 3333);
    EXPECT_EQ(second, 10000 - 3333);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], samples_[i] + 0.25f) << i;
    EXPECT_EQ(Wave().render(song, out.data(), 100, Wave().length_ms(song)), 0);
    Wave().close(song);
}

TEST_F(WaveTest, StopsAtTheEndAskedFor) {
    DeviceSong* song = Open("end.wav", 44100, 2, 44100);
    ASSERT_NE(song, nullptr);
    std::vector<float> out = RenderAll(song, 250);
    EXPECT_EQ(out.size() / 2, 11025u);
    EXPECT_EQ(Wave().position_ms(song), 250u);
    Wave().close(song);
}

TEST_F(WaveTest, SeekLandsOnTheMillisecond) {
    for (int rate : {44100, 22050, 11025, 8000, 48000, 1000}) {
        DeviceSong* song = Open("seek" + std::to_string(rate) + ".wav", rate, 1, rate * 2);
        ASSERT_NE(song, nullptr);
        for (uint32_t ms : {0u, 1u, 333u, 1000u, 1999u, 2000u, 5000u}) {
            Wave().seek_ms(song, ms);
            EXPECT_EQ(Wave().position_ms(song), std::min(ms, 2000u)) << rate << " " << ms;
        }
        Wave().close(song);
    }
}

// A file that cannot seek (GSM 6.10) is read up to a seek's frame by
// prepare_seek, before the mixer is locked; the seek itself then only swaps
// that in: the file is not read again (here it is gone by then), and what
// plays is what a seek that reads the file under the lock plays.
TEST_F(WaveTest, ASeekInAFileThatCannotSeekIsReadBeforeTheLock) {
    DeviceSong* reference = Open("gsm.wav", 8000, 1, 16000, SF_FORMAT_WAV | SF_FORMAT_GSM610);
    const std::string path = dir_.File("gsm.wav");
    DeviceSong* song = nullptr;
    ASSERT_EQ(Wave().open(path, kRenderFormat, &song), 0u);
    ASSERT_NE(Wave().prepare_seek, nullptr);
    RenderAll(reference, 500);
    RenderAll(song, 500);
    Wave().seek_ms(reference, 1234);
    Wave().prepare_seek(song, 1234);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    Wave().seek_ms(song, 1234);
    EXPECT_EQ(Wave().position_ms(song), 1234u);
    std::vector<float> want = RenderAll(reference, Wave().length_ms(reference));
    std::vector<float> got = RenderAll(song, Wave().length_ms(song));
    EXPECT_EQ(got, want);
    EXPECT_GT(got.size(), 44100u);
    // A seek to another place than the one prepared reads the file again:
    // gone now, so the song is at its end.
    Wave().prepare_seek(song, 100);
    Wave().seek_ms(song, 200);
    EXPECT_EQ(Wave().position_ms(song), Wave().length_ms(song));
    Wave().close(song);
    Wave().close(reference);
}

TEST_F(WaveTest, PlaysOnFromASeek) {
    DeviceSong* song = Open("from.wav", 44100, 2, 44100);
    ASSERT_NE(song, nullptr);
    Wave().seek_ms(song, 500);
    std::vector<float> out(200, 0.0f);
    ASSERT_EQ(Wave().render(song, out.data(), 100, 1000), 100);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], samples_[22050 * 2 + i]);
    EXPECT_EQ(Wave().position_ms(song), uint32_t((22050 + 100) * 1000 / 44100));
    Wave().close(song);
}

TEST_F(WaveTest, PositionCountsSourceFramesAtAnyRate) {
    DeviceSong* song = Open("rate.wav", 22050, 1, 22050);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(Wave().length_ms(song), 1000u);
    std::vector<float> out(2 * 4410, 0.0f);
    ASSERT_EQ(Wave().render(song, out.data(), 4410, 1000), 4410);  // 100 ms of output
    EXPECT_EQ(Wave().position_ms(song), 100u);
    std::vector<float> rest = RenderAll(song, 1000);
    EXPECT_EQ(Wave().position_ms(song), 1000u);
    EXPECT_NEAR(double(rest.size() / 2), 44100.0 - 4410.0, 4.0);
    Wave().close(song);
}

TEST_F(WaveTest, EmptyFileIsAtItsEndAtOnce) {
    DeviceSong* song = Open("nothing.wav", 44100, 2, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(Wave().length_ms(song), 0u);
    std::vector<float> out(200, 0.0f);
    EXPECT_EQ(Wave().render(song, out.data(), 100, 0), 0);
    Wave().close(song);
}

TEST_F(WaveTest, RefusesWhatIsNotSound) {
    const struct {
        const char* name;
        std::string bytes;
    } kFiles[] = {
        {"text.wav", "hello, world\n"},
        {"zero.wav", ""},
        {"riff.wav", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20)},
        {"midi.wav", std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xe0", 14)},
    };
    for (const auto& f : kFiles) {
        std::string path = dir_.File(f.name);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(f.bytes.data(), 1, f.bytes.size(), file);
        std::fclose(file);
        DeviceSong* song = reinterpret_cast<DeviceSong*>(1);
        EXPECT_EQ(Wave().open(path, kRenderFormat, &song), MCIERR_INVALID_FILE) << f.name;
        EXPECT_EQ(song, nullptr);
    }
}

TEST_F(WaveTest, TruncatedFileEndsEarlyWithoutHarm) {
    std::string path = dir_.File("cut.wav");
    ASSERT_TRUE(wave_fixture::Write(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                    wave_fixture::Signal(44100, 2, 44100)));
    ASSERT_EQ(truncate(path.c_str(), 44 + 4 * 1000), 0);
    DeviceSong* song = nullptr;
    MCIERROR err = Wave().open(path, kRenderFormat, &song);
    if (err != 0) {
        EXPECT_EQ(err, MCIERR_INVALID_FILE);
        return;
    }
    std::vector<float> out = RenderAll(song, Wave().length_ms(song));
    EXPECT_LE(out.size() / 2, 44100u);
    EXPECT_EQ(Wave().position_ms(song), Wave().length_ms(song));
    Wave().close(song);
}

}  // namespace

namespace {

// A 16-bit PCM wave file at any rate, written byte by byte (libsndfile
// refuses to write some of the rates a file may claim).
void WriteRawWave(const std::string& path, uint32_t rate, uint32_t frames) {
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [](std::string& s, uint16_t v) {
        s += char(v & 0xFF);
        s += char(v >> 8);
    };
    std::string data;
    for (uint32_t f = 0; f < frames; ++f) u16(data, uint16_t(int16_t(8000 * ((f / 4) % 2 ? 1 : -1))));
    std::string file = "RIFF";
    u32(file, uint32_t(36 + data.size()));
    file += "WAVEfmt ";
    u32(file, 16);
    u16(file, 1);   // PCM
    u16(file, 1);   // mono
    u32(file, rate);
    u32(file, rate * 2);
    u16(file, 2);
    u16(file, 16);
    file += "data";
    u32(file, uint32_t(data.size()));
    file += data;
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
}

// Rates far from any the outputs play are refused at open with the error
// for a format no wave output can play; the extremes that are accepted play
// to their exact end without a huge block of sound at the end.
TEST(WaveRates, ExtremeRatesAreBoundedAndSizedInOutputFrames) {
    TempDir dir;
    const struct {
        uint32_t rate;
        uint32_t frames;
        MCIERROR error;
    } kCases[] = {
        {1, 3, MCIERR_WAVE_OUTPUTSUNSUITABLE},
        {999, 999, MCIERR_WAVE_OUTPUTSUNSUITABLE},
        {1000, 2000, 0},
        {768000, 76800, 0},
        {768001, 76800, MCIERR_WAVE_OUTPUTSUNSUITABLE},
        {5000000, 50000, MCIERR_WAVE_OUTPUTSUNSUITABLE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rate);
        const std::string path = dir.File("rate" + std::to_string(c.rate) + ".wav");
        WriteRawWave(path, c.rate, c.frames);
        DeviceSong* song = reinterpret_cast<DeviceSong*>(1);
        ASSERT_EQ(Wave().open(path, kRenderFormat, &song), c.error);
        if (c.error) {
            EXPECT_EQ(song, nullptr);
            continue;
        }
        const uint32_t length = uint32_t(uint64_t(c.frames) * 1000 / c.rate);
        EXPECT_EQ(Wave().length_ms(song), length);
        // No render hands out more than it was asked for, and none leaves
        // more than a couple of blocks of output converted at once (the
        // silence after the file is fed a block at a time too: at 1000 Hz
        // all of it at once left 1.5 s of output in the stream).
        std::vector<float> block(2 * 512);
        int64_t total = 0;
        int64_t mostHeld = 0;
        for (int calls = 0; calls < 100000; ++calls) {
            int got = Wave().render(song, block.data(), 512, length);
            ASSERT_GE(got, 0);
            ASSERT_LE(got, 512);
            total += got;
            mostHeld = std::max(mostHeld, winmm::waveaudio::testing::HeldFrames(song));
            if (got < 512) break;
        }
        // Two blocks of output, and the source frames the resampler holds
        // back (about 512) that its flush lets out at once.
        EXPECT_LE(mostHeld, 2 * 4096 + int64_t(600) * kRenderFormat.rate / int64_t(c.rate));
        EXPECT_EQ(Wave().position_ms(song), length);
        EXPECT_NEAR(double(total), double(c.frames) * kRenderFormat.rate / c.rate, 2.0 + double(kRenderFormat.rate) / c.rate);
        Wave().close(song);
    }
}

// A file that is there but cannot be read, or that lies in a folder that
// may not be read, is a read error (as for a MIDI file), not a missing one;
// through the device and through an open command alike. Checked in a
// child without root's rights.
TEST(WaveErrors, UnreadableFileIsAReadError) {
    struct Case {
        const char* what;
        mode_t fileMode;
        mode_t folderMode;
        const char* name;  // in the folder; the file itself is song.wav
        MCIERROR expected;
    } cases[] = {
        {"file that may not be read", 0, 0755, "song.wav", MCIERR_FILE_READ},
        {"folder that may not be read or entered", 0644, 0, "song.wav", MCIERR_FILE_READ},
        {"folder that may be read but not entered", 0644, 0644, "song.wav", MCIERR_FILE_READ},
        {"missing file in a readable folder", 0644, 0755, "gone.wav", MCIERR_FILE_NOT_FOUND},
        {"missing folder on the way", 0644, 0755, "gone/song.wav", MCIERR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string folder = dir.File("locked");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string file = folder + "/song.wav";
        ASSERT_TRUE(wave_fixture::Write(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                                        wave_fixture::Signal(100, 1, 44100)));
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const std::string path = folder + "/" + c.name;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
            DeviceSong* song = nullptr;
            MCIERROR device = Wave().open(path, kRenderFormat, &song);
            std::string command = "open \"" + winpath::ToWindows(path) + "\" type waveaudio alias locked";
            MCIERROR open = mciSendStringA(command.c_str(), nullptr, 0, nullptr);
            ::_exit(device != c.expected ? 1 : open != c.expected ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::chmod(folder.c_str(), 0755);
        ::chmod(file.c_str(), 0644);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the device's error, 2: the open command's error, 100: cannot drop root";
    }
}

}  // namespace
