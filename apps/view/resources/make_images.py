#!/usr/bin/env python3
# Draws the camera view program's pictures (RGBA PNG) into app_view/images: the program icon, the
# waiting mark and the export cross-hair cursor.
import os, struct, zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_view", "images")
CLEAR = (0, 0, 0, 0)


def png(path, pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def canvas(size):
    return [[CLEAR] * size for _ in range(size)]


def rect(px, x1, y1, x2, y2, c):
    for y in range(y1, y2):
        for x in range(x1, x2):
            px[y][x] = c


def disc(size, c):
    px = canvas(size)
    r = size / 2
    for y in range(size):
        for x in range(size):
            if (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2 <= (r - 0.5) ** 2:
                px[y][x] = c
    return px


def camera(size):
    px = canvas(size)
    body = (60, 90, 160, 255)
    rect(px, 2, size // 4, size - 2, size - 4, body)
    rect(px, size // 3, size // 8, size - size // 3, size // 4, body)
    lens = disc(size // 2, (230, 236, 250, 255))
    o = size // 4
    for y in range(len(lens)):
        for x in range(len(lens)):
            if lens[y][x][3]:
                px[y + o + 1][x + o] = lens[y][x]
    return px


def crosshair(size):
    px = canvas(size)
    c = size // 2
    black = (0, 0, 0, 255)
    rect(px, c, 0, c + 1, size, black)
    rect(px, 0, c, size, c + 1, black)
    return px


os.makedirs(HERE, exist_ok=True)
png(os.path.join(HERE, "view.png"), camera(32))
png(os.path.join(HERE, "wait.png"), disc(32, (40, 70, 170, 255)))
png(os.path.join(HERE, "cursor_crosshair.png"), crosshair(23))
