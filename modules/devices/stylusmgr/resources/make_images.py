#!/usr/bin/env python3
"""Writes the devices page's picture in the settings window's page list: a whiteboard with its
capture bar."""
import struct
import zlib
from pathlib import Path


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def devices(x, y):
    if 3 <= x < 29 and 6 <= y < 26:
        if x in (3, 28) or y in (6, 25):
            return (60, 60, 60, 255)
        return (250, 250, 250, 255)
    if 6 <= x < 16 and 3 <= y < 6:
        return (40, 90, 170, 255)
    return (0, 0, 0, 0)


folder = Path(__file__).parent / "stylusmgr" / "images"
folder.mkdir(parents=True, exist_ok=True)
(folder / "devices.png").write_bytes(png(32, 32, devices))
