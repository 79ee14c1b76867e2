#!/usr/bin/env python3
"""Every #include "..." of the program, the platform and the desktop's bridges
runs downward: from a folder to the same folder or to one of a lower layer.

  check_layers.py SOURCE_DIR

Exits 0 when the tree keeps to the layers below, 1 naming each include that
runs upward or sideways and each folder that has no layer yet. It first
checks itself on a small made-up tree with one such include of each kind.
"""

import os
import re
import sys
import tempfile

# Lowest first. Folders of one layer never include each other.
LAYERS = [
    ("include",),            # the project's own Windows headers
    ("kernel32", "gdi32"),
    ("host", "winmm"),       # host: the toolkit-free interface the window system calls
    ("user32", "comdlg32"),
    ("shell32",),
    ("qt",),                 # the host's implementation with Qt
    ("seam", "app"),         # seam: platform/desktop.h and its one owner, desktop.cpp
    ("desktop",),            # the Linux desktop's bridges
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}

# Where a quoted include is looked for after the including file's own folder,
# as the build's include paths give it.
SEARCH = ["platform/include", "platform", ".", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".cpp")


def folder_of(relative):
    """The layer folder of a file's path relative to the top of the tree."""
    parts = relative.split("/")
    if parts[0] == "platform":
        return "seam" if len(parts) == 2 else parts[1]
    return parts[0]


def resolve(top, including, name):
    for base in [os.path.dirname(including)] + SEARCH:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(top, candidate)):
            return candidate
    return None  # generated at build time (mime_types.h, *.moc) or a system header


def faults(top):
    found = []
    unknown = set()
    for area in ("platform", "desktop", "app"):
        for dirpath, _dirs, files in os.walk(os.path.join(top, area)):
            for file in sorted(files):
                if not file.endswith(SOURCES):
                    continue
                including = os.path.relpath(os.path.join(dirpath, file), top)
                source = folder_of(including)
                if source not in RANK:
                    unknown.add(source)
                    continue
                with open(os.path.join(top, including), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for name in INCLUDE.findall(text):
                    target_path = resolve(top, including, name)
                    if target_path is None:
                        continue
                    target = folder_of(target_path)
                    if target not in RANK:
                        unknown.add(target)
                    elif target != source and RANK[target] >= RANK[source]:
                        way = "up" if RANK[target] > RANK[source] else "sideways"
                        found.append(f"{including}: #include \"{name}\" runs {way} ({source} -> {target})")
    found += [f"platform/{u}: a folder of no layer (add it to LAYERS)" for u in sorted(unknown)]
    return found


def check_itself():
    """The check finds an upward, a sideways and a layerless include."""
    files = {
        "platform/kernel32/process.cpp": '#include "desktop.h"\n#include "kernel32/cmdline.h"\n',
        "platform/kernel32/cmdline.h": "",
        "platform/desktop.h": '#include "winmm/trouble.h"\n',
        "platform/winmm/trouble.h": '#include "host/host.h"\n',
        "platform/host/host.h": "",
        "platform/newroom/a.cpp": "",
        "desktop/songs.cpp": '#include "platform/desktop.h"\n#include "mime_types.h"\n',
    }
    with tempfile.TemporaryDirectory() as top:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "w") as f:
                f.write(text)
        got = faults(top)
    expected = [
        'platform/kernel32/process.cpp: #include "desktop.h" runs up (kernel32 -> seam)',
        'platform/winmm/trouble.h: #include "host/host.h" runs sideways (winmm -> host)',
        "platform/newroom: a folder of no layer (add it to LAYERS)",
    ]
    if sorted(got) != sorted(expected):
        print("the check itself is broken; on its made-up tree it found:", *got, sep="\n  ")
        return False
    return True


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if not check_itself():
        return 1
    found = faults(sys.argv[1])
    for line in found:
        print(line)
    if not found:
        print("every include runs downward")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
