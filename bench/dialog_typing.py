#!/usr/bin/env python3
"""How far the open-file dialog falls behind its keys: velmora on a private
Xvfb display, Add Songs (Alt+a), a name of LENGTH characters typed into the
dialog's field by xdotool, then Escape. Prints how long typing took, the
length the field took, and the time from Escape until the dialog is gone
(what a user waits for the dialog to answer).

  bench/dialog_typing.py BUILD_DIR [LENGTH...]   (default 300 2000 20000)

Needs Xvfb and xdotool.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "whole"))
import whole_support  # noqa: E402


def measure(executable, length):
    result = {}

    def scenario(session):
        song = whole_support.write_fixture(session.folder, "wav", whole_support.LONG_SONG)
        program = session.launch(executable, song)
        program.wait_for_title(whole_support.song_title(song), whole_support.TITLE_WAIT)
        program.press("alt+a")
        dialog = program.wait_for_other_window("Open", whole_support.STEP_WAIT)
        program.xdotool("windowfocus", "--sync", dialog)
        start = time.monotonic()
        # xdotool types in chunks so that no one command line grows too long.
        for done in range(0, length, 1000):
            program.xdotool("type", "--window", dialog, "--delay", "1", "a" * min(1000, length - done))
        result["typing"] = time.monotonic() - start
        start = time.monotonic()
        program.xdotool("key", "--window", dialog, "Escape")
        end = time.monotonic() + 120
        while time.monotonic() < end:
            code, out, _ = program.xdotool("search", "--onlyvisible", "--name", "^Open$")
            if code != 0 or dialog not in out.split():
                break
            time.sleep(0.01)
        result["escape"] = time.monotonic() - start
        result["closed"] = time.monotonic() < end
        whole_support.exit_with_alt_x(program)

    code = whole_support.run_scenario("velmora-typing-", "typing %d characters" % length, scenario)
    return code, result


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    executable = os.path.join(os.path.abspath(argv[1]), "velmora")
    lengths = [int(a) for a in argv[2:]] or [300, 2000, 20000]
    worst = 0
    for length in lengths:
        code, r = measure(executable, length)
        if code != 0 or not r:
            return 1
        print("%6d characters: typed in %.1f s; Escape closed the dialog after %.0f ms%s"
              % (length, r["typing"], r["escape"] * 1000, "" if r["closed"] else " (never)"))
        worst = max(worst, r["escape"])
    return 0 if worst < 0.25 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
