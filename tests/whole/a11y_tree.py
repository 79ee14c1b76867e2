#!/usr/bin/env python3
"""Whole-program tests of velmora with a screen reader's eyes: the main
window's tree of controls, their states and their actions (the loop box,
About..., the queue's rows, Add Songs... and Next), and the system menu
opened by its keys, read and driven over AT-SPI (a11y_support.py).

  a11y_tree.py VELMORA SCENARIO

SCENARIO is one of the names in SCENARIOS. Exit code 0 passes, 1 fails,
77 skips (no Xvfb, no dbus-run-session, no at-spi2-core or no pyatspi).
"""

import os
import sys

sys.dont_write_bytecode = True  # leave the folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_support as a11y  # noqa: E402
import whole_support as whole  # noqa: E402
from a11y_support import check_all_named, program_frame  # noqa: E402
from whole_support import Failure, STEP_WAIT, TITLE_WAIT, song_title  # noqa: E402


# Where each of the main window's 17 controls sits in the tree, with its role
# and the states it starts with. Names are the captions as read out.
MAIN_TREE = [
    ("list", "Song Queue", {"focusable", "enabled", "showing"}),
    ("panel", "Song Queue", {"enabled", "showing"}, [
        ("push button", "Add Songs...", {"focusable", "enabled", "showing"}),
        ("push button", "Clear", {"focusable", "enabled", "showing"}),
    ]),
    ("panel", "Music", {"enabled", "showing"}, [
        ("push button", "Play", {"focusable", "enabled", "showing"}),
        ("push button", "Pause", {"focusable", "enabled", "showing"}),
        ("push button", "Next", {"focusable", "enabled", "showing"}),
        ("push button", "Prev.", {"focusable", "enabled", "showing"}),
    ]),
    ("panel", "Misc.", {"enabled", "showing"}, [
        ("push button", "Help...", {"focusable", "enabled", "showing"}),
        ("push button", "About...", {"focusable", "enabled", "showing"}),
        ("push button", "Exit", {"focusable", "enabled", "showing"}),
    ]),
    ("check box", "Continuous Loop", {"focusable", "enabled", "showing"}),
    ("label", "Song Queue:", {"enabled", "showing"}),
    ("status bar", None, {"enabled", "showing"}),  # the status line: its name is its text
]
SHORTCUTS = {"Add Songs...": "Alt+a", "Clear": "Alt+c", "Play": "Alt+p", "Pause": "Alt+u",
             "Next": "Alt+n", "Prev.": "Alt+r", "Help...": "Alt+h", "About...": "Alt+b",
             "Exit": "Alt+x"}
INTERESTING = {"focusable", "checked", "selectable", "selected", "enabled", "showing"}


def check_children(reader, node, expected, where):
    kids = reader.children(node)
    if len(kids) != len(expected):
        raise Failure("%s has %d children, not %d:\n%s" % (where, len(kids), len(expected),
                                                         reader.dump(node)))
    count = 0
    for kid, want in zip(kids, expected):
        role, name, states = want[:3]
        got = (kid.getRoleName(), kid.name)
        if got[0] != role or (name is not None and got[1] != name):
            raise Failure("in %s: %r where %r was expected" % (where, got, (role, name)))
        have = reader.states(kid) & INTERESTING
        if have != states:
            raise Failure("%s %r has the states %s, not %s" % (role, kid.name, sorted(have),
                                                              sorted(states)))
        if role == "push button":
            if reader.actions(kid)[0] != "Press" or reader.key_of(kid) != SHORTCUTS[name]:
                raise Failure("push button %r: actions %r, key %r" % (name, reader.actions(kid),
                                                                    reader.key_of(kid)))
        if role == "check box" and reader.actions(kid)[0] != "Toggle":
            raise Failure("the check box's actions are %r" % reader.actions(kid))
        count += 1
        if role == "panel":
            count += check_children(reader, kid, want[3], "group %r" % name)
    return count


