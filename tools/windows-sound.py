#!/usr/bin/env python3
"""The sound half of tools/windows-check: the wave file VELMORA.EXE plays
under Wine, and the comparison of what a PulseAudio sink heard of it with
what the Linux build's file capture wrote of the same file.

    tools/windows-sound.py make SONG.WAV
    tools/windows-sound.py wait RECORDING.raw SECONDS
    tools/windows-sound.py compare CAPTURE.wav RECORDING.raw

The song is 1.5 s of 16-bit stereo at 44100 Hz, the rate of both outputs, so
nothing resamples it: two tones and a noise that no shift of it matches, so
that the two are aligned by their samples; a tenth of a second of silence
before and after it is what an output may cut short as it starts and stops
(Wine's drops some 5 to 10 ms at each end). The recording is raw 16-bit
little-endian stereo at 44100 Hz (parec --format=s16le), with the silence
before and after the song. The two agree when the sound lasts as long within
one block of the capture (441 frames) at either end, the same level within 0.1 dB and,
aligned, the same samples within 2 steps of 16 bits (a conversion's
rounding). Prints one line either way; exit status 1 when they differ.
`wait` returns once the recording that grows holds sound and half a second
of silence after it, or fails after SECONDS."""
import array
import math
import sys
import time
import wave

RATE = 44100
CHANNELS = 2
BLOCK = 441          # frames of one block of the file capture
LEVEL_DB = 0.1       # the largest difference of the two levels
STEPS = 2            # the largest difference of two aligned samples
SEARCH = 4 * BLOCK   # frames either way the alignment is looked for


def make(path):
    frames = RATE * 3 // 2
    quiet = RATE // 10
    samples = array.array("h", [0] * (quiet * CHANNELS))
    seed = 12345
    for i in range(frames):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (seed >> 16) % 2001 - 1000
        fade = min(1.0, (frames - i) / 441.0)
        left = 9000 * math.sin(2 * math.pi * 440 * i / RATE) + noise
        right = 7000 * math.sin(2 * math.pi * 587 * i / RATE) - noise
        samples.append(int(round(left * fade)))
        samples.append(int(round(right * fade)))
    samples.extend([0] * (quiet * CHANNELS))
    with wave.open(path, "wb") as w:
        w.setnchannels(CHANNELS)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def read_capture(path):
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (CHANNELS, 2, RATE):
            sys.exit("windows-sound: %s is not 16-bit stereo at %d Hz" % (path, RATE))
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    return samples


def read_recording(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) - len(data) % (2 * CHANNELS)])
    if sys.byteorder == "big":
        samples.byteswap()
    return samples


def sound_span(samples):
    """The first and one past the last frame that is not silence, or None."""
    frames = len(samples) // CHANNELS
    first = next((f for f in range(frames) if any(samples[f * CHANNELS:(f + 1) * CHANNELS])), None)
    if first is None:
        return None
    last = next(f for f in range(frames - 1, -1, -1) if any(samples[f * CHANNELS:(f + 1) * CHANNELS]))
    return first, last + 1


def level_db(samples, span):
    lo, hi = span[0] * CHANNELS, span[1] * CHANNELS
    power = sum(v * v for v in samples[lo:hi]) / max(1, hi - lo)
    return 10 * math.log10(max(power, 1e-9) / (32768.0 * 32768.0))


def align(capture, cspan, recording, rspan):
    """The shift (recording frame = capture frame + shift) that matches a
    stretch from the middle of the capture best, near the shift of the two
    first sounds."""
    coarse = rspan[0] - cspan[0]
    middle = (cspan[0] + cspan[1]) // 2
    probe = capture[middle * CHANNELS:(middle + BLOCK) * CHANNELS]
    best = None
    for shift in range(coarse - SEARCH, coarse + SEARCH + 1):
        at = (middle + shift) * CHANNELS
        if at < 0 or at + len(probe) > len(recording):
            continue
        error = 0
        for x, y in zip(probe, recording[at:at + len(probe)]):
            error += abs(x - y)
            if best is not None and error >= best[0]:
                break
        if best is None or error < best[0]:
            best = (error, shift)
    return None if best is None else best[1]


def wait(recording_path, seconds):
    """Whether the recording came to hold sound and then half a second of
    silence within `seconds`."""
    deadline = time.monotonic() + seconds
    frame = 2 * CHANNELS
    while time.monotonic() < deadline:
        try:
            with open(recording_path, "rb") as f:
                data = f.read()
        except OSError:
            data = b""
        heard = len(data.rstrip(b"\0"))
        if heard and (len(data) - heard) // frame >= RATE // 2:
            return True
        time.sleep(0.1)
    return False


def compare(capture_path, recording_path):
    capture, recording = read_capture(capture_path), read_recording(recording_path)
    cspan, rspan = sound_span(capture), sound_span(recording)
    if cspan is None:
        return "the Linux build's capture is silent"
    if rspan is None:
        return "the recording of the sink is silent"
    shift = align(capture, cspan, recording, rspan)
    if shift is None:
        return "the recording cannot be aligned with the capture"
    # Each end of the sound within one block of the capture's: an output
    # starts and ends on its own period's edge.
    clen, rlen = cspan[1] - cspan[0], rspan[1] - rspan[0]
    late, early = rspan[0] - shift - cspan[0], cspan[1] - (rspan[1] - shift)
    if abs(late) > BLOCK or abs(early) > BLOCK:
        return ("the sound lasts %d frames in the recording, %d in the capture (%d frames late, %d early)"
                % (rlen, clen, late, early))
    clevel, rlevel = level_db(capture, cspan), level_db(recording, rspan)
    if abs(clevel - rlevel) > LEVEL_DB:
        return "the level is %.2f dBFS in the recording, %.2f dBFS in the capture" % (rlevel, clevel)
    # The frames both hold as sound, the one against the other.
    first = max(cspan[0], rspan[0] - shift)
    last = min(cspan[1], rspan[1] - shift)
    largest, where = 0, first
    for f in range(first, last):
        for c in range(CHANNELS):
            d = abs(capture[f * CHANNELS + c] - recording[(f + shift) * CHANNELS + c])
            if d > largest:
                largest, where = d, f
    if largest > STEPS:
        return "the samples differ by up to %d steps (at frame %d of the capture)" % (largest, where)
    return ("same sound: %d frames (capture %d), %.2f dBFS, %d frames compared, largest difference %d steps"
            % (rlen, clen, rlevel, last - first, largest), True)


def main(argv):
    if len(argv) == 3 and argv[1] == "make":
        make(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "wait":
        if wait(argv[2], float(argv[3])):
            return 0
        print("windows-sound: %s holds no sound that ended within %s s" % (argv[2], argv[3]), file=sys.stderr)
        return 1
    if len(argv) == 4 and argv[1] == "compare":
        outcome = compare(argv[2], argv[3])
        if isinstance(outcome, tuple):
            print(outcome[0])
            return 0
        print("windows-sound: %s" % outcome, file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
