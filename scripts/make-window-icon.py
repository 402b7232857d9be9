#!/usr/bin/env python3
"""Draws the launcher's window icon (a light hexagon on a dark rounded square) as RGBA PNGs.
Run once; the results are committed: ui/config/icons/window-icon.png (256 px, embedded as the
window icon, and installed as the icon theme's 256 px icon) and ui/config/icons/hicolor/<n>.png
(drawn at each smaller size of the icon theme, installed with the desktop entry).

    make-window-icon.py [OUT.png]    the window icon only
    make-window-icon.py --hicolor    the icon theme's sizes"""
import math
import struct
import sys
import zlib

SIZE = 256  # the drawing's own units; other sizes are drawn to scale
SAMPLES = 4  # per axis at 256 px, for smooth edges; more at smaller sizes
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128)  # and 256: the window icon


def inside_rounded_square(x, y, margin=8, radius=48):
    lo, hi = margin, SIZE - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_hexagon(x, y, r):
    # Pointy-top hexagon centred in the icon.
    dx, dy = abs(x - SIZE / 2), abs(y - SIZE / 2)
    h = r * math.sqrt(3) / 2
    return dx <= h and dy <= r - dx / math.sqrt(3)


def pixel(px, py, size=SIZE):
    samples = SAMPLES * SIZE // size
    scale = SIZE / size
    bg = hexa = ring = 0
    for sy in range(samples):
        for sx in range(samples):
            x = (px + (sx + 0.5) / samples) * scale
            y = (py + (sy + 0.5) / samples) * scale
            if inside_rounded_square(x, y):
                bg += 1
                if inside_hexagon(x, y, 78):
                    if inside_hexagon(x, y, 52):
                        hexa += 1
                    else:
                        ring += 1
    n = samples * samples
    if bg == 0:
        return (0, 0, 0, 0)
    base = (24, 24, 27)      # panel
    accent = (245, 158, 11)  # amber
    inner = (9, 9, 11)       # window background
    parts = [(base, bg - hexa - ring), (accent, ring), (inner, hexa)]
    rgb = tuple(round(sum(c[i] * w for c, w in parts) / bg) for i in range(3))
    return rgb + (round(255 * bg / n),)


def png(rows, size=SIZE):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def draw(size):
    return png([[pixel(x, y, size) for x in range(size)] for y in range(size)], size)


if __name__ == "__main__":
    if sys.argv[1:] == ["--hicolor"]:
        for size in HICOLOR_SIZES:
            with open(f"ui/config/icons/hicolor/{size}.png", "wb") as f:
                f.write(draw(size))
    else:
        out = sys.argv[1] if len(sys.argv) > 1 else "ui/config/icons/window-icon.png"
        with open(out, "wb") as f:
            f.write(draw(SIZE))
