#!/usr/bin/env python3
# Draws the text tools' pictures (RGBA PNG, 24 x 24) into app_scribepad/images: one active and
# one inactive tray picture per mode, the menu's help and exit pictures, the pad's four key
# buttons, the pen cursor and the manifest's picture.
import os, struct, zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_scribepad", "images")
CLEAR = (0, 0, 0, 0)
INK = (40, 40, 40, 255)
GREY = (150, 150, 150, 255)
ON = (0x20, 0x90, 0x30, 255)


def png(name, pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(data)


def canvas():
    return [[CLEAR] * 24 for _ in range(24)]


def rect(px, x0, y0, x1, y1, c):
    for y in range(y0, y1):
        for x in range(x0, x1):
            if 0 <= y < 24 and 0 <= x < 24:
                px[y][x] = c


def line(px, x0, y0, x1, y1, c):
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(n + 1):
        x, y = round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n)
        rect(px, x, y, x + 2, y + 2, c)


def keyboard(c):
    px = canvas()
    rect(px, 1, 6, 23, 19, c)
    for row in (8, 11, 14):
        for x in range(3, 21, 4):
            rect(px, x, row, x + 2, row + 2, CLEAR)
    rect(px, 6, 16, 18, 17, CLEAR)
    return px


def pen(c):
    px = canvas()
    line(px, 4, 19, 18, 5, c)
    line(px, 2, 21, 4, 19, INK)
    return px


def pad(c):
    px = canvas()
    rect(px, 2, 3, 22, 21, c)
    rect(px, 4, 5, 20, 19, (255, 255, 204, 255))
    line(px, 5, 15, 9, 9, INK)
    line(px, 9, 9, 13, 15, INK)
    rect(px, 4, 16, 20, 17, (0, 0, 255, 255))
    return px


def arrow(points):
    px = canvas()
    for (a, b) in zip(points, points[1:]):
        line(px, a[0], a[1], b[0], b[1], INK)
    return px


os.makedirs(HERE, exist_ok=True)
for name, draw in (("keyboard", keyboard), ("write_anywhere", pen), ("writing_pad", pad)):
    png(name + "_active", draw(ON))
    png(name + "_inactive", draw(GREY))
help_ = canvas()
for (a, b) in (((7, 7), (12, 4)), ((12, 4), (17, 8)), ((17, 8), (12, 13)), ((12, 13), (12, 16))):
    line(help_, a[0], a[1], b[0], b[1], INK)
rect(help_, 11, 19, 14, 22, INK)
png("help", help_)
png("exit", [[INK if 4 <= x <= 19 and (abs(x - y) < 2 or abs(x + y - 23) < 2) else CLEAR for x in range(24)] for y in range(24)])
png("backspace", arrow([(20, 12), (4, 12), (9, 7), (4, 12), (9, 17)]))
png("enter", arrow([(19, 4), (19, 14), (4, 14), (9, 9), (4, 14), (9, 19)]))
png("tab", arrow([(3, 12), (18, 12), (13, 7), (18, 12), (13, 17), (18, 12), (20, 12)]))
space = canvas()
rect(space, 3, 13, 21, 16, INK)
rect(space, 3, 9, 5, 16, INK)
rect(space, 19, 9, 21, 16, INK)
png("space", space)
png("cursor_pen", pen(INK))
# The palette's applications menu shows the manifest's own picture.
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "manifests", "scribepad")
png("scribepad", keyboard(ON))
