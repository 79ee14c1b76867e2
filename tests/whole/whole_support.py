"""What the whole-program tests share: the real velmora on a private Xvfb
display, driven from outside with xdotool the way a user drives it; the
small song fixtures it plays; a private D-Bus session; and the run of one
scenario, whose exit code passes (0), fails (1) or skips (77).
"""

import importlib.util
import os
import resource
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

LONG_SONG = 180   # seconds: far longer than any run, so the song never ends by itself
SHORT_SONG = 2    # seconds: a song that the run waits to hear end


class Failure(Exception):
    pass


# --- songs -------------------------------------------------------------------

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
    # default 120 beats a minute make 240 ticks a second. A song of no
    # length is its end alone.
    track = (b"\x00\xc0\x00" b"\x00\x90\x3c\x60"
             + vlq(240 * seconds) + b"\x80\x3c\x40" b"\x00\xff\x2f\x00")
    if seconds == 0:
        track = b"\x00\xff\x2f\x00"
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


def write_every_preset_song(folder):
    """A MIDI song that plays a note with every program of bank 0 and every
    drum kit (channel 10's programs), so that it needs the samples of
    nearly the whole SoundFont; then holds a chord for a long while."""
    os.makedirs(folder, exist_ok=True)
    track = b""
    for program in range(128):
        track += b"\x00" + bytes([0xC0, program]) + b"\x00\x90\x3c\x40" + vlq(4) + b"\x80\x3c\x40"
        track += b"\x00" + bytes([0xC9, program]) + b"\x00\x99\x26\x40" + vlq(4) + b"\x89\x26\x40"
    track += b"\x00\x90\x3c\x60" + vlq(240 * LONG_SONG) + b"\x80\x3c\x40" + b"\x00\xff\x2f\x00"
    smf = (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 120)
           + b"MTrk" + struct.pack(">I", len(track)) + track)
    path = os.path.join(folder, "every-preset.mid")
    with open(path, "wb") as f:
        f.write(smf)
    return path


def windows_form(host_path):
    """How the program names a host file: backslashes, upper case in the queue."""
    return host_path.replace("/", "\\")


def song_title(song):
    return "Velmora 2 - [%s] " % windows_form(song).upper()


# --- the display and the program ---------------------------------------------

