#!/usr/bin/env python3
"""Draws the add-in's pictures into slideaddin/images: the answer letters A to E, T and F as blue
discs with a white letter (54 x 54), the check mark of the correct answer and the set-answer
button's icon."""
import os
import struct
import zlib

GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
}


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def letter_disc(letter, size=54, scale=4):
    glyph = GLYPHS[letter]
    left = (size - 5 * scale) // 2
    top = (size - 7 * scale) // 2
    centre = (size - 1) / 2

    def pixel(x, y):
        if (x - centre) ** 2 + (y - centre) ** 2 > (size / 2 - 1) ** 2:
            return (0, 0, 0, 0)
        gx, gy = (x - left) // scale, (y - top) // scale
        if 0 <= gx < 5 and 0 <= gy < 7 and x >= left and y >= top and glyph[gy][gx] == "1":
            return (255, 255, 255, 255)
        return (30, 90, 200, 255)

    return png(size, size, pixel)


def check(size=54):
    def on_stroke(x, y):
        # Two thick strokes: down-right from (10, 28) to (22, 40), then up-right to (46, 12).
        def near(x0, y0, x1, y1):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / float(dx * dx + dy * dy)))
            px, py = x0 + t * dx, y0 + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= 16

        return near(10, 28, 22, 40) or near(22, 40, 46, 12)

    return png(size, size, lambda x, y: (20, 160, 40, 255) if on_stroke(x, y) else (0, 0, 0, 0))


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slideaddin", "images")
    os.makedirs(folder, exist_ok=True)
    for letter in "ABCDETF":
        with open(os.path.join(folder, "answer-%s.png" % letter.lower()), "wb") as f:
            f.write(letter_disc(letter))
    with open(os.path.join(folder, "check.png"), "wb") as f:
        f.write(check())
    with open(os.path.join(folder, "set-answer.png"), "wb") as f:
        f.write(png(16, 16, lambda x, y: (20, 160, 40, 255) if abs((x - 2) - (15 - y)) < 2 and x > 5 or abs(x - y) < 2 and x <= 6 and y > 8 else (0, 0, 0, 0)))


if __name__ == "__main__":
    main()
