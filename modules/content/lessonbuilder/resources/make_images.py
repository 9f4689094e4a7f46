#!/usr/bin/env python3
"""Writes the activity wizard's pictures into lessonbuilder/images: the four step indicators
(a numbered disc, blue when the step is shown, grey otherwise), the age-range badges (coloured
when the subject has content for the range, grey otherwise), one badge per subject key, and the
objective panel's tab and the eight pieces of its frame (corners and edges: 15 pixels on the
left and top, 25 on the right and bottom, where the frame casts its shadow); for the refine
step: the nine numbered bucket bubbles, the distractors' and the empty place's bubbles, the
include and exclude marks, the empty-place picture, the refresh icon and the three pieces of
the library tabs in their four states."""
import struct
import zlib
from pathlib import Path

# 3 x 5 digits and the dash, one row of three bits each.
DIGITS = {
    "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"],
    "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"],
    "5": ["111", "100", "111", "001", "111"],
    "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"],
    "0": ["111", "101", "101", "101", "111"],
    "6": ["111", "100", "111", "101", "111"],
    "9": ["111", "101", "111", "001", "111"],
    "-": ["000", "000", "111", "000", "000"],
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


def bubble(label, colour, size=16):
    """A numbered disc with a dark rim (`label` one digit, two pixels per bit) or a plain one."""
    digits = text_at(label, 2, size, size) if label else set()
    centre = (size - 1) / 2

    def pixel(x, y):
        d = (x - centre) ** 2 + (y - centre) ** 2
        if d > (size / 2) ** 2:
            return (0, 0, 0, 0)
        if d > (size / 2 - 1.2) ** 2:
            return (60, 60, 60, 255)
        return (255, 255, 255, 255) if (x, y) in digits else colour

    return png(size, size, pixel)


def cross_bubble(size=16):
    """A grey disc with a white cross: the distractors."""
    centre = (size - 1) / 2

    def pixel(x, y):
        if (x - centre) ** 2 + (y - centre) ** 2 > (size / 2) ** 2:
            return (0, 0, 0, 0)
        if 4 <= x <= 11 and (x == y or x + y == 15):
            return (255, 255, 255, 255)
        return (120, 120, 120, 255)

    return png(size, size, pixel)


def ring(size=16, colour=(150, 150, 150, 255)):
    """An open circle: the empty place."""
    centre = (size - 1) / 2

    def pixel(x, y):
        d = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
        return colour if size / 2 - 2.2 <= d <= size / 2 - 0.5 else (0, 0, 0, 0)

    return png(size, size, pixel)


def mark(include, size=16):
    """A green tick on white (include) or a red cross on white (exclude)."""
    green, red, white = (30, 150, 50, 255), (200, 40, 40, 255), (255, 255, 255, 255)

    def pixel(x, y):
        if x in (0, size - 1) or y in (0, size - 1):
            return (90, 90, 90, 255)
        if include:
            on = (3 <= x <= 6 and abs(y - (x + 5)) <= 1) or (6 <= x <= 12 and abs(y - (17 - x)) <= 1)
            return green if on else white
        on = 3 <= x <= 12 and (abs(x - y) <= 1 or abs(x + y - 15) <= 1)
        return red if on else white

    return png(size, size, pixel)


def refresh(size=24):
    """Two blue arrows on a circle."""
    import math
    blue = (38, 104, 206, 255)
    centre = (size - 1) / 2

    def pixel(x, y):
        d = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
        angle = math.degrees(math.atan2(y - centre, x - centre)) % 180
        if 6.5 <= d <= 9.5 and 20 <= angle <= 160:
            return blue
        # arrow heads at the arc ends
        for hx, hy in ((centre + 8, centre - 5), (centre - 8, centre + 5)):
            if abs(x - hx) + abs(y - hy) <= 3:
                return blue
        return (0, 0, 0, 0)

    return png(size, size, pixel)


def tab_piece(part, state):
    """One piece of a library tab, 26 pixels high: a rounded left end, a one-pixel middle or a
    rounded right end, filled with the state's colour."""
    fills = {"default": (225, 225, 225, 255), "checked": (255, 255, 255, 255),
             "highlighted": (235, 242, 252, 255), "pressed": (200, 214, 236, 255)}
    fill, line = fills[state], (160, 160, 160, 255)
    width = 1 if part == "mid" else 6
    checked = state == "checked"

    def pixel(x, y):
        if y == 25:
            return fill if checked else line
        if part == "mid":
            return line if y == 0 else fill
        edge = x if part == "left" else width - 1 - x
        if y < 5 and (5 - y) ** 2 + (5 - edge) ** 2 > 25:
            return (0, 0, 0, 0)
        if edge == 0 or y == 0 or (y < 5 and (5 - y) ** 2 + (5 - edge) ** 2 > 16):
            return line
        return fill

    return png(width, 26, pixel)


if __name__ == "__main__":
    out = Path(__file__).resolve().parent / "lessonbuilder" / "images"
    out.mkdir(parents=True, exist_ok=True)
    blue, grey = (37, 99, 199, 255), (170, 170, 170, 255)
    for step in range(1, 5):
        (out / f"step{step}_selected.png").write_bytes(disc(str(step), blue))
        (out / f"step{step}_up.png").write_bytes(disc(str(step), grey))
    colours = [(231, 120, 40, 255), (64, 160, 72, 255), (50, 120, 200, 255), (150, 80, 170, 255)]
    for n, (label, colour) in enumerate(zip(["5-7", "8-10", "11-13", "14-17"], colours)):
        (out / f"age{n}.png").write_bytes(badge(label, colour))
        (out / f"age{n}_disabled.png").write_bytes(badge(label, grey))
    (out / "subject_science.png").write_bytes(badge("", (64, 160, 72, 255)))
    (out / "subject_english.png").write_bytes(badge("", (50, 120, 200, 255)))
    (out / "subject_math.png").write_bytes(badge("", (231, 120, 40, 255)))
    (out / "subject_social_studies.png").write_bytes(badge("", (150, 80, 170, 255)))
    (out / "subject_music_and_arts.png").write_bytes(badge("", (30, 170, 170, 255)))
    (out / "objective_tab.png").write_bytes(tab())
    for name, (w, h, left, top) in frame_pieces().items():
        (out / f"objective_{name}.png").write_bytes(
            png(w, h, lambda x, y, left=left, top=top: frame_pixel(left + x, top + y, 120, 120)))
    colours = [(220, 60, 60, 255), (40, 140, 220, 255), (50, 170, 80, 255), (240, 170, 30, 255),
               (150, 80, 190, 255), (30, 170, 170, 255), (230, 110, 170, 255), (120, 90, 60, 255),
               (90, 110, 130, 255)]
    for n, colour in enumerate(colours, start=1):
        (out / f"bubble{n}.png").write_bytes(bubble(str(n), colour))
    (out / "bubble_invalid.png").write_bytes(cross_bubble())
    (out / "bubble_empty.png").write_bytes(ring())
    (out / "mark_include.png").write_bytes(mark(True))
    (out / "mark_exclude.png").write_bytes(mark(False))
    (out / "empty_place.png").write_bytes(ring(16, (38, 104, 206, 255)))
    (out / "refresh.png").write_bytes(refresh())
    for state in ("default", "checked", "highlighted", "pressed"):
        for part in ("left", "mid", "right"):
            (out / f"tab_{state}_{part}.png").write_bytes(tab_piece(part, state))
