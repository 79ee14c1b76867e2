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
import resource
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "whole"))
import whole_support  # noqa: E402

FONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"]
WINDOW_WAIT = 30.0
SETTLE = 2.0        # seconds the window stays up before Alt+x: the SoundFont loads meanwhile
EXIT_WAIT = 15.0


def run_once(executable, display, folder, song, font, limit_mb=None, nproc=None):
    as_nobody = nproc is not None and os.geteuid() == 0  # root has no process limit
    runtime = os.path.join(folder, "runtime-nobody" if as_nobody else "runtime")
    env = dict(os.environ, DISPLAY=display.name, VELMORA_AUDIO="silent", QT_QPA_PLATFORM="xcb",
               VELMORA_SOUNDFONT=font, XDG_RUNTIME_DIR=runtime)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    argv = [executable, song]
    if nproc is not None:
        argv = ["prlimit", "--nproc=%d" % nproc, "--"] + argv
        if as_nobody:
            os.chmod(folder, 0o755)
            os.chown(runtime, 65534, 65534)
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"] + argv

    def limit():
        if limit_mb is not None:
            size = limit_mb << 20
            resource.setrlimit(resource.RLIMIT_AS, (size, size))

    log_path = os.path.join(folder, "velmora.log")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(argv, env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=log,
                                preexec_fn=limit)
    program = whole_support.Program.__new__(whole_support.Program)
    program.display = display
    outcome = None
    try:
        window = None
        end = time.monotonic() + WINDOW_WAIT
        while time.monotonic() < end and proc.poll() is None:
            code, out, _ = program.xdotool("search", "--onlyvisible", "--name", "^Velmora 2")
            if code == 0 and out.split():
                window = out.split()[0]
                break
            time.sleep(0.1)
        if window is not None:
            try:
                proc.wait(SETTLE)
            except subprocess.TimeoutExpired:
                program.xdotool("windowfocus", "--sync", window)
                program.xdotool("key", "--window", window, "alt+x")
        try:
            proc.wait(EXIT_WAIT)
        except subprocess.TimeoutExpired:
            outcome = "hang (%s)" % ("Alt+x did nothing" if window else "no window")
            proc.kill()
            proc.wait()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        # Alt+x ends the program before xdotool sends the keys' releases
        # (it then fails on the window that is gone), and a key the server
        # holds down repeats into the next run's window: release them here.
        program.xdotool("keyup", "x", "alt")
    with open(log_path, "rb") as f:
        lines = [l for l in f.read().decode("utf-8", "replace").splitlines() if l.strip()]
    # Lines the program says anyway, with or without limits.
    lines = [l for l in lines if "no sound device" not in l]
    code = proc.returncode
    if outcome is None:
        if code < 0:
            outcome = "%s" % signal.Signals(-code).name
        elif code == 0 and window:
            outcome = "works"
        elif code == 1 and len(lines) == 1:
            outcome = "refused: " + lines[0]
        else:
            outcome = "status %d%s" % (code, "" if window else " without a window")
    fault = not (outcome == "works" or outcome.startswith("refused: "))
    if fault and lines:
        outcome += " | " + " / ".join(lines[-3:])[:300]
    return outcome, fault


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
                outcome, fault = run_once(executable, display, folder, song, font, limit_mb=mb)
                faults += fault
                print("%-16s ulimit -v %4d MB: %s%s" % (name, mb, "FAULT " if fault else "", outcome),
                      flush=True)
            if not args.no_threads_case:
                outcome, fault = run_once(executable, display, folder, song, font, nproc=2)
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
