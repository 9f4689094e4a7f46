#!/usr/bin/env python3
"""Writes the download dialog's pictures: a computer, a capture bar and a packet of data."""
import struct
import zlib
from pathlib import Path


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def computer(x, y):
    if 4 <= x < 36 and 2 <= y < 26:
        return (40, 60, 90, 255) if x in (4, 35) or y in (2, 25) else (150, 200, 240, 255)
    if 16 <= x < 24 and 26 <= y < 34 or 10 <= x < 30 and 34 <= y < 38:
        return (40, 60, 90, 255)
    return (0, 0, 0, 0)


def device(x, y):
    if 2 <= x < 38 and 14 <= y < 24:
        return (70, 70, 70, 255) if y in (14, 23) else (200, 200, 200, 255)
    return (0, 0, 0, 0)


def data(x, y):
    return (230, 140, 30, 255) if 2 <= x < 14 and 2 <= y < 14 else (0, 0, 0, 0)


folder = Path(__file__).parent / "barwire" / "images"
folder.mkdir(parents=True, exist_ok=True)
(folder / "computer.png").write_bytes(png(40, 40, computer))
(folder / "device.png").write_bytes(png(40, 40, device))
(folder / "data.png").write_bytes(png(16, 16, data))
