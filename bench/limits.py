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

Needs Xvfb and xdotool; the thread case also setpriv (util-linux) when run
as root, who has no process limit. Exits 1 when any run ended by a signal,
hung, or ended without saying why.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "whole"))
import whole_support  # noqa: E402

FONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("fonts", nargs="*", default=FONTS)
    parser.add_argument("--from", dest="low", type=int, default=64)
    parser.add_argument("--to", dest="high", type=int, default=512)
    parser.add_argument("--step", type=int, default=16)
    parser.add_argument("--no-threads-case", action="store_true")
    args = parser.parse_intermixed_args()
    executable = os.path.join(os.path.abspath(args.build), "velmora")
    faults = 0
    display = whole_support.Display()
    folder = tempfile.mkdtemp(prefix="velmora-limits-")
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
