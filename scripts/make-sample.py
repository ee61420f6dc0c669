#!/usr/bin/env python3
"""Writes samples/sample.bmp: a 256 x 128 picture of 256 colours of our own.

The palette is eight ramps of 32 colours, dark to bright. The top half shows
every palette entry as a 16 x 16 grid of swatches; the bottom half shows each
ramp as a band running from its darkest colour to its brightest.
"""
import struct
import sys

RAMPS = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0),
         (0, 1, 1), (1, 0, 1), (1, 1, 1), (1, 0.5, 0)]
WIDTH, HEIGHT = 256, 128


def palette():
    entries = []
    for r, g, b in RAMPS:
        for step in range(32):
            level = step * 255 // 31
            entries.append((round(r * level), round(g * level), round(b * level)))
    return entries


def pixel(x, y):
    if y < 64:  # 16 x 16 swatches of 16 x 4 pixels
        return (y // 4) * 16 + x // 16
    band = (y - 64) // 8
    return band * 32 + x // 8


def main(path):
    rows = []
    for y in reversed(range(HEIGHT)):  # bottom row first
        rows.append(bytes(pixel(x, y) for x in range(WIDTH)))
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette())
    data = b"".join(rows)
    offset = 14 + 40 + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(data), 2835, 2835, 256, 256)
    with open(path, "wb") as out:
        out.write(header + info + colours + data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "samples/sample.bmp")
