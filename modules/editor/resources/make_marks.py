#!/usr/bin/env python3
# Draws the four 20x20 RGBA validation marks of activity pieces into canvasedit/marks: a green
# tick and a red cross, on a white disc for pictures and bare for every other piece.
import math, os, struct, zlib

SIZE = 20
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "canvasedit", "marks")
GREEN, RED, WHITE = (0, 150, 40, 255), (200, 20, 20, 255), (255, 255, 255, 255)


def near_segment(px, py, x1, y1, x2, y2, width):
    dx, dy = x2 - x1, y2 - y1
    t = max(0, min(1, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy)) <= width / 2


def draw(segments, colour, disc):
    rows = []
    for y in range(SIZE):
        row = b"\x00"
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
            c = (0, 0, 0, 0)
            if disc and math.hypot(px - SIZE / 2, py - SIZE / 2) <= SIZE / 2 - 0.5:
                c = WHITE
            if any(near_segment(px, py, *s, 3.0) for s in segments):
                c = colour
            row += bytes(c)
        rows.append(row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
            chunk(b"IEND", b""))


TICK = [(4, 10, 8, 15), (8, 15, 16, 5)]
CROSS = [(5, 5, 15, 15), (5, 15, 15, 5)]

os.makedirs(HERE, exist_ok=True)
for name, segments, colour, disc in [("image_valid", TICK, GREEN, True), ("image_invalid", CROSS, RED, True),
                                     ("text_valid", TICK, GREEN, False), ("text_invalid", CROSS, RED, False)]:
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(draw(segments, colour, disc))
