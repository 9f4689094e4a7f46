#!/usr/bin/env python3
"""Draws the suite's logo into kos_oem/images/logo.png: a white rounded square holding the
initial K in the splash's blue over an amber bar, on a clear background. It is 56 pixels square,
so that the splash, which draws the logo's foot one logo height above its own foot, keeps it
clear of the copyright line below."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kos_oem", "images")
SIZE = 56
RADIUS = 11
CLEAR = (0, 0, 0, 0)
CARD = (255, 255, 255, 255)
INK = (28, 62, 120, 255)
ACCENT = (250, 180, 60, 255)
K = ["10001", "10010", "10100", "11000", "10100", "10010", "10001"]


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def coverage(x, y):
    """How much of pixel (x, y) the rounded square covers, from 4 x 4 samples."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            cx = min(max(px, RADIUS), SIZE - RADIUS)
            cy = min(max(py, RADIUS), SIZE - RADIUS)
            if (px - cx) ** 2 + (py - cy) ** 2 <= RADIUS * RADIUS:
                inside += 1
    return inside / 16


rows = []
for y in range(SIZE):
    row = []
    for x in range(SIZE):
        alpha = round(255 * coverage(x, y))
        row.append(CARD[:3] + (alpha,) if alpha else CLEAR)
    rows.append(row)
# The K: 5 x 7 cells of 6 pixels, centred a little above the middle; the bar below it.
scale, left, top = 6, (SIZE - 30) // 2, 5
for r, bits in enumerate(K):
    for c, bit in enumerate(bits):
        if bit == "1":
            for dy in range(scale):
                for dx in range(scale):
                    rows[top + r * scale + dy][left + c * scale + dx] = INK
for y in range(top + 7 * scale + 2, top + 7 * scale + 5):
    for x in range(left, left + 30):
        rows[y][x] = ACCENT

os.makedirs(HERE, exist_ok=True)
write_png(os.path.join(HERE, "logo.png"), rows)
