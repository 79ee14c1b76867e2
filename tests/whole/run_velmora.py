#!/usr/bin/env python3
"""Whole-program tests of velmora: the real executable on a private Xvfb
display, driven from outside with xdotool the way a user drives it.

  run_velmora.py VELMORA SCENARIO KIND

SCENARIO is one of the names in SCENARIOS; KIND picks the song fixture
(mid, rmi or wav) that the test writes into its own temporary folder.
Exit code 0 passes, 1 fails, 77 skips (no Xvfb on this machine).
"""

import importlib.util
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77
TITLE_WAIT = 60.0   # start-up can be slow under the sanitizers
STEP_WAIT = 20.0


class Failure(Exception):
    pass


LONG_SONG = 180   # seconds: far longer than any run, so the song never ends by itself
SHORT_SONG = 2    # seconds: a song that the run waits to hear end


def _demo_generator():
    """The demo song generator, whose MIDI writing the fixtures reuse."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "..", "..", "tools", "demo", "make_demo.py")
    loader = importlib.util.spec_from_file_location("make_demo", path)
    module = importlib.util.module_from_spec(loader)
    loader.loader.exec_module(module)
    return module


vlq = _demo_generator().vlq


def write_fixture(folder, kind, seconds):
    """A small song of the given kind that lasts `seconds`; returns its host path."""
    os.makedirs(folder, exist_ok=True)
    if kind == "wav":
        path = os.path.join(folder, "tone.wav")
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(8000)
            second = struct.pack("<8000h", *([300, -300] * 4000))
            out.writeframes(second * seconds)
        return path
    # One track, one note held to the end; 120 ticks a quarter at the
    # default 120 beats a minute make 240 ticks a second.
    track = (b"\x00\xc0\x00" b"\x00\x90\x3c\x60"
             + vlq(240 * seconds) + b"\x80\x3c\x40" b"\x00\xff\x2f\x00")
    smf = (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 120)
           + b"MTrk" + struct.pack(">I", len(track)) + track)
    if kind == "mid":
        path = os.path.join(folder, "tune.mid")
        data = smf
    elif kind == "rmi":
        path = os.path.join(folder, "tune.rmi")
        chunk = b"data" + struct.pack("<I", len(smf)) + smf + (b"\0" if len(smf) % 2 else b"")
        data = b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"RMID" + chunk
    else:
        raise Failure("unknown song kind %r" % kind)
    with open(path, "wb") as f:
        f.write(data)
    return path


def windows_form(host_path):
    """How the program names a host file: backslashes, upper case in the queue."""
    return host_path.replace("/", "\\")


class Display:
    """A private Xvfb server; Xvfb picks a free display number itself."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            number = r.readline().strip()
        if not number:
            self.proc.kill()
            raise Failure("Xvfb did not start")
        self.name = ":" + number

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Program:
    """The velmora under test, on the given display."""

    def __init__(self, executable, display, argument, folder, capture=None):
        env = dict(os.environ)
        env.update({"DISPLAY": display.name, "VELMORA_AUDIO": "silent",
                    "QT_QPA_PLATFORM": "xcb"})
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("VELMORA_AUDIO_CAPTURE", None)
        if capture:
            env["VELMORA_AUDIO_CAPTURE"] = capture
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.setdefault("XDG_RUNTIME_DIR", runtime)
        self.display = display
        self.log_path = os.path.join(folder, "velmora.log")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([executable, argument], cwd=folder, env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display.name)
        done = subprocess.run(["xdotool"] + list(args), env=env, capture_output=True,
                              text=True, timeout=10)
        return done.returncode, done.stdout, done.stderr

    def title(self, window):
        code, out, _ = self.xdotool("getwindowname", window)
        if code != 0:
            return None
        return out[:-1] if out.endswith("\n") else out

    def wait_for_title(self, wanted, deadline_seconds):
        """Waits until a top-level window of the program carries the title."""
        seen = set()
        end = time.monotonic() + deadline_seconds
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise Failure("velmora ended early with exit code %d" % self.proc.returncode)
            candidates = [self.window] if self.window else []
            if not candidates:
                code, out, _ = self.xdotool("search", "--name", "^Velmora 2")
                candidates = out.split() if code == 0 else []
            for w in candidates:
                name = self.title(w)
                if name is not None:
                    seen.add(name)
                if name == wanted:
                    self.window = w
                    return
            time.sleep(0.2)
        raise Failure("no window titled %r within %.0f s; titles seen: %r"
                      % (wanted, deadline_seconds, sorted(seen)))

    def wait_for_other_window(self, wanted, deadline_seconds):
        """Waits for a window other than the main one with that title."""
        end = time.monotonic() + deadline_seconds
        seen = set()
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise Failure("velmora ended early with exit code %d" % self.proc.returncode)
            code, out, _ = self.xdotool("search", "--onlyvisible", "--name", ".")
            for w in (out.split() if code == 0 else []):
                if w == self.window:
                    continue
                name = self.title(w)
                if name:
                    seen.add(name)
                if name == wanted:
                    return w
            time.sleep(0.2)
        raise Failure("no window titled %r besides the main window within %.0f s; seen: %r"
                      % (wanted, deadline_seconds, sorted(seen)))

    def shown_windows(self):
        code, out, _ = self.xdotool("search", "--onlyvisible", "--name", "")
        return set(out.split()) if code == 0 else set()

    def wait_for_new_window(self, before, deadline_seconds):
        """Waits for a shown window that is not one of `before` (a popup)."""
        end = time.monotonic() + deadline_seconds
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise Failure("velmora ended early with exit code %d" % self.proc.returncode)
            fresh = sorted(self.shown_windows() - before)
            if fresh:
                return fresh[-1]
            time.sleep(0.1)
        raise Failure("no new window within %.0f s" % deadline_seconds)

    def wait_gone(self, window, deadline_seconds):
        end = time.monotonic() + deadline_seconds
        while time.monotonic() < end:
            code, out, _ = self.xdotool("search", "--onlyvisible", "--name", ".")
            if code != 0 or window not in out.split():
                return
            time.sleep(0.2)
        raise Failure("window %s is still shown after %.0f s" % (window, deadline_seconds))

    def press_in(self, window, keys, closes=False):
        self.xdotool("windowfocus", "--sync", window)
        code, _, err = self.xdotool("key", "--window", window, keys)
        if code != 0 and not closes:
            raise Failure("xdotool could not press %s: %s" % (keys, err.strip()))

    def type_in(self, window, text):
        self.xdotool("windowfocus", "--sync", window)
        code, _, err = self.xdotool("type", "--window", window, "--delay", "5", text)
        if code != 0:
            raise Failure("xdotool could not type %r: %s" % (text, err.strip()))

    def press(self, keys, closes=False):
        # Give the window the keyboard focus (there is no window manager to
        # do it), then type into it. A key that closes the window may take it
        # away before xdotool has sent the key releases; that is no failure.
        self.xdotool("windowfocus", "--sync", self.window)
        code, _, err = self.xdotool("key", "--window", self.window, keys)
        if code != 0 and not closes:
            raise Failure("xdotool could not press %s: %s" % (keys, err.strip()))

    def wait_exit(self, deadline_seconds):
        try:
            return self.proc.wait(deadline_seconds)
        except subprocess.TimeoutExpired:
            raise Failure("velmora did not end within %.0f s" % deadline_seconds)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


