#!/usr/bin/env python3
"""Writes the notebook page's list picture: a ruled page with a pen stroke."""
import struct
import zlib
from pathlib import Path


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def notebook(x, y):
    if 5 <= x < 27 and 3 <= y < 29:
        if x in (5, 26) or y in (3, 28):
            return (53, 115, 215, 255)
        if abs((x - 8) - (y - 8)) < 1 and 8 <= x < 24:
            return (0, 0, 0, 255)
        if y % 5 == 0:
            return (167, 186, 228, 255)
        return (255, 255, 255, 255)
    return (0, 0, 0, 0)


if __name__ == "__main__":
    folder = Path(__file__).parent / "pagehost" / "images"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "notebook.png").write_bytes(png(32, 32, notebook))
