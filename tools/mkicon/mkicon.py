#!/usr/bin/env python3
"""Writes app/velmora.ico, the program's icon: black music notation on a
light grey square (a staff of five lines, two flagged notes at the top, a
sharp sign and two more notes across the lower lines).

The file is one 32 x 32 image with 4 bits per pixel and the standard
16-colour palette, of which only black and light grey are used, and an
all-zero AND mask, so the icon is fully opaque.

usage: mkicon.py [OUTPUT]   (default: app/velmora.ico beside this tool)
"""

import os
import struct
import sys

SIZE = 32
BLACK = 0        # palette index of (0, 0, 0)
LIGHT_GREY = 7   # palette index of (192, 192, 192)

# The platform's standard 16 colours, in palette order, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

STAFF_LINES = [10, 15, 20, 25, 30]

# The notation, in pixels of the 32 x 32 image (packaging/make-icon draws
# the same design as a scalable picture from these tables):
# notes as (left column, top row of the head, top row of the stem, flag),
# and the sharp sign as (left column, top row of its upper space).
NOTES = [
    (6, 11, 0, True),     # two flagged notes at the top of the staff
    (17, 8, 0, True),
    (12, 26, 16, False),  # two more notes across the lower lines
    (23, 21, 11, False),
]
SHARP = (1, 16)


class Canvas:
    """Pixels as palette indexes, row 0 at the top."""

    def __init__(self):
        self.rows = [[LIGHT_GREY] * SIZE for _ in range(SIZE)]

    def set(self, x, y):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.rows[y][x] = BLACK

    def hline(self, x0, x1, y):
        for x in range(x0, x1 + 1):
            self.set(x, y)

    def vline(self, x, y0, y1):
        for y in range(min(y0, y1), max(y0, y1) + 1):
            self.set(x, y)

    def note_head(self, x, top):
        """A filled head 6 wide and 4 high, tilted up to the right, with its
        top row at top and its left column at x: it fills one space of the
        staff, or sits across a line."""
        self.hline(x + 2, x + 4, top)
        self.hline(x, x + 5, top + 1)
        self.hline(x, x + 5, top + 2)
        self.hline(x + 1, x + 3, top + 3)

    def note(self, x, top, stem_top, flag=False):
        """A head with its stem up on the right; a flag hangs from the top."""
        self.note_head(x, top)
        stem_x = x + 5
        self.vline(stem_x, stem_top, top + 1)
        if flag:
            for i in range(6):
                self.set(stem_x + 1 + i // 2, stem_top + 1 + i)
                self.set(stem_x + 1 + i // 2, stem_top + 2 + i)

    def sharp(self, x, top):
        """A sharp sign whose bars lie in the two spaces starting at rows top
        and top + 5: two uprights and two thick rising bars."""
        self.vline(x + 2, top - 3, top + 10)
        self.vline(x + 5, top - 4, top + 9)
        for bar_y in (top + 1, top + 6):
            for i in range(8):
                self.set(x + i, bar_y + 1 - i // 4)
                self.set(x + i, bar_y + 2 - i // 4)


def draw():
    c = Canvas()
    for y in STAFF_LINES:
        c.hline(0, SIZE - 1, y)
    for x, top, stem_top, flag in NOTES[:2]:
        c.note(x, top, stem_top, flag=flag)
    c.sharp(*SHARP)
    for x, top, stem_top, flag in NOTES[2:]:
        c.note(x, top, stem_top, flag=flag)
    return c


def ico_bytes(canvas):
    width = height = SIZE
    xor_row = width // 2                 # two pixels a byte
    and_row = ((width + 31) // 32) * 4   # one bit a pixel, rows padded to 32 bits
    xor = bytearray()
    for row in reversed(canvas.rows):    # bitmaps are stored bottom-up
        for x in range(0, width, 2):
            xor.append(row[x] << 4 | row[x + 1])
    and_mask = bytes(and_row * height)   # all opaque
    header = struct.pack('<IiiHHIIiiII', 40, width, height * 2, 1, 4, 0,
                         len(xor) + len(and_mask), 0, 0, 0, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    image = header + palette + bytes(xor) + and_mask
    assert len(image) == 744, len(image)
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', width, height, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main(argv):
    if len(argv) > 2:
        sys.stderr.write(__doc__)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) == 2 else os.path.join(here, '..', '..', 'app', 'velmora.ico')
    with open(out, 'wb') as f:
        f.write(ico_bytes(draw()))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
