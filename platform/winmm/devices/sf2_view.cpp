#include "winmm/devices/sf2_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace winmm::sf2view {
namespace {

// The table's parts, their four-letter names and the size of one record.
enum Part { kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr };
constexpr const char* kNames[9] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
constexpr size_t kRecord[9] = {38, 4, 10, 4, 22, 4, 10, 4, 46};
constexpr int kInstrumentGenerator = 41;  // a preset zone's instrument
constexpr int kSampleGenerator = 53;      // an instrument zone's sample

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

size_t Count(const Layout& l, Part part) { return l.part[part].size() / kRecord[part]; }
const uint8_t* Record(const Layout& l, Part part, size_t i) { return l.part[part].data() + i * kRecord[part]; }

// A header's (preset or instrument) first bag; a bag's first generator and
// first modulator.
size_t BagField(Part headers) { return headers == kPhdr ? 24 : 20; }
size_t BagOf(const Layout& l, Part headers, size_t i) { return U16(Record(l, headers, i) + BagField(headers)); }
size_t GenOf(const Layout& l, Part bags, size_t i) { return U16(Record(l, bags, i)); }
size_t ModOf(const Layout& l, Part bags, size_t i) { return U16(Record(l, bags, i) + 2); }

bool ReadAt(int fd, uint64_t at, void* buffer, size_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        ssize_t n = ::pread(fd, out, length, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        at += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

// Headers' bag indices rise and end at the bags' terminal record; so do the
// bags' generator and modulator indices.
bool IndicesHold(const Layout& l, Part headers, Part bags, Part mods, Part gens) {
    size_t nHeaders = Count(l, headers), nBags = Count(l, bags);
    if (nHeaders == 0 || nBags == 0 || Count(l, mods) == 0 || Count(l, gens) == 0) return false;
    for (size_t i = 1; i < nHeaders; ++i) {
        if (BagOf(l, headers, i) < BagOf(l, headers, i - 1)) return false;
    }
    if (BagOf(l, headers, nHeaders - 1) != nBags - 1) return false;
    for (size_t i = 1; i < nBags; ++i) {
        if (GenOf(l, bags, i) < GenOf(l, bags, i - 1) || ModOf(l, bags, i) < ModOf(l, bags, i - 1)) return false;
    }
    return GenOf(l, bags, nBags - 1) == Count(l, gens) - 1 && ModOf(l, bags, nBags - 1) == Count(l, mods) - 1;
}

// Every instrument a preset zone names, and every sample an instrument zone
// names, is there (`count` counts the terminal record too).
bool ReferencesHold(const Layout& l, Part gens, int generator, size_t count) {
    for (size_t i = 0; i < Count(l, gens); ++i) {
        const uint8_t* g = Record(l, gens, i);
        if (U16(g) == generator && size_t(U16(g + 2)) + 1 >= count) return false;
    }
    return true;
}

bool ReadLayoutFrom(int fd, uint64_t fileSize, Layout* layout) {
    uint8_t head[12];
    if (fileSize < 12 || !ReadAt(fd, 0, head, 12)) return false;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "sfbk", 4) != 0) return false;
    uint64_t riffEnd = 8 + uint64_t(U32(head + 4));
    if (riffEnd > fileSize) return false;
    uint64_t at = 12;
    while (at + 12 <= riffEnd) {
        uint8_t chunk[12];
        if (!ReadAt(fd, at, chunk, 12)) return false;
        uint64_t end = at + 8 + U32(chunk + 4);
        if (end > riffEnd) return false;
        if (std::memcmp(chunk, "LIST", 4) == 0 && std::memcmp(chunk + 8, "pdta", 4) == 0) {
            // The table must be the file's last part: the view puts its own
            // in its place.
            if (end + (end & 1) < riffEnd) return false;
            layout->tableAt = at;
            uint64_t p = at + 12;
            for (int part = 0; part < 9; ++part) {
                uint8_t sub[8];
                if (p + 8 > end || !ReadAt(fd, p, sub, 8) || std::memcmp(sub, kNames[part], 4) != 0) return false;
                uint32_t size = U32(sub + 4);
                if (p + 8 + size > end || size % kRecord[part] != 0) return false;
                layout->part[part].resize(size);
                if (size && !ReadAt(fd, p + 8, layout->part[part].data(), size)) return false;
                p += 8 + size;
            }
            return IndicesHold(*layout, kPhdr, kPbag, kPmod, kPgen) &&
                   IndicesHold(*layout, kInst, kIbag, kImod, kIgen) && Count(*layout, kShdr) > 0 &&
                   ReferencesHold(*layout, kPgen, kInstrumentGenerator, Count(*layout, kInst)) &&
                   ReferencesHold(*layout, kIgen, kSampleGenerator, Count(*layout, kShdr));
        }
        at = end + (end & 1);
    }
    return false;
}

void Append(std::vector<uint8_t>* out, const uint8_t* from, size_t length) {
    out->insert(out->end(), from, from + length);
}

// Copies the headers of `headers`, keeping the bags (and their generators
// and modulators) of those marked in `keep` and none of the others'.
void CopyZones(const Layout& l, Part headers, const std::vector<bool>& keep, std::vector<uint8_t> out[9]) {
    Part bags = Part(headers + 1), mods = Part(headers + 2), gens = Part(headers + 3);
    size_t n = Count(l, headers);
    size_t bagCount = 0, genCount = 0, modCount = 0;
    auto bagRecord = [&](size_t gen, size_t mod) {
        uint8_t r[4];
        Put16(r, uint32_t(gen));
        Put16(r + 2, uint32_t(mod));
        Append(&out[bags], r, 4);
        ++bagCount;
    };
    for (size_t i = 0; i < n; ++i) {
        uint8_t header[38];
        std::memcpy(header, Record(l, headers, i), kRecord[headers]);
        Put16(header + BagField(headers), uint32_t(bagCount));
        Append(&out[headers], header, kRecord[headers]);
        if (i + 1 == n || !keep[i]) continue;
        for (size_t b = BagOf(l, headers, i); b < BagOf(l, headers, i + 1); ++b) {
            bagRecord(genCount, modCount);
            size_t g0 = GenOf(l, bags, b), g1 = GenOf(l, bags, b + 1);
            size_t m0 = ModOf(l, bags, b), m1 = ModOf(l, bags, b + 1);
            Append(&out[gens], Record(l, gens, g0), (g1 - g0) * kRecord[gens]);
            Append(&out[mods], Record(l, mods, m0), (m1 - m0) * kRecord[mods]);
            genCount += g1 - g0;
            modCount += m1 - m0;
        }
    }
    // The terminal records: a bag pointing past the last generator and
    // modulator, and a zeroed generator and modulator.
    bagRecord(genCount, modCount);
    out[gens].resize(out[gens].size() + kRecord[gens], 0);
    out[mods].resize(out[mods].size() + kRecord[mods], 0);
}

// FluidSynth reads a sample on its own with the 46 words that follow it
// (the silence the format asks for after each sample) and plays those as
// the sample's last words. In a file that packs its samples without that
// silence they are the next sample's first words: a drum hit would end on
// a click of its neighbour, where the same file loaded whole ends cleanly.
// The view names each sample's end 46 words early, so that what FluidSynth
// reads and plays is exactly the sample. Left as they are: samples too
// short for it, samples with loop points past their end (their loops would
// be cut short instead), and compressed or ROM samples.
constexpr uint32_t kTrailingWords = 46;
constexpr uint16_t kRomSample = 0x8000, kCompressedSample = 0x10;

void EndSamplesEarly(std::vector<uint8_t>* headers) {
    size_t n = headers->size() / kRecord[kShdr];
    for (size_t i = 0; i + 1 < n; ++i) {
        uint8_t* r = headers->data() + i * kRecord[kShdr];
        uint32_t start = U32(r + 20), end = U32(r + 24), loopStart = U32(r + 28), loopEnd = U32(r + 32);
        uint16_t type = U16(r + 44);
        if (type & (kRomSample | kCompressedSample)) continue;
        // FluidSynth disables a sample shorter than 4 words.
        if (end < start + kTrailingWords + 8 || loopStart > end || loopEnd > end) continue;
        Put32(r + 24, end - kTrailingWords);
    }
}

// --- FluidSynth's file callbacks ---

thread_local const View* t_view = nullptr;

struct Handle {
    int fd = -1;
    const View* view = nullptr;  // null: the file as it is
    uint64_t size = 0;
    uint64_t position = 0;
    uint8_t head[12] = {};
};

void* Open(const char* filename) {
    int fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    auto* h = new (std::nothrow) Handle;
    if (!h || ::fstat(fd, &st) != 0) {
        delete h;
        ::close(fd);
        return nullptr;
    }
    h->fd = fd;
    h->size = uint64_t(st.st_size);
    const View* view = t_view;
    if (view && view->layout && view->layout->path == filename && view->layout->tableAt <= h->size &&
        ReadAt(fd, 0, h->head, 12)) {
        h->view = view;
        h->size = view->layout->tableAt + view->table.size();
        Put32(h->head + 4, uint32_t(h->size - 8));
    }
    return h;
}

int Read(void* buffer, fluid_long_long_t count, void* handle) {
    auto* h = static_cast<Handle*>(handle);
    if (count < 0 || h->position + uint64_t(count) > h->size) return FLUID_FAILED;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t at = h->position, left = uint64_t(count);
    if (!h->view) {
        if (!ReadAt(h->fd, at, out, size_t(left))) return FLUID_FAILED;
        h->position += left;
        return FLUID_OK;
    }
    const uint64_t tableAt = h->view->layout->tableAt;
    while (left > 0) {
        uint64_t n;
        if (at < 12) {
            n = std::min<uint64_t>(left, 12 - at);
            std::memcpy(out, h->head + at, size_t(n));
        } else if (at < tableAt) {
            n = std::min<uint64_t>(left, tableAt - at);
            if (!ReadAt(h->fd, at, out, size_t(n))) return FLUID_FAILED;
        } else {
            n = left;
            std::memcpy(out, h->view->table.data() + (at - tableAt), size_t(n));
        }
        out += n;
        at += n;
        left -= n;
    }
    h->position = at;
    return FLUID_OK;
}

int Seek(void* handle, fluid_long_long_t offset, int origin) {
    auto* h = static_cast<Handle*>(handle);
    long long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? (long long)h->position : (long long)h->size;
    long long to = base + offset;
    if (to < 0 || uint64_t(to) > h->size) return FLUID_FAILED;
    h->position = uint64_t(to);
    return FLUID_OK;
}

fluid_long_long_t Tell(void* handle) { return fluid_long_long_t(static_cast<Handle*>(handle)->position); }

int Close(void* handle) {
    auto* h = static_cast<Handle*>(handle);
    ::close(h->fd);
    delete h;
    return FLUID_OK;
}

}  // namespace