def song_title(song):
    return "Velmora 2 - [%s] " % windows_form(song).upper()


def clear_then_exit(program, song):
    """The song from the command line plays with its path in the title; Alt+c
    clears the queue and the title; Alt+x ends the program with exit code 0."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    program.press("alt+c")
    program.wait_for_title("Velmora 2", STEP_WAIT)
    exit_with_alt_x(program)


def terminate(program, song):
    """SIGTERM, as a session manager or `kill` sends it, ends the program
    normally with exit code 0."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    program.proc.send_signal(signal.SIGTERM)
    code = program.wait_exit(STEP_WAIT)
    if code != 0:
        raise Failure("SIGTERM ended velmora with exit code %d, not 0" % code)


def exit_with_alt_x(program):
    program.press("alt+x", closes=True)
    code = program.wait_exit(STEP_WAIT)
    if code != 0:
        raise Failure("Alt+x ended velmora with exit code %d, not 0" % code)


def help_window(program, song):
    """F1 shows the help document that ships next to the executable (its own
    title, not the notice of a missing file); Alt+x still ends with 0."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    program.press("F1")
    program.wait_for_other_window("Velmora 2 Help", STEP_WAIT)
    exit_with_alt_x(program)


def about_box(close):
    def run(program, song):
        program.wait_for_title(song_title(song), TITLE_WAIT)
        program.press("alt+b")
        box = program.wait_for_other_window("Velmora 2", STEP_WAIT)
        close(program, box)
        program.wait_gone(box, STEP_WAIT)
        exit_with_alt_x(program)
    run.__doc__ = ("Alt+b shows the About box, a second window titled \"Velmora 2\"; "
                   + close.__doc__ + " closes it, and the main window takes its keys again.")
    return run


def escape_key(program, box):
    """the Escape key"""
    program.press_in(box, "Escape", closes=True)


def enter_key(program, box):
    """the Enter key (OK is the default button)"""
    program.press_in(box, "Return", closes=True)


def click_ok(program, box):
    """a click on OK"""
    _, out, _ = program.xdotool("getwindowgeometry", "--shell", box)
    geometry = dict(line.split("=", 1) for line in out.split() if "=" in line)
    x, y = int(geometry["X"]), int(geometry["Y"])
    width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
    # The OK button's middle, in the box's 150 x 155 dialog units.
    program.xdotool("mousemove", str(x + width * 74 // 150), str(y + height * 142 // 155),
                    "click", "1")


def plays_to_end(program, song):
    """The song is heard: played into a capture file, it ends by itself (the
    title goes back to the plain name, the queue has no loop), and the file
    holds about the song's length of sound that is not silence."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    program.wait_for_title("Velmora 2", SHORT_SONG + STEP_WAIT)
    exit_with_alt_x(program)
    try:
        with wave.open(program.capture, "rb") as captured:
            rate, channels = captured.getframerate(), captured.getnchannels()
            width, frames = captured.getsampwidth(), captured.readframes(captured.getnframes())
    except (OSError, EOFError, wave.Error) as e:
        raise Failure("the capture %s cannot be read: %s" % (program.capture, e))
    if width != 2:
        raise Failure("the capture has %d-byte samples, not 16-bit" % width)
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames[:len(frames) // 2 * 2])
    seconds = len(samples) / float(rate * channels)
    loud = sum(1 for v in samples if abs(v) > 100)
    if seconds < SHORT_SONG * 0.9:
        raise Failure("the capture holds %.2f s of sound, the song lasts %d s"
                      % (seconds, SHORT_SONG))
    if loud < len(samples) // 10:
        raise Failure("the capture is nearly silent (%d of %d samples above 100)"
                      % (loud, len(samples)))


# name: (what the run does, the song's length, whether the sound is captured)
def system_menu_close(program, song):
    """Alt+Space opens the system menu; its Close (mnemonic c) ends the
    program with exit code 0."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    before = program.shown_windows()
    program.press("alt+space")
    menu = program.wait_for_new_window(before, STEP_WAIT)
    program.press_in(menu, "c", closes=True)
    code = program.wait_exit(STEP_WAIT)
    if code != 0:
        raise Failure("Close in the system menu ended velmora with exit code %d, not 0" % code)


def add_songs_then_step(folder_name, file_name, queued_as):
    def run(program, song):
        program.wait_for_title(song_title(song), TITLE_WAIT)
        folder = os.path.join(os.path.dirname(song), folder_name)
        second = os.path.join(folder, file_name)
        os.rename(write_fixture(folder, "wav", LONG_SONG), second)
        program.press("alt+a")
        dialog = program.wait_for_other_window("Open", STEP_WAIT)
        program.type_in(dialog, second)
        # The first Enter may only accept the name completer's suggestion.
        for attempt in range(3):
            program.press_in(dialog, "Return", closes=True)
            try:
                program.wait_gone(dialog, 2 if attempt < 2 else STEP_WAIT)
                break
            except Failure:
                if attempt == 2:
                    raise
        program.wait_for_title(song_title(song), STEP_WAIT)
        program.press("alt+n")
        program.wait_for_title(song_title(queued_as(second)), STEP_WAIT)
        program.press("alt+r")
        program.wait_for_title(song_title(song), STEP_WAIT)
        exit_with_alt_x(program)
    run.__doc__ = ("Alt+a opens the open-file dialog; a second song typed there and "
                   "confirmed joins the queue while the first goes on playing; Alt+n then "
                   "plays the second and Alt+r the first again.")
    return run


def relative_path(program, song):
    """A song named relative to the current folder on the command line is
    queued, and shown in the title, with its full path."""
    clear_then_exit(program, song)


SCENARIOS = {
    "clear-then-exit": (clear_then_exit, LONG_SONG, False),
    "relative-path": (relative_path, LONG_SONG, False),
    "system-menu-close": (system_menu_close, LONG_SONG, False),
    "add-songs-then-step": (add_songs_then_step("more", "tone.wav", lambda p: p), LONG_SONG, False),
    # One song whose path holds blanks comes back from the dialog as its long
    # path, which the program takes whole: the title shows the readable name.
    "add-song-with-blanks": (add_songs_then_step("more songs", "second tone.wav", lambda p: p),
                             LONG_SONG, False),
    "sigterm": (terminate, LONG_SONG, False),
    "plays-to-end": (plays_to_end, SHORT_SONG, True),
    "help-window": (help_window, LONG_SONG, False),
    "about-escape": (about_box(escape_key), LONG_SONG, False),
    "about-enter": (about_box(enter_key), LONG_SONG, False),
    "about-ok": (about_box(click_ok), LONG_SONG, False),
}


def main(argv):
    if len(argv) != 4 or argv[2] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    executable, kind = os.path.abspath(argv[1]), argv[3]
    scenario, seconds, captured = SCENARIOS[argv[2]]
    if shutil.which("Xvfb") is None:
        print("SKIP: Xvfb is not installed (apt-get install xvfb)")
        return SKIP
    if shutil.which("xdotool") is None:
        print("FAIL: xdotool is not installed (apt-get install xdotool)")
        return 1
    folder = os.path.realpath(tempfile.mkdtemp(prefix="velmora-whole-"))
    display = program = None
    try:
        song = write_fixture(folder, kind, seconds)
        display = Display()
        capture = os.path.join(folder, "heard.wav") if captured else None
        argument = os.path.basename(song) if argv[2] == "relative-path" else song
        program = Program(executable, display, argument, folder, capture)
        program.capture = capture
        scenario(program, song)
        print("PASS: %s with a .%s song" % (argv[2], kind))
        return 0
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL: %s" % e)
        if program is not None:
            program.close()
            out = program.output()
            if out:
                print("--- velmora's output ---\n" + out[-4000:])
        return 1
    finally:
        if program is not None:
            program.close()
        if display is not None:
            display.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
