#!/usr/bin/env python3
"""Whole-program tests of velmora with Orca itself: the real screen reader
on the run's display and accessibility bus (a11y_support.py), its speech
to speech-dispatcher's silent output, the words it says read from its
debug log. With VELMORA_ORCA_LOG=FILE a failed run keeps Orca's debug log
there (tools/orca-check repeats it).

  a11y_orca.py VELMORA SCENARIO

SCENARIO is one of the names in SCENARIOS. Exit code 0 passes, 1 fails,
77 skips (no Xvfb, no dbus-run-session, no at-spi2-core or no pyatspi; also no Orca or speech-dispatcher).
"""

import fcntl
import os
import re
import signal
import subprocess
import sys
import threading
import time
import tty

sys.dont_write_bytecode = True  # leave the folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_support as a11y  # noqa: E402
import whole_support as whole  # noqa: E402
from a11y_support import program_frame  # noqa: E402
from whole_support import Failure, STEP_WAIT, TITLE_WAIT, song_title  # noqa: E402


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
    "orca-speaks": (orca_speaks, whole.LONG_SONG),
}


if __name__ == "__main__":
    sys.exit(a11y.main(sys.argv, __doc__, SCENARIOS, orca=Orca))
