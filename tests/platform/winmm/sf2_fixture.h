// Small SoundFonts built byte by byte for tests: three presets (a lead with
// a global zone and a modulator, a two-zone pad, a drum kit) over three
// instruments and three short samples.
#ifndef VELMORA_TESTS_PLATFORM_WINMM_SF2_FIXTURE_H
#define VELMORA_TESTS_PLATFORM_WINMM_SF2_FIXTURE_H

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "midi_fixture.h"

namespace sf2_fixture {

using midi_fixture::Bytes;

enum Layout {
    kPacked,      // samples back to back, as small SoundFonts often are
    kPadded,      // 46 silent words after each sample, as the format asks
    kJunkAfter,   // packed, and a chunk of another kind after the preset table
    kOverlong,    // packed, and bytes after the RIFF chunk: FluidSynth opens
                  // it through a view (which tells its own length) but not
                  // as it is, which its loading of samples does
};

namespace detail {

inline void Put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v) {
    Put16(out, v);
    Put16(out, v >> 16);
}
inline void PutName(Bytes& out, const std::string& name) {
    for (size_t i = 0; i < 20; ++i) out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}
inline Bytes List(const char* type, const Bytes& chunks) {
    Bytes body(type, type + 4);
    body.insert(body.end(), chunks.begin(), chunks.end());
    Bytes out;
    midi_fixture::PutRiffChunk(out, "LIST", body);
    return out;
}

using Gens = std::vector<std::pair<uint16_t, uint16_t>>;
struct Zone {
    Gens gens;
    bool modulator;
};

enum Generator : uint16_t {
    kPan = 17,
    kReleaseVolEnv = 38,
    kInstrument = 41,
    kKeyRange = 43,
    kAttenuation = 48,
    kCoarseTune = 51,
    kSampleId = 53,
    kSampleModes = 54,
};

inline uint16_t Keys(int lo, int hi) { return uint16_t(lo | hi << 8); }

// Headers (with their bag index) and their zones' bags, modulators and
// generators, with the terminal records.
inline void Zones(const std::vector<std::pair<Bytes, std::vector<Zone>>>& headers, bool presets, Bytes& hdr,
                  Bytes& bag, Bytes& mod, Bytes& gen) {
    size_t bags = 0, gens = 0, mods = 0;
    for (const auto& [header, zones] : headers) {
        hdr.insert(hdr.end(), header.begin(), header.end());
        Put16(hdr, uint32_t(bags));
        if (presets) {
            Put32(hdr, 0);
            Put32(hdr, 0);
            Put32(hdr, 0);
        }
        for (const Zone& z : zones) {
            Put16(bag, uint32_t(gens));
            Put16(bag, uint32_t(mods));
            ++bags;
            for (auto [id, amount] : z.gens) {
                Put16(gen, id);
                Put16(gen, amount);
                ++gens;
            }
            if (z.modulator) {
                // Modulation wheel to pan, 200 tenths of a percent.
                Put16(mod, 0x0081);
                Put16(mod, kPan);
                Put16(mod, 200);
                Put16(mod, 0);
                Put16(mod, 0);
                ++mods;
            }
        }
    }
    // Terminal header, bag, modulator, generator.
    if (presets) {
        PutName(hdr, "EOP");
        Put16(hdr, 0);
        Put16(hdr, 0);
    } else {
        PutName(hdr, "EOI");
    }
    Put16(hdr, uint32_t(bags));
    if (presets) {
        Put32(hdr, 0);
        Put32(hdr, 0);
        Put32(hdr, 0);
    }
    Put16(bag, uint32_t(gens));
    Put16(bag, uint32_t(mods));
    mod.resize(mod.size() + 10, 0);
    gen.resize(gen.size() + 4, 0);
}

inline Bytes PresetHeader(const std::string& name, int program, int bank) {
    Bytes h;
    PutName(h, name);
    Put16(h, uint32_t(program));
    Put16(h, uint32_t(bank));
    return h;
}
inline Bytes InstrumentHeader(const std::string& name) {
    Bytes h;
    PutName(h, name);
    return h;
}

}  // namespace detail

// The presets the fixture holds, as (bank, program).
inline std::vector<std::pair<int, int>> Presets() { return {{0, 0}, {0, 1}, {128, 0}}; }

