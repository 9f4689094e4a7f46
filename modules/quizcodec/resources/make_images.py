#!/usr/bin/env python3
"""Writes the answer letters of the question pages: 40 x 40 discs, each with its letter in white."""
import struct
import zlib
from pathlib import Path

# 5 x 7 glyphs, one string a row, "#" for ink.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
}
SIZE, SCALE = 40, 4
DISC = (42, 96, 180, 255)


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def letter(glyph):
    left, top = (SIZE - 5 * SCALE) // 2, (SIZE - 7 * SCALE) // 2

    def pixel(x, y):
        dx, dy = x - SIZE / 2 + 0.5, y - SIZE / 2 + 0.5
        if dx * dx + dy * dy > (SIZE / 2) ** 2:
            return (0, 0, 0, 0)
        gx, gy = (x - left) // SCALE, (y - top) // SCALE
        if 0 <= gx < 5 and 0 <= gy < 7 and glyph[gy][gx] == "#":
            return (255, 255, 255, 255)
        return DISC

    return pixel


if __name__ == "__main__":
    folder = Path(__file__).parent / "obj_examviewserializer" / "images"
    folder.mkdir(parents=True, exist_ok=True)
    for name, glyph in GLYPHS.items():
        (folder / ("answer_%s.png" % name.lower())).write_bytes(png(SIZE, SIZE, letter(glyph)))
