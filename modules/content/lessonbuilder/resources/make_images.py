#!/usr/bin/env python3
"""Writes the activity wizard's pictures into lessonbuilder/images: the four step indicators
(a numbered disc, blue when the step is shown, grey otherwise), the age-range badges (coloured
when the subject has content for the range, grey otherwise) and one badge per subject key."""
import struct
import zlib
from pathlib import Path

# 3 x 5 digits, one row of three bits each.
DIGITS = {
    "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"],
    "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"],
    "5": ["111", "100", "111", "001", "111"],
    "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"],
    "0": ["111", "101", "101", "101", "111"],
}


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def text_at(text, scale, width, height):
    """The set of pixels of `text` drawn centred in digits `scale` pixels wide."""
    pixels = set()
    total = len(text) * 4 * scale - scale
    left = (width - total) // 2
    top = (height - 5 * scale) // 2
    for n, ch in enumerate(text):
        for row, bits in enumerate(DIGITS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dx in range(scale):
                        for dy in range(scale):
                            pixels.add((left + n * 4 * scale + col * scale + dx, top + row * scale + dy))
    return pixels


def disc(label, colour, size=28):
    digits = text_at(label, 3, size, size)
    centre = (size - 1) / 2

    def pixel(x, y):
        if (x - centre) ** 2 + (y - centre) ** 2 > (size / 2 - 1) ** 2:
            return (0, 0, 0, 0)
        return (255, 255, 255, 255) if (x, y) in digits else colour

    return png(size, size, pixel)


def badge(label, colour, width=72, height=40):
    digits = text_at(label, 3, width, height)

    def pixel(x, y):
        if x in (0, width - 1) or y in (0, height - 1):
            return (60, 60, 60, 255)
        return (255, 255, 255, 255) if (x, y) in digits else colour

    return png(width, height, pixel)


if __name__ == "__main__":
    out = Path(__file__).resolve().parent / "lessonbuilder" / "images"
    out.mkdir(parents=True, exist_ok=True)
    blue, grey = (37, 99, 199, 255), (170, 170, 170, 255)
    for step in range(1, 5):
        (out / f"step{step}_selected.png").write_bytes(disc(str(step), blue))
        (out / f"step{step}_up.png").write_bytes(disc(str(step), grey))
    colours = [(231, 120, 40, 255), (64, 160, 72, 255), (50, 120, 200, 255), (150, 80, 170, 255)]
    for n, (label, colour) in enumerate(zip(["57", "810", "1113", "1417"], colours)):
        (out / f"age{n}.png").write_bytes(badge(label, colour))
        (out / f"age{n}_disabled.png").write_bytes(badge(label, grey))
    (out / "subject_science.png").write_bytes(badge("", (64, 160, 72, 255)))
    (out / "subject_english.png").write_bytes(badge("", (50, 120, 200, 255)))
