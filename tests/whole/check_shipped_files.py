#!/usr/bin/env python3
"""Checks of the files that ship with the program rather than of its code.

  check_shipped_files.py SOURCE_DIR demo-songs     the committed demo/ songs are
                                                   exactly what tools/demo/make_demo.py writes
  check_shipped_files.py SOURCE_DIR help-document  VELMORA.HLP tells the user about
                                                   every key, button and menu item
"""

import filecmp
import os
import re
import subprocess
import sys
import tempfile
from html.parser import HTMLParser


def demo_songs(src):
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


def help_document(src):
    with open(os.path.join(src, "app", "help", "VELMORA.HLP"), encoding="utf-8") as f:
        html = f.read()
    parser = TextOf()
    parser.feed(html)
    text = re.sub(r"\s+", " ", " ".join(parser.parts))
    wanted = ["Alt+%s" % k for k in "apunrhbxc"] + [
        "F1", "Alt+Space", "Add Songs...", "Clear", "Play", "Pause", "Next", "Prev.",
        "Help...", "About...", "Exit", "Always on Top", "Continuous Loop",
        "Time: 00:01:05 / 00:03:20 (playing)", ".mid", ".rmi", ".wav",
        "right-click", "Drop files", "command line"]
    lower = text.lower()
    return ["the help document never mentions %r" % w for w in wanted if w.lower() not in lower]


CHECKS = {"demo-songs": demo_songs, "help-document": help_document}


def main(argv):
    if len(argv) != 3 or argv[2] not in CHECKS:
        print(__doc__, file=sys.stderr)
        return 2
    problems = CHECKS[argv[2]](argv[1])
    for p in problems:
        print("FAIL: " + p)
    if not problems:
        print("PASS: " + argv[2])
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
