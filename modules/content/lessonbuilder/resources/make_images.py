#!/usr/bin/env python3
"""Writes the activity wizard's pictures into lessonbuilder/images: the four step indicators
(a numbered disc, blue when the step is shown, grey otherwise), the age-range badges (coloured
when the subject has content for the range, grey otherwise), one badge per subject key, and the
objective panel's tab and the eight pieces of its frame (corners and edges: 15 pixels on the
left and top, 25 on the right and bottom, where the frame casts its shadow)."""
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


def frame_pixel(x, y, width, height):
    """A pixel of an objective frame `width` by `height`: a blue rounded border around white, a
    grey shadow 10 pixels to the right and below."""
    blue, white = (38, 104, 206, 255), (255, 255, 255, 255)
    right, bottom, radius = width - 10, height - 10, 10

    def inside(px, py, shrink):
        left, top, r, b = shrink, shrink, right - shrink, bottom - shrink
        if px < left or py < top or px >= r or py >= b:
            return False
        cx = min(max(px, left + radius), r - radius - 1)
        cy = min(max(py, top + radius), b - radius - 1)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2

    if inside(x, y, 4):
        return white
    if inside(x, y, 0):
        return blue
    if inside(x - 6, y - 6, 0):
        return (0, 0, 0, 60)
    return (0, 0, 0, 0)


def frame_pieces(width=120, height=120):
    """The eight pieces of the frame, by name: (piece width, height, left, top) cut from a frame."""
    return {
        "top_left": (15, 15, 0, 0), "top": (1, 15, 60, 0), "top_right": (25, 15, width - 25, 0),
        "left": (15, 1, 0, 60), "right": (25, 1, width - 25, 60),
        "bottom_left": (15, 25, 0, height - 25), "bottom": (1, 25, 60, height - 25),
        "bottom_right": (25, 25, width - 25, height - 25),
    }


def tab():
    """The objective tab, 96 by 60: a blue tab with rounded top corners and three white lines."""
    blue = (38, 104, 206, 255)

    def pixel(x, y):
        r = 12
        if y < r and (x < r or x >= 96 - r):
            cx = r if x < r else 96 - r - 1
            if (x - cx) ** 2 + (y - r) ** 2 > r ** 2:
                return (0, 0, 0, 0)
        if 24 <= x < 72 and y in (20, 21, 29, 30, 38, 39):
            return (255, 255, 255, 255)
        return blue

    return png(96, 60, pixel)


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
    (out / "objective_tab.png").write_bytes(tab())
    for name, (w, h, left, top) in frame_pieces().items():
        (out / f"objective_{name}.png").write_bytes(
            png(w, h, lambda x, y, left=left, top=top: frame_pixel(left + x, top + y, 120, 120)))
