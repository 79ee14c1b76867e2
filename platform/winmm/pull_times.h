// A recorder of how long each pull of the mixer (the audio callback) takes,
// for the benchmarks: VELMORA_CALLBACK_TIMES=/path/file switches it on when
// the output starts; the figures are written to the file when the output
// stops (at the latest at the end of the process). Off, it costs one test
// of a flag per pull. Nothing in it allocates or locks on the audio thread.
// Besides the pulls' times: when the output took its first frame, and each
// song's first audible frame.
#ifndef VELMORA_PLATFORM_WINMM_PULL_TIMES_H
#define VELMORA_PLATFORM_WINMM_PULL_TIMES_H

#include <cstdint>

namespace winmm::pull_times {

// Reads the environment (at output start, not on the audio thread).
void Configure();
// Whether pulls are being timed.
bool On();
// One pull that began at `startNs` and ended at `endNs` (CLOCK_MONOTONIC),
// for `frames` frames at `rate`; `audible` when it carried sound.
void Record(int64_t startNs, int64_t endNs, int frames, int rate, bool audible);
// Writes the figures gathered so far (and goes on gathering).
void Write();
int64_t NowNs();
// CLOCK_REALTIME, to compare with other processes' clocks.
int64_t RealNowNs();
// Whether a sample is sound (above -48 dBFS).
inline bool Audible(float sample) { return sample > 0.004f || sample < -0.004f; }
// A song's first audible frame left the output at `realNs` (CLOCK_REALTIME:
// the pull's start plus the frames before it), `frame` frames after the
// first frame the recorder saw pulled. The first 256 are kept.
void RecordSongSound(int64_t realNs, uint64_t frame);

}  // namespace winmm::pull_times

#endif
