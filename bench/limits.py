#!/usr/bin/env python3
"""What velmora does when the machine gives it little: for each address
space limit (ulimit -v) from 64 MB to 512 MB in 16 MB steps and each
SoundFont, and with threads that cannot be created (an ordinary user whose
process limit, ulimit -u, is 2), start it on a private Xvfb display with a
MIDI song, press Alt+x and print what it did:

  works            the window came up and Alt+x ended it with status 0
  refused: LINE    it said one line on stderr and ended with status 1
  SIGNAL / hang    anything else (a fault)

  bench/limits.py BUILD_DIR [--from MB] [--to MB] [--step MB] [SOUNDFONT...]

With --bisect SONG, it measures instead what the player needs: for each
SoundFont, the lowest ulimit -v (to 4 MB) at which it starts with SONG, plays
it as it plays without a limit (the first seconds of its capture the same,
sample for sample) and ends on Alt+x with status 0, every one of --runs
runs; the check at start is left out for it (VELMORA_UNCHECKED_START=1):

  bench/limits.py BUILD_DIR --bisect demo/velmora-theme.mid [--runs N] [SOUNDFONT...]
  bench/limits.py BUILD_DIR --bisect every-preset /usr/share/sounds/sf2/FluidR3_GM.sf2

Needs Xvfb and xdotool; the thread case also setpriv (util-linux) when run
as root, who has no process limit. Exits 1 when any run ended by a signal,
hung, or ended without saying why.
"""

import argparse
import array
import os
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "whole"))
import whole_support  # noqa: E402

FONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"]


def capture_samples(path):
    """The 16-bit samples of a capture (empty when there is none)."""
    try:
        with wave.open(path, "rb") as w:
            return w.readframes(w.getnframes())
    except (OSError, EOFError, wave.Error):
        return b""


def plays_as_unlimited(executable, display, folder, song, font, limit_mb, reference):
    """("works" | what went wrong): the run under `limit_mb` came up, played
    the song's first seconds as the run without a limit did, and ended."""
    capture = os.path.join(folder, "capture.wav")
    if os.path.exists(capture):
        os.unlink(capture)
    outcome, fault = whole_support.run_under_limits(
        executable, display, folder, song, font, limit_mb=limit_mb,
        extra_env={"VELMORA_UNCHECKED_START": "1", "VELMORA_AUDIO_CAPTURE": capture})
    if outcome != "works":
        return outcome
    heard = sound_of(capture_samples(capture))
    if reference is None:
        return "works" if heard else "silent"
    # A song may start a moment later (its synthesiser got ready later):
    # what is compared starts with the first sound, and ends half a second
    # before the shorter capture does, where Alt+x let the notes ring out.
    length = min(len(heard), len(reference)) - 44100
    if length < max(len(reference) // 4, 22050):
        return "played %d of %d samples" % (len(heard), len(reference))
    if heard[:length] != reference[:length]:
        return "played otherwise than without a limit"
    return "works"


def sound_of(samples):
    """The 16-bit samples from the first one that is heard on."""
    values = array.array("h", samples[:len(samples) & ~1])
    first = next((i for i, v in enumerate(values) if abs(v) > 64), len(values))
    return values[first & ~1:]


def bisect(args, executable, display, folder):
    # "every-preset": a song that plays every program and every kit.
    song = (whole_support.write_every_preset_song(folder) if args.bisect == "every-preset"
            else os.path.abspath(args.bisect))
    for font in args.fonts:
        if not os.path.exists(font):
            print("skip %s (missing)" % font)
            continue
        name = os.path.basename(font)
        # Without a limit: the sound every limited run must match.
        reference = None
        outcome = plays_as_unlimited(executable, display, folder, song, font, None, None)
        if outcome != "works":
            print("%-16s without a limit: %s" % (name, outcome))
            return 1
        reference = sound_of(capture_samples(os.path.join(folder, "capture.wav")))
        low, high = args.low, args.high  # low fails (or is untried), high works

        def works(mb):
            for run in range(args.runs):
                outcome = plays_as_unlimited(executable, display, folder, song, font, mb, reference)
                print("%-16s ulimit -v %4d MB, run %d: %s" % (name, mb, run + 1, outcome), flush=True)
                if outcome != "works":
                    return False
            return True

        if not works(high):
            print("%-16s does not play at %d MB" % (name, high))
            return 1
        while high - low > 4:
            middle = (low + high) // 2
            if works(middle):
                high = middle
            else:
                low = middle
        print("%-16s needs %d MB (fails at %d MB)" % (name, high, low), flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("fonts", nargs="*", default=FONTS)
    parser.add_argument("--from", dest="low", type=int, default=64)
    parser.add_argument("--to", dest="high", type=int, default=512)
    parser.add_argument("--step", type=int, default=16)
    parser.add_argument("--no-threads-case", action="store_true")
    parser.add_argument("--bisect", metavar="SONG")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_intermixed_args()
    executable = os.path.join(os.path.abspath(args.build), "velmora")
    faults = 0
    display = whole_support.Display()
    folder = tempfile.mkdtemp(prefix="velmora-limits-")
    if args.bisect:
        try:
            return bisect(args, executable, display, folder)
        finally:
            display.close()
            subprocess.run(["rm", "-rf", folder])
    try:
        song = whole_support.write_fixture(folder, "mid", whole_support.LONG_SONG)
        os.chmod(song, 0o644)
        for font in args.fonts:
            if not os.path.exists(font):
                print("skip %s (missing)" % font)
                continue
            name = os.path.basename(font)
            for mb in range(args.low, args.high + 1, args.step):
                outcome, fault = whole_support.run_under_limits(executable, display, folder, song, font, limit_mb=mb)
                faults += fault
                print("%-16s ulimit -v %4d MB: %s%s" % (name, mb, "FAULT " if fault else "", outcome),
                      flush=True)
            if not args.no_threads_case:
                outcome, fault = whole_support.run_under_limits(executable, display, folder, song, font, nproc=2)
                faults += fault
                print("%-16s ulimit -u    2   : %s%s" % (name, "FAULT " if fault else "", outcome),
                      flush=True)
    finally:
        display.close()
        subprocess.run(["rm", "-rf", folder])
    print("%d fault(s)" % faults)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
