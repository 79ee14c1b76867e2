#!/usr/bin/env python3
"""Peak memory of the whole program playing a looping queue, on a private
Xvfb display and SDL's dummy audio driver (as bench/program.sh):

    bench/queue_rss.py BUILD_DIR ROUNDS SECONDS SONG...

velmora starts with the first song on its command line; the others join
the queue through Add Songs (typed into the open-file dialog, several names
at once); then Next (Alt+n) is pressed every SECONDS until the queue has
come round ROUNDS times. Prints the process's peak RSS (VmHWM) and its RSS
at the end, in MB. The SoundFont is $VELMORA_SOUNDFONT.

ADD=hand-off: the other songs join instead as a file manager adds them, one
later `velmora SONG` each, handed to the running player over a private
session bus; so the figure holds no open-file dialog's leftovers."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "whole"))
import whole_support as whole  # noqa: E402


def status(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def main(argv):
    by_hand_off = os.environ.get("ADD") == "hand-off"
    if by_hand_off:
        code = whole.in_private_session(argv, "VELMORA_QUEUE_RSS_ON_BUS")
        if code is not None:
            return code
    build, rounds, seconds, songs = argv[1], int(argv[2]), float(argv[3]), argv[4:]
    executable = os.path.join(os.path.abspath(build), "velmora")
    with tempfile.TemporaryDirectory() as folder:
        links = folder  # the folder the program starts in, where the dialog opens
        for song in songs:
            os.symlink(os.path.abspath(song), os.path.join(links, os.path.basename(song)))
        songs = [os.path.join(links, os.path.basename(s)) for s in songs]
        display = whole.Display()
        try:
            program = whole.Program(executable, display, songs[0], folder,
                                    extra_env={"VELMORA_AUDIO": "sdl", "SDL_AUDIODRIVER": "dummy"})
            try:
                program.wait_for_title(whole.song_title(songs[0]), 30)
                if by_hand_off:
                    env = dict(os.environ, DISPLAY=display.name, VELMORA_AUDIO="silent")
                    for song in songs[1:]:
                        subprocess.run([executable, song], cwd=folder, env=env, check=True, timeout=10,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    time.sleep(1)
                elif len(songs) > 1:
                    program.press("alt+a")
                    dialog = program.wait_for_other_window("Open", 10)
                    # The names relative to the folder the program starts in
                    # (linked there), so that the dialog takes them all at once.
                    program.type_in(dialog, " ".join('"%s"' % os.path.basename(s) for s in songs[1:]))
                    for _ in range(5):
                        time.sleep(0.5)
                        if dialog not in program.shown_windows():
                            break
                        program.press_in(dialog, "Return", closes=True)
                    else:
                        raise whole.Failure("the open-file dialog did not take the songs")
                    time.sleep(1)
                titles = set()
                for _ in range(rounds * len(songs)):
                    program.press("alt+n")
                    time.sleep(seconds)
                    titles.add(program.title(program.window))
                if len(titles) != len(songs):
                    raise whole.Failure("played %d songs of %d: %r" % (len(titles), len(songs), sorted(titles)))
                pid = program.proc.pid
                if os.environ.get("SMAPS_TO"):  # the mappings at the end, to see what holds the memory
                    with open("/proc/%d/smaps" % pid) as f, open(os.environ["SMAPS_TO"], "w") as out:
                        out.write(f.read())
                print("songs %d rounds %d peak_rss_mb %.1f rss_end_mb %.1f"
                      % (len(songs), rounds, status(pid, "VmHWM"), status(pid, "VmRSS")))
            finally:
                program.close()
        finally:
            display.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