inline Bytes SoundFont(Layout layout) {
    using namespace detail;
    // Three samples at 22050 Hz: a looped sine, a decaying burst played to
    // its end (the drum), and a loud square wave right after it.
    std::vector<std::vector<int16_t>> samples(3);
    for (int i = 0; i < 2000; ++i) samples[0].push_back(int16_t(12000 * std::sin(i * 2 * M_PI / 84.0)));
    for (int i = 0; i < 900; ++i) samples[1].push_back(int16_t((i % 7 < 3 ? 9000 : -9000) * (900 - i) / 900));
    for (int i = 0; i < 1200; ++i) samples[2].push_back(int16_t(i % 50 < 25 ? 20000 : -20000));
    const size_t pad = layout == kPadded ? 46 : 0;
    Bytes smpl, shdr;
    const char* names[3] = {"sine", "burst", "square"};
    for (size_t s = 0; s < samples.size(); ++s) {
        uint32_t start = uint32_t(smpl.size() / 2);
        for (int16_t v : samples[s]) Put16(smpl, uint16_t(v));
        uint32_t end = uint32_t(smpl.size() / 2);
        smpl.resize(smpl.size() + 2 * pad, 0);
        PutName(shdr, names[s]);
        Put32(shdr, start);
        Put32(shdr, end);
        Put32(shdr, s == 0 ? start + 84 * 3 : start);  // the sine loops whole periods
        Put32(shdr, s == 0 ? start + 84 * 20 : start);
        Put32(shdr, 22050);
        shdr.push_back(60);
        shdr.push_back(0);
        Put16(shdr, 0);
        Put16(shdr, 1);  // mono
    }
    smpl.resize(smpl.size() + 2 * 46, 0);  // the last sample's silence, always there
    PutName(shdr, "EOS");
    shdr.resize(shdr.size() + 26, 0);

    // Instruments: the sine looped over two key ranges (the second an
    // octave up), the burst, the square.
    std::vector<std::pair<Bytes, std::vector<Zone>>> instruments = {
        {InstrumentHeader("sines"),
         {{{{kReleaseVolEnv, uint16_t(-2400)}}, true},  // global zone: a short release
          {{{kKeyRange, Keys(0, 59)}, {kSampleModes, 1}, {kSampleId, 0}}, false},
          {{{kKeyRange, Keys(60, 127)}, {kCoarseTune, 12}, {kSampleModes, 1}, {kSampleId, 0}}, true}}},
        {InstrumentHeader("burst"), {{{{kSampleId, 1}}, false}}},
        {InstrumentHeader("square"), {{{{kAttenuation, 60}, {kSampleId, 2}}, false}}},
    };
    std::vector<std::pair<Bytes, std::vector<Zone>>> presets = {
        {PresetHeader("Lead", 0, 0),
         {{{{kAttenuation, 30}}, false},  // global zone
          {{{kKeyRange, Keys(0, 127)}, {kInstrument, 0}}, true}}},
        {PresetHeader("Pad", 1, 0),
         {{{{kKeyRange, Keys(0, 63)}, {kInstrument, 2}}, false}, {{{kKeyRange, Keys(64, 127)}, {kInstrument, 0}}, false}}},
        {PresetHeader("Kit", 0, 128), {{{{kInstrument, 1}}, false}}},
    };
    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen;
    Zones(presets, true, phdr, pbag, pmod, pgen);
    Zones(instruments, false, inst, ibag, imod, igen);

    Bytes info, ifil, isng{'E', 'M', 'U', '8', '0', '0', '0', 0}, inam{'F', 'i', 'x', 't', 'u', 'r', 'e', 0};
    Put16(ifil, 2);
    Put16(ifil, 1);
    midi_fixture::PutRiffChunk(info, "ifil", ifil);
    midi_fixture::PutRiffChunk(info, "isng", isng);
    midi_fixture::PutRiffChunk(info, "INAM", inam);
    Bytes sdta;
    midi_fixture::PutRiffChunk(sdta, "smpl", smpl);
    Bytes pdta;
    const std::pair<const char*, Bytes*> parts[] = {{"phdr", &phdr}, {"pbag", &pbag}, {"pmod", &pmod},
                                                    {"pgen", &pgen}, {"inst", &inst}, {"ibag", &ibag},
                                                    {"imod", &imod}, {"igen", &igen}, {"shdr", &shdr}};
    for (const auto& [id, part] : parts) midi_fixture::PutRiffChunk(pdta, id, *part);

    Bytes body{'s', 'f', 'b', 'k'};
    for (const Bytes& list : {List("INFO", info), List("sdta", sdta), List("pdta", pdta)})
        body.insert(body.end(), list.begin(), list.end());
    if (layout == kJunkAfter) midi_fixture::PutRiffChunk(body, "junk", Bytes(6, 0));
    Bytes out{'R', 'I', 'F', 'F'};
    Put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (layout == kOverlong) out.resize(out.size() + 2, 0);
    return out;
}

}  // namespace sf2_fixture

#endif
