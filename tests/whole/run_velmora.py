#!/usr/bin/env python3
"""Whole-program tests of velmora: the real executable on a private Xvfb
display, driven from outside with xdotool the way a user drives it.

  run_velmora.py VELMORA SCENARIO KIND

SCENARIO is one of the names in SCENARIOS; KIND picks the song fixture
(mid, rmi or wav) that the test writes into its own temporary folder.
Exit code 0 passes, 1 fails, 77 skips (no Xvfb on this machine).
"""

import os
import signal
import struct
import subprocess
import sys
import time
import wave

sys.dont_write_bytecode = True  # leave the folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_support import (  # noqa: E402
    Failure, LONG_SONG, SHORT_SONG, STEP_WAIT, TITLE_WAIT, choose_in_dialog,
    close_from_system_menu, exit_with_alt_x, missing_tools, run_scenario, song_title,
    windows_form, write_fixture)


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


def plays_to_end(program, song, title=None):
    """The song is heard: played into a capture file, it ends by itself (the
    title goes back to the plain name, the queue has no loop), and the file
    holds about the song's length of sound that is not silence."""
    program.wait_for_title(title or song_title(song), TITLE_WAIT)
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


def system_menu_close(program, song):
    """Alt+Space opens the system menu; its Close (mnemonic c) ends the
    program with exit code 0."""
    program.wait_for_title(song_title(song), TITLE_WAIT)
    close_from_system_menu(program, program.open_popup("alt+space"))


def press_until_title(program, keys, title):
    """Presses keys in the main window once and waits until it carries the
    title. (A key after the open-file dialog once seemed lost: it went to a
    second Return pressed after a dialog slow to close, which landed in the
    main window; choose_in_dialog no longer presses one blindly.)"""
    program.press(keys)
    program.wait_for_title(title, STEP_WAIT)


def add_songs_then_step(folder_name, file_name, queued_as):
    def run(program, song):
        program.wait_for_title(song_title(song), TITLE_WAIT)
        folder = os.path.join(os.path.dirname(song), folder_name)
        second = os.path.join(folder, file_name)
        os.rename(write_fixture(folder, "wav", LONG_SONG), second)
        program.press("alt+a")
        dialog = program.wait_for_other_window("Open", STEP_WAIT)
        choose_in_dialog(program, dialog, second)
        program.wait_for_title(song_title(song), STEP_WAIT)
        press_until_title(program, "alt+n", song_title(queued_as(second)))
        press_until_title(program, "alt+r", song_title(song))
        exit_with_alt_x(program)
    run.__doc__ = ("Alt+a opens the open-file dialog; a second song typed there and "
                   "confirmed joins the queue while the first goes on playing; Alt+n then "
                   "plays the second and Alt+r the first again.")
    return run


def relative_path(program, song):
    """A song named relative to the current folder on the command line is
    queued, and shown in the title, with its full path."""
    clear_then_exit(program, song)


QUICK_EXIT = 0.5  # seconds from the key or the signal to the end of the program


def check_loop_box(program):
    """Clicks the Continuous Loop box (it has no key of its own)."""
    _, out, _ = program.xdotool("getwindowgeometry", "--shell", program.window)
    geometry = dict(line.split("=", 1) for line in out.split() if "=" in line)
    x, y = int(geometry["X"]), int(geometry["Y"])
    width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
    # The box's square, in the main window's 281 x 187 dialog units.
    program.xdotool("mousemove", str(x + width * 12 // 281), str(y + height * 106 // 187),
                    "click", "1")


def loops_no_length(end):
    def run(program, song):
        # Alone in the queue and not looped, it ends at once: the title goes
        # back to the plain name.
        program.wait_for_title("Velmora 2", TITLE_WAIT)
        check_loop_box(program)
        program.press("alt+p")
        program.wait_for_title(song_title(song), STEP_WAIT)
        # Looped, it plays again and again: the title stays.
        for _ in range(5):
            time.sleep(0.2)
            if program.title(program.window) != song_title(song):
                raise Failure("the looped song stopped: the title is %r"
                              % program.title(program.window))
        start = end(program)
        try:
            code = program.proc.wait(STEP_WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("velmora looping a song of no length did not end")
        took = time.monotonic() - start
        if code != 0:
            raise Failure("velmora ended with exit code %d, not 0" % code)
        if took > QUICK_EXIT:
            raise Failure("velmora took %.2f s to end, more than %.1f s" % (took, QUICK_EXIT))
    run.__doc__ = ("A song of no length, looped alone with the Continuous Loop box, plays "
                   "again and again while the window still answers: " + end.__doc__
                   + " ends the program with exit code 0 at once.")
    return run


def alt_x_now(program):
    """Alt+x"""
    start = time.monotonic()
    program.press("alt+x", closes=True)
    return start


def sigterm_now(program):
    """SIGTERM"""
    start = time.monotonic()
    program.proc.send_signal(signal.SIGTERM)
    return start


def no_length_then_next(program, songs):
    """Without the loop, a song of no length ends at once: the next song in
    the queue plays (the title names it)."""
    program.wait_for_title(song_title(songs[1]), STEP_WAIT)
    exit_with_alt_x(program)


def blanks_at_end(program, song):
    """A song named on the command line with blanks at its end: the title
    keeps them (and the quotes the command line puts around an argument
    with blanks), and the song opens and is heard to its end, as the
    platform's names drop blanks at their end."""
    plays_to_end(program, song, 'Velmora 2 - ["%s"] ' % windows_form(song + BLANKS).upper())


BLANKS = "  "


# name: (what the run does, the song's length, whether the sound is captured)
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
    "loop-no-length-exit": (loops_no_length(alt_x_now), 0, False),
    "loop-no-length-sigterm": (loops_no_length(sigterm_now), 0, False),
    "no-length-then-next": (no_length_then_next, 0, False),
    "blanks-at-end": (blanks_at_end, SHORT_SONG, True),
}


def main(argv):
    if len(argv) != 4 or argv[2] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    executable, kind = os.path.abspath(argv[1]), argv[3]
    scenario, seconds, captured = SCENARIOS[argv[2]]
    code = missing_tools(skip_without=["Xvfb"], fail_without=["xdotool"])
    if code is not None:
        return code

    def run(session):
        song = write_fixture(session.folder, kind, seconds)
        capture = os.path.join(session.folder, "heard.wav") if captured else None
        argument = os.path.basename(song) if argv[2] == "relative-path" else song
        if argv[2] == "blanks-at-end":
            argument = song + BLANKS
        if argv[2] == "no-length-then-next":
            # A long wave after it, queued with it from the command line.
            song = [song, write_fixture(os.path.join(session.folder, "next"), "wav", LONG_SONG)]
            argument = song
        scenario(session.launch(executable, argument, capture=capture), song)
    return run_scenario("velmora-whole-", "%s with a .%s song" % (argv[2], kind), run)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
