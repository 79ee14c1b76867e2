#!/usr/bin/env python3
"""Whole-program tests of the desktop's media controls: the real velmora on a
private Xvfb display and a private session bus, driven with playerctl,
dbus-send, dbus-monitor and xdotool the way the desktop drives a player.

  media_controls.py VELMORA SOURCE_DIR SCENARIO [OWN_BUS_NAME]

SCENARIO is one of the names in SCENARIOS. Each one but no-bus runs inside
its own `dbus-run-session`. OWN_BUS_NAME is the test helper that stands in
for a desktop service owning a bus name. Exit code 0 passes, 1 fails, 77 skips (Xvfb,
playerctl or dbus-run-session missing).
"""

import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import wave

sys.dont_write_bytecode = True  # leave the folder as it is
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_support as whole  # noqa: E402

Failure = whole.Failure
STEP_WAIT = whole.STEP_WAIT
PLAYER = "org.mpris.MediaPlayer2.velmora"
OBJECT = "/org/mpris/MediaPlayer2"
ON_PRIVATE_BUS = "VELMORA_TEST_PRIVATE_BUS"


def run(*args, timeout=10):
    done = subprocess.run(list(args), capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout.strip(), done.stderr.strip()


def playerctl(*args, player="velmora"):
    code, out, err = run("playerctl", "-p", player, *args)
    if code != 0:
        raise Failure("playerctl -p %s %s failed: %s" % (player, " ".join(args), err or out))
    return out


def name_has_owner(name):
    code, out, err = run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name)
    if code != 0:
        raise Failure("NameHasOwner failed: %s" % (err or out))
    return out.split()[-1] == "true"


def player_heard_the_bus():
    """Returns once the player has handled every bus signal sent to it before
    now (a name that came or went): the bus delivers them in order with this
    call, which the player answers on its window's thread, where it also
    handles the signals."""
    playerctl("status")


def wait_until(what, check, deadline=STEP_WAIT):
    """Waits until check() returns something true; returns it."""
    end = time.monotonic() + deadline
    last = None
    while time.monotonic() < end:
        try:
            last = check()
        except Failure as e:
            last = e
        if last and not isinstance(last, Failure):
            return last
        time.sleep(0.2)
    raise Failure("%s: not within %.0f s (last seen: %r)" % (what, deadline, last))


def metadata(field, player="velmora"):
    return playerctl("metadata", "--format", "{{%s}}" % field, player=player)


def open_uri(path):
    code, _, err = run("dbus-send", "--session", "--print-reply", "--dest=" + PLAYER, OBJECT,
                       "org.mpris.MediaPlayer2.Player.OpenUri", "string:" + path)
    return code, err


def queue_file(path):
    """OpenUri of a song's file, as a dropped file: it joins the queue."""
    code, err = open_uri(file_uri(path))
    if code != 0:
        raise Failure("OpenUri %s failed: %s" % (path, err))


def file_uri(path):
    return "file://" + path


def title_of(song):
    return whole.song_title(song)


class Monitor:
    """dbus-monitor watching the bus for some kinds of message, in the order
    the bus routed them."""

    def __init__(self, folder, *matches):
        self.path = tempfile.mktemp(prefix="monitor-", suffix=".txt", dir=folder)
        self.out = open(self.path, "w")
        self.proc = subprocess.Popen(["dbus-monitor", "--session"] + list(matches), stdout=self.out,
                                     stderr=subprocess.DEVNULL)
        # dbus-monitor prints its own NameAcquired/NameLost lines once it listens.
        wait_until("dbus-monitor listening", lambda: os.path.getsize(self.path) > 0, 10)

    def text(self):
        self.out.flush()
        with open(self.path) as f:
            return f.read()

    def players_gone(self):
        """How many times the player's name lost its owner (with
        PLAYER_GONE among the matches)."""
        gone = 0
        for message in self.text().split("\nsignal ")[1:]:
            if "member=NameOwnerChanged" in message and message.rstrip().endswith('string ""'):
                gone += 1
        return gone

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.out.close()


# The player's name losing its owner: routed after everything the player
# sent before it ended.
PLAYER_GONE = "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='%s'" % PLAYER


def demo(source, name):
    return os.path.join(source, "demo", name)


# ---- scenarios ----------------------------------------------------------

def controls(ctx):
    """play/pause/next/previous/status/metadata against the demo songs."""
    theme, chimes, rmi = (demo(ctx.source, n) for n in
                          ("velmora-theme.mid", "chimes.wav", "velmora-theme.rmi"))
    program = ctx.start(theme)
    # The mode shows with the status line's first tick.
    wait_until("status of a playing song", lambda: playerctl("status") == "Playing")
    if metadata("xesam:title") != "velmora-theme.mid":
        raise Failure("metadata names %r" % metadata("xesam:title"))
    if metadata("xesam:url") != file_uri(theme):
        raise Failure("url is %r, not the song's file" % metadata("xesam:url"))
    # The length comes with the status line's first tick.
    wait_until("the song's length", lambda: metadata("mpris:length") not in ("", "0"))

    # Two more demo songs go to the end of the queue, as dropped files do.
    for song in (chimes, rmi):
        queue_file(song)
    program.wait_for_title(title_of(theme), STEP_WAIT)  # still the same song

    playerctl("next")
    program.wait_for_title(title_of(chimes), STEP_WAIT)
    wait_until("metadata of the next song", lambda: metadata("xesam:title") == "chimes.wav")
    playerctl("next")
    program.wait_for_title(title_of(rmi), STEP_WAIT)
    playerctl("next")  # after the last: the first
    program.wait_for_title(title_of(theme), STEP_WAIT)
    playerctl("previous")  # before the first: the last
    program.wait_for_title(title_of(rmi), STEP_WAIT)
    wait_until("metadata follows Prev", lambda: metadata("xesam:title") == "velmora-theme.rmi")

    # Pause: the status line says paused and its clock stands still.
    wait_until("playing again", lambda: playerctl("status") == "Playing")
    playerctl("pause")
    wait_until("status after pause", lambda: playerctl("status") == "Paused")
    # A seek a second on from the held place lands exactly a second on: the
    # clock did not run between the two (a running one would add the time
    # of the round trips, many milliseconds).
    held = float(playerctl("position"))
    playerctl("position", "1+")
    wait_until("the seek while paused", lambda: float(playerctl("position")) != held)
    if abs(float(playerctl("position")) - (held + 1.0)) > 0.0015:
        raise Failure("the position moved while paused: %.3f s after a seek of 1 s from %.3f s"
                      % (float(playerctl("position")), held))
    held = playerctl("position")
    playerctl("play")
    wait_until("status after play", lambda: playerctl("status") == "Playing")
    wait_until("the position moving again", lambda: playerctl("position") != held)
    playerctl("play-pause")
    wait_until("status after play-pause", lambda: playerctl("status") == "Paused")
    playerctl("play-pause")
    wait_until("status after the second play-pause", lambda: playerctl("status") == "Playing")

    # Stop keeps the song and the queue (Clear would lose it) and puts the
    # song back to its start; Play starts it again from there.
    playerctl("stop")
    wait_until("status after stop", lambda: playerctl("status") == "Stopped")
    program.wait_for_title(title_of(rmi), STEP_WAIT)
    if playerctl("position") not in ("0", "0.0", "0.000000"):
        raise Failure("a stopped song is at %s, not at its start" % playerctl("position"))
    playerctl("play")
    wait_until("playing again after stop", lambda: playerctl("status") == "Playing")
    program.wait_for_title(title_of(rmi), STEP_WAIT)
    playerctl("next")
    program.wait_for_title(title_of(theme), STEP_WAIT)

    # Only files can be opened; a missing one is refused and queues nothing.
    for bad in ("http://example.org/a.mid", file_uri(os.path.join(ctx.folder, "missing.mid"))):
        code, _ = open_uri(bad)
        if code == 0:
            raise Failure("OpenUri %s was taken" % bad)
    playerctl("next")
    program.wait_for_title(title_of(chimes), STEP_WAIT)
    quit_player(program)