bool ReadLayout(const std::string& path, Layout* layout) {
    *layout = Layout{};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = false;
    try {
        ok = ::fstat(fd, &st) == 0 && ReadLayoutFrom(fd, uint64_t(st.st_size), layout);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ::close(fd);
    if (!ok) {
        *layout = Layout{};
        return false;
    }
    layout->path = path;
    return true;
}

std::vector<Preset> PresetsOf(const Layout& layout) {
    std::vector<Preset> presets;
    for (size_t i = 0; i + 1 < Count(layout, kPhdr); ++i) {
        const uint8_t* r = Record(layout, kPhdr, i);
        presets.push_back({U16(r + 22), U16(r + 20)});
    }
    return presets;
}

std::vector<uint8_t> BuildTable(const Layout& layout, const std::set<Preset>& wanted) {
    std::vector<uint8_t> parts[9];
    std::vector<Preset> presets = PresetsOf(layout);
    std::vector<bool> keepPreset(presets.size() + 1, false);
    for (size_t i = 0; i < presets.size(); ++i) keepPreset[i] = wanted.count(presets[i]) > 0;
    CopyZones(layout, kPhdr, keepPreset, parts);
    // The instruments the kept preset zones name.
    std::vector<bool> keepInstrument(Count(layout, kInst), false);
    for (size_t g = 0; g + 4 <= parts[kPgen].size(); g += 4) {
        if (U16(&parts[kPgen][g]) == kInstrumentGenerator) {
            size_t index = U16(&parts[kPgen][g + 2]);
            if (index + 1 < keepInstrument.size()) keepInstrument[index] = true;
        }
    }
    CopyZones(layout, kInst, keepInstrument, parts);
    // The samples those instruments name, in the file's order and numbered
    // anew: FluidSynth makes an object of every sample header it reads.
    // Their data stays where it is in the file.
    const size_t samples = Count(layout, kShdr);
    std::vector<uint32_t> renumbered(samples, UINT32_MAX);
    for (size_t g = 0; g + 4 <= parts[kIgen].size(); g += 4) {
        if (U16(&parts[kIgen][g]) == kSampleGenerator) renumbered[U16(&parts[kIgen][g + 2])] = 0;
    }
    uint32_t next = 0;
    for (size_t i = 0; i + 1 < samples; ++i) {
        if (renumbered[i] == 0) {
            renumbered[i] = next++;
            Append(&parts[kShdr], Record(layout, kShdr, i), kRecord[kShdr]);
        }
    }
    Append(&parts[kShdr], Record(layout, kShdr, samples - 1), kRecord[kShdr]);  // the terminal one
    for (size_t g = 0; g + 4 <= parts[kIgen].size(); g += 4) {
        if (U16(&parts[kIgen][g]) == kSampleGenerator) {
            uint8_t* amount = &parts[kIgen][g + 2];
            Put16(amount, renumbered[U16(amount)]);
        }
    }
    EndSamplesEarly(&parts[kShdr]);

    std::vector<uint8_t> table(12, 0);
    std::memcpy(table.data(), "LIST", 4);
    std::memcpy(table.data() + 8, "pdta", 4);
    for (int part = 0; part < 9; ++part) {
        uint8_t sub[8];
        std::memcpy(sub, kNames[part], 4);
        Put32(sub + 4, uint32_t(parts[part].size()));
        Append(&table, sub, 8);
        Append(&table, parts[part].data(), parts[part].size());
    }
    Put32(table.data() + 4, uint32_t(table.size() - 8));
    return table;
}

uint64_t SampleBytes(const Layout& layout, const std::set<Preset>& presets) {
    const size_t instruments = Count(layout, kInst), samples = Count(layout, kShdr);
    std::vector<bool> instrument(instruments, false), sample(samples, false);
    std::vector<Preset> names = PresetsOf(layout);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!presets.count(names[i])) continue;
        for (size_t b = BagOf(layout, kPhdr, i); b < BagOf(layout, kPhdr, i + 1); ++b) {
            for (size_t g = GenOf(layout, kPbag, b); g < GenOf(layout, kPbag, b + 1); ++g) {
                const uint8_t* r = Record(layout, kPgen, g);
                if (U16(r) == kInstrumentGenerator && size_t(U16(r + 2)) + 1 < instruments) instrument[U16(r + 2)] = true;
            }
        }
    }
    for (size_t i = 0; i + 1 < instruments; ++i) {
        if (!instrument[i]) continue;
        for (size_t b = BagOf(layout, kInst, i); b < BagOf(layout, kInst, i + 1); ++b) {
            for (size_t g = GenOf(layout, kIbag, b); g < GenOf(layout, kIbag, b + 1); ++g) {
                const uint8_t* r = Record(layout, kIgen, g);
                if (U16(r) == kSampleGenerator && size_t(U16(r + 2)) + 1 < samples) sample[U16(r + 2)] = true;
            }
        }
    }
    uint64_t bytes = 0;
    for (size_t i = 0; i + 1 < samples; ++i) {
        if (!sample[i]) continue;
        const uint8_t* r = Record(layout, kShdr, i);
        uint32_t start = U32(r + 20), end = U32(r + 24);
        if (end > start) bytes += 2 * (uint64_t(end - start) + kTrailingWords);
    }
    return bytes;
}

fluid_sfloader_t* NewLoader(fluid_settings_t* settings) {
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    if (loader && fluid_sfloader_set_callbacks(loader, Open, Read, Seek, Tell, Close) != FLUID_OK) {
        delete_fluid_sfloader(loader);
        return nullptr;
    }
    return loader;
}

Through::Through(const View* view) : previous_(t_view) { t_view = view; }
Through::~Through() { t_view = previous_; }

}  // namespace winmm::sf2view
