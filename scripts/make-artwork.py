#!/usr/bin/env python3
"""Draws the companion's artwork reproducibly (no image library needed).

Writes vivezevad/app/artwork/Vivezevad.ico: the program icon, a steel-blue
disc with a white recoil chevron, at 16, 32 and 48 pixels with alpha.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "vivezevad", "app", "artwork")


def icon_pixels(size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    c = (size - 1) / 2.0
    radius = size / 2.0 - 0.5
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            cover = max(0.0, min(1.0, radius - d + 0.5))
            r, g, b = 70, 110, 160
            # chevron pointing right: two strokes meeting at the centre
            u, v = (x - c) / size, abs(y - c) / size
            if abs(u + v * 1.1 - 0.12) < 0.09 and u < 0.2 and v < 0.3:
                r, g, b = 245, 245, 245
            row.append((r, g, b, int(round(cover * 255))))
        rows.append(row)
    return rows


def bmp_entry(size):
    rows = icon_pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    andmask = b"\0" * (mask_row * size)
    return header + xor + andmask


def write_ico(path, sizes):
    images = [bmp_entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    write_ico(os.path.join(OUT, "Vivezevad.ico"), [16, 32, 48])
