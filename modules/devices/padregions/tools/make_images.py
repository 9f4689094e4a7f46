#!/usr/bin/env python3
"""Writes the locating window's images (resources/padregions/images/*.png): plain RGBA drawings
made without an imaging library, so the package builds from what Debian's python3 has."""
import os
import struct
import sys
import zlib


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(struct.pack("BBBB", *pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


GREY = (224, 224, 224, 255)
DARK = (48, 48, 48, 255)
RED = (220, 0, 0, 255)
CLEAR = (0, 0, 0, 0)


def arrow(pointing_right):
    def pixel(x, y):
        u = x if pointing_right else 63 - x
        # A triangle from (16, 12)-(16, 52) to (50, 32).
        if 16 <= u <= 50 and abs(y - 32) <= (50 - u) * 20 / 34:
            return DARK
        return GREY
    return pixel


def point(x, y):
    d = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
    return RED if d <= 15 else CLEAR


def exit_image(x, y):
    # A dark cross on white, 200 x 150.
    if abs((x - 100) - (y - 75) * 4 / 3) < 6 or abs((x - 100) + (y - 75) * 4 / 3) < 6:
        return DARK
    return (255, 255, 255, 255)


BLUE = (0, 0, 255, 255)
WHITE = (255, 255, 255, 255)


def fixture_display(x, y):
    # The test panel's picture, 200 x 100: blue with a white check box at the bottom left.
    return WHITE if 2 <= x < 20 and 80 <= y < 98 else BLUE


def write_fixture(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "display.png"), "wb") as out:
        out.write(png(200, 100, fixture_display))
    with open(os.path.join(folder, "icon.png"), "wb") as out:
        out.write(png(16, 16, lambda x, y: BLUE))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    images = {
        "previous.png": png(64, 64, arrow(False)),
        "next.png": png(64, 64, arrow(True)),
        "point.png": png(32, 32, point),
        "exit.png": png(200, 150, exit_image),
    }
    for name, data in images.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    here = os.path.dirname(__file__)
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "padregions", "images"))
    write_fixture(os.path.join(here, "..", "tests", "x11", "fixtures", "panel"))
