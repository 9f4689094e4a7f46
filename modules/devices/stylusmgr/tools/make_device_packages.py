#!/usr/bin/env python3
"""Makes the install's device packages: one zip "0x%08X.zip" per product folder of <source>,
holding the folder's device.xml and the images it names. An image named in device.xml that the
folder does not hold is drawn here as a small PNG of one colour (the colour comes from a hash of
its name), so that no binary file needs to be committed.

usage: make_device_packages.py <source folder> <output devices folder>
"""
import hashlib
import os
import re
import struct
import sys
import zipfile
import zlib

# Fixed time stamp so that the packages are byte-identical from build to build.
STAMP = (2020, 1, 1, 0, 0, 0)


def png(width, height, rgba):
    row = b"\x00" + bytes(rgba) * width
    raw = row * height

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def image_for(name):
    digest = hashlib.sha1(name.encode()).digest()
    size = 32 if "display" in name else 16
    return png(size, size, (digest[0], digest[1], digest[2], 255))


def add(archive, name, data):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)


def make(folder, output):
    with open(os.path.join(folder, "device.xml"), "rb") as f:
        document = f.read()
    text = document.decode("utf-8")
    names = sorted(set(re.findall(r'(?:FILE|ICON)="([^"]+)"', text)))
    with zipfile.ZipFile(output + ".tmp", "w") as archive:
        add(archive, "device.xml", document)
        for name in names:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    add(archive, name, f.read())
            else:
                add(archive, name, image_for(name))
    os.replace(output + ".tmp", output)


def main():
    source, target = sys.argv[1], sys.argv[2]
    os.makedirs(target, exist_ok=True)
    for entry in sorted(os.listdir(source)):
        folder = os.path.join(source, entry)
        if re.fullmatch(r"0x[0-9A-F]{8}", entry) and os.path.isfile(os.path.join(folder, "device.xml")):
            make(folder, os.path.join(target, entry + ".zip"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
