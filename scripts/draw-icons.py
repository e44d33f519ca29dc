#!/usr/bin/env python3
"""Draws the application icon (icons/*.png): a rounded indigo square with a white "Q" ring whose
tail is a quill stroke. Standard library only; run it again after changing the drawing."""
import math
import os
import struct
import zlib

BACKGROUND = (79, 70, 229)
FOREGROUND = (255, 255, 255)
SAMPLES = 4  # per axis, for smooth edges


def coverage(x, y):
    """Which colour covers the point (x, y) in the unit square: None, 'bg' or 'fg'."""
    # Rounded square, corner radius 0.22.
    r = 0.22
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    # The ring of the Q.
    d = math.hypot(x - 0.47, y - 0.46)
    if 0.19 <= d <= 0.29:
        return "fg"
    # The tail: a thick stroke from inside the ring out to the lower right.
    ax, ay, bx, by = 0.55, 0.56, 0.80, 0.81
    t = max(0.0, min(1.0, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
    px, py = ax + t * (bx - ax), ay + t * (by - ay)
    if math.hypot(x - px, y - py) <= 0.045 + 0.02 * (1 - t):
        return "fg"
    return "bg"


def pixel(size, i, j):
    bg = fg = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            c = coverage((i + (sx + 0.5) / SAMPLES) / size, (j + (sy + 0.5) / SAMPLES) / size)
            bg += c == "bg"
            fg += c == "fg"
    total = SAMPLES * SAMPLES
    alpha = (bg + fg) / total
    if alpha == 0:
        return (0, 0, 0, 0)
    mix = fg / (bg + fg)
    rgb = tuple(round(b + (f - b) * mix) for b, f in zip(BACKGROUND, FOREGROUND))
    return rgb + (round(alpha * 255),)


def png(size):
    rows = b"".join(
        b"\0" + b"".join(bytes(pixel(size, i, j)) for i in range(size)) for j in range(size)
    )

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
    os.makedirs(folder, exist_ok=True)
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(size))


if __name__ == "__main__":
    main()
