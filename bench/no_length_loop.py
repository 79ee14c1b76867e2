#!/usr/bin/env python3
"""The CPU of the whole velmora process while its queue loops one song of
no length (a wave with no samples, a MIDI file with only its end): on a
private Xvfb display, the song from the command line, the Continuous Loop
box clicked, Play (Alt+p); then utime + stime of the process from
/proc/PID/stat over SECONDS, and the time from Alt+x to its end.

  bench/no_length_loop.py BUILD_DIR [SECONDS]   (default 5)

Prints one line per kind: CPU in percent of one CPU, and the exit time.
Needs Xvfb and xdotool.
"""

import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "whole"))
sys.dont_write_bytecode = True
import run_velmora  # noqa: E402
import whole_support  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(executable, kind, seconds):
    result = {}

    def scenario(session):
        song = whole_support.write_fixture(session.folder, kind, 0)
        program = session.launch(executable, song)
        program.wait_for_title("Velmora 2", whole_support.TITLE_WAIT)
        run_velmora.check_loop_box(program)
        program.press("alt+p")
        program.wait_for_title(whole_support.song_title(song), whole_support.STEP_WAIT)
        time.sleep(1)
        used, start = cpu_seconds(program.proc.pid), time.monotonic()
        time.sleep(seconds)
        used, wall = cpu_seconds(program.proc.pid) - used, time.monotonic() - start
        result["cpu"] = 100.0 * used / wall
        start = run_velmora.alt_x_now(program)
        program.wait_exit(whole_support.STEP_WAIT)
        result["exit"] = time.monotonic() - start

    code = whole_support.run_scenario("velmora-bench-", "looping a .%s of no length" % kind, scenario)
    return result if code == 0 else None


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    executable = os.path.join(os.path.abspath(argv[1]), "velmora")
    seconds = float(argv[2]) if len(argv) > 2 else 5.0
    for kind in ("wav", "mid"):
        result = measure(executable, kind, seconds)
        if result is None:
            return 1
        print("%s of no length looped: CPU %.1f %% of one CPU over %.0f s; Alt+x to exit %.3f s"
              % (kind, result["cpu"], seconds, result["exit"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