def main_window_tree(program, song, reader):
    """The main window is a frame titled as the program titles it, holding
    16 controls: the list with the song as its selected row, the group
    boxes around their buttons, the loop box, the label, the status line as
    a status bar (the empty spacer in Misc. is left out); nothing in it is
    unnamed; the status line's text reads and changes once a second, each
    change told once."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    frame = reader.window("frame", song_title(song))
    reader.wait("the status line is written", lambda: reader.find(frame, "status bar"))
    if check_children(reader, frame, MAIN_TREE, "the main window") != 16:
        raise Failure("the main window does not show 16 controls")
    check_all_named(reader, frame)
    rows = reader.children(reader.get(frame, "list"))
    if [(r.getRoleName(), r.name) for r in rows] != [("list item", whole.windows_form(song).upper())]:
        raise Failure("the list's rows are %r" % [(r.getRoleName(), r.name) for r in rows])
    if not {"selected", "selectable"} <= reader.states(rows[0]):
        raise Failure("the playing song's row is not selected: %s" % sorted(reader.states(rows[0])))
    status = reader.children(frame)[-1]
    first = reader.wait("the status line shows the time",
                        lambda: reader.text(status).startswith("Time:  ") and reader.text(status))
    reader.events.clear()
    second = reader.wait("the status line changes",
                         lambda: reader.text(status) != first and reader.text(status))
    if status.name != second and status.name != reader.text(status):
        raise Failure("the status line's name %r is not its text %r" % (status.name, second))
    reader.pump(2.5)
    inserted = [e[4] for e in reader.events
                if e[0] == "object:text-changed:insert" and e[2].startswith("Time:")]
    if not inserted:
        raise Failure("no text-changed event from the status line; heard %r" % reader.events[-10:])
    if any(a == b for a, b in zip(inserted, inserted[1:])):
        raise Failure("the same status text was told twice in a row: %r" % inserted)
    whole.exit_with_alt_x(program)


def loop_box_and_about(program, song, reader):
    """The loop box toggles through its action and reads as checked; a
    button's SetFocus moves the focus there and is told; About... pressed
    through its action opens the About box, a dialog whose OK (the default
    button) and icon (named after the box) are there, and OK's action
    closes it."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    frame = reader.window("frame", song_title(song))
    loop = reader.get(frame, "check box", "Continuous Loop")
    reader.act(loop, "Toggle")
    reader.wait("the loop box reads as checked", lambda: "checked" in reader.states(loop))
    reader.act(loop, "Toggle")
    reader.wait("the loop box reads as unchecked again", lambda: "checked" not in reader.states(loop))
    reader.events.clear()
    play = reader.get(frame, "push button", "Play")
    reader.act(play, "SetFocus")
    reader.wait("Play reads as focused", lambda: "focused" in reader.states(play))
    reader.wait("the focus event for Play",
                lambda: any(e[0].startswith("focus") and e[2] == "Play" for e in reader.events)
                or reader.pump(0.1))
    reader.act(reader.get(frame, "push button", "About..."), "Press")
    box = reader.window("dialog", "Velmora 2")
    ok = reader.get(box, "push button", "OK")
    if "default" not in reader.states(ok) or reader.key_of(ok) != "Alt+o":
        raise Failure("OK: states %s, key %r" % (sorted(reader.states(ok)), reader.key_of(ok)))
    reader.get(box, "image", "Velmora 2")
    check_all_named(reader, box)
    title = [c for c in reader.children(box) if c.getRoleName() == "label"
             and c.name.startswith("Velmora 2 v. 2.00")]
    if not title:
        raise Failure("the About box's title text is not there:\n%s" % reader.dump(box))
    reader.act(ok, "Press")
    reader.wait("the About box is gone",
                lambda: all(w is None or w.getRoleName() != "dialog" for w in reader.windows()))
    whole.exit_with_alt_x(program)


