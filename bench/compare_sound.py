#!/usr/bin/env python3
"""Compares two 16-bit wave captures of the same song, aligned at their
first sound (a sample above 8 steps):

    bench/compare_sound.py BEFORE.wav AFTER.wav

Prints the seconds compared (all but the last second of the shorter), the
largest difference in steps of 16 bits and the difference's level against
the signal. Captures come from VELMORA_AUDIO_CAPTURE=file.wav velmora SONG,
or from fluidsynth -F file.wav -T wav SOUNDFONT SONG."""
import array
import math
import sys
import wave


def load(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 2:
            sys.exit("%s: not 16-bit" % path)
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
        return samples, w.getnchannels(), w.getframerate()


def first_sound(samples):
    for i, v in enumerate(samples):
        if abs(v) > 8:
            return i
    return 0


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    (a, ca, ra), (b, cb, rb) = load(sys.argv[1]), load(sys.argv[2])
    if (ca, ra) != (cb, rb):
        sys.exit("the captures differ in channels or rate")
    fa, fb = first_sound(a), first_sound(b)
    fa -= fa % ca
    fb -= fb % cb
    n = min(len(a) - fa, len(b) - fb) - ra * ca
    if n <= 0:
        sys.exit("the captures are too short")
    largest = 0
    error = signal = 0.0
    for i in range(n):
        x, y = a[fa + i], b[fb + i]
        d = x - y
        largest = max(largest, abs(d))
        error += d * d
        signal += x * x
    level = "identical" if error == 0 else "%.0f dB" % (10 * math.log10(error / max(signal, 1.0)))
    print("%.1f s compared, largest difference %d steps, difference %s" % (n / (ra * ca), largest, level))


if __name__ == "__main__":
    main()
