#!/usr/bin/env python3
"""Draws the gallery's own pictures into app_gallery/images: folder.png, a 50 x 50 folder."""
import os
import struct
import zlib


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def folder(x, y):
    tab = 6 <= x <= 22 and 10 <= y <= 14
    body = 6 <= x <= 44 and 14 <= y <= 40
    if body and (y == 14 or y == 40 or x == 6 or x == 44):
        return (150, 100, 20, 255)
    if body:
        return (240, 190, 70, 255)
    if tab:
        return (220, 160, 50, 255)
    return (0, 0, 0, 0)


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_gallery", "images")
    os.makedirs(here, exist_ok=True)
    with open(os.path.join(here, "folder.png"), "wb") as f:
        f.write(png(50, 50, folder))


if __name__ == "__main__":
    main()
