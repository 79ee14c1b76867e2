#!/usr/bin/env python3
"""How the window answers while a large folder is walked, on a private Xvfb
display and a private session bus:

    bench/folder_walk.py BUILD_DIR [RUNS] [FANOUT] [SONGS]

Makes a tree three levels deep of FANOUT folders each (FANOUT + FANOUT^2 +
FANOUT^3 folders), SONGS empty .mid files and ten links to itself in every
folder, starts velmora with a song, then RUNS times hands it the tree by
MPRIS OpenUri and, until the call returns (the walk is done and its songs
are in), times round trips through the window's thread (a Properties.Get
of PlaybackStatus, answered there). Prints, per run, the walk's wall time,
the number of round trips and their median and worst time in ms; then the
time from Quit, sent while a walk runs, to the process's end (goal: the
window answers within 500 ms, the program ends within 500 ms)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "whole"))
import whole_support as whole  # noqa: E402

PLAYER = ["--dest=org.mpris.MediaPlayer2.velmora", "/org/mpris/MediaPlayer2"]


def call(*args, wait=True):
    command = ["dbus-send", "--session", "--print-reply"] + PLAYER + list(args)
    if not wait:
        return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60).returncode


def round_trip():
    start = time.monotonic()
    if call("org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
            "string:PlaybackStatus") != 0:
        raise SystemExit("the player did not answer")
    return (time.monotonic() - start) * 1000


def make_tree(top, fanout, songs):
    folders = [top]
    level = [top]
    for _ in range(3):
        level = [os.path.join(parent, "f%d" % i) for parent in level for i in range(fanout)]
        folders += level
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
        for i in range(songs):
            open(os.path.join(folder, "%d.mid" % i), "w").close()
        for i in range(10):
            os.symlink(".", os.path.join(folder, "self%d" % i))
    return len(folders)


def main(argv):
    code = whole.in_private_session(argv, "VELMORA_FOLDER_WALK_ON_BUS")
    if code is not None:
        return code
    build = os.path.abspath(argv[1])
    runs = int(argv[2]) if len(argv) > 2 else 5
    fanout = int(argv[3]) if len(argv) > 3 else 12
    songs = int(argv[4]) if len(argv) > 4 else 4
    executable = os.path.join(build, "velmora")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with tempfile.TemporaryDirectory() as folder:
        top = os.path.join(folder, "tree")
        count = make_tree(top, fanout, songs)
        print("tree: %d folders, %d songs, %d links" % (count, count * songs, count * 10))
        display = whole.Display()
        try:
            song = os.path.join(os.path.abspath(source), "demo", "chimes.wav")
            program = whole.Program(executable, display, song, folder)
            program.wait_for_title(whole.song_title(song), 30)
            while call("org.freedesktop.DBus.Peer.Ping") != 0:
                time.sleep(0.1)
            for run in range(runs):
                start = time.monotonic()
                walk = call("org.mpris.MediaPlayer2.Player.OpenUri", "string:file://" + top, wait=False)
                times = []
                while walk.poll() is None:
                    times.append(round_trip())
                took = (time.monotonic() - start) * 1000
                print("run %d: walk %.0f ms, %d round trips, median %.1f ms, worst %.1f ms"
                      % (run + 1, took, len(times), statistics.median(times) if times else 0,
                         max(times) if times else 0))
                call("org.mpris.MediaPlayer2.Player.Stop")
                # Clear (Alt+c) so that every run walks into an empty queue.
                program.press("alt+c")
            walk = call("org.mpris.MediaPlayer2.Player.OpenUri", "string:file://" + top, wait=False)
            start = time.monotonic()
            call("org.mpris.MediaPlayer2.Quit")
            status = program.wait_exit(30)
            print("Quit during a walk: ended with status %d after %.0f ms"
                  % (status, (time.monotonic() - start) * 1000))
            walk.wait(30)
            program.close()
        finally:
            display.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
