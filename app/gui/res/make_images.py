#!/usr/bin/env python3
"""Draws the converter's pictures: the banner, the page illustrations, the
progress picture and the help button's picture (BMP), the program and
progress icons and the link cursor (PNG). Shapes only, no text. The bitmap
sizes are the pixel sizes of their places in the dialog templates (dialog
units of 8-point MS Sans Serif, base units 6 x 13; the progress dialog's
Arial 8, 6 x 12). Run it in this folder: python3 make_images.py"""

import math
import struct
import zlib

MAGENTA = (255, 0, 255)
WHITE = (255, 255, 255)
FACE = (240, 240, 240)
INK = (40, 52, 64)
TEAL = (18, 96, 112)
TEAL_LIGHT = (64, 160, 170)
ORANGE = (236, 132, 36)
PAPER = (252, 250, 244)
PAPER_SHADE = (214, 208, 196)
SHADOW = (150, 150, 150)


class Canvas:
    def __init__(self, w, h, bg, alpha=255):
        self.w, self.h = w, h
        self.px = [(bg[0], bg[1], bg[2], alpha)] * (w * h)

    def put(self, x, y, c, a=255):
        if 0 <= x < self.w and 0 <= y < self.h:
            if a >= 255:
                self.px[y * self.w + x] = (c[0], c[1], c[2], 255)
            else:
                r, g, b, old = self.px[y * self.w + x]
                t = a / 255.0
                self.px[y * self.w + x] = (round(r + (c[0] - r) * t), round(g + (c[1] - g) * t),
                                           round(b + (c[2] - b) * t), max(old, a))

    def rect(self, x0, y0, x1, y1, c, a=255):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.put(x, y, c, a)

    def poly(self, pts, c, a=255):
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(self.h, int(math.ceil(max(ys))) + 1)):
            yc = y + 0.5
            xs = []
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(max(0, int(round(xs[i]))), min(self.w, int(round(xs[i + 1])))):
                    self.put(x, y, c, a)

    def disc(self, cx, cy, r, c, a=255):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c, a)

    def ring(self, cx, cy, r0, r1, color_of_angle):
        for y in range(int(cy - r1) - 1, int(cy + r1) + 2):
            for x in range(int(cx - r1) - 1, int(cx + r1) + 2):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r0 <= d <= r1:
                    self.put(x, y, color_of_angle(math.atan2(y + 0.5 - cy, x + 0.5 - cx)))

    def line(self, x0, y0, x1, y1, c, width=1, a=255):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(n + 1):
            t = i / n
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            self.rect(int(x - width / 2 + 0.5), int(y - width / 2 + 0.5),
                      int(x - width / 2 + 0.5) + width, int(y - width / 2 + 0.5) + width, c, a)

    def hgradient(self, x0, y0, x1, y1, c0, c1):
        for x in range(x0, x1):
            t = (x - x0) / max(1, x1 - x0 - 1)
            c = tuple(round(c0[i] + (c1[i] - c0[i]) * t) for i in range(3))
            self.rect(x, y0, x + 1, y1, c)

    def write_bmp(self, path):
        stride = (self.w * 3 + 3) & ~3
        rows = []
        for y in range(self.h - 1, -1, -1):
            row = bytearray()
            for x in range(self.w):
                r, g, b, _ = self.px[y * self.w + x]
                row += bytes((b, g, r))
            row += b"\0" * (stride - len(row))
            rows.append(bytes(row))
        bits = b"".join(rows)
        header = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(bits), 3780, 3780, 0, 0)
        with open(path, "wb") as f:
            f.write(struct.pack("<2sIHHI", b"BM", 14 + 40 + len(bits), 0, 0, 54) + header + bits)

    def write_png(self, path):
        raw = b"".join(b"\0" + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p)
                       for y in range(self.h))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def page(c, pts, paper=PAPER, edge=PAPER_SHADE, lines=True):
    """A page as a quadrilateral with faint rows of 'text' bars."""
    c.poly(pts, paper)
    for i in range(len(pts)):
        c.line(*pts[i], *pts[(i + 1) % len(pts)], edge)
    if lines:
        (x0, y0), (x1, y1), (x2, y2), (x3, y3) = pts
        for k in range(1, 7):
            t = k / 8.0
            ax, ay = x0 + (x3 - x0) * t, y0 + (y3 - y0) * t
            bx, by = x1 + (x2 - x1) * t, y1 + (y2 - y1) * t
            c.line(ax + (bx - ax) * 0.15, ay + (by - ay) * 0.15, ax + (bx - ax) * 0.85, ay + (by - ay) * 0.85,
                   (190, 196, 204))


