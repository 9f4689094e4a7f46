#!/usr/bin/env python3
# Draws the programs' icons (RGBA PNG) into this folder: a rounded square in the program's colour
# with its short name in block letters. 48 pixels for the desktop's menu and the launch pad
# (kavra-<name>.png), 24 pixels with one letter for the tray menu (<name>-24.png, copied into the
# programs' manifest folders as <name>.png), and
# the notebook file's icon (kavra-notebook-document.png). Run it again after changing a program.
import os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
INK = (0xFF, 0xFF, 0xFF, 255)
CLEAR = (0, 0, 0, 0)

# 5 x 7 letters, one string of five bits per row.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01111", "10000", "10000", "10011", "10001", "10001", "01111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
}

# Program file name, letters, the small icon's letter, colour.
PROGRAMS = [
    ("notebook", "NB", "N", (0x2F, 0x7D, 0xD1)),
    ("gradebook", "GB", "B", (0x2E, 0x9E, 0x5B)),
    ("gallery", "GA", "A", (0xE0, 0x8A, 0x1E)),
    ("tools", "TL", "T", (0x6B, 0x5B, 0xC9)),
    ("recorder", "RE", "R", (0xC9, 0x37, 0x37)),
    ("markup", "MK", "M", (0xD1, 0x4F, 0x9A)),
    ("scribepad", "TX", "X", (0x1E, 0x9E, 0xA8)),
    ("view", "CM", "C", (0x55, 0x63, 0x70)),
    ("launch", "LP", "L", (0x3A, 0x8E, 0xE6)),
]


def png(path, pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon(size, letters, colour, folded=False):
    radius = size // 6
    pixels = [[CLEAR] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            dx = max(radius - x, x - (size - 1 - radius), 0)
            dy = max(radius - y, y - (size - 1 - radius), 0)
            if dx * dx + dy * dy <= radius * radius:
                pixels[y][x] = colour + (255,)
    if folded:  # a page's folded corner, for a document
        for y in range(size // 3):
            for x in range(size - size // 3 + y, size):
                pixels[y][x] = CLEAR
    scale = 3 if size >= 48 else 2
    width = len(letters) * 5 * scale + (len(letters) - 1) * scale
    left, top = (size - width) // 2, (size - 7 * scale) // 2
    for i, letter in enumerate(letters):
        for row, bits in enumerate(GLYPHS[letter]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for sy in range(scale):
                        for sx in range(scale):
                            pixels[top + row * scale + sy][left + i * 6 * scale + col * scale + sx] = INK
    return pixels


for name, letters, small, colour in PROGRAMS:
    png(os.path.join(HERE, "kavra-%s.png" % name), icon(48, letters, colour))
    png(os.path.join(HERE, "%s-24.png" % name), icon(24, small, colour))
png(os.path.join(HERE, "kavra-notebook-document.png"), icon(48, "NB", PROGRAMS[0][3], folded=True))
