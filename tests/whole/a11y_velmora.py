#!/usr/bin/env python3
"""Whole-program tests of velmora with a screen reader's eyes: the real
executable on a private Xvfb display and a private D-Bus session with the
desktop's accessibility bus (at-spi2-core), read and driven over AT-SPI
with pyatspi as Orca would, and with xdotool as a user at the keyboard.

  a11y_velmora.py VELMORA SCENARIO

SCENARIO is one of the names in SCENARIOS. Exit code 0 passes, 1 fails,
77 skips (no Xvfb, no dbus-run-session, no at-spi2-core or no pyatspi;
for orca-speaks also no Orca or speech-dispatcher). orca-speaks runs Orca
itself and checks the words it says; with VELMORA_ORCA_LOG=FILE a failed
run keeps Orca's debug log there (tools/orca-check repeats it).
"""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import tty

sys.dont_write_bytecode = True  # leave the folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_support as whole  # noqa: E402
from whole_support import Failure, SKIP, STEP_WAIT, TITLE_WAIT, song_title  # noqa: E402

SYSTEM_PYTHON = "/usr/bin/python3"
SESSION_MARK = "VELMORA_A11Y_SESSION"
BUS_LAUNCHER = ["/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"]


def own_session(argv):
    """Runs this script again inside a private D-Bus session, with the
    system's Python (Debian's pyatspi belongs to it). Returns an exit code,
    or None when this already is that run."""
    if os.environ.get(SESSION_MARK):
        return None
    code = whole.missing_tools(skip_without=["Xvfb", "dbus-run-session", "dbus-send"])
    if code is not None:
        return code
    if not any(os.path.exists(p) for p in BUS_LAUNCHER):
        print("SKIP: at-spi2-core is not installed (apt-get install at-spi2-core)")
        return SKIP
    python = SYSTEM_PYTHON if os.path.exists(SYSTEM_PYTHON) else sys.executable
    probe = subprocess.run([python, "-c", "import pyatspi"], capture_output=True)
    if probe.returncode != 0:
        print("SKIP: pyatspi is not installed (apt-get install python3-pyatspi)")
        return SKIP
    # A runtime folder of its own: the accessibility bus puts its socket
    # there, and runs side by side must not meet.
    return whole.in_private_session(argv, SESSION_MARK, python, own_runtime=True)


# --- reading the tree ------------------------------------------------------

def start_accessibility_bus():
    """Starts the accessibility bus before the program, so Qt finds it at
    once; and turns the desktop's accessibility on, as Orca does. The
    bus's services learn the run's display first, as a desktop session
    tells them: the registry synthesises a screen reader's clicks there."""
    subprocess.run(["dbus-update-activation-environment", "DISPLAY=" + os.environ.get("DISPLAY", "")],
                   capture_output=True, timeout=20)
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                   capture_output=True, timeout=20)
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                    "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                    "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"],
                   capture_output=True, timeout=20)


