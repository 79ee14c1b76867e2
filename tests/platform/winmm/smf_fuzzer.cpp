// libFuzzer entry for the MIDI file reader: the input as a whole file, and
// the input as the body of the one track of a valid header, so the event
// reader is reached without the fuzzer having to find a header first.
#include "winmm/devices/smf.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(const uint8_t* data, size_t size) {
    winmm::smf::Sequence sequence;
    std::string error;
    if (!winmm::smf::Parse(data, size, &sequence, &error)) return;
    if (sequence.length_us > winmm::smf::kMaxTimeUs) std::abort();
    for (const winmm::smf::Event& e : sequence.events) {
        if (e.time_us > sequence.length_us) std::abort();
        if (e.status == 0xF0 && uint64_t(e.sysex_offset) + e.sysex_length > sequence.sysex.size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(data, size);
    std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96, 'M', 'T', 'r', 'k',
                              uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
    file.insert(file.end(), data, data + size);
    Check(file.data(), file.size());
    return 0;
}
