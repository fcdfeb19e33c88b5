#!/usr/bin/env python3
"""Draws Vitrine's icon (resource 128): an open book on a display case, shapes
only, 32 x 32 with alpha. Run it in this folder: python3 make_icon.py"""

import struct
import zlib

SIZE = 32
FRAME = (40, 52, 64)
GLASS = (206, 226, 232)
PAGE = (252, 250, 244)
SHADE = (214, 208, 196)
SPINE = (18, 96, 112)


def draw():
    px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]

    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                px[y][x] = (c[0], c[1], c[2], 255)

    rect(2, 4, 30, 28, FRAME)      # the case
    rect(4, 6, 28, 26, GLASS)      # its glass
    rect(6, 9, 15, 23, PAGE)       # left page
    rect(17, 9, 26, 23, PAGE)      # right page
    rect(15, 8, 17, 24, SPINE)     # the spine
    for y in (12, 15, 18):         # lines of text, drawn as bars
        rect(8, y, 13, y + 1, SHADE)
        rect(19, y, 24, y + 1, SHADE)
    rect(4, 26, 28, 28, SPINE)     # the stand
    return px


def write_png(path, px):
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png("icon_128.png", draw())