class Display:
    """A private Xvfb server; Xvfb picks a free display number itself."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            # Only the abstract local socket: a server of another test that
            # is ending unlinks its socket file, which may by then be the
            # file of a new server that took the same display number.
            # -noreset: by default the server resets when its last client
            # leaves (the check below, an xdotool query), and a program that
            # connects during the reset is turned away.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-nolisten", "unix", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            number = r.readline().strip()
        if not number:
            self.proc.kill()
            raise Failure("Xvfb did not start")
        self.name = ":" + number
        self._wait_until_it_answers()

    def _wait_until_it_answers(self):
        # Xvfb names its display as it starts listening; on a loaded machine
        # the first clients may still be refused for a moment, and a program
        # refused its display ends at once. Wait until a client is served.
        if shutil.which("xdpyinfo") is None:  # x11-utils
            return
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if subprocess.run(["xdpyinfo", "-display", self.name], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.1)
        self.close()
        raise Failure("Xvfb on %s does not answer" % self.name)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Program:
    """The velmora under test, on the given display, with its log and its
    runtime folder in `folder`; `extra_env` adds to the environment."""

    def __init__(self, executable, display, argument, folder, capture=None, extra_env=None):
        env = dict(os.environ)
        env.update(extra_env or {})
        env.update({"DISPLAY": display.name, "VELMORA_AUDIO": "silent",
                    "QT_QPA_PLATFORM": "xcb"})
        # A test of the sound device's troubles asks for it itself.
        if extra_env and "VELMORA_AUDIO" in extra_env:
            env["VELMORA_AUDIO"] = extra_env["VELMORA_AUDIO"]
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("VELMORA_AUDIO_CAPTURE", None)
        if capture:
            env["VELMORA_AUDIO_CAPTURE"] = capture
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.setdefault("XDG_RUNTIME_DIR", runtime)
        self.display = display
        self.capture = capture
        self.log_path = os.path.join(folder, "velmora.log")
        self.log = open(self.log_path, "wb")
        # One argument, or a list of them (none at all for an empty list).
        arguments = list(argument) if isinstance(argument, (list, tuple)) else [argument]
        self.proc = subprocess.Popen([executable] + arguments, cwd=folder, env=env,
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

    def _still_running(self):
        if self.proc.poll() is not None:
            raise Failure("velmora ended early with exit code %d" % self.proc.returncode)

    def wait_for_title(self, wanted, deadline_seconds):
        """Waits until a top-level window of the program carries the title."""
        seen = set()
        end = time.monotonic() + deadline_seconds
        while time.monotonic() < end:
            self._still_running()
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
            self._still_running()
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
            self._still_running()
            fresh = sorted(self.shown_windows() - before)
            if fresh:
                return fresh[-1]
            time.sleep(0.1)
        raise Failure("no new window within %.0f s" % deadline_seconds)

    def open_popup(self, keys):
        """Presses keys that open a popup (the system menu); returns it."""
        before = self.shown_windows()
        self.press(keys)
        return self.wait_for_new_window(before, STEP_WAIT)

    def wait_gone(self, window, deadline_seconds):
        # Among the shown windows of any name: popups (the completer's list,
        # menus) have none, and a search for a name would never list them.
        end = time.monotonic() + deadline_seconds
        while time.monotonic() < end:
            if window not in self.shown_windows():
                return
            time.sleep(0.2)
        # With its title, so that a failure tells which window it was.
        raise Failure("window %s (%r) is still shown after %.0f s" % (window, self.title(window), deadline_seconds))

    def press_in(self, window, keys, closes=False):
        # Give the window the keyboard focus (there is no window manager to
        # do it), then press the keys as the keyboard does, into the window
        # with the focus. (Sent to the window as events of its own instead,
        # an Alt+A that opened the open-file dialog made the first "a" typed
        # there go astray once the dialog's completer list came up.) A key
        # that closes the window may take it away before xdotool has sent
        # the key releases; that is no failure.
        self.xdotool("windowfocus", "--sync", window)
        code, _, err = self.xdotool("key", keys)
        if code != 0 and not closes:
            raise Failure("xdotool could not press %s: %s" % (keys, err.strip()))
        if code != 0:
            # xdotool stopped on the window that is gone before it sent the
            # releases: a key the server still holds down would repeat into
            # whichever window has the focus next.
            self.xdotool("keyup", keys)

    def type_in(self, window, text):
        self.xdotool("windowfocus", "--sync", window)
        code, _, err = self.xdotool("type", "--window", window, "--delay", "5", text)
        if code != 0:
            raise Failure("xdotool could not type %r: %s" % (text, err.strip()))

    def press(self, keys, closes=False):
        """Presses keys in the main window."""
        self.press_in(self.window, keys, closes)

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


# --- limits of the machine ---------------------------------------------------

LIMITED_WINDOW_WAIT = 30.0
LIMITED_SETTLE = 2.0  # seconds the window stays up before Alt+x: the SoundFont loads meanwhile
LIMITED_EXIT_WAIT = 15.0


def run_under_limits(executable, display, folder, song, font, limit_mb=None, nproc=None, cgroup=None,
                     as_nobody=None, extra_env=None):
    """Starts velmora with `song` and the SoundFont `font` under an address
    space limit of `limit_mb` or a process limit of `nproc` (as nobody when
    run as root, who has none, unless `as_nobody` says otherwise), inside the
    cgroup folder `cgroup` if given, presses Alt+x once its window has stood
    for a while and says what it did: ("works" | "refused: LINE" | what went
    wrong, fault)."""
    if as_nobody is None:
        as_nobody = nproc is not None and os.geteuid() == 0  # root has no process limit
    runtime = os.path.join(folder, "runtime-nobody" if as_nobody else "runtime")
    env = dict(os.environ, DISPLAY=display.name, VELMORA_AUDIO="silent", QT_QPA_PLATFORM="xcb",
               VELMORA_SOUNDFONT=font, XDG_RUNTIME_DIR=runtime)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.update(extra_env or {})
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    argv = [executable, song]
    if nproc is not None:
        argv = ["prlimit", "--nproc=%d" % nproc, "--"] + argv
        if as_nobody:
            os.chmod(folder, 0o755)
            os.chown(runtime, 65534, 65534)
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"] + argv
    if cgroup is not None:
        # Into the cgroup first, so that all it starts counts there.
        argv = ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', cgroup] + argv

    def limit():
        if limit_mb is not None:
            size = limit_mb << 20
            resource.setrlimit(resource.RLIMIT_AS, (size, size))

    log_path = os.path.join(folder, "velmora.log")
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(argv, env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=log,
                                preexec_fn=limit)
    program = Program.__new__(Program)
    program.display = display
    outcome = None
    try:
        window = None
        end = time.monotonic() + LIMITED_WINDOW_WAIT
        while time.monotonic() < end and proc.poll() is None:
            code, out, _ = program.xdotool("search", "--onlyvisible", "--name", "^Velmora 2")
            if code == 0 and out.split():
                window = out.split()[0]
                break
            time.sleep(0.1)
        if window is not None:
            try:
                proc.wait(LIMITED_SETTLE)
            except subprocess.TimeoutExpired:
                program.xdotool("windowfocus", "--sync", window)
                program.xdotool("key", "--window", window, "alt+x")
        try:
            proc.wait(LIMITED_EXIT_WAIT)
        except subprocess.TimeoutExpired:
            outcome = "hang (%s)" % ("Alt+x did nothing" if window else "no window")
            proc.kill()
            proc.wait()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        # Alt+x ends the program before xdotool sends the keys' releases
        # (it then fails on the window that is gone), and a key the server
        # holds down repeats into the next run's window: release them here.
        program.xdotool("keyup", "x", "alt")
    with open(log_path, "rb") as f:
        lines = [l for l in f.read().decode("utf-8", "replace").splitlines() if l.strip()]
    # Lines the program says anyway, with or without limits.
    lines = [l for l in lines if "no sound device" not in l]
    code = proc.returncode
    if outcome is None:
        if code < 0:
            outcome = "%s" % signal.Signals(-code).name
        elif code == 0 and window:
            outcome = "works"
        elif code == 1 and len(lines) == 1:
            outcome = "refused: " + lines[0]
        else:
            outcome = "status %d%s" % (code, "" if window else " without a window")
    fault = not (outcome == "works" or outcome.startswith("refused: "))
    if fault and lines:
        outcome += " | " + " / ".join(lines[-3:])[:300]
    return outcome, fault


# --- what users do in more than one test -------------------------------------

def exit_with_alt_x(program):
    program.press("alt+x", closes=True)
    code = program.wait_exit(STEP_WAIT)
    if code != 0:
        raise Failure("Alt+x ended velmora with exit code %d, not 0" % code)


def close_from_system_menu(program, menu):
    """Close in the open system menu (its mnemonic c) ends the program with
    exit code 0."""
    program.press_in(menu, "c", closes=True)
    code = program.wait_exit(STEP_WAIT)
    if code != 0:
        raise Failure("Close in the system menu ended velmora with exit code %d, not 0" % code)


def choose_in_dialog(program, dialog, path):
    """Types a song's path into the open-file dialog and confirms it with
    one Return; the dialog closes. Return in the name field confirms the
    name whether the completer's list is up or not (the list goes with the
    dialog), and the program takes the keys in the order they were typed
    however far behind them it is. So Return is pressed once only, and the
    run waits for the dialog to go: a second one, pressed while a slow
    program still works through the first, would land in whichever window
    has the focus once the dialog has gone."""
    before = program.shown_windows() | {dialog}
    program.type_in(dialog, path)
    program.press_in(dialog, "Return", closes=True)
    end = time.monotonic() + STEP_WAIT
    while time.monotonic() < end:
        shown = program.shown_windows()
        if dialog not in shown:
            # The completer's list is hidden before the dialog, so it has
            # gone by now as well.
            left = shown - before
            if left:
                raise Failure("the open-file dialog closed and left %s shown"
                              % ", ".join(sorted(left)))
            return
        time.sleep(0.1)
    others = sorted(repr(program.title(w) or "") for w in program.shown_windows() - before)
    raise Failure("the open-file dialog did not take the name %r: still shown %.0f s after Return%s"
                  % (path, STEP_WAIT, ", with " + ", ".join(others) if others else ""))


# --- running a scenario ------------------------------------------------------

INSTALL_HINTS = {"Xvfb": "xvfb", "dbus-run-session": "dbus-daemon", "dbus-send": "dbus-bin",
                 "dbus-monitor": "dbus-bin"}


def missing_tools(skip_without=(), fail_without=()):
    """None when every tool named is installed; else the exit code of the
    run, having said which one is missing: a skip, or for the tools in
    `fail_without` a failure."""
    for tools, word, code in ((skip_without, "SKIP", SKIP), (fail_without, "FAIL", 1)):
        for tool in tools:
            if shutil.which(tool) is None:
                print("%s: %s is not installed (apt-get install %s)"
                      % (word, tool, INSTALL_HINTS.get(tool, tool)))
                return code
    return None


def in_private_session(argv, mark, python=sys.executable, own_runtime=False):
    """Runs the script of `argv` again inside a D-Bus session of its own
    (dbus-run-session), so that no desktop's player or daemon takes part.
    Returns its exit code, or None when this already is that run (`mark`
    is set in its environment). With `own_runtime` the run also has a
    runtime folder of its own, for the sockets of buses it starts."""
    if os.environ.get(mark) == "1":
        return None
    env = dict(os.environ, **{mark: "1"})
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    runtime = tempfile.mkdtemp(prefix="velmora-runtime-") if own_runtime else None
    if runtime:
        env["XDG_RUNTIME_DIR"] = runtime
    try:
        done = subprocess.run(["dbus-run-session", "--", python, os.path.abspath(argv[0])]
                              + argv[1:], env=env, stderr=subprocess.PIPE, text=True)
    finally:
        if runtime:
            shutil.rmtree(runtime, ignore_errors=True)
    # The private bus daemons complain about limits they may not raise.
    for line in done.stderr.splitlines():
        if "dbus-daemon[" not in line and "SpiRegistry" not in line:
            print(line, file=sys.stderr)
    return done.returncode


class Session:
    """One run's temporary folder, its private display and the programs
    started on it."""

    def __init__(self, prefix):
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix=prefix))
        self.display = None
        self.programs = []

    def launch(self, executable, argument, folder=None, capture=None, extra_env=None):
        """Starts velmora with one argument; its log and runtime folder are
        in `folder` (the session's own folder if none)."""
        program = Program(executable, self.display, argument, folder or self.folder,
                          capture, extra_env)
        self.programs.append(program)
        return program

    def close(self):
        for program in self.programs:
            program.close()
        if self.display is not None:
            self.display.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def run_scenario(prefix, what, scenario):
    """Runs scenario(session) on a fresh display and says PASS (exit code 0)
    or FAIL (1), then with each program's output; cleans everything up."""
    session = Session(prefix)
    try:
        session.display = Display()
        scenario(session)
        print("PASS: %s" % what)
        return 0
    except (Failure, subprocess.TimeoutExpired) as e:
        print("FAIL: %s" % e)
        for program in session.programs:
            program.close()
            out = program.output()
            if out:
                print("--- velmora's output ---\n" + out[-4000:])
        return 1
    finally:
        session.close()