class Reader:
    """What a screen reader sees of the program over AT-SPI."""

    def __init__(self):
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.events = []
        # Listening makes the program send these events at all.
        pyatspi.Registry.registerEventListener(
            self._heard, "object:text-changed", "object:state-changed",
            "object:property-change:accessible-name", "object:children-changed", "focus:")

    def _heard(self, event):
        try:
            role, name = event.source.getRoleName(), event.source.name
        except Exception:  # the object may be gone by now
            role, name = "", ""
        self.events.append((event.type, role, name, event.detail1, event.any_data, event.source))

    def registry_caret(self):
        """Listens for caret moves too (a text being read)."""
        if not getattr(self, "_caret", False):
            self.pyatspi.Registry.registerEventListener(self._heard, "object:text-caret-moved")
            self._caret = True

    def pump(self, seconds=0.0):
        end = time.monotonic() + seconds
        while True:
            while self.context.iteration(False):
                pass
            if time.monotonic() >= end:
                return
            time.sleep(0.02)

    def application(self, deadline=TITLE_WAIT):
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == "velmora":
                    return app
            self.pump(0.2)
        raise Failure("no application 'velmora' on the accessibility bus within %.0f s" % deadline)

    def windows(self):
        app = self.application()
        app.clearCache()
        return [app.getChildAtIndex(i) for i in range(app.childCount)]

    def window(self, role, name, deadline=STEP_WAIT):
        end = time.monotonic() + deadline
        seen = []
        while time.monotonic() < end:
            seen = [(w.getRoleName(), w.name) for w in self.windows() if w is not None]
            for w in self.windows():
                if w is not None and w.getRoleName() == role and w.name == name:
                    return w
            self.pump(0.2)
        raise Failure("no %s %r among the program's windows; seen: %r" % (role, name, seen))

    @staticmethod
    def children(node):
        node.clearCache()
        return [node.getChildAtIndex(i) for i in range(node.childCount)]

    def tree(self, node):
        """(role, name, children) for a node and everything under it."""
        return (node.getRoleName(), node.name, [self.tree(c) for c in self.children(node)])

    def find(self, root, role, name=None):
        for c in self.children(root):
            if c.getRoleName() == role and (name is None or c.name == name):
                return c
            found = self.find(c, role, name)
            if found is not None:
                return found
        return None

    def get(self, root, role, name=None):
        found = self.find(root, role, name)
        if found is None:
            raise Failure("no %s %r in the tree:\n%s" % (role, name, self.dump(root)))
        return found

    def states(self, node):
        node.clearCache()
        state = node.getState()
        names = {"focusable": "FOCUSABLE", "focused": "FOCUSED", "checkable": "CHECKABLE",
                 "checked": "CHECKED", "selectable": "SELECTABLE", "selected": "SELECTED",
                 "default": "IS_DEFAULT", "enabled": "ENABLED", "showing": "SHOWING"}
        return {word for word, s in names.items() if state.contains(getattr(self.pyatspi, "STATE_" + s))}

    @staticmethod
    def actions(node):
        action = node.queryAction()
        return [action.getName(i) for i in range(action.nActions)]

    @staticmethod
    def key_of(node):
        action = node.queryAction()
        return action.getKeyBinding(0)

    def act(self, node, name):
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i).lower() == name.lower():
                if not action.doAction(i):
                    raise Failure("%s %r refused its action %s" % (node.getRoleName(), node.name, name))
                return
        raise Failure("%s %r has no action %s, only %r" % (node.getRoleName(), node.name, name,
                                                           self.actions(node)))

    @staticmethod
    def text(node):
        return node.queryText().getText(0, -1)

    def dump(self, node, depth=0):
        line = "  " * depth + "%s %r %s\n" % (node.getRoleName(), node.name, sorted(self.states(node)))
        return line + "".join(self.dump(c, depth + 1) for c in self.children(node))

    def wait(self, what, check, deadline=STEP_WAIT):
        end = time.monotonic() + deadline
        last = None
        while time.monotonic() < end:
            last = check()
            if last:
                return last
            self.pump(0.1)
        raise Failure("%s: not within %.0f s; last events %r" % (what, deadline, [e[:3] for e in self.events[-8:]]))


# --- scenarios ---------------------------------------------------------------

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


def check_all_named(reader, root):
    """No object under root is without a name."""
    unnamed = []

    def walk(node, path):
        for c in reader.children(node):
            where = path + [c.getRoleName()]
            if not c.name:
                unnamed.append(" > ".join(where))
            walk(c, where)
    walk(root, [root.getRoleName()])
    if unnamed:
        raise Failure("unnamed objects: %r\n%s" % (unnamed, reader.dump(root)))


def notices(reader):
    """The news told so far: the names of the notifications that showed."""
    return [e[2] for e in reader.events
            if e[0] == "object:state-changed:showing" and e[1] == "notification" and e[3] == 1]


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


def program_frame(reader):
    return [w for w in reader.windows() if w is not None and w.getRoleName() == "frame"][0]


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


def news_of(reader, what, words):
    """Waits for the notification that tells `words`, and finds it told once."""
    reader.wait(what, lambda: words in notices(reader) or reader.pump(0.1))
    reader.pump(0.5)
    told = notices(reader)
    if told.count(words) != 1:
        raise Failure("%s: %r told %d times; all news: %r" % (what, words, told.count(words), told))
    reader.events.clear()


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


# --- with Orca itself ---------------------------------------------------------

ORCA_START_WAIT = 30.0
# How long a run waits for another run's Orca on the machine to end.
ORCA_TURN_WAIT = 120.0
SPEECHD_CONF = """Timeout 10
AudioOutputMethod "libao"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
LogLevel 3
LogDir "%s"
"""  # the speech server of the run: its silent output only


