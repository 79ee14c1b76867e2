#!/usr/bin/env python3
"""Writes the demo songs of Velmora 2 into demo/ (or the folder given).

Everything here is composed and synthesised by this script, so the output is
the project's own and the same bytes come out on every run:

  velmora-theme.mid  a Standard MIDI File, format 1: a tempo track and two
                     instrument tracks (vibraphone tune over a bass line),
                     8 bars at 128 beats a minute, 15 seconds
  velmora-theme.rmi  the same tune in the RIFF "RMID" wrapper
  chimes.wav         four synthesised bell notes, 16-bit PCM mono, 3 seconds

Only the Python standard library is used.
"""

import math
import os
import struct
import sys
import wave

TICKS_PER_QUARTER = 480
TEMPO_US_PER_QUARTER = 468750  # 128 beats a minute
BEATS = 32                     # 8 bars of 4/4: 32 * 60 / 128 = 15 s

# The tune, bar by bar: (MIDI note, length in beats); None is a rest.
MELODY = [
    (76, 1), (79, 1), (84, 1.5), (83, 0.5),
    (81, 1), (76, 1), (72, 2),
    (77, 1), (81, 1), (84, 1), (81, 1),
    (79, 1.5), (77, 0.5), (76, 1), (74, 1),
    (76, 1), (79, 1), (84, 1), (88, 1),
    (86, 1), (84, 0.5), (81, 0.5), (76, 2),
    (77, 1), (74, 1), (79, 1), (83, 1),
    (84, 3), (None, 1),
]
# The bass line under it: C, Am, F, G, C, Am, Dm-G, C.
BASS = [
    (48, 2), (55, 2),
    (45, 2), (52, 2),
    (41, 2), (48, 2),
    (43, 2), (50, 2),
    (48, 2), (55, 2),
    (45, 2), (52, 2),
    (50, 2), (43, 2),
    (48, 3), (None, 1),
]


def vlq(value):
    """A MIDI variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track_chunk(events):
    """events: (absolute tick, bytes) in time order; adds the end of track."""
    data = bytearray()
    now = 0
    for tick, body in events:
        data += vlq(tick - now) + body
        now = tick
    data += vlq(BEATS * TICKS_PER_QUARTER - now) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)


def meta_text(kind, text):
    raw = text.encode("ascii")
    return bytes([0xFF, kind]) + vlq(len(raw)) + raw


def tempo_track():
    tempo = TEMPO_US_PER_QUARTER.to_bytes(3, "big")
    return track_chunk([
        (0, meta_text(0x03, "Velmora Theme")),
        (0, b"\xff\x58\x04\x04\x02\x18\x08"),   # 4/4
        (0, b"\xff\x51\x03" + tempo),
    ])


def instrument_track(name, channel, program, volume, notes, velocity):
    events = [
        (0, meta_text(0x03, name)),
        (0, bytes([0xC0 | channel, program])),
        (0, bytes([0xB0 | channel, 7, volume])),
    ]
    tick = 0
    for note, beats in notes:
        length = int(beats * TICKS_PER_QUARTER)
        if note is not None:
            events.append((tick, bytes([0x90 | channel, note, velocity])))
            # Release a little early so repeated notes are heard apart.
            events.append((tick + length - 20, bytes([0x80 | channel, note, 0x40])))
        tick += length
    assert tick == BEATS * TICKS_PER_QUARTER, name
    return track_chunk(events)


def midi_song():
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 3, TICKS_PER_QUARTER)
    return (header + tempo_track()
            + instrument_track("Vibraphone", 0, 11, 127, MELODY, 118)
            + instrument_track("Bass", 1, 32, 120, BASS, 110))


def rmi_song(smf):
    data = b"data" + struct.pack("<I", len(smf)) + smf
    if len(smf) % 2:
        data += b"\x00"
    return b"RIFF" + struct.pack("<I", 4 + len(data)) + b"RMID" + data


def chimes(rate=22050):
    """Four bell-like notes (C, E, G, high C), each 0.75 s, as 16-bit samples."""
    notes = [523.25, 659.26, 783.99, 1046.50]
    note_len = int(0.75 * rate)
    samples = []
    for freq in notes:
        for i in range(note_len):
            t = i / rate
            attack = min(1.0, i / (0.005 * rate))
            decay = math.exp(-4.0 * t)
            tone = (math.sin(2 * math.pi * freq * t)
                    + 0.4 * math.sin(2 * math.pi * 2.0 * freq * t)
                    + 0.15 * math.sin(2 * math.pi * 3.01 * freq * t))
            samples.append(int(12000 * attack * decay * tone))
    return rate, samples


def write_wave(path, rate, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "demo")
    os.makedirs(target, exist_ok=True)
    smf = midi_song()
    with open(os.path.join(target, "velmora-theme.mid"), "wb") as f:
        f.write(smf)
    with open(os.path.join(target, "velmora-theme.rmi"), "wb") as f:
        f.write(rmi_song(smf))
    rate, samples = chimes()
    write_wave(os.path.join(target, "chimes.wav"), rate, samples)
    print("wrote velmora-theme.mid, velmora-theme.rmi and chimes.wav to",
          os.path.normpath(target))


if __name__ == "__main__":
    main()
