#!/usr/bin/env python3
"""What runs out: velmora under an address space limit (ulimit -v) below
what it needs says so on one line and ends with status 1; above it, it
works (Alt+x ends it with status 0); where its threads cannot start (an
ordinary user whose process limit, ulimit -u, is 2, or a cgroup whose
pids.max is 4) it says so on one line, naming that limit, and ends with
status 1. A song that needs more samples than the limit leaves room for
(every preset of the large SoundFont) fails with one line, and the player
goes on. Never a signal, never a hang. The whole table of limits is
bench/limits.py.

  limits.py VELMORA address-space|threads|every-preset [sanitized]
"""

import os
import shutil
import sys

import whole_support
from whole_support import Failure

FONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"]
BASE_NEED_MB = 268  # VELMORA_BASE_ADDRESS_SPACE_MB
LARGE_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"


def need_mb(font):
    """What the player needs with `font` (desktop/room_to_start.cpp): the
    base and a thirty-second of the SoundFont, in whole MB."""
    need = (BASE_NEED_MB << 20) + (os.path.getsize(font) + 31) // 32
    return (need + (1 << 20) - 1) >> 20


def expect(outcome, fault, wanted, words):
    if fault or not outcome.startswith(wanted) or any(w not in outcome for w in words):
        raise Failure("wanted %s%s, got: %s" % (wanted, (" naming " + ", ".join(words)) if words else "",
                                                outcome))


def address_space(executable, fonts):
    def scenario(session):
        song = whole_support.write_fixture(session.folder, "mid", whole_support.LONG_SONG)
        for font in fonts:
            need = need_mb(font)
            for mb, wanted, words in ((128, "refused: ", ["ulimit -v", "128 MB", "%d MB" % need]),
                                      (need - 16, "refused: ", ["ulimit -v"]),
                                      (need + 32, "works", [])):
                outcome, fault = whole_support.run_under_limits(executable, session.display, session.folder,
                                                                song, font, limit_mb=mb)
                print("%s, ulimit -v %d MB: %s" % (os.path.basename(font), mb, outcome))
                expect(outcome, fault, wanted, words)
    return scenario


def task_cgroup():
    """A new cgroup for tasks where this process may make one (a writable
    cgroup v1 pids hierarchy or a unified one with the pids controller), or
    None."""
    for root in ("/sys/fs/cgroup/pids", "/sys/fs/cgroup"):
        folder = os.path.join(root, "velmora-limits-%d" % os.getpid())
        try:
            os.mkdir(folder)
        except OSError:
            continue
        if os.path.exists(os.path.join(folder, "pids.max")):
            return folder
        os.rmdir(folder)
    return None


def threads(executable, font):
    """Each limit of tasks that can refuse the player's threads, named as
    the one that bit."""
    def scenario(session):
        song = whole_support.write_fixture(session.folder, "mid", whole_support.LONG_SONG)
        os.chmod(song, 0o644)
        outcome, fault = whole_support.run_under_limits(executable, session.display, session.folder,
                                                        song, font, nproc=2)
        print("ulimit -u 2: %s" % outcome)
        expect(outcome, fault, "refused: ", ["threads", "ulimit -u"])
        if "pids.max" in outcome:
            raise Failure("the cgroup named where ulimit -u bit: " + outcome)
        cgroup = task_cgroup()
        if cgroup is None:
            print("no cgroup for tasks can be made here: the case of pids.max is left out")
            return
        try:
            with open(os.path.join(cgroup, "pids.max"), "w") as f:
                f.write("4")
            # The user's limit set too, far from what the player takes: the
            # cgroup's bit, not it.
            outcome, fault = whole_support.run_under_limits(executable, session.display, session.folder,
                                                            song, font, nproc=50000, cgroup=cgroup,
                                                            as_nobody=False)
        finally:
            os.rmdir(cgroup)
        print("pids.max 4 (ulimit -u 50000): %s" % outcome)
        expect(outcome, fault, "refused: ", ["threads", "pids.max in " + cgroup, "is 4"])
        if "ulimit -u" in outcome:
            raise Failure("ulimit -u named where the cgroup's pids.max bit: " + outcome)
    return scenario


def every_preset(executable, font):
    """The song that needs every sample of the large SoundFont, in room
    enough for the player but not for them: one line says that the song
    cannot play, for want of memory, and Alt+x still ends the program with
    status 0; with room for them, it plays without a word."""
    def scenario(session):
        song = whole_support.write_every_preset_song(session.folder)
        wanted = "velmora: cannot play %s: there is not enough memory for its sounds" % song
        for mb, said in ((need_mb(font) + 16, [wanted]), (1024, [])):
            outcome, fault = whole_support.run_under_limits(executable, session.display, session.folder,
                                                            song, font, limit_mb=mb)
            with open(os.path.join(session.folder, "velmora.log"), "rb") as f:
                lines = [l for l in f.read().decode("utf-8", "replace").splitlines()
                         if l.strip() and "no sound device" not in l and "session bus" not in l]
            print("ulimit -v %d MB: %s; said: %r" % (mb, outcome, lines))
            expect(outcome, fault, "works", [])
            if lines != said:
                raise Failure("wanted %r on stderr, got %r" % (said, lines))
    return scenario


def main(argv):
    if len(argv) not in (3, 4) or argv[2] not in ("address-space", "threads", "every-preset"):
        print(__doc__, file=sys.stderr)
        return 2
    if argv[2] in ("address-space", "every-preset") and argv[3:] == ["sanitized"]:
        # The address sanitizer maps terabytes of shadow memory at start.
        print("SKIP: a sanitizer build cannot run under an address space limit")
        return whole_support.SKIP
    tools = ["Xvfb", "xdotool", "prlimit"] + (["setpriv"] if os.geteuid() == 0 else [])
    missing = whole_support.missing_tools(skip_without=tools)
    if missing is not None:
        return missing
    fonts = [f for f in FONTS if os.path.exists(f)]
    if not fonts:
        print("SKIP: no General MIDI SoundFont in /usr/share/sounds/sf2")
        return whole_support.SKIP
    executable = os.path.abspath(argv[1])
    if os.geteuid() == 0 and argv[2] == "threads":
        # nobody must reach the program through its folders.
        path = os.path.dirname(executable)
        while path != "/":
            if not os.stat(path).st_mode & 0o001:
                print("SKIP: nobody cannot enter %s" % path)
                return whole_support.SKIP
            path = os.path.dirname(path)
    if argv[2] == "every-preset":
        if not os.path.exists(LARGE_FONT):
            print("SKIP: no %s" % LARGE_FONT)
            return whole_support.SKIP
        return whole_support.run_scenario("velmora-limits-", "limits every-preset",
                                          every_preset(executable, LARGE_FONT))
    if argv[2] == "address-space":
        return whole_support.run_scenario("velmora-limits-", "limits address-space",
                                          address_space(executable, fonts))
    return whole_support.run_scenario("velmora-limits-", "limits threads", threads(executable, fonts[0]))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
