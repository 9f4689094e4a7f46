#!/usr/bin/env python3
# Draws the notebook program's pictures (RGBA PNG) into app_notebook/images: the program icon,
# the status-bar and menu pictures, the two tab pictures and the selected-tab foreground.
import os, struct, zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_notebook", "images")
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


def frame(px, x1, y1, x2, y2, c):
    rect(px, x1, y1, x2, y1 + 1, c)
    rect(px, x1, y2 - 1, x2, y2, c)
    rect(px, x1, y1, x1 + 1, y2, c)
    rect(px, x2 - 1, y1, x2, y2, c)


def page(size, ink):
    px = canvas(size)
    m = size // 8
    rect(px, m, m, size - m, size - m, (255, 255, 255, 255))
    frame(px, m, m, size - m, size - m, (60, 80, 120, 255))
    for i in range(m + 2, size - m - 2):
        px[size // 2 + (i % 5) - 2][i] = ink
    return px


def main():
    os.makedirs(HERE, exist_ok=True)
    png(os.path.join(HERE, "notebook.png"), page(32, (0, 0, 0, 255)))
    gallery = canvas(16)
    for i, c in enumerate([(220, 60, 60, 255), (60, 160, 60, 255), (60, 90, 220, 255), (230, 190, 40, 255)]):
        rect(gallery, 1 + (i % 2) * 7, 1 + (i // 2) * 7, 8 + (i % 2) * 7, 8 + (i // 2) * 7, c)
    png(os.path.join(HERE, "gallery.png"), gallery)
    tools = canvas(16)
    for i in range(12):
        rect(tools, 2 + i, 13 - i, 4 + i, 15 - i, (40, 40, 40, 255))
    rect(tools, 12, 1, 15, 4, (230, 120, 30, 255))
    png(os.path.join(HERE, "tools.png"), tools)
    settings = canvas(16)
    rect(settings, 3, 3, 13, 13, (90, 90, 110, 255))
    rect(settings, 6, 6, 10, 10, CLEAR)
    for x, y in [(7, 0), (7, 13), (0, 7), (13, 7)]:
        rect(settings, x, y, x + 3 if x != 7 else x + 2, y + 3 if y != 7 else y + 2, (90, 90, 110, 255))
    png(os.path.join(HERE, "settings.png"), settings)
    ink = canvas(16)
    rect(ink, 6, 1, 10, 9, (30, 110, 30, 255))
    for i in range(5):
        rect(ink, 3 + i, 9 + i, 13 - i, 10 + i, (30, 110, 30, 255))
    png(os.path.join(HERE, "download_ink.png"), ink)
    png(os.path.join(HERE, "tab_thumbnails.png"), page(24, (0, 0, 200, 255)))
    clip = canvas(24)
    rect(clip, 8, 2, 16, 22, (220, 220, 230, 255))
    frame(clip, 8, 2, 16, 22, (80, 80, 90, 255))
    png(os.path.join(HERE, "tab_attachments.png"), clip)
    fore = canvas(32)
    frame(fore, 0, 0, 32, 32, (255, 255, 255, 255))
    frame(fore, 1, 1, 31, 31, (255, 255, 255, 160))
    png(os.path.join(HERE, "tab_foreground.png"), fore)


main()
