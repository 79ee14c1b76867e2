#!/usr/bin/env python3
"""Next (Alt+n) as a user presses it: the whole program on a private Xvfb
display, xdotool pressing Alt+n, from the key to the new song's first
audible frame (the callback recorder's per-song figure,
VELMORA_CALLBACK_TIMES), net of that song's lead-in; beside the fluidsynth
player's own next (its shell's player_next, written to its standard input),
its sound taken from its file driver through a pipe, in the same run.

    bench/next_key.py BUILD_DIR [ROUNDS] [SOUNDFONT]

The key goes through the X server's test extension from this script
(python3-xlib), as a keyboard's would; without python3-xlib, through
xdotool, whose own start-up then counts as well.
The queue is a silent song and a held organ chord that sounds from its
first frame: each round waits in the silent song until the chord's last
ring-out is over, presses Next (the chord starts), waits, and presses Next
again (back to the silent song). The chord's first round is its first play
(its presets pinned on the way), the later ones a song played before.
Both sides run on SDL's dummy driver or fluidsynth's file driver, paced by
the clock; nothing needs a sound card. Prints each side's figures in ms.
"""
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 8
font = sys.argv[3] if len(sys.argv) > 3 else "/usr/share/sounds/sf2/FluidR3_GM.sf2"
velmora = os.path.join(os.path.abspath(build), "velmora")
WAIT_QUIET = 3.5  # the chord's ring-out (reverb of FluidR3_GM) is over by then
WAIT_SOUND = 1.5


def smf(events, length_ms):
    """A format-0 file, 500 ticks a quarter at 120 bpm: one tick a ms."""
    def vlq(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.insert(0, 0x80 | (n & 0x7F))
            n >>= 7
        return bytes(out)
    body, now = b"", 0
    for at, data in sorted(events, key=lambda e: e[0]) + [(length_ms, b"\xff\x2f\x00")]:
        body += vlq(at - now) + data
        now = at
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 500) + b"MTrk" + struct.pack(">I", len(body)) + body


