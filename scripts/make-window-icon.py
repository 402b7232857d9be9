#!/usr/bin/env python3
"""Draws the launcher's window icon (a light hexagon on a dark rounded square) as a 256 px RGBA
PNG. Run once; the result is committed as ui/config/icons/window-icon.png and embedded."""
import math
import struct
import sys
import zlib

SIZE = 256
SAMPLES = 4  # per axis, for smooth edges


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


def pixel(px, py):
    bg = hexa = ring = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            if inside_rounded_square(x, y):
                bg += 1
                if inside_hexagon(x, y, 78):
                    if inside_hexagon(x, y, 52):
                        hexa += 1
                    else:
                        ring += 1
    n = SAMPLES * SAMPLES
    if bg == 0:
        return (0, 0, 0, 0)
    base = (24, 24, 27)      # panel
    accent = (245, 158, 11)  # amber
    inner = (9, 9, 11)       # window background
    parts = [(base, bg - hexa - ring), (accent, ring), (inner, hexa)]
    rgb = tuple(round(sum(c[i] * w for c, w in parts) / bg) for i in range(3))
    return rgb + (round(255 * bg / n),)


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "ui/config/icons/window-icon.png"
    with open(out, "wb") as f:
        f.write(png([[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]))
