#!/usr/bin/env python3
"""Draws the component manager's splash and about pictures into plugincatalog/images: the splash,
a blue gradient with the suite's name, and the about picture, a lighter band with the name that
the about box shows turned on its side. The update page's picture (update.png) is not drawn here."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plugincatalog", "images")

# 5 x 7 capitals for the suite's name.
GLYPHS = {
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    " ": ["00000"] * 7,
}


def write_png(name, width, height, rows):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def gradient(width, height, top, bottom):
    rows = []
    for y in range(height):
        t = y / max(1, height - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
        rows.append([colour] * width)
    return rows


def lettering(rows, text, left, top, scale, ink):
    for i, letter in enumerate(text):
        for r, bits in enumerate(GLYPHS[letter]):
            for c, bit in enumerate(bits):
                if bit != "1":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        rows[top + r * scale + dy][left + (i * 6 + c) * scale + dx] = ink


def centred(rows, width, text, top, scale, ink):
    lettering(rows, text, (width - (len(text) * 6 - 1) * scale) // 2, top, scale, ink)


os.makedirs(HERE, exist_ok=True)

# The splash: 480 x 300; the lower part stays plain for the logo, the title and the copyright.
splash = gradient(480, 300, (28, 62, 120), (8, 20, 48))
centred(splash, 480, "KAVRA SUITE", 80, 6, (255, 255, 255, 255))
for x in range(90, 390):
    for y in (140, 141):
        splash[y][x] = (250, 180, 60, 255)
write_png("splash.png", 480, 300, splash)

# The about picture: 320 x 160, turned to a 160 x 320 band in the about box (wide enough for a
# suite title at the foot of the band).
about = gradient(320, 160, (210, 226, 246), (150, 180, 225))
centred(about, 320, "KAVRA SUITE", 24, 4, (28, 62, 120, 255))
write_png("about.png", 320, 160, about)