def quit_player(program):
    """Quit is the same as Exit: the program ends with exit code 0."""
    code, _, err = run("dbus-send", "--session", "--print-reply", "--dest=" + PLAYER, OBJECT,
                       "org.mpris.MediaPlayer2.Quit")
    if code != 0:
        raise Failure("Quit failed: %s" % err)
    status = program.wait_exit(STEP_WAIT)
    if status != 0:
        raise Failure("exit code %d after Quit" % status)


def song_ends(ctx):
    """PropertiesChanged arrives when a song ends and the next one begins."""
    short = whole.write_fixture(os.path.join(ctx.folder, "first"), "wav", whole.SHORT_SONG)
    following = whole.write_fixture(os.path.join(ctx.folder, "second"), "mid", whole.LONG_SONG)
    monitor = Monitor(ctx.folder, "type='signal',interface='org.freedesktop.DBus.Properties',"
                                  "member='PropertiesChanged',path='%s'" % OBJECT)
    try:
        program = ctx.start(short)
        queue_file(following)
        program.wait_for_title(title_of(following), whole.SHORT_SONG + STEP_WAIT)
        wait_until("PropertiesChanged naming the next song",
                   lambda: "tune.mid" in monitor.text() and file_uri(following) in monitor.text())
        # The device's mode is told at once: the next song plays on, so
        # the status is Playing, never a stale Stopped between the two.
        if playerctl("status") != "Playing":
            raise Failure("status %r while the next song plays" % playerctl("status"))
    finally:
        monitor.close()
    quit_player(program)