class Orca:
    """The Orca screen reader on the run's display and accessibility bus,
    with its speech going to speech-dispatcher's silent output and every
    utterance written to its debug log, which this reads. Ended by its
    process id, and the speech server it started by its own."""

    # One utterance a line (the first line of a longer one).
    SAID = re.compile(r"SPEECH OUTPUT: '(.*)'\s*(?:\[|\{| voice=)|SPEECH OUTPUT: '(.*)$", re.M)

    def __init__(self, folder, reader):
        self.folder = folder
        self.reader = reader  # pumped while waiting, so its bus connection never backs up
        config = os.path.join(folder, "config")
        os.makedirs(os.path.join(config, "speech-dispatcher"), exist_ok=True)
        with open(os.path.join(config, "speech-dispatcher", "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF % folder)
        prefs = os.path.join(folder, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        env = dict(os.environ, XDG_CONFIG_HOME=config, GSETTINGS_BACKEND="memory")
        # Orca's debug file is written in blocks; a terminal of our own
        # makes it write each line as it goes, so what it said is there to
        # read at once, also when nothing follows it.
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.lines = []
        self.log = os.path.join(folder, "orca-debug.log")
        self.reading = threading.Thread(target=self._read, daemon=True)
        self.reading.start()
        # Orca will not start while another Orca of the same user runs (it
        # looks for one by name): runs of the suite side by side on one
        # machine take turns.
        self.turn = open("/tmp/velmora-orca-%d.lock" % os.getuid(), "w")
        end = time.monotonic() + ORCA_TURN_WAIT
        while True:
            try:
                fcntl.flock(self.turn, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except OSError:
                if time.monotonic() > end:
                    raise Failure("another run's Orca kept its turn for %.0f s" % ORCA_TURN_WAIT)
                self.reader.pump(0.2)
        self.out_path = os.path.join(folder, "orca.out")
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen(["orca", "-u", prefs, "--debug-file", os.ttyname(self.slave)],
                                     env=env, stdout=self.out, stderr=subprocess.STDOUT)
        self.mark = 0
        end = time.monotonic() + ORCA_START_WAIT
        while "Screen reader on" not in self.text():
            if self.proc.poll() is not None:
                with open(self.out_path, errors="replace") as f:
                    said = f.read()
                raise Failure("Orca ended with status %d before it started: %s\n%s"
                              % (self.proc.returncode, said.strip(), self.text()[-2000:]))
            if time.monotonic() > end:
                raise Failure("Orca did not start within %.0f s:\n%s" % (ORCA_START_WAIT, self.text()[-2000:]))
            self.reader.pump(0.2)

    def _read(self):
        with open(self.log, "wb") as copy:
            while True:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                copy.write(chunk)
                copy.flush()
                self.lines.append(chunk.decode("utf-8", "replace"))

    def text(self):
        return "".join(self.lines)

    def utterances(self):
        return [(a or b).strip() for a, b in self.SAID.findall(self.text())]

    def hear(self, what, wanted, deadline=STEP_WAIT):
        """Waits until Orca has said an utterance for which wanted(u) holds,
        since the last hear; returns it."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            said = self.utterances()
            for u in said[self.mark:]:
                if wanted(u):
                    self.mark = len(said)
                    return u
            self.reader.pump(0.1)
        raise Failure("%s: Orca did not say it within %.0f s; it said %r"
                      % (what, deadline, self.utterances()[self.mark:][-12:]))

    def close(self):
        if self.out.closed:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()
        self.turn.close()
        os.close(self.slave)
        os.close(self.master)
        # The speech server Orca started keeps its process id here.
        pid_file = os.path.join(os.environ.get("XDG_RUNTIME_DIR", ""), "speech-dispatcher", "pid",
                                "speech-dispatcher.pid")
        try:
            with open(pid_file) as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass


def review_click(program, reader, what, done):
    """Orca's flat-review click (KP_Divide) on the item under review. Its
    synthesised click now and then does not reach the display on the first
    try (Orca logs that the pointer did not move): a second try then."""
    for attempt in range(2):
        program.press("KP_Divide")
        try:
            return reader.wait(what, done, deadline=4 if attempt == 0 else STEP_WAIT)
        except Failure:
            if attempt == 1:
                raise


def says(*words):
    return lambda u: all(w in u for w in words)


def orca_speaks(program, song, reader, orca):
    """What Orca itself says: Pause as paused; songs added by the first
    song added; Next as the new song; that song's end, with nothing after
    it, as stopped; F1 as the help document, Down as its next line, Tab as
    its first link, Enter on it as the link's target line and Down as the
    line after that;
    flat review finds the loop box and its click checks it, and its click
    on a row of the queue plays that song; Clear as the queue cleared."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    orca.hear("the window", says(song_title(song).strip(), "frame"))
    reader.pump(3)
    program.press("alt+u")
    orca.hear("Alt+u", lambda u: u == "paused.")
    program.press("alt+u")
    orca.hear("Alt+u again", lambda u: u == "playing.")
    second = whole.write_fixture(os.path.join(os.path.dirname(song), "more"), "mid", whole.SHORT_SONG)
    program.press("alt+a")
    dialog = program.wait_for_other_window("Open", STEP_WAIT)
    whole.choose_in_dialog(program, dialog, second)
    orca.hear("Add Songs", lambda u: u == "1 song added, TUNE.MID.")
    program.press("alt+n")
    orca.hear("Alt+n", lambda u: u == "TUNE.MID.")
    program.wait_for_title("Velmora 2", whole.SHORT_SONG + STEP_WAIT)
    orca.hear("the song's end", lambda u: u == "stopped.")
    program.press("F1")
    window = program.wait_for_other_window("Velmora 2 Help", STEP_WAIT)
    orca.hear("F1", says("Velmora 2 Help", "document"))
    program.press_in(window, "Down")
    orca.hear("Down in the help", says("Velmora 2 is a small jukebox."))
    program.press_in(window, "Tab")
    orca.hear("Tab in the help", lambda u: u == "Filling the queue link.")
    # Enter follows the link: the caret is at its target, whose line is
    # read, and Down goes on from there.
    program.press_in(window, "Return")
    orca.hear("Enter on the link", lambda u: u.endswith("Filling the queue.") and "link" not in u)
    program.press_in(window, "Down")
    orca.hear("Down after the link", says("There are three ways to put songs in the queue"))
    program.press_in(window, "Escape", closes=True)
    program.wait_gone(window, STEP_WAIT)
    program.xdotool("windowfocus", "--sync", program.window)
    orca.hear("back in the main window", says("Velmora 2", "frame"))
    # Flat review (the keypad of Orca's desktop layout): the current line,
    # then line by line down, and if need be up, to the loop box's line;
    # then back word by word to the box itself; then the review's click.
    program.press("KP_Up")
    line = orca.hear("flat review's current line", lambda u: True)
    for key in ["KP_Page_Up"] * 5 + ["KP_Home"] * 5:
        if "Continuous Loop" in line:
            break
        program.press(key)
        line = orca.hear("flat review's next line", lambda u: True)
    else:
        raise Failure("flat review did not find the loop box's line")
    for _ in range(6):
        if line.startswith(("not checked", "checked", "Continuous", "Loop")):
            break
        program.press("KP_Left")
        line = orca.hear("flat review's previous word", lambda u: True)
    else:
        raise Failure("flat review did not reach the loop box")
    frame = program_frame(reader)
    loop = reader.get(frame, "check box", "Continuous Loop")
    review_click(program, reader, "the loop box is checked by the review's click",
                 lambda: "checked" in reader.states(loop))
    # Two lines up is the queue's first song (the current one, not the
    # selected row): the review's click plays it.
    program.press("KP_Home")
    orca.hear("flat review's previous line", says("TUNE.MID"))
    program.press("KP_Home")
    orca.hear("flat review's previous line", says("TONE.WAV"))
    review_click(program, reader, "the row clicked in review plays",
                 lambda: program.title(program.window) == song_title(song))
    orca.hear("the song played from the review", lambda u: u == "TONE.WAV.")
    program.press("alt+c")
    orca.hear("Alt+c", lambda u: u == "queue cleared.")
    whole.exit_with_alt_x(program)


SCENARIOS = {
    "main-window-tree": (main_window_tree, whole.LONG_SONG),
    "loop-box-and-about": (loop_box_and_about, whole.LONG_SONG),
    "queue-follows": (queue_follows, whole.LONG_SONG),
    "system-menu-keys": (system_menu_keys, whole.LONG_SONG),
    "announcements": (announcements, whole.LONG_SONG),
    "help-document": (help_document, whole.LONG_SONG),
    "orca-speaks": (orca_speaks, whole.LONG_SONG),
}
NEEDS_ORCA = {"orca-speaks"}


def main(argv):
    if len(argv) != 3 or argv[2] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    code = own_session(argv)
    if code is not None:
        return code
    code = whole.missing_tools(fail_without=["xdotool"])
    if code is None and argv[2] in NEEDS_ORCA:
        code = whole.missing_tools(skip_without=["orca", "speech-dispatcher"])
    if code is not None:
        return code
    executable = os.path.abspath(argv[1])
    scenario, seconds = SCENARIOS[argv[2]]
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    os.environ["NO_AT_BRIDGE"] = "0"

    def run(session):
        song = whole.write_fixture(session.folder, "wav", seconds)
        os.environ["DISPLAY"] = session.display.name
        start_accessibility_bus()
        reader = Reader()
        if argv[2] not in NEEDS_ORCA:
            scenario(session.launch(executable, song), song, reader)
            return
        orca = Orca(session.folder, reader)
        try:
            scenario(session.launch(executable, song), song, reader, orca)
        except Failure:
            keep = os.environ.get("VELMORA_ORCA_LOG")
            if keep:
                orca.close()
                shutil.copy(orca.log, keep)
                for name in os.listdir(session.folder):
                    if name.endswith((".log", ".out")) and name != os.path.basename(orca.log):
                        shutil.copy(os.path.join(session.folder, name), keep + "." + name)
            raise
        finally:
            orca.close()
    return whole.run_scenario("velmora-a11y-", argv[2], run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