def queue_follows(program, song, reader):
    """Add Songs... pressed through its action opens the file dialog; the
    song added there becomes the list's second row; Next pressed through its
    action plays it (title) and its row becomes the selected one; a row's
    Press plays that row; the short second song ends, the queue has no loop,
    the title goes back to the plain name; Play's action plays the first
    song again."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    frame = reader.window("frame", song_title(song))
    folder = os.path.join(os.path.dirname(song), "more")
    second = whole.write_fixture(folder, "wav", whole.SHORT_SONG)
    reader.act(reader.get(frame, "push button", "Add Songs..."), "Press")
    dialog = program.wait_for_other_window("Open", STEP_WAIT)
    whole.choose_in_dialog(program, dialog, second)
    queue = reader.get(frame, "list")
    names = [whole.windows_form(song).upper(), whole.windows_form(second).upper()]

    def rows():
        return [(r.name, "selected" in reader.states(r)) for r in reader.children(queue)]
    reader.wait("the list holds both songs, the first selected",
                lambda: rows() == [(names[0], True), (names[1], False)])
    reader.events.clear()
    reader.act(reader.get(frame, "push button", "Next"), "Press")
    program.wait_for_title(song_title(second), STEP_WAIT)
    reader.wait("the frame's new title is told", lambda: any(
        e[0] == "object:property-change:accessible-name" and e[1] == "frame"
        and e[2] == song_title(second) for e in reader.events) or reader.pump(0.1))
    reader.wait("the second row is selected", lambda: rows() == [(names[0], False), (names[1], True)])
    reader.act(reader.children(queue)[0], "Press")
    program.wait_for_title(song_title(song), STEP_WAIT)
    reader.wait("the first row is selected again", lambda: rows() == [(names[0], True), (names[1], False)])
    reader.act(reader.children(queue)[1], "Press")
    program.wait_for_title(song_title(second), STEP_WAIT)
    program.wait_for_title("Velmora 2", whole.SHORT_SONG + STEP_WAIT)
    reader.act(reader.get(program_frame(reader), "push button", "Play"), "Press")
    program.wait_for_title(song_title(song), STEP_WAIT)
    whole.exit_with_alt_x(program)


def system_menu_keys(program, song, reader):
    """Shift+F10 opens the system menu as the right-click does, told as a
    menu named System with its items, its Pause item checked while paused
    (the menu is brought up to date first);
    Escape closes it; the Menu key opens it again, and its Close ends the
    program with exit code 0."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    program.press("alt+u")
    reader.events.clear()
    menu = program.open_popup("shift+F10")
    # Its opening is told as the focus on the menu, named, with the items
    # that can be chosen as its description.
    opened = reader.wait("the menu's opening is told", lambda: [
        e for e in reader.events if e[0] == "focus:" and e[1] == "popup menu"] or reader.pump(0.1))
    description = opened[0][5].description
    if opened[0][2] != "System" or description != "Move, Minimize, Close, Pause (checked), Always on Top":
        raise Failure("the menu opened as %r, %r" % (opened[0][2], description))
    # A reader hears of a popup menu's items as the keys move through them:
    # past the greyed ones, Move, Minimize, Close, then Pause.
    reader.events.clear()
    for _ in range(4):
        program.press_in(menu, "Down")
    heard = reader.wait("Pause in the system menu takes the focus", lambda: [
        e for e in reader.events if e[0] == "focus:" and e[1] == "menu item"
        and e[2] == "Pause"] or reader.pump(0.1))
    items = [e[2].split("\t")[0] for e in reader.events if e[0] == "focus:" and e[1] == "menu item"]
    if items[:4] != ["Move", "Minimize", "Close", "Pause"]:
        raise Failure("the keys went through the menu items %r" % items)
    if "checked" not in reader.states(heard[0][5]):
        raise Failure("Pause is not checked in the menu while paused: %s" % sorted(reader.states(heard[0][5])))
    program.press_in(menu, "Escape", closes=True)
    program.wait_gone(menu, STEP_WAIT)
    whole.close_from_system_menu(program, program.open_popup("Menu"))


SCENARIOS = {
    "main-window-tree": (main_window_tree, whole.LONG_SONG),
    "loop-box-and-about": (loop_box_and_about, whole.LONG_SONG),
    "queue-follows": (queue_follows, whole.LONG_SONG),
    "system-menu-keys": (system_menu_keys, whole.LONG_SONG),
}


if __name__ == "__main__":
    sys.exit(a11y.main(sys.argv, __doc__, SCENARIOS))
