#!/usr/bin/env python3
"""Whole-program tests of velmora with a screen reader's eyes: what changes
in the main window is told once, as the status bar's notification, and the
status bar reads as the line on screen (a11y_support.py).

  a11y_announcements.py VELMORA SCENARIO

SCENARIO is one of the names in SCENARIOS. Exit code 0 passes, 1 fails,
77 skips (no Xvfb, no dbus-run-session, no at-spi2-core or no pyatspi).
"""

import os
import sys

sys.dont_write_bytecode = True  # leave the folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_support as a11y  # noqa: E402
import whole_support as whole  # noqa: E402
from a11y_support import news_of, notices, program_frame  # noqa: E402
from whole_support import Failure, STEP_WAIT, TITLE_WAIT, song_title  # noqa: E402


def announcements(program, song, reader):
    """What changes is told once, as the status bar's notification: Pause
    and resume by their state; Next by the song; songs added by the first
    of them (the song that plays on is no news); a song that ends with
    nothing after it as stopped; Clear as the queue cleared. A tick of the
    clock is no news. The status bar itself reads as the line shows, empty
    after the queue's end and after Clear."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    frame = reader.window("frame", song_title(song))
    bar = reader.wait("the status line shows the time",
                      lambda: reader.find(frame, "status bar"))
    reader.wait("the status line shows the time", lambda: reader.text(bar).startswith("Time:"))
    reader.events.clear()
    program.press("alt+u")
    news_of(reader, "Pause", "paused")
    program.press("alt+u")
    news_of(reader, "resume", "playing")
    program.press("alt+n")
    news_of(reader, "Next with one song", "TONE.WAV")
    reader.pump(2.5)
    if notices(reader):
        raise Failure("ticks of the clock were told: %r" % notices(reader))
    folder = os.path.join(os.path.dirname(song), "more")
    second = whole.write_fixture(folder, "mid", whole.SHORT_SONG)
    reader.act(reader.get(frame, "push button", "Add Songs..."), "Press")
    dialog = program.wait_for_other_window("Open", STEP_WAIT)
    whole.choose_in_dialog(program, dialog, second)
    news_of(reader, "Add Songs", "1 song added, TUNE.MID")
    program.wait_for_title(song_title(song), STEP_WAIT)
    program.press("alt+n")
    program.wait_for_title(song_title(second), STEP_WAIT)
    news_of(reader, "Next to the short song", "TUNE.MID")
    program.wait_for_title("Velmora 2", whole.SHORT_SONG + STEP_WAIT)
    news_of(reader, "the last song's end", "stopped")
    status = reader.find(program_frame(reader), "status bar")
    reader.wait("after the queue's end the status bar reads as the blank line",
                lambda: status.name == "" and reader.text(status) == "")
    program.press("alt+c")
    news_of(reader, "Clear", "queue cleared")
    reader.wait("after Clear too", lambda: status.name == "" and reader.text(status) == "")
    whole.exit_with_alt_x(program)


SCENARIOS = {
    "announcements": (announcements, whole.LONG_SONG),
}


if __name__ == "__main__":
    sys.exit(a11y.main(sys.argv, __doc__, SCENARIOS))
