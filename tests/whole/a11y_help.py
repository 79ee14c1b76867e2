#!/usr/bin/env python3
"""Whole-program tests of velmora with a screen reader's eyes: the help
window, a document read line by line (a11y_support.py).

  a11y_help.py VELMORA SCENARIO

SCENARIO is one of the names in SCENARIOS. Exit code 0 passes, 1 fails,
77 skips (no Xvfb, no dbus-run-session, no at-spi2-core or no pyatspi).
"""

import os
import sys

sys.dont_write_bytecode = True  # leave the folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_support as a11y  # noqa: E402
import whole_support as whole  # noqa: E402
from a11y_support import check_all_named  # noqa: E402
from whole_support import Failure, STEP_WAIT, TITLE_WAIT, song_title  # noqa: E402


def help_document(program, song, reader):
    """F1 opens the help in a frame of its own, holding the help as a
    document with a text read line by line: its first line is the first
    heading; Down moves the caret to the next line and says so; its scroll
    bar is named and nothing in it is unnamed; Escape closes it."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    program.press("F1")
    window = program.wait_for_other_window("Velmora 2 Help", STEP_WAIT)
    frame = reader.window("frame", "Velmora 2 Help")
    doc = reader.get(frame, "document frame", "Velmora 2 Help")
    text = doc.queryText()
    if text.characterCount < 5000:
        raise Failure("the help document holds %d characters" % text.characterCount)
    first = text.getTextAtOffset(0, reader.pyatspi.TEXT_BOUNDARY_LINE_START)
    if first[0].strip() != "Velmora 2":
        raise Failure("the help's first line is %r" % (first,))
    second = text.getTextAtOffset(first[2], reader.pyatspi.TEXT_BOUNDARY_LINE_START)
    if not second[0].startswith("Velmora 2 is a small jukebox."):
        raise Failure("the help's second line is %r" % (second,))
    if len(second[0]) > 200:
        raise Failure("a line of the help is a whole paragraph: %r" % (second[0],))
    reader.registry_caret()
    reader.events.clear()
    program.press_in(window, "Down")
    reader.wait("the caret moves to the next line", lambda: [
        e for e in reader.events if e[0] == "object:text-caret-moved" and e[1] == "document frame"
        and first[2] <= e[3] < second[2]] or reader.pump(0.1))
    offset = doc.queryText().caretOffset
    line = doc.queryText().getTextAtOffset(offset, reader.pyatspi.TEXT_BOUNDARY_LINE_START)[0]
    if line != second[0]:
        raise Failure("after Down the caret's line is %r, not %r" % (line, second[0]))
    bars = [c for c in reader.children(doc) if c.getRoleName() == "scroll bar"]
    if not bars or bars[0].name != "Vertical":
        raise Failure("the help's scroll bars are %r" % [(b.getRoleName(), b.name) for b in bars])
    check_all_named(reader, frame)
    program.press_in(window, "Escape", closes=True)
    program.wait_gone(window, STEP_WAIT)
    whole.exit_with_alt_x(program)


SCENARIOS = {
    "help-document": (help_document, whole.LONG_SONG),
}


if __name__ == "__main__":
    sys.exit(a11y.main(sys.argv, __doc__, SCENARIOS))
