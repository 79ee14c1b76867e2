"""What the whole-program tests with a screen reader's eyes share: the real
executable on a private Xvfb display and a private D-Bus session with the
desktop's accessibility bus (at-spi2-core), read and driven over AT-SPI
with pyatspi as Orca would (Reader), and the run of one scenario of a
script's table (main). The scenarios are in a11y_tree.py (the tree and the
actions of the controls), a11y_announcements.py (what changes is told),
a11y_help.py (the help document) and a11y_orca.py (Orca itself).
"""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # leave the folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_support as whole  # noqa: E402
from whole_support import Failure, SKIP, STEP_WAIT, TITLE_WAIT  # noqa: E402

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


# --- what the scenarios share ------------------------------------------------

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


def program_frame(reader):
    return [w for w in reader.windows() if w is not None and w.getRoleName() == "frame"][0]


def news_of(reader, what, words):
    """Waits for the notification that tells `words`, and finds it told once."""
    reader.wait(what, lambda: words in notices(reader) or reader.pump(0.1))
    reader.pump(0.5)
    told = notices(reader)
    if told.count(words) != 1:
        raise Failure("%s: %r told %d times; all news: %r" % (what, words, told.count(words), told))
    reader.events.clear()


# --- running a scenario --------------------------------------------------------

def main(argv, doc, scenarios, orca=None):
    """Runs the scenario named in argv (VELMORA SCENARIO) of the table
    `scenarios` (name: (scenario, seconds of its song)) and returns its exit
    code. With `orca` (a screen reader's class, started on the run's display
    and buses), each scenario also gets the screen reader; the run then
    skips without Orca or speech-dispatcher, and a failed one keeps Orca's
    log at VELMORA_ORCA_LOG when that is set."""
    if len(argv) != 3 or argv[2] not in scenarios:
        print(doc, file=sys.stderr)
        return 2
    code = own_session(argv)
    if code is not None:
        return code
    code = whole.missing_tools(fail_without=["xdotool"])
    if code is None and orca is not None:
        code = whole.missing_tools(skip_without=["orca", "speech-dispatcher"])
    if code is not None:
        return code
    executable = os.path.abspath(argv[1])
    scenario, seconds = scenarios[argv[2]]
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    os.environ["NO_AT_BRIDGE"] = "0"

    def run(session):
        song = whole.write_fixture(session.folder, "wav", seconds)
        os.environ["DISPLAY"] = session.display.name
        start_accessibility_bus()
        reader = Reader()
        if orca is None:
            scenario(session.launch(executable, song), song, reader)
            return
        speaker = orca(session.folder, reader)
        try:
            scenario(session.launch(executable, song), song, reader, speaker)
        except Failure:
            keep = os.environ.get("VELMORA_ORCA_LOG")
            if keep:
                speaker.close()
                shutil.copy(speaker.log, keep)
                for name in os.listdir(session.folder):
                    if name.endswith((".log", ".out")) and name != os.path.basename(speaker.log):
                        shutil.copy(os.path.join(session.folder, name), keep + "." + name)
            raise
        finally:
            speaker.close()
    return whole.run_scenario("velmora-a11y-", argv[2], run)
