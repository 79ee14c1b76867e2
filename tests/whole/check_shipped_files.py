#!/usr/bin/env python3
"""Checks of the files that ship with the program rather than of its code.

  check_shipped_files.py SOURCE_DIR demo-songs     the committed demo/ songs are
                                                   exactly what tools/demo/make_demo.py writes
  check_shipped_files.py SOURCE_DIR help-document  VELMORA.HLP tells the user about
                                                   every key, button and menu item
  check_shipped_files.py SOURCE_DIR desktop-entry  packaging/: the desktop entry's keys,
                                                   icons that are packaging/make-icon's output
  check_shipped_files.py SOURCE_DIR install BUILD_DIR
                                                   `cmake --install` lays the program out
"""

import filecmp
import os
import re
import subprocess
import sys
import tempfile
from html.parser import HTMLParser


def demo_songs(src, _build=None):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, os.path.join(src, "tools", "demo", "make_demo.py"), out],
                       check=True, stdout=subprocess.DEVNULL)
        names = sorted(os.listdir(out))
        problems = []
        for name in names:
            committed = os.path.join(src, "demo", name)
            if not os.path.exists(committed):
                problems.append("demo/%s is missing" % name)
            elif not filecmp.cmp(committed, os.path.join(out, name), shallow=False):
                problems.append("demo/%s differs from the generator's output" % name)
        with open(os.path.join(out, "velmora-theme.mid"), "rb") as f:
            smf = f.read()
        # Format 1, a tempo track and two instrument tracks.
        if smf[:4] != b"MThd" or smf[8:12] != b"\x00\x01\x00\x03":
            problems.append("velmora-theme.mid is not a format 1 file of 3 tracks")
        return problems


class TextOf(HTMLParser):
    def __init__(self):
        super().__init__()
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)


def help_document(src, _build=None):
    with open(os.path.join(src, "app", "help", "VELMORA.HLP"), encoding="utf-8") as f:
        html = f.read()
    parser = TextOf()
    parser.feed(html)
    text = re.sub(r"\s+", " ", " ".join(parser.parts))
    wanted = ["Alt+%s" % k for k in "apunrhbxc"] + [
        "F1", "Alt+Space", "Add Songs...", "Clear", "Play", "Pause", "Next", "Prev.",
        "Help...", "About...", "Exit", "Always on Top", "Continuous Loop",
        "Time: 00:01:05 / 00:03:20 (playing)", ".mid", ".rmi", ".wav",
        "right-click", "Drop files", "command line", "Shift+F10", "Menu key", "screen reader"]
    lower = text.lower()
    return ["the help document never mentions %r" % w for w in wanted if w.lower() not in lower]


def desktop_entry(src, _build=None):
    problems = []
    with open(os.path.join(src, "packaging", "velmora.desktop"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    if not lines or lines[0] != "[Desktop Entry]":
        problems.append("velmora.desktop does not start with [Desktop Entry]")
    keys = dict(line.split("=", 1) for line in lines if "=" in line)
    for key, value in [("Type", "Application"), ("Name", "Velmora 2"),
                       ("Exec", "velmora %f"), ("Icon", "velmora")]:
        if keys.get(key) != value:
            problems.append("velmora.desktop: %s is %r, not %r" % (key, keys.get(key), value))
    mime = keys.get("MimeType", "").split(";")
    for wanted in ["audio/midi", "audio/x-midi", "audio/x-wav", "audio/wav", "audio/vnd.wave"]:
        if wanted not in mime:
            problems.append("velmora.desktop: MimeType lacks %s" % wanted)
    for wanted in ["AudioVideo", "Audio", "Player"]:
        if wanted not in keys.get("Categories", "").split(";"):
            problems.append("velmora.desktop: Categories lacks %s" % wanted)
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([os.path.join(src, "packaging", "make-icon"), out], check=True,
                       stdout=subprocess.DEVNULL)
        for name in sorted(os.listdir(out)):
            if not filecmp.cmp(os.path.join(out, name), os.path.join(src, "packaging", name),
                               shallow=False):
                problems.append("packaging/%s is not make-icon's output from app/velmora.ico"
                                % name)
    return problems


def install(src, build=None):
    if build is None:
        return ["the install check needs the build folder"]
    problems = []
    with tempfile.TemporaryDirectory() as root:
        prefix = os.path.join(root, "usr")
        done = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                              capture_output=True, text=True)
        if done.returncode != 0:
            return ["cmake --install failed:\n" + done.stdout + done.stderr]
        for path in ["libexec/velmora/velmora", "libexec/velmora/VELMORA.HLP",
                     "share/applications/velmora.desktop",
                     "share/icons/hicolor/32x32/apps/velmora.png",
                     "share/icons/hicolor/128x128/apps/velmora.png"]:
            if not os.path.isfile(os.path.join(prefix, path)):
                problems.append("cmake --install did not write %s" % path)
        launcher = os.path.join(prefix, "bin", "velmora")
        if not os.path.islink(launcher):
            problems.append("bin/velmora is not a link")
        elif os.path.realpath(launcher) != os.path.realpath(
                os.path.join(prefix, "libexec", "velmora", "velmora")):
            problems.append("bin/velmora points to %s" % os.readlink(launcher))
        # The link is relative: the installed tree still works after a move.
        moved = os.path.join(root, "moved")
        os.rename(prefix, moved)
        if not os.access(os.path.join(moved, "bin", "velmora"), os.X_OK):
            problems.append("bin/velmora breaks when the installed tree moves")
    return problems


CHECKS = {"demo-songs": demo_songs, "help-document": help_document,
          "desktop-entry": desktop_entry, "install": install}


def main(argv):
    if len(argv) not in (3, 4) or argv[2] not in CHECKS:
        print(__doc__, file=sys.stderr)
        return 2
    problems = CHECKS[argv[2]](argv[1], *argv[3:])
    for p in problems:
        print("FAIL: " + p)
    if not problems:
        print("PASS: " + argv[2])
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
