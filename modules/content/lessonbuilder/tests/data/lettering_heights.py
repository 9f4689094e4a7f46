#!/usr/bin/env python3
"""Prints, for each lettered thumbnail of a starter pack (not a shape's or a number's), its entity's
name and the height in pixels of its shortest line of lettering: the rows holding the lettering's
dark grey, run by run.

    lettering_heights.py PACK.zip
"""
import re
import sys
import zipfile
import zlib

INK = b"\x30\x30\x30"


def rows(data):
    """The RGB rows of a PNG written with filter 0 on every row (as the starter pack writes them)."""
    width = int.from_bytes(data[16:20], "big")
    raw, at = b"", 8
    while at < len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        if data[at + 4:at + 8] == b"IDAT":
            raw += data[at + 8:at + 8 + size]
        at += 12 + size
    pixels = zlib.decompress(raw)
    stride = 1 + 3 * width
    for y in range(len(pixels) // stride):
        assert pixels[y * stride] == 0, "a row filter other than none"
        yield [pixels[y * stride + 1 + 3 * x:y * stride + 4 + 3 * x] for x in range(width)]


def main(path):
    pack = zipfile.ZipFile(path)
    facts = pack.read("facts.xml").decode()
    shapes = set(re.findall(r'ENTITY="([A-Z_0-9]+)" ATTR="isa" VALUE="SHAPE"', facts))
    assets = re.findall(r'NAME="([A-Z_0-9]+)">.*?<THUMBNAIL_FILE>([^<]*)<', pack.read("assets.xml").decode())
    for name, file in assets:
        if name in shapes or re.fullmatch(r"N\d+", name):
            continue
        runs, run = [], 0
        for inked in [INK in row for row in rows(pack.read(file))] + [False]:
            if inked:
                run += 1
            elif run:
                runs.append(run)
                run = 0
        print(name, min(runs) if runs else 0)


if __name__ == "__main__":
    main(sys.argv[1])