def median(values):
    v = sorted(values)
    return v[(len(v) - 1) // 2] if v else float("nan")


work = tempfile.mkdtemp()
quiet = os.path.join(work, "quiet.mid")
chord = os.path.join(work, "chord.mid")
with open(quiet, "wb") as f:
    f.write(smf([], 600000))
with open(chord, "wb") as f:
    notes = [(0, bytes([0xC0, 19]))]
    for k in (60, 64, 67):
        notes += [(0, bytes([0x90, k, 120])), (600000, bytes([0x80, k, 0]))]
    f.write(smf(notes, 600000))

display = ":%d" % (170 + os.getpid() % 100)
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=work, SDL_AUDIODRIVER="dummy", VELMORA_SOUNDFONT=font)
env.pop("DBUS_SESSION_BUS_ADDRESS", None)
for _ in range(100):
    if subprocess.call(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0:
        break
    time.sleep(0.1)


try:
    from Xlib import X, XK
    from Xlib.display import Display
    from Xlib.ext import xtest
except ImportError:  # python3-xlib missing: xdotool, whose own start then counts too
    Display = None
keyboard = None


def key(name):
    """Presses the key as a keyboard does, through the X server's test
    extension from this process (python3-xlib), so that the figure starts at
    the key and not at the start of a helper program; returns (the time just
    before, the time the press took to send). Without python3-xlib, xdotool:
    its own start-up (some 3 ms) is then in the figure."""
    global keyboard
    if Display is None:
        t = time.time_ns()
        subprocess.call(["xdotool", "key", "--delay", "0", name], env=env)
        return t, time.time_ns() - t
    if keyboard is None:
        keyboard = Display(display)
    codes = [keyboard.keysym_to_keycode(XK.string_to_keysym({"alt": "Alt_L"}.get(k, k))) for k in name.split("+")]
    t = time.time_ns()
    for c in codes:
        xtest.fake_input(keyboard, X.KeyPress, c)
    for c in reversed(codes):
        xtest.fake_input(keyboard, X.KeyRelease, c)
    keyboard.sync()
    return t, time.time_ns() - t


def lead_in():
    """The chord's first audible frame after the output's first frame, as
    the command line's song (the output starts with it)."""
    pulls = os.path.join(work, "lead.txt")
    p = subprocess.Popen([velmora, chord], env=dict(env, VELMORA_CALLBACK_TIMES=pulls),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    p.terminate()
    p.wait()
    first, sound = read_pulls(pulls)
    return (sound[0] - first) / 1e6 if sound else 0.0


def read_pulls(path):
    first, sound = 0, []
    with open(path) as f:
        for line in f:
            w = line.split()
            if w[0] == "first_pull_unix_ns":
                first = int(w[1])
            elif w[0] == "song_sound_unix_ns":
                sound.append(int(w[2]))
    return first, sound


def run_velmora():
    pulls = os.path.join(work, "pulls.txt")
    p = subprocess.Popen([velmora, quiet, chord], env=dict(env, VELMORA_CALLBACK_TIMES=pulls),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wid = subprocess.check_output(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Velmora"],
                                  env=env).split()[0]
    subprocess.call(["xdotool", "windowfocus", "--sync", wid], env=env)
    keys, tool = [], []
    for _ in range(rounds):
        time.sleep(WAIT_QUIET)
        t, took = key("alt+n")
        keys.append(t)
        tool.append(took / 1e6)
        time.sleep(WAIT_SOUND)
        key("alt+n")
    time.sleep(0.3)
    p.terminate()
    p.wait()
    _, sound = read_pulls(pulls)
    return [(s - k) / 1e6 for k, s in zip(keys, sound)], tool


def run_fluidsynth():
    fifo = os.path.join(work, "fluid.raw")
    if os.path.exists(fifo):
        os.unlink(fifo)
    os.mkfifo(fifo)
    p = subprocess.Popen(["fluidsynth", "-q", "-a", "file", "-o", "audio.file.name=" + fifo,
                          "-o", "audio.file.type=raw", "-o", "audio.file.format=s16", "-r", "44100",
                          font, quiet, chord, quiet, chord] + [quiet, chord] * rounds,
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    onsets, state = [], {"armed": False}
    lock = threading.Lock()

    def reader():
        with open(fifo, "rb") as f:
            while True:
                block = f.read(256)  # 64 frames, the file driver's period
                if not block:
                    return
                now = time.time_ns()
                with lock:
                    if not state["armed"]:
                        continue
                samples = struct.unpack("<%dh" % (len(block) // 2), block[: len(block) // 2 * 2])
                for i, s in enumerate(samples):
                    if s > 131 or s < -131:  # -48 dBFS
                        with lock:
                            state["armed"] = False
                        onsets.append(now - (len(samples) - i) // 2 * 1000000000 // 44100)
                        break

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    keys = []
    for _ in range(rounds):
        time.sleep(WAIT_QUIET)
        with lock:
            state["armed"] = True
        keys.append(time.time_ns())
        p.stdin.write(b"player_next\n")
        p.stdin.flush()
        time.sleep(WAIT_SOUND)
        p.stdin.write(b"player_next\n")
        p.stdin.flush()
    p.stdin.write(b"quit\n")
    p.stdin.flush()
    p.kill()
    p.wait()
    return [(o - k) / 1e6 for k, o in zip(keys, onsets)]


try:
    lead = lead_in()
    vel, tool = run_velmora()
    fl = run_fluidsynth()
    net = [v - lead for v in vel]
    fl = [v - lead for v in fl]  # the same synthesiser and song: the same lead-in
    print("soundfont %s, %d rounds, the chord's lead-in %.1f ms (taken off both)" % (os.path.basename(font), rounds, lead))
    if net:
        print("velmora    Alt+n to first sound: first play %.1f ms; played before median %.1f ms (%s)" % (
            net[0], median(net[1:]), " ".join("%.1f" % v for v in net[1:])))
    print("           of it the key's own sending (%s), median %.1f ms" % (
        "xdotool's run, start to exit" if Display is None else "XTest, to the server's reply", median(tool)))
    print("fluidsynth player_next to first sound, net: median %.1f ms (%s)" % (median(fl), " ".join("%.1f" % v for v in fl)))
finally:
    xvfb.terminate()
    subprocess.call(["rm", "-rf", work])
