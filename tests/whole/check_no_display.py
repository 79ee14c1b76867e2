#!/usr/bin/env python3
"""Without a display velmora says so on one line of stderr and ends with
status 1, rather than running unseen; QT_QPA_PLATFORM is left out here, as a
user who sets it has chosen a platform.

  check_no_display.py VELMORA
"""

import os
import subprocess
import sys
import tempfile


def unused_display():
    """A display number with no X server behind it."""
    n = 4999
    while os.path.exists("/tmp/.X11-unix/X%d" % n):
        n += 1
    return ":%d" % n


CASES = [
    ("no DISPLAY or WAYLAND_DISPLAY", {}),
    ("a DISPLAY that does not answer", {"DISPLAY": unused_display()}),
]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        song = os.path.join(folder, "song.mid")
        open(song, "wb").close()
        for name, extra in CASES:
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
            env.update(extra, VELMORA_AUDIO="silent", XDG_RUNTIME_DIR=folder)
            try:
                done = subprocess.run([argv[1], song], env=env, capture_output=True, text=True,
                                      timeout=60)
            except subprocess.TimeoutExpired:
                problems.append("%s: velmora still runs after 60 s" % name)
                continue
            lines = done.stderr.splitlines()
            if done.returncode != 1:
                problems.append("%s: exit code %d, not 1" % (name, done.returncode))
            if len(lines) != 1 or not lines[0].startswith("velmora: cannot open the display; "):
                problems.append("%s: stderr is %r" % (name, done.stderr))
    for p in problems:
        print("FAIL: " + p)
    if not problems:
        print("PASS: no-display")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
