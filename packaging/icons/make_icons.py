#!/usr/bin/env python3
# Makes the programs' icons in this folder from the Adwaita icon theme (Debian's
# adwaita-icon-theme, CC-BY-SA 3.0 or LGPL 3): each program's picture at 48 pixels for the
# desktop's menu and the launch pad (kavra-<name>.png) and at 24 pixels for the system program's
# tray menu (<name>-24.png, also copied into the program's manifest folder as <name>.png). It draws
# the notebook file's icon (kavra-notebook-document.png): a page in the notebook's colour with its
# short name in block letters. Run it again after changing a program.
import os, shutil, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
INK = (0xFF, 0xFF, 0xFF, 255)
CLEAR = (0, 0, 0, 0)

# 5 x 7 letters, one string of five bits per row.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01111", "10000", "10000", "10011", "10001", "10001", "01111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
}

ADWAITA = "/usr/share/icons/Adwaita"
ROOT = os.path.dirname(os.path.dirname(HERE))

# Program file name, its picture in the theme (folder/name under <size>x<size>), the manifest
# folder that takes the 24 pixel copy (none for a program without a menu picture).
PROGRAMS = [
    ("notebook", "mimetypes/x-office-presentation", "apps/notebook/manifests/notebook"),
    ("gradebook", "mimetypes/x-office-spreadsheet", "apps/gradebook/manifests/gradebook"),
    ("gallery", "places/folder-pictures", "apps/gallery/manifests/gallery"),
    ("tools", "legacy/applications-graphics", None),
    ("recorder", "legacy/media-record", "apps/recorder/manifests/recorder"),
    ("markup", "mimetypes/x-office-drawing", "apps/markup/manifests/markup"),
    ("scribepad", "legacy/preferences-desktop-keyboard", "apps/scribepad/manifests/scribepad"),
    ("view", "legacy/camera-photo", "apps/view/manifests/view"),
    ("launch", "legacy/applications-other", None),
]
NOTEBOOK_COLOUR = (0x2F, 0x7D, 0xD1)

def png(path, pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon(size, letters, colour, folded=False):
    radius = size // 6
    pixels = [[CLEAR] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            dx = max(radius - x, x - (size - 1 - radius), 0)
            dy = max(radius - y, y - (size - 1 - radius), 0)
            if dx * dx + dy * dy <= radius * radius:
                pixels[y][x] = colour + (255,)
    if folded:  # a page's folded corner, for a document
        for y in range(size // 3):
            for x in range(size - size // 3 + y, size):
                pixels[y][x] = CLEAR
    scale = 3 if size >= 48 else 2
    width = len(letters) * 5 * scale + (len(letters) - 1) * scale
    left, top = (size - width) // 2, (size - 7 * scale) // 2
    for i, letter in enumerate(letters):
        for row, bits in enumerate(GLYPHS[letter]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for sy in range(scale):
                        for sx in range(scale):
                            pixels[top + row * scale + sy][left + i * 6 * scale + col * scale + sx] = INK
    return pixels


def theme_picture(size, picture):
    return os.path.join(ADWAITA, "%dx%d" % (size, size), picture + ".png")


for name, picture, manifest in PROGRAMS:
    shutil.copyfile(theme_picture(48, picture), os.path.join(HERE, "kavra-%s.png" % name))
    # The theme has no 24 pixel picture of some; the launch pad's is never shown that small.
    if os.path.exists(theme_picture(24, picture)):
        shutil.copyfile(theme_picture(24, picture), os.path.join(HERE, "%s-24.png" % name))
    if manifest is not None:
        shutil.copyfile(theme_picture(24, picture), os.path.join(ROOT, manifest, "%s.png" % name))
png(os.path.join(HERE, "kavra-notebook-document.png"), icon(48, "NB", NOTEBOOK_COLOUR, folded=True))
