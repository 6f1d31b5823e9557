#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Draws the division block's 30 x 30 palette icon, divf.png.

The picture is set pixel by pixel (no fonts, no image library), so every
machine writes the same bytes:

    python3 make_icon.py [OUTPUT]      # default: divf.png beside this file

Frame: a 2-pixel outline with rounded corners along the canvas edge.
Figure: the fraction a/b, "a" upper left, a rising stroke, "b" lower right.
Everything else stays fully transparent.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 30
FRAME = (0x1F, 0x1F, 0x1F)
GLYPH = (0x00, 0x00, 0x00)
STROKE = (0x1C, 0x1F, 0x24)
SUBSAMPLES = 4  # per axis, for the anti-aliased frame corners and stroke

# Glyphs drawn on whole pixels, so they stay crisp at this size.
LETTER_A = (5, 5, [
    ".####.",
    "##..##",
    "....##",
    ".#####",
    "##..##",
    "##..##",
    "##.###",
    ".###.#",
])
LETTER_B = (17, 16, [
    "##....",
    "##....",
    "##....",
    "#####.",
    "##..##",
    "##..##",
    "##..##",
    "##..##",
    "#####.",
])


def rounded_box_distance(x, y, left, top, right, bottom, radius):
    """Signed distance from (x, y) to a rounded rectangle's edge (< 0 inside)."""
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment_distance(x, y, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy))


def coverage(inside, px, py):
    """Fraction of pixel (px, py) for which inside(x, y) holds."""
    hits = 0
    for sy in range(SUBSAMPLES):
        for sx in range(SUBSAMPLES):
            x = px + (sx + 0.5) / SUBSAMPLES
            y = py + (sy + 0.5) / SUBSAMPLES
            hits += inside(x, y)
    return hits / (SUBSAMPLES * SUBSAMPLES)


def in_frame(x, y):
    outer = rounded_box_distance(x, y, 0, 0, SIZE, SIZE, 3.0)
    inner = rounded_box_distance(x, y, 2, 2, SIZE - 2, SIZE - 2, 1.0)
    return outer <= 0 and inner > 0


def in_stroke(x, y):
    # Pixel centres (6, 22) to (22, 6), 3 pixels thick, with square-ish ends.
    return segment_distance(x, y, 6.5, 22.5, 22.5, 6.5) <= 1.5


def draw():
    pixels = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    for py in range(SIZE):
        for px in range(SIZE):
            for shape, colour in ((in_frame, FRAME), (in_stroke, STROKE)):
                alpha = round(255 * coverage(shape, px, py))
                if alpha:
                    pixels[py][px] = colour + (alpha,)
    for left, top, rows in (LETTER_A, LETTER_B):
        for dy, row in enumerate(rows):
            for dx, cell in enumerate(row):
                if cell == "#":
                    pixels[top + dy][left + dx] = GLYPH + (255,)
    return pixels


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def encode_png(pixels):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    phys = struct.pack(">IIB", 2834, 2834, 1)  # 72 dpi, in pixels per metre
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"pHYs", phys)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "divf.png")
    with open(out, "wb") as f:
        f.write(encode_png(draw()))


if __name__ == "__main__":
    main()
