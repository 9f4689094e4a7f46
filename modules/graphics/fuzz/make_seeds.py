#!/usr/bin/env python3
"""Writes the seed inputs of image_decoder_fuzz into corpus/image_decoder/.

Each seed's first byte picks the reader (0 PNG, 1 BMP, 4 GIF, 5 TIFF, 7 EMF, 8 WMF), the rest is a
small file.
"""
import os
import struct
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "image_decoder")
os.makedirs(here, exist_ok=True)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def emf(records):
    """An enhanced metafile of a header, the records and EMR_EOF."""
    body = b"".join(records) + struct.pack("<IIIII", 14, 20, 0, 16, 20)
    header = struct.pack("<II8iIIIIHHIIIiiii", 1, 88, 0, 0, 9, 9, 0, 0, 254, 254, 0x464D4520, 0x10000,
                         88 + len(body), len(records) + 2, 2, 0, 0, 0, 0, 1024, 768, 320, 240)
    return header + body


def png(width, height, depth, colour, rows, extra=b""):
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
            + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bmp(width, height, bits, palette, rows):
    stride = ((width * bits + 31) // 32) * 4
    data = b"".join(r.ljust(stride, b"\0") for r in rows)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 3780, 3780, 0, 0)
    return header + info + palette + data


seeds = {
    "png_rgba": b"\0" + png(2, 2, 8, 6, [b"\xff\0\0\x80\0\xff\0\xff", b"\0\0\xff\xff\xff\xff\xff\0"]),
    "png_palette_trns": b"\0" + png(2, 1, 8, 3, [b"\0\1"], chunk(b"PLTE", b"\xff\0\0\0\0\xff") + chunk(b"tRNS", b"\x40")),
    "png_grey16": b"\0" + png(1, 2, 16, 0, [b"\x12\x34", b"\xff\xff"]),
    "bmp_24": b"\1" + bmp(2, 2, 24, b"", [b"\0\0\xff\0\xff\0", b"\xff\0\0\xff\xff\xff"]),
    "bmp_4bit": b"\1" + bmp(3, 1, 4, b"\0\0\xff\0\xff\0\0\0", [b"\x01\x10"]),
    "gif_1x1": b"\4" + bytes.fromhex("47494638396101000100800000ff000000000021f90401000000002c00000000010001000002024401003b"),
    "tiff_1x1": b"\5" + struct.pack("<2sHI", b"II", 42, 8) + struct.pack("<H", 8)
    + b"".join(struct.pack("<HHII", tag, kind, 1, value) for tag, kind, value in [
        (256, 3, 1), (257, 3, 1), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 110), (277, 3, 1), (279, 4, 1)])
    + struct.pack("<I", 0) + b"\x80",
    "emf_setmapmode": b"\7" + struct.pack("<II8iIIIIHHIIIiiii", 1, 88, 0, 0, 99, 99, 0, 0, 2540, 2540, 0x464D4520,
                                         0x10000, 120, 3, 1, 0, 0, 0, 0, 1920, 1080, 508, 286)
    + struct.pack("<III", 17, 12, 1) + struct.pack("<IIIII", 14, 20, 0, 16, 20),
    "emf_drawing": b"\7" + emf([
        struct.pack("<II", 33, 8),                                                  # SAVEDC
        struct.pack("<II6fI", 36, 36, 2, 0, 0, 2, 5, 0, 2),                         # MODIFYWORLDTRANSFORM
        struct.pack("<IIIIII", 39, 24, 1, 0, 0xFF, 0) + struct.pack("<III", 37, 12, 1),  # red brush
        struct.pack("<II4iIhhhhhh", 86, 40, 0, 0, 9, 9, 3, 0, 0, 9, 0, 9, 9),       # POLYGON16
        struct.pack("<II4iI4i2B2x", 56, 48, 0, 0, 9, 9, 2, 0, 0, 9, 9, 6, 2),         # POLYDRAW move, line
        struct.pack("<IIi", 34, 12, -1),                                            # RESTOREDC
    ]),
    "wmf_setmapmode": b"\x08" + struct.pack("<HHHIHIH", 1, 9, 0x300, 16, 0, 4, 0) + struct.pack("<IHH", 4, 0x103, 1)
    + struct.pack("<IH", 3, 0),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
