#!/usr/bin/env python3
"""Checks of the files that ship with the program rather than of its code.

  check_shipped_files.py SOURCE_DIR demo-songs     the committed demo/ songs are
                                                   exactly what tools/demo/make_demo.py writes
  check_shipped_files.py SOURCE_DIR help-document  VELMORA.HLP tells the user about
                                                   every key, button and menu item
  check_shipped_files.py SOURCE_DIR desktop-entry  packaging/: the desktop entry's keys,
                                                   icons that are packaging/make-icon's output
  check_shipped_files.py SOURCE_DIR version        the About box shows debian/changelog's version
  check_shipped_files.py SOURCE_DIR install BUILD_DIR
                                                   `cmake --install` lays the program out,
                                                   updates the caches; the launcher's answers
"""

import filecmp
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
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
                       ("Exec", "velmora %F"), ("Icon", "velmora")]:
        if keys.get(key) != value:
            problems.append("velmora.desktop: %s is %r, not %r" % (key, keys.get(key), value))
    mime = keys.get("MimeType", "").split(";")
    for wanted in ["audio/midi", "audio/x-midi", "audio/mid", "audio/x-wav", "audio/wav",
                   "audio/vnd.wave"]:
        if wanted not in mime:
            problems.append("velmora.desktop: MimeType lacks %s" % wanted)
    for wanted in ["AudioVideo", "Audio", "Player"]:
        if wanted not in keys.get("Categories", "").split(";"):
            problems.append("velmora.desktop: Categories lacks %s" % wanted)
    icons = os.path.join(src, "packaging", "icons")
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([os.path.join(src, "packaging", "make-icon"), out], check=True,
                       stdout=subprocess.DEVNULL)
        made = sorted(os.listdir(out))
        for name in made:
            committed = os.path.join(icons, name)
            if not os.path.exists(committed):
                problems.append("packaging/icons/%s is missing" % name)
            elif not filecmp.cmp(os.path.join(out, name), committed, shallow=False):
                problems.append("packaging/icons/%s is not make-icon's output" % name)
        for name in sorted(set(os.listdir(icons)) - set(made)):
            problems.append("packaging/icons/%s is not made by make-icon" % name)
    for size in ICON_SIZES:
        name = "velmora-%d.png" % size
        if os.path.exists(os.path.join(icons, name)):
            problems += ["packaging/icons/%s: %s" % (name, p)
                         for p in png_problems(os.path.join(icons, name), size)]
    return problems


ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def png_problems(path, size):
    """An icon is size x size, 8-bit RGBA, and its top left corner is
    transparent (the first pixel of the first row is stored unfiltered
    whatever the row's filter, so it can be read without decoding the rest)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return ["not a PNG file"]
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    problems = []
    if (width, height) != (size, size):
        problems.append("is %dx%d, not %dx%d" % (width, height, size, size))
    if (depth, colour) != (8, 6):
        return problems + ["is not 8-bit RGBA (depth %d, colour type %d)" % (depth, colour)]
    pixels, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            pixels += data[at + 8:at + 8 + length]
        at += 12 + length
    first = zlib.decompressobj().decompress(pixels, 5)
    if len(first) < 5 or first[4] != 0:
        problems.append("the corner is not transparent")
    return problems


INSTALLED = ["bin/velmora", "libexec/velmora/velmora", "share/velmora/VELMORA.HLP",
             "share/man/man1/velmora.1", "share/applications/velmora.desktop",
             "share/mime/packages/velmora.xml", "share/metainfo/org.velmora.velmora2.metainfo.xml",
             "share/icons/hicolor/scalable/apps/velmora.svg"] + [
             "share/icons/hicolor/%dx%d/apps/velmora.png" % (n, n) for n in ICON_SIZES]

# The launcher's answers: (arguments, what the program is started with, or
# None when the launcher answers itself with that text at the start of stdout).
LAUNCHER_CASES = [
    (["--help"], None, "Usage: velmora [SONG]"),
    (["--version"], None, "velmora "),
    ([], [], None),
    (["./-name.mid"], ["./-name.mid"], None),
    (["--help", "x"], ["--help", "x"], None),
    (["--version", "--help"], ["--version", "--help"], None),
    (["My Songs/a b.mid"], ["My Songs/a b.mid"], None),
    (["-h"], ["-h"], None),
]

# Stands in for the program: prints each argument on a line of its own.
STUB = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"


def launcher_problems(launcher, version):
    problems = []
    for args, passed, answer in LAUNCHER_CASES:
        done = subprocess.run([launcher] + args, capture_output=True, text=True)
        if done.returncode != 0:
            problems.append("velmora %s: exit code %d" % (args, done.returncode))
        elif answer is not None:
            if not done.stdout.startswith(answer):
                problems.append("velmora %s wrote %r" % (args, done.stdout[:80]))
            if args == ["--version"] and done.stdout != "velmora %s\n" % version:
                problems.append("velmora --version wrote %r, not version %s" % (done.stdout, version))
        elif done.stdout.splitlines() != passed:
            problems.append("velmora %s started the program with %s"
                            % (args, done.stdout.splitlines()))
    return problems


def changelog_version(src):
    with open(os.path.join(src, "debian", "changelog"), encoding="utf-8") as f:
        return re.match(r"velmora \(([^)]+)\)", f.readline()).group(1)


def install(src, build=None):
    if build is None:
        return ["the install check needs the build folder"]
    problems = []
    with tempfile.TemporaryDirectory() as root:
        prefix = os.path.join(root, "usr")
        env = dict(os.environ)
        env.pop("DESTDIR", None)
        done = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                              capture_output=True, text=True, env=env)
        if done.returncode != 0:
            return ["cmake --install failed:\n" + done.stdout + done.stderr]
        for path in INSTALLED:
            if not os.path.isfile(os.path.join(prefix, path)):
                problems.append("cmake --install did not write %s" % path)
        # The post-install step brought the prefix's caches up to date, where
        # the tools are installed.
        caches = [("update-desktop-database", "share/applications/mimeinfo.cache", "audio/mid="),
                  ("update-mime-database", "share/mime/audio/mid.xml", "RIFF MIDI"),
                  ("gtk-update-icon-cache", "share/icons/hicolor/icon-theme.cache", "")]
        for tool, path, text in caches:
            if shutil.which(tool) is None:
                continue
            full = os.path.join(prefix, path)
            if not os.path.isfile(full):
                problems.append("after cmake --install, %s is missing (%s)" % (path, tool))
            elif text:
                with open(full, encoding="utf-8", errors="replace") as f:
                    if text not in f.read():
                        problems.append("%s lacks %r" % (path, text))
        launcher = os.path.join(prefix, "bin", "velmora")
        program = os.path.join(prefix, "libexec", "velmora", "velmora")
        # F1 in the installed program shows the help document from share/velmora.
        if os.path.isfile(program):
            done = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__),
                                   "run_velmora.py"), program, "help-window", "wav"],
                                  capture_output=True, text=True)
            if done.returncode not in (0, 77):
                problems.append("the installed program's help window: " + done.stdout
                                + done.stderr)
        if os.path.isfile(launcher) and os.path.isfile(program):
            with open(program, "w") as f:
                f.write(STUB)
            # The launcher finds the program relative to itself: the installed
            # tree still works after a move.
            moved = os.path.join(root, "moved")
            os.rename(prefix, moved)
            problems += launcher_problems(os.path.join(moved, "bin", "velmora"),
                                          changelog_version(src))
    return problems


def version(src, _build=None):
    """The version is written once, in debian/changelog; the About box of the
    program's own resources shows it too and must agree."""
    wanted = changelog_version(src)
    with open(os.path.join(src, "app", "velmora.rc"), encoding="latin-1") as f:
        shown = re.search(r'"Velmora 2 v\. ([^\\"]+)', f.read())
    if not shown:
        return ["app/velmora.rc: the About box shows no version"]
    if shown.group(1) != wanted:
        return ["the About box shows version %s, debian/changelog %s" % (shown.group(1), wanted)]
    return []


CHECKS = {"demo-songs": demo_songs, "help-document": help_document,
          "desktop-entry": desktop_entry, "install": install, "version": version}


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
