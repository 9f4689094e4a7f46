#!/usr/bin/env python3
"""Writes the bridge page's list picture: a whiteboard with a stroke, seen by two screens."""
import struct
import zlib
from pathlib import Path


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def whiteboard(x, y):
    if 4 <= x < 28 and 5 <= y < 23:
        if x in (4, 27) or y in (5, 22):
            return (80, 80, 80, 255)
        if abs((y - 9) - (x - 8) // 2) < 1 and 8 <= x < 24:
            return (0, 0, 255, 255)
        return (255, 255, 255, 255)
    if 25 <= y < 29 and (6 <= x < 12 or 20 <= x < 26):
        return (53, 115, 215, 255)
    return (0, 0, 0, 0)


if __name__ == "__main__":
    out = Path(__file__).parent / "meetshare" / "images" / "netmeeting.png"
    out.write_bytes(png(32, 32, whiteboard))