def open_book(c, x, y, w, h, turning=0.0, mirror=False):
    """Two pages side by side; `turning` lifts the right page (0 flat, 1 upright)."""
    mid = x + w // 2
    c.poly([(x + 2, y + h + 2), (x + w + 2, y + h + 2), (x + w + 2, y + h + 5), (x + 2, y + h + 5)], SHADOW, 120)
    page(c, [(x, y + 4), (mid, y), (mid, y + h), (x, y + h + 2)])
    if turning <= 0:
        page(c, [(mid, y), (x + w, y + 4), (x + w, y + h + 2), (mid, y + h)])
    else:
        lift = int((w // 2) * (1 - turning))
        page(c, [(mid, y), (x + w, y + 4), (x + w, y + h + 2), (mid, y + h)], PAPER_SHADE, SHADOW, False)
        tip = mid + lift if not mirror else mid - lift
        page(c, [(mid, y), (tip, y - 6), (tip, y + h - 6), (mid, y + h)], WHITE, PAPER_SHADE, False)
    c.line(mid, y, mid, y + h, SHADOW)


def illustration(w, h, kind):
    c = Canvas(w, h, FACE)
    c.rect(0, 0, w, h, (228, 236, 238))
    if kind == "single":        # 132: one page with its corner turning
        page(c, [(8, 8), (w - 10, 8), (w - 10, h - 8), (8, h - 8)])
        c.poly([(w - 28, h - 8), (w - 10, h - 26), (w - 10, h - 8)], (228, 236, 238))
        c.poly([(w - 28, h - 8), (w - 10, h - 26), (w - 28, h - 26)], PAPER_SHADE)
    elif kind == "spread":      # 133: reading left to right
        open_book(c, 8, 14, w - 16, h - 30, turning=0.45)
    elif kind == "spread_rtl":  # 134: reading right to left
        open_book(c, 8, 14, w - 16, h - 30, turning=0.45, mirror=True)
    elif kind == "fold":        # 135: a page folding with its shadow
        open_book(c, 8, 14, w - 16, h - 30)
        mid = w // 2
        c.poly([(mid, 14), (w - 14, 24), (w - 30, h - 18), (mid, h - 16)], WHITE)
        c.poly([(mid, 14), (mid + 10, 16), (mid + 6, h - 16), (mid, h - 16)], SHADOW, 90)
    elif kind == "scroll":      # 136: a tall page and a scroll bar
        page(c, [(10, 10), (w - 22, 10), (w - 22, h - 10), (10, h - 10)])
        c.rect(w - 16, 10, w - 8, h - 10, (200, 206, 210))
        c.rect(w - 15, 30, w - 9, 70, TEAL_LIGHT)
    elif kind == "continuous":  # 137: pages one below the other
        for k in range(3):
            page(c, [(24, 6 + k * 28), (w - 24, 6 + k * 28), (w - 24, 30 + k * 28), (24, 30 + k * 28)], lines=False)
    elif kind == "paginated":   # 138: two spreads side by side
        open_book(c, 4, 20, w // 2 - 8, h - 40)
        open_book(c, w // 2 + 4, 20, w // 2 - 8, h - 40)
    return c


def banner(w, h):
    c = Canvas(w, h, TEAL)
    c.hgradient(0, 0, w, h, (10, 62, 78), (48, 150, 160))
    for k in range(9):
        c.disc(w - 60 - k * 46, h // 2 + int(18 * math.sin(k)), 10 + (k % 3) * 6, WHITE, 28)
    open_book(c, 24, 18, 150, h - 40, turning=0.35)
    for k in range(5):
        c.line(200 + k * 22, h - 22, 230 + k * 22, 18, ORANGE, 3, 180)
    return c


def progress_picture(w, h):
    c = Canvas(w, h, FACE)
    page(c, [(4, 6), (26, 6), (26, h - 8), (4, h - 8)])
    c.poly([(30, h // 2 - 6), (38, h // 2 - 6), (38, h // 2 - 12), (48, h // 2), (38, h // 2 + 12),
            (38, h // 2 + 6), (30, h // 2 + 6)], ORANGE)
    open_book(c, 44, 14, 20, h - 30)
    return c


def help_picture():
    c = Canvas(16, 16, MAGENTA)
    seg = lambda a: (220, 40, 40) if int((a + math.pi) / (math.pi / 2)) % 2 == 0 else WHITE
    c.ring(8, 8, 3.5, 7.5, seg)
    c.ring(8, 8, 7.5, 8.0, lambda a: (120, 30, 30))
    return c


def book_icon(size):
    c = Canvas(size, size, (0, 0, 0), 0)
    s = size / 32.0
    p = lambda pts: [(x * s, y * s) for x, y in pts]
    c.poly(p([(2, 8), (16, 5), (16, 28), (2, 30)]), PAPER)
    c.poly(p([(16, 5), (30, 8), (30, 30), (16, 28)]), WHITE)
    c.poly(p([(16, 5), (27, 1), (27, 23), (16, 28)]), ORANGE)
    c.line(16 * s, 5 * s, 16 * s, 28 * s, TEAL, max(1, int(s)))
    c.line(2 * s, 30 * s, 16 * s, 28 * s, TEAL, max(1, int(s)))
    c.line(16 * s, 28 * s, 30 * s, 30 * s, TEAL, max(1, int(s)))
    return c


def step_icon():
    c = Canvas(32, 32, (0, 0, 0), 0)
    c.poly([(16, 2), (28, 14), (22, 28), (10, 28), (4, 14)], ORANGE)
    c.poly([(16, 6), (24, 15), (20, 25), (12, 25), (8, 15)], (250, 190, 90))
    c.line(16, 6, 16, 28, (170, 80, 10), 2)
    return c


def hand_cursor():
    c = Canvas(32, 32, (0, 0, 0), 0)
    outline = [(6, 0), (9, 0), (10, 2), (10, 9), (13, 8), (16, 9), (19, 10), (21, 12), (21, 20), (18, 26),
               (7, 26), (3, 20), (0, 15), (1, 13), (3, 13), (6, 16)]
    c.poly([(x + 1, y + 1) for x, y in outline], (0, 0, 0))
    c.poly([(x + 1.5, y + 1.5) for x, y in [(6, 1), (8, 1), (9, 3), (9, 11), (12, 10), (15, 11), (18, 12),
                                           (20, 14), (20, 20), (17, 25), (8, 25), (4, 20), (1, 15), (2, 14),
                                           (3, 14), (6, 17)]], WHITE)
    return c


def main():
    banner(710, 98).write_bmp("bitmap_139.bmp")
    illustration(77, 86, "single").write_bmp("bitmap_132.bmp")
    illustration(116, 86, "spread").write_bmp("bitmap_133.bmp")
    illustration(116, 86, "spread_rtl").write_bmp("bitmap_134.bmp")
    illustration(116, 86, "fold").write_bmp("bitmap_135.bmp")
    illustration(95, 180, "scroll").write_bmp("bitmap_136.bmp")
    illustration(116, 86, "continuous").write_bmp("bitmap_137.bmp")
    illustration(116, 86, "paginated").write_bmp("bitmap_138.bmp")
    progress_picture(66, 57).write_bmp("bitmap_142.bmp")
    help_picture().write_bmp("bitmap_1019.bmp")
    book_icon(32).write_png("icon_128.png")
    step_icon().write_png("icon_143.png")
    hand_cursor().write_png("cursor_130.png")


if __name__ == "__main__":
    main()
