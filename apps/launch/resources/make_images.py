#!/usr/bin/env python3
# Draws the launch pad's logo (RGBA PNG) into app_launch/images: the product's name in block
# letters on two lines over a thin accent line, on a clear background. It is 70 pixels wide, so
# that it fits the pad of a single tile (64 + 20 + 26 pixels, 6 of frame on each side).
import os, struct, zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_launch", "images")
CLEAR = (0, 0, 0, 0)
INK = (0xE8, 0xEC, 0xF2, 255)
ACCENT = (0x3A, 0x8E, 0xE6, 255)

# 5 x 7 letters, one string of five bits per row.
GLYPHS = {
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    " ": ["00000"] * 7,
}


def png(name, pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(data)


def logo(lines=("KAVRA", "SUITE"), scale=2, pad=6, gap=4):
    columns = max(len(line) for line in lines)
    width = pad * 2 + columns * 6 * scale - scale
    height = pad * 2 + len(lines) * 7 * scale + (len(lines) - 1) * gap + 2 * scale
    px = [[CLEAR] * width for _ in range(height)]
    for n, text in enumerate(lines):
        top = pad + n * (7 * scale + gap)
        for i, letter in enumerate(text):
            for row, bits in enumerate(GLYPHS[letter]):
                for col, bit in enumerate(bits):
                    if bit != "1":
                        continue
                    for dy in range(scale):
                        for dx in range(scale):
                            px[top + row * scale + dy][pad + (i * 6 + col) * scale + dx] = INK
    for x in range(pad, width - pad):
        for dy in range(scale - 1):
            px[height - pad - scale + dy][x] = ACCENT
    return px


os.makedirs(HERE, exist_ok=True)
png("logo", logo())