def second_instance(ctx):
    """A second player asked for on purpose (VELMORA_NEW_PLAYER=1) runs
    beside the first and gets a name of its own."""
    first_song = whole.write_fixture(os.path.join(ctx.folder, "one"), "wav", whole.LONG_SONG)
    second_song = whole.write_fixture(os.path.join(ctx.folder, "two"), "mid", whole.LONG_SONG)
    first = ctx.start(first_song)
    second = ctx.launch(second_song, {"VELMORA_NEW_PLAYER": "1"})
    instance = "velmora.instance%d" % second.proc.pid
    wait_until("the second player's name", lambda: instance in run("playerctl", "-l")[1].split())
    if metadata("xesam:title", player=instance) != "tune.mid":
        raise Failure("the second player names %r" % metadata("xesam:title", player=instance))
    code, out, _ = run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", "string:" + PLAYER)
    if code != 0:
        raise Failure("the first player lost its name")
    # Each name drives its own window.
    run("playerctl", "-p", instance, "pause")
    wait_until("the second player paused", lambda: playerctl("status", player=instance) == "Paused")
    code, out, err = run("dbus-send", "--session", "--print-reply", "--dest=" + PLAYER, OBJECT,
                         "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                         "string:PlaybackStatus")
    if code != 0 or '"Playing"' not in out:
        raise Failure("the first player is not playing any more: %s" % (out or err))
    quit_player(first)


def media_keys(ctx):
    """Without a desktop that forwards them, media keys in the window act as buttons."""
    program, short, other = ctx.start_with_two_songs()
    program.press("XF86AudioNext")
    program.wait_for_title(title_of(other), STEP_WAIT)
    program.press("XF86AudioPrev")
    program.wait_for_title(title_of(short), STEP_WAIT)
    wait_until("playing", lambda: playerctl("status") == "Playing")
    program.press("XF86AudioPlay")
    wait_until("the play key pauses a playing song", lambda: playerctl("status") == "Paused")
    program.press("XF86AudioPlay")
    wait_until("the play key goes on", lambda: playerctl("status") == "Playing")
    program.press("XF86AudioPause")
    wait_until("the pause key pauses", lambda: playerctl("status") == "Paused")
    if ctx.own_bus_name:
        # Where the desktop forwards the keys to players itself, a key the
        # window also sees is left to it.
        forwarder = subprocess.Popen([ctx.own_bus_name, "org.gnome.SettingsDaemon.MediaKeys"],
                                     stdout=subprocess.PIPE, text=True)
        try:
            if not forwarder.stdout.readline().startswith("owned"):
                raise Failure("the stand-in desktop service did not start")
            player_heard_the_bus()
            program.press("XF86AudioNext")
            # The window's own Next (Alt+n) comes after the media key on the
            # same input; had the window taken the media key too, the title
            # would be back at the first song after both.
            program.press("alt+n")
            program.wait_for_title(title_of(other), STEP_WAIT)
        finally:
            forwarder.terminate()
            forwarder.wait(10)
        wait_until("the stand-in desktop service gone from the bus",
                   lambda: not name_has_owner("org.gnome.SettingsDaemon.MediaKeys"))
        player_heard_the_bus()
        program.press("XF86AudioNext")  # after the last: the first
        program.wait_for_title(title_of(short), STEP_WAIT)
    quit_player(program)


def notification(ctx):
    """With VELMORA_NOTIFY=1 each new song is announced; without, nothing is."""
    monitor = Monitor(ctx.folder, "type='method_call',interface='org.freedesktop.Notifications',"
                                  "member='Notify'")
    try:
        quiet_song = whole.write_fixture(os.path.join(ctx.folder, "quiet"), "wav", whole.LONG_SONG)
        quiet = ctx.start(quiet_song)
        quit_player(quiet)
        if "Notify" in monitor.text():
            raise Failure("a notification was asked for without VELMORA_NOTIFY")
        song = whole.write_fixture(os.path.join(ctx.folder, "told"), "mid", whole.LONG_SONG)
        program = ctx.start(song, {"VELMORA_NOTIFY": "1"})
        wait_until("a notification naming the song",
                   lambda: "Notify" in monitor.text() and "tune.mid" in monitor.text())
    finally:
        monitor.close()
    quit_player(program)


def no_bus(ctx):
    """No session bus: at most one line on stderr, and the program works as before."""
    os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
    runtime = os.path.join(ctx.folder, "no-bus-runtime")
    os.makedirs(runtime, mode=0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    song = whole.write_fixture(ctx.folder, "wav", whole.LONG_SONG)
    program = ctx.launch(song)
    program.wait_for_title(title_of(song), whole.TITLE_WAIT)
    program.press("alt+c")
    program.wait_for_title("Velmora 2", STEP_WAIT)
    whole.exit_with_alt_x(program)
    lines = [l for l in program.output().splitlines() if "bus" in l.lower()]
    if len(lines) > 1:
        raise Failure("more than one line about the missing bus: %r" % lines)


def modal_box(ctx):
    """While the About box has the main window, the desktop can no more click
    into it than a user can; once it is closed the controls work again."""
    program, one, two = ctx.start_with_two_songs()
    program.press("alt+b")
    box = program.wait_for_other_window("Velmora 2", STEP_WAIT)
    playerctl("next")  # answered on the window's thread, where a Next taken would be posted
    code, _ = open_uri(file_uri(two))
    if code == 0:
        raise Failure("a file was taken while the About box was open")
    program.press_in(box, "Escape", closes=True)
    program.wait_gone(box, STEP_WAIT)
    # The box's own loop dispatched whatever was posted before its Escape,
    # and the server changes the title before it unmaps the box: a Next
    # taken while the box was up would show now.
    if program.title(program.window) != title_of(one):
        raise Failure("the desktop's Next was taken while the About box was open: %r"
                      % program.title(program.window))
    playerctl("next")
    program.wait_for_title(title_of(two), STEP_WAIT)
    playerctl("next")  # two songs only: the one refused was not queued
    program.wait_for_title(title_of(one), STEP_WAIT)
    quit_player(program)


# ---- one player per desktop ----------------------------------------------

def songs_in(folder, names, seconds=whole.LONG_SONG):
    """Songs of the given file names (their kind from the extension) in folder."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for name in names:
        kind = name.rsplit(".", 1)[1].lower()
        made = whole.write_fixture(os.path.join(folder, ".made"), kind, seconds)
        path = os.path.join(folder, name)
        os.replace(made, path)
        paths.append(path)
    os.rmdir(os.path.join(folder, ".made"))
    return paths


def hand_over(ctx, arguments, extra_env=None):
    """A later start with these arguments: it ends with exit code 0 and
    opens no window of its own."""
    later = ctx.launch(arguments, extra_env)
    status = later.wait_exit(STEP_WAIT)
    if status != 0:
        raise Failure("the later start ended with exit code %d:\n%s" % (status, later.output()))
    if "Velmora" in later.output() or "SoundFont" in later.output():
        raise Failure("the later start said: %s" % later.output())
    return later


def queue_in_order(program, songs):
    """Next steps through the songs in this order after the one playing."""
    for song in songs:
        playerctl("next")
        program.wait_for_title(title_of(song), STEP_WAIT)


def hand_off_one(ctx):
    """A second start with one song hands it to the running player and ends."""
    first, second = songs_in(os.path.join(ctx.folder, "songs"), ["first.wav", "second.mid"])
    program = ctx.start(first)
    hand_over(ctx, second)
    program.wait_for_title(title_of(first), STEP_WAIT)  # the song playing plays on
    queue_in_order(program, [second, first])
    # No song: the running player comes to the front; nothing is queued.
    hand_over(ctx, [])
    queue_in_order(program, [second])
    quit_player(program)


def hand_off_after_end(ctx):
    """A player whose queue has played to its end plays a handed song at
    once, not the queue's first entry again."""
    short = whole.write_fixture(os.path.join(ctx.folder, "short"), "wav", whole.SHORT_SONG)
    handed, = songs_in(os.path.join(ctx.folder, "songs"), ["handed.mid"])
    program = ctx.start(short)
    program.wait_for_title("Velmora 2", whole.SHORT_SONG + STEP_WAIT)
    wait_until("stopped at the end", lambda: playerctl("status") == "Stopped")
    hand_over(ctx, handed)
    program.wait_for_title(title_of(handed), STEP_WAIT)
    wait_until("playing the handed song", lambda: playerctl("status") == "Playing")
    queue_in_order(program, [short, handed])
    quit_player(program)


def hand_off_three(ctx):
    """Three songs named at once join the queue in the order named, whether
    a player runs (hand-off) or not (the first start)."""
    folder = os.path.join(ctx.folder, "songs")
    a, b, c, d, e = songs_in(folder, ["c one.mid", "a two.wav", "b three.rmi", "d.mid", "e.wav"])
    program = ctx.launch([a, b, c])
    program.wait_for_title(title_of(a), whole.TITLE_WAIT)
    wait_until("the player on the bus", lambda: "velmora" in run("playerctl", "-l")[1].split())
    queue_in_order(program, [b, c, a])
    hand_over(ctx, [d, e])
    queue_in_order(program, [b, c, d, e, a])
    quit_player(program)


def hand_off_folder(ctx):
    """A folder stands for its songs: name order, its own before those of its
    subfolders, other files left out; with nothing playing the first of them
    plays at once."""
    top = os.path.join(ctx.folder, "Music")
    own = songs_in(top, ["b.MID", "A.wav", "c.rmi"])
    deeper = songs_in(os.path.join(top, "a sub"), ["z.mid"])
    with open(os.path.join(top, "notes.txt"), "w") as f:
        f.write("not a song\n")
    expected = [own[1], own[0], own[2], deeper[0]]
    # The first start with a folder.
    program = ctx.launch(top)
    program.wait_for_title(title_of(expected[0]), whole.TITLE_WAIT)
    wait_until("the player on the bus", lambda: "velmora" in run("playerctl", "-l")[1].split())
    queue_in_order(program, expected[1:] + expected[:1])
    quit_player(program)
    # A player with nothing queued: the folder's first song plays at once.
    idle = ctx.launch([])
    idle.wait_for_title("Velmora 2", whole.TITLE_WAIT)
    wait_until("the player on the bus", lambda: "velmora" in run("playerctl", "-l")[1].split())
    hand_over(ctx, top)
    idle.wait_for_title(title_of(expected[0]), STEP_WAIT)
    wait_until("playing the handed song", lambda: playerctl("status") == "Playing")
    queue_in_order(idle, expected[1:])
    # OpenUri of a folder queues its songs too; a text file is refused.
    code, _ = open_uri(file_uri(os.path.join(top, "a sub")))
    if code != 0:
        raise Failure("OpenUri of a folder was refused")
    code, err = open_uri(file_uri(os.path.join(top, "notes.txt")))
    if code == 0 or "audio/midi" not in err:
        raise Failure("OpenUri of a text file: %r" % err)
    # After the folder's last song, the sub-folder's song again, then the first.
    queue_in_order(idle, [deeper[0], expected[0]])
    quit_player(idle)


ANSWER_WITHIN = 0.5  # seconds: the window's answer to the bus while a folder is walked
ENDS_WITHIN = 2.0    # seconds: Exit or SIGTERM while a folder is walked, and the end


def answer_time():
    """One round trip through the window's thread: the bus's call of a
    property, which the player answers there."""
    start = time.monotonic()
    code, out, err = run("dbus-send", "--session", "--print-reply", "--dest=" + PLAYER, OBJECT,
                         "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                         "string:PlaybackStatus", timeout=STEP_WAIT)
    if code != 0:
        raise Failure("the player did not answer: %s" % (err or out))
    return time.monotonic() - start


def answers_while(what, walking):
    """Times round trips through the window's thread while `walking` (a
    process) runs, and a few after; fails where one took too long."""
    worst = answer_time()
    count = 1
    while walking.poll() is None or count < 5:
        worst = max(worst, answer_time())
        count += 1
    if worst > ANSWER_WITHIN:
        raise Failure("%s: the window took %.2f s to answer (at most %.1f s)" % (what, worst, ANSWER_WITHIN))
    return walking.returncode


def ends_promptly(program, how, end):
    start = time.monotonic()
    end()
    status = program.wait_exit(STEP_WAIT)
    took = time.monotonic() - start
    if status != 0 or took > ENDS_WITHIN:
        raise Failure("%s ended the player with exit code %d after %.1f s" % (how, status, took))


def links_to_itself(folder, count=10):
    for i in range(count):
        os.symlink(".", os.path.join(folder, "self%d" % i))


def folder_of_links(ctx):
    """A folder holding ten links to itself, at each of its levels, is walked
    once, off the window's thread: the window answers within 0.5 s all the
    while, the songs join the queue in the order a file manager shows them
    (numbers by value, letters without regard to case), and Exit and SIGTERM
    end the player promptly with exit code 0. By OpenUri, by the command line
    and handed to a running player."""
    top = os.path.join(ctx.folder, "Links")
    own = songs_in(top, ["10.MID", "2.wav", "b.rmi", "A.mid"])
    deeper = songs_in(os.path.join(top, "sub"), ["1.wav"])
    links_to_itself(top)
    links_to_itself(os.path.join(top, "sub"))
    os.symlink("..", os.path.join(top, "sub", "up"))
    expected = [own[1], own[0], own[3], own[2], deeper[0]]
    no_songs = os.path.join(ctx.folder, "only links")
    os.makedirs(no_songs)
    links_to_itself(no_songs)
    first, = songs_in(os.path.join(ctx.folder, "first"), ["first.wav"])

    # By OpenUri, the folder after a song that plays.
    program = ctx.start(first)

    def opening(folder):
        return subprocess.Popen(["dbus-send", "--session", "--print-reply", "--dest=" + PLAYER, OBJECT,
                                 "org.mpris.MediaPlayer2.Player.OpenUri", "string:" + file_uri(folder)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    # Links and nothing else: refused in words once walked.
    walk = opening(no_songs)
    if answers_while("OpenUri of a folder of links alone", walk) == 0 or "holds no songs" not in walk.stderr.read():
        raise Failure("OpenUri of a folder of links alone was taken")
    walk = opening(top)
    if answers_while("OpenUri of a folder of links", walk) != 0:
        raise Failure("OpenUri of a folder of links failed: %s" % walk.stderr.read())
    queue_in_order(program, expected + [first])
    ends_promptly(program, "Alt+x", lambda: program.press("alt+x", closes=True))

    # On the command line, the folder alone: its first song plays.
    program = ctx.launch(top)
    program.wait_for_title(title_of(expected[0]), whole.TITLE_WAIT)
    wait_until("the player on the bus", lambda: "velmora" in run("playerctl", "-l")[1].split())
    if answer_time() > ANSWER_WITHIN:
        raise Failure("the window started with a folder of links is slow to answer")
    queue_in_order(program, expected[1:] + expected[:1])
    ends_promptly(program, "SIGTERM", lambda: program.proc.send_signal(signal.SIGTERM))

    # Handed to a running player, after a song; a file handed after the
    # folder comes after its songs.
    program = ctx.start(first)
    later, = songs_in(os.path.join(ctx.folder, "later"), ["later.mid"])
    handing = ctx.launch(top)
    if answers_while("a folder of links handed over", handing.proc) != 0:
        raise Failure("the handing start failed:\n" + handing.output())
    hand_over(ctx, later)
    queue_in_order(program, expected + [later, first])
    quit_player(program)


def state_and_position(ctx):
    """Play state from the device at once; stop, volume, position, loop."""
    one, two = songs_in(os.path.join(ctx.folder, "songs"), ["one.mid", "two.wav"])
    program = ctx.start(one)
    # The device plays from the start: no wait for the status line.
    wait_until("Playing right after start", lambda: playerctl("status") == "Playing", 3)
    queue_file(two)
    if playerctl("metadata", "mpris:length") != str(whole.LONG_SONG * 1000000):
        raise Failure("length %r" % playerctl("metadata", "mpris:length"))
    # Volume: the output's gain, kept.
    playerctl("volume", "0.25")
    wait_until("volume 0.25", lambda: float(playerctl("volume")) == 0.25)
    playerctl("volume", "1.5")
    wait_until("volume at most 1", lambda: float(playerctl("volume")) == 1.0)
    playerctl("volume", "0.5")
    playerctl("next")
    program.wait_for_title(title_of(two), STEP_WAIT)
    if float(playerctl("volume")) != 0.5:
        raise Failure("the volume did not hold for the next song")
    # Position, in the device's own units (milliseconds) and the Seeked signal.
    monitor = Monitor(ctx.folder, "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'")
    try:
        playerctl("pause")
        wait_until("paused", lambda: playerctl("status") == "Paused")
        playerctl("position", "42.5")
        wait_until("position 42.5", lambda: playerctl("position").startswith("42.5"))
        if playerctl("status") != "Paused":
            raise Failure("a seek woke a paused song")
        wait_until("the Seeked signal", lambda: "int64 42500000" in monitor.text())
        playerctl("position", "10+")
        wait_until("position 52.5", lambda: playerctl("position").startswith("52.5"))
        # The pause key on a paused song leaves it paused: seen once the
        # About box, opened by a key pressed after it, is there.
        program.press("XF86AudioPause")
        about = program.open_popup("alt+b")
        if playerctl("status") != "Paused":
            raise Failure("the pause key resumed a paused song")
        program.press_in(about, "Escape", closes=True)
        program.wait_gone(about, STEP_WAIT)
        playerctl("play")
        wait_until("playing on from the new place", lambda: playerctl("status") == "Playing")
        wait_until("moving on", lambda: float(playerctl("position")) > 52.5)
    finally:
        monitor.close()
    # Loop: the Continuous Loop box, both ways; one song alone cannot loop.
    if playerctl("loop") != "None":
        raise Failure("loop %r with the box clear" % playerctl("loop"))
    playerctl("loop", "Playlist")
    wait_until("loop Playlist", lambda: playerctl("loop") == "Playlist")
    # Track (one song again and again) is refused with an error in words.
    code, out, err = run("playerctl", "-p", "velmora", "loop", "Track")
    if code == 0 or "NotSupported" not in err or "one song" not in err:
        raise Failure("loop Track: %r" % (err or out))
    if playerctl("loop") != "Playlist":
        raise Failure("loop Track changed the loop to %r" % playerctl("loop"))
    code, out, err = run("dbus-send", "--session", "--print-reply", "--dest=" + PLAYER, OBJECT,
                         "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player",
                         "string:Volume", "variant:string:loud")
    if code == 0 or "InvalidArgs" not in err:
        raise Failure("a volume of text was taken: %r" % (err or out))
    playerctl("loop", "None")
    wait_until("loop None", lambda: playerctl("loop") == "None")
    # Stop: Stopped at the start; play again.
    playerctl("stop")
    wait_until("Stopped", lambda: playerctl("status") == "Stopped")
    if float(playerctl("position")) != 0:
        raise Failure("stopped at %s" % playerctl("position"))
    playerctl("play")
    wait_until("Playing after stop", lambda: playerctl("status") == "Playing")
    quit_player(program)


def troubles(ctx):
    """A song that cannot be opened: one notification naming it and why; none
    with VELMORA_NOTIFY=0."""
    folder = os.path.join(ctx.folder, "songs")
    os.makedirs(folder)
    bad = os.path.join(folder, "broken.mid")
    with open(bad, "wb") as f:
        f.write(b"this is no MIDI file")
    good = whole.write_fixture(folder, "wav", whole.LONG_SONG)
    monitor = Monitor(ctx.folder, "type='method_call',interface='org.freedesktop.Notifications',"
                                  "member='Notify'", PLAYER_GONE)
    try:
        quiet = ctx.launch(bad, {"VELMORA_NOTIFY": "0"})
        quiet.wait_for_title(title_of(bad), whole.TITLE_WAIT)
        wait_until("the player on the bus", lambda: "velmora" in run("playerctl", "-l")[1].split())
        # A song queued after the failure is stepped to, and the player
        # ends: a notification of the failure would be on the bus before its
        # name is gone.
        queue_file(good)
        playerctl("next")
        quiet.wait_for_title(title_of(good), STEP_WAIT)
        quit_player(quiet)
        wait_until("the player's name gone", lambda: monitor.players_gone() == 1)
        if "member=Notify" in monitor.text():
            raise Failure("a notification with VELMORA_NOTIFY=0:\n" + monitor.text())
        program = ctx.launch(bad)
        program.wait_for_title(title_of(bad), whole.TITLE_WAIT)
        wait_until("a notification naming the song",
                   lambda: "Cannot play broken.mid" in monitor.text() and "not a valid MIDI file" in monitor.text())
        # A song queued behind it is no new song change: no second one, seen
        # once Next has gone to that song and the player is gone from the bus.
        queue_file(good)
        playerctl("next")
        program.wait_for_title(title_of(good), STEP_WAIT)
        quit_player(program)
        wait_until("the player's name gone", lambda: monitor.players_gone() == 2)
        if monitor.text().count("member=Notify") != 1:
            raise Failure("not one notification:\n" + monitor.text())
        # No sound device: said once, naming the song that was to play.
        deaf = ctx.launch(good, {"VELMORA_AUDIO": "sdl", "SDL_AUDIODRIVER": "no-such-driver"})
        deaf.wait_for_title(title_of(good), whole.TITLE_WAIT)
        wait_until("a notification of no sound device",
                   lambda: "No sound device could be opened" in monitor.text()
                   and "No sound for tone.wav" in monitor.text())
    finally:
        monitor.close()
    quit_player(deaf)


# ---- hostile or unlucky inputs ----------------------------------------------

def set_property(name, value, player=PLAYER):
    """Properties.Set of a Player property to a double; (exit code, error)."""
    code, _, err = run("dbus-send", "--session", "--print-reply", "--dest=" + player, OBJECT,
                       "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player",
                       "string:" + name, "variant:double:" + value)
    return code, err


def get_number(name, player=PLAYER):
    """A Player property of type double, as the player answers it."""
    code, out, err = run("dbus-send", "--session", "--print-reply", "--dest=" + player, OBJECT,
                         "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                         "string:" + name)
    if code != 0 or "double" not in out:
        raise Failure("Get %s: %r" % (name, err or out))
    return float(out.split("double", 1)[1].split()[0])


def captured_frames(path):
    """How many frames the capture holds so far (its header follows every write)."""
    try:
        with wave.open(path, "rb") as captured:
            return captured.getnframes()
    except (OSError, EOFError, wave.Error):
        return 0


def loudest(samples):
    return max((abs(v) for v in samples), default=0)


def volume_and_rate(ctx):
    """Volume and Rate take any number the bus can carry: the volume reads
    back within 0..1 and the output is never louder than the song at volume
    1 (seen on a capture of it); NaN is refused and changes nothing; Rate 0
    pauses, and the rate stays 1 whatever is asked."""
    song = whole.write_fixture(os.path.join(ctx.folder, "song"), "wav", whole.LONG_SONG)
    capture = os.path.join(ctx.folder, "heard.wav")
    program = ctx.start(song, capture=capture)
    wait_until("playing", lambda: playerctl("status") == "Playing")
    # Half a second at volume 1: how loud the song is.
    wait_until("sound at volume 1", lambda: captured_frames(capture) >= 22050)
    at_full = captured_frames(capture)

    def hold():
        """Long enough for the output to play a stretch at the volume now."""
        start = captured_frames(capture)
        wait_until("the capture going on", lambda: captured_frames(capture) >= start + 4410)

    # What is wrong is told at the end, with what the capture heard.
    problems = []
    volume = 1.0
    # asked, what reads back after it (None: refused, as it was)
    for asked, kept in (("nan", None), ("inf", 1.0), ("-inf", 0.0), ("nan", None), ("-1", 0.0),
                        ("0", 0.0), ("0.5", 0.5), ("nan", None), ("1", 1.0), ("2", 1.0),
                        ("-nan", None), ("0.25", 0.25)):
        code, err = set_property("Volume", asked)
        if kept is None and (code == 0 or "InvalidArgs" not in err):
            problems.append("Volume %s was taken: %r" % (asked, err))
        elif kept is not None and code != 0:
            problems.append("Volume %s was refused: %s" % (asked, err))
        volume = kept if kept is not None else volume
        now = get_number("Volume")
        if now != volume:
            problems.append("Volume reads %r after %s, not %r" % (now, asked, volume))
        hold()

    # asked, whether it is taken; the rate reads 1 after each.
    for asked, taken in (("0.5", False), ("2", False), ("nan", False), ("1", True), ("-1", False)):
        code, err = set_property("Rate", asked)
        if (code == 0) != taken:
            problems.append("Rate %s: %s" % (asked, "taken" if code == 0 else "refused: " + err))
        if get_number("Rate") != 1.0 or playerctl("status") != "Playing":
            problems.append("after Rate %s: rate %r, %s" % (asked, get_number("Rate"), playerctl("status")))
    code, err = set_property("Rate", "0")
    if code != 0:
        problems.append("Rate 0 was refused: %s" % err)
    else:
        try:
            wait_until("Rate 0 pauses", lambda: playerctl("status") == "Paused", 5)
        except Failure as e:
            problems.append(str(e))
    if get_number("Rate") != 1.0:
        problems.append("Rate reads %r after Rate 0" % get_number("Rate"))
    quit_player(program)

    with wave.open(capture, "rb") as captured:
        frames = captured.readframes(captured.getnframes())
    samples = struct.unpack("<%dh" % (len(frames) // 2), frames[:len(frames) // 2 * 2])
    full = loudest(samples[:at_full * 2])
    if full < 100:
        problems.append("the song at volume 1 is nearly silent (%d)" % full)
    # The same tone throughout: a stretch of it at another phase may come a
    # little above the first half second's peak, never near full scale.
    if loudest(samples) > full * 1.1 + 2:
        problems.append("the output reached %d, the song at volume 1 %d" % (loudest(samples), full))
    if problems:
        raise Failure("; ".join(problems))


def pause_twice(ctx):
    """Pause asked twice before the player has handled the first, from the
    bus and from the pause key: the song stays paused."""
    song = whole.write_fixture(os.path.join(ctx.folder, "song"), "mid", whole.LONG_SONG)
    program = ctx.start(song)
    for how in ("bus", "key"):
        wait_until("playing", lambda: playerctl("status") == "Playing")
        program.xdotool("windowfocus", "--sync", program.window)
        # Stopped, the player handles nothing: both requests wait for it.
        program.proc.send_signal(signal.SIGSTOP)
        try:
            if how == "bus":
                for _ in range(2):
                    # Sent without waiting for the answer.
                    code, _, err = run("dbus-send", "--session", "--type=method_call", "--dest=" + PLAYER, OBJECT,
                                       "org.mpris.MediaPlayer2.Player.Pause")
                    if code != 0:
                        raise Failure("Pause could not be sent: %s" % err)
            else:
                code, _, err = program.xdotool("key", "XF86AudioPause", "XF86AudioPause")
                if code != 0:
                    raise Failure("xdotool could not press the pause key: %s" % err)
        finally:
            program.proc.send_signal(signal.SIGCONT)
        wait_until("paused (%s)" % how, lambda: playerctl("status") == "Paused", 3)
        # A second toggle would come right after the first.
        time.sleep(1)
        if playerctl("status") != "Paused":
            raise Failure("Pause twice (%s) left the song %s" % (how, playerctl("status")))
        playerctl("play")
    quit_player(program)


def late_hand_off(ctx):
    """A running player that answers a later start only after the start has
    stopped waiting: the start plays the song itself, and the player, once
    it goes on, does not queue it too."""
    one, two, three = songs_in(os.path.join(ctx.folder, "songs"), ["one.wav", "two.mid", "three.mid"])
    first = ctx.start(one)
    first.proc.send_signal(signal.SIGSTOP)
    try:
        later = ctx.launch(two)
        later.wait_for_title(title_of(two), whole.TITLE_WAIT)
    finally:
        first.proc.send_signal(signal.SIGCONT)
    instance = "velmora.instance%d" % later.proc.pid
    wait_until("the later player on the bus", lambda: instance in run("playerctl", "-l")[1].split())
    wait_until("the later player playing", lambda: playerctl("status", player=instance) == "Playing")
    # The first player has now seen the late offer (the bus keeps the order).
    player_heard_the_bus()
    queue_file(three)
    playerctl("next")
    first.wait_for_title(title_of(three), STEP_WAIT)
    playerctl("next")
    first.wait_for_title(title_of(one), STEP_WAIT)
    quit_player(first)
    code, _, err = run("dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2." + instance,
                       OBJECT, "org.mpris.MediaPlayer2.Quit")
    if code != 0:
        raise Failure("Quit of the later player failed: %s" % err)
    if later.wait_exit(STEP_WAIT) != 0:
        raise Failure("the later player ended with exit code %d" % later.proc.returncode)


def odd_names(ctx):
    """Names that are no UTF-8, handed to a running player or
    percent-encoded in OpenUri, play as they do when they start a player of
    their own."""
    folder = os.path.join(ctx.folder, "songs")
    plain, = songs_in(folder, ["plain.wav"])
    handed, opened = (os.fsdecode(os.path.join(os.fsencode(folder), name))
                      for name in (b"caf\xe9.mid", b"\xff\xfe\xe9t\xe9.wav"))
    for made, name in ((handed, "mid"), (opened, "wav")):
        os.replace(whole.write_fixture(os.path.join(ctx.folder, "made"), name, whole.LONG_SONG), made)
    length = str(whole.LONG_SONG * 1000000)

    def plays(program, what, player="velmora"):
        wait_until("%s playing" % what, lambda: playerctl("status", player=player) == "Playing")
        wait_until("%s's length" % what, lambda: playerctl("metadata", "mpris:length", player=player) == length)
        if "cannot open" in program.output():
            raise Failure("%s: %s" % (what, program.output()))
        return program.title(program.window)

    # Each as the name of a player of its own: what its title is then.
    titles = {}
    for song in (handed, opened):
        own = ctx.launch(song)
        wait_until("its player on the bus", lambda: "velmora" in run("playerctl", "-l")[1].split())
        own.window = wait_until("its window", lambda: next(
            (w for w in own.shown_windows() if (own.title(w) or "").startswith("Velmora 2 - [")), None))
        titles[song] = plays(own, repr(os.fsencode(song)))
        quit_player(own)
        wait_until("its player gone", lambda: "velmora" not in run("playerctl", "-l")[1].split())

    program = ctx.start(plain)
    hand_over(ctx, handed)
    playerctl("next")
    program.wait_for_title(titles[handed], STEP_WAIT)
    plays(program, "the handed song")
    code, err = open_uri("file://" + urllib.parse.quote(os.fsencode(opened)))
    if code != 0:
        raise Failure("OpenUri of a percent-encoded name was refused: %s" % err)
    playerctl("next")
    program.wait_for_title(titles[opened], STEP_WAIT)
    plays(program, "the song opened by its URI")


# ---- what the desktop is told of songs ----------------------------------------

class NotificationServer:
    """The stand-in notification server (notification_server.py) on the
    run's bus: what each Notify got, in order."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "notifications.jsonl")
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "notification_server.py"),
                                      self.path], stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "owned":
            self.close()
            raise Failure("the stand-in notification server did not take its name")

    def got(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def summaries(self):
        return [n["summary"] for n in self.got()]

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def told(server, what, wanted):
    """Waits for a notification for which wanted(n) holds; returns it."""
    return wait_until(what, lambda: [n for n in server.got() if wanted(n)] or
                      Failure("notifications so far: %r" % server.got()))[0]


def song_with_blanks(ctx):
    """A song named with blanks as one argument, as a file manager starts a
    player through %F: the row and the title keep the quotes the program's
    command line gives it; the media controls and the notifications name
    the file itself, its title the file's name and its URL its file URI."""
    song, = songs_in(os.path.join(ctx.folder, "My Songs"), ["Long Song.wav"])
    server = NotificationServer(ctx.folder)
    try:
        program = ctx.launch(song, {"VELMORA_NOTIFY": "1"})
        program.wait_for_title('Velmora 2 - ["%s"] ' % whole.windows_form(song).upper(), whole.TITLE_WAIT)
        wait_until("the player on the bus", lambda: "velmora" in run("playerctl", "-l")[1].split())
        wait_until("the title without quotes", lambda: metadata("xesam:title") == "Long Song.wav")
        if metadata("xesam:url") != "file://" + song.replace(" ", "%20"):
            raise Failure("xesam:url is %r" % metadata("xesam:url"))
        note = told(server, "the song's notification", lambda n: n["hints"].get("category") == "x-velmora.song")
        if note["summary"] != "Long Song.wav" or note["body"] != os.path.dirname(song) + "/":
            raise Failure("the song's notification: %r" % note)
    finally:
        server.close()
    quit_player(program)


def missing_as_written(ctx):
    """A command line that names no file (its first word no file, the second
    one a file: the whole line one song, as the program has it): the
    trouble names what was tried as the user wrote it, not upper-cased; so
    does the media controls' title."""
    home = tempfile.mkdtemp(prefix="program-", dir=ctx.folder)
    songs_in(home, ["a.mid"])
    server = NotificationServer(ctx.folder)
    try:
        program = ctx.session.launch(ctx.executable, ["missing.mid", "a.mid"], home)
        wait_until("the player on the bus", lambda: "velmora" in run("playerctl", "-l")[1].split())
        note = told(server, "the trouble", lambda n: n["hints"].get("category") == "x-velmora.error")
        wanted = ("Cannot play missing.mid a.mid",
                  "The file was not found\n" + os.path.join(home, "missing.mid a.mid"))
        if (note["summary"], note["body"]) != wanted:
            raise Failure("the trouble was told as %r, not %r" % ((note["summary"], note["body"]), wanted))
        if metadata("xesam:title") != "missing.mid a.mid":
            raise Failure("xesam:title is %r" % metadata("xesam:title"))
    finally:
        server.close()
    quit_player(program)


def bad_song_once(ctx):
    """The same bad song met again as the queue goes round is told once, until
    its file changes; then once more."""
    folder = os.path.join(ctx.folder, "songs")
    good, = songs_in(folder, ["a.wav"])
    bad = os.path.join(folder, "bad.mid")
    with open(bad, "wb") as f:
        f.write(b"this is no MIDI file")
    server = NotificationServer(ctx.folder)
    try:
        program = ctx.start(good)
        queue_file(bad)
        for _ in range(4):
            playerctl("next")
            time.sleep(0.5)
        told(server, "the bad song's trouble", lambda n: n["summary"] == "Cannot play bad.mid")
        playerctl("status")  # what the window did is told by now ...
        time.sleep(1.5)      # ... and its troubles, from the sound side
        troubles = [n for n in server.got() if n["hints"].get("category") == "x-velmora.error"]
        if len(troubles) != 1:
            raise Failure("the bad song was told %d times: %r" % (len(troubles), troubles))
        with open(bad, "wb") as f:
            f.write(b"still no MIDI file, but another one")
        for _ in range(2):
            playerctl("next")
            time.sleep(0.5)
        wait_until("the changed file told again", lambda: len(
            [n for n in server.got() if n["summary"] == "Cannot play bad.mid"]) == 2)
    finally:
        server.close()
    quit_player(program)


def hand_off_missing(ctx):
    """A later start that hands the running player a name that names no file
    ends with 0 and says so on stderr, naming it."""
    song, = songs_in(os.path.join(ctx.folder, "songs"), ["here.mid"])
    program = ctx.start(song)
    home = tempfile.mkdtemp(prefix="program-", dir=ctx.folder)
    later = ctx.session.launch(ctx.executable, ["nowhere.mid"], home)
    if later.wait_exit(STEP_WAIT) != 0:
        raise Failure("the later start ended with %d:\n%s" % (later.proc.returncode, later.output()))
    lines = [l for l in later.output().splitlines() if l.strip() and "XDG_RUNTIME_DIR" not in l]
    wanted = "velmora: handed to the running player, but no file has that name: " + os.path.join(home, "nowhere.mid")
    if lines != [wanted]:
        raise Failure("the later start said %r, not %r" % (lines, wanted))
    # Handed over all the same: the player has it queued.
    playerctl("next")
    program.wait_for_title(title_of(os.path.join(home, "nowhere.mid")), STEP_WAIT)
    quit_player(program)


def soundfont_fallback(ctx):
    """A SoundFont named in VELMORA_SOUNDFONT that is missing or unreadable:
    the next one found plays, told in one line on stderr and one
    notification, both naming the file and the one that plays instead."""
    instead = next((os.path.join(d, n) for d in ("/usr/share/sounds/sf2", "/usr/share/soundfonts")
                    for n in ("default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2")
                    if os.path.isfile(os.path.join(d, n))), None)
    if instead is None:
        print("SKIP: no General MIDI SoundFont installed to fall back to")
        sys.exit(whole.SKIP)
    fonts = os.path.join(ctx.folder, "fonts")
    os.makedirs(os.path.join(fonts, "folder.sf2"))
    os.symlink(os.path.join(fonts, "gone.sf2"), os.path.join(fonts, "dangling.sf2"))
    cases = [("missing.sf2", "was not found"), ("dangling.sf2", "was not found"),
             ("folder.sf2", "is not a file")]
    if os.geteuid() != 0:  # root reads any file
        with open(os.path.join(fonts, "locked.sf2"), "wb") as f:
            f.write(b"RIFF")
        os.chmod(os.path.join(fonts, "locked.sf2"), 0)
        cases.append(("locked.sf2", "cannot be read"))
    else:
        print("as root no file is unreadable: the locked file's case is left out")
    song = whole.write_fixture(os.path.join(ctx.folder, "song"), "mid", whole.LONG_SONG)
    for name, why in cases:
        named = os.path.join(fonts, name)
        monitor = Monitor(ctx.folder, "type='method_call',interface='org.freedesktop.Notifications',"
                                      "member='Notify'")
        try:
            program = ctx.start(song, {"VELMORA_SOUNDFONT": named})
            wait_until("Playing with the SoundFont found instead", lambda: playerctl("status") == "Playing")
            told = "The SoundFont %s (VELMORA_SOUNDFONT) %s; MIDI songs play with %s instead" % (named, why, instead)
            wait_until("a notification naming %s and %s" % (named, instead), lambda: told in monitor.text())
            time.sleep(1)
            if monitor.text().count("member=Notify") != 1:
                raise Failure("not one notification:\n" + monitor.text())
        finally:
            monitor.close()
        quit_player(program)
        with open(program.log_path, "rb") as f:
            lines = [l for l in f.read().decode("utf-8", "replace").splitlines() if "SoundFont" in l]
        line = "velmora: the SoundFont %s (VELMORA_SOUNDFONT) %s; MIDI songs play with %s instead" % (
            named, why, instead)
        if lines != [line]:
            raise Failure("%s: wanted the one line %r on stderr, got %r" % (name, line, lines))
        print("%s: %s" % (name, line))


SCENARIOS = {
    "volume-and-rate": volume_and_rate,
    "pause-twice": pause_twice,
    "late-hand-off": late_hand_off,
    "odd-names": odd_names,
    "song-with-blanks": song_with_blanks,
    "missing-as-written": missing_as_written,
    "bad-song-once": bad_song_once,
    "hand-off-missing": hand_off_missing,
    "soundfont-fallback": soundfont_fallback,
    "hand-off-one": hand_off_one,
    "hand-off-three": hand_off_three,
    "hand-off-after-end": hand_off_after_end,
    "hand-off-folder": hand_off_folder,
    "folder-of-links": folder_of_links,
    "state-and-position": state_and_position,
    "troubles": troubles,
    "modal-box": modal_box,
    "controls": controls,
    "song-ends": song_ends,
    "second-instance": second_instance,
    "media-keys": media_keys,
    "notification": notification,
    "no-bus": no_bus,
}


class Context:
    """A scenario's session, and what it starts programs with."""

    def __init__(self, executable, source, session, own_bus_name):
        self.executable, self.source, self.session = executable, source, session
        self.folder = session.folder
        self.own_bus_name = own_bus_name

    def launch(self, song, extra_env=None, capture=None):
        """A program of its own folder (its log, its runtime directory)."""
        home = tempfile.mkdtemp(prefix="program-", dir=self.folder)
        return self.session.launch(self.executable, song, home, capture=capture, extra_env=extra_env)

    def start(self, song, extra_env=None, capture=None):
        """A program playing the song, its player on the bus."""
        program = self.launch(song, extra_env, capture)
        program.wait_for_title(title_of(song), whole.TITLE_WAIT)
        wait_until("the player on the bus", lambda: "velmora" in run("playerctl", "-l")[1].split())
        return program

    def start_with_two_songs(self):
        """A program playing a .wav song, with a .mid one queued after it."""
        one = whole.write_fixture(os.path.join(self.folder, "one"), "wav", whole.LONG_SONG)
        two = whole.write_fixture(os.path.join(self.folder, "two"), "mid", whole.LONG_SONG)
        program = self.start(one)
        queue_file(two)
        return program, one, two


def main(argv):
    if len(argv) not in (4, 5) or argv[3] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    executable, source, scenario = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3]
    bus_tools = [] if scenario == "no-bus" else ["playerctl", "dbus-run-session", "dbus-send",
                                                 "dbus-monitor"]
    code = whole.missing_tools(skip_without=["Xvfb", "xdotool"] + bus_tools)
    if code is not None:
        return code
    if scenario != "no-bus":
        code = whole.in_private_session(argv, ON_PRIVATE_BUS)
        if code is not None:
            return code
    own_bus_name = os.path.abspath(argv[4]) if len(argv) == 5 else None
    return whole.run_scenario("velmora-media-", scenario, lambda session: SCENARIOS[scenario](
        Context(executable, source, session, own_bus_name)))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
