#!/usr/bin/env python3
"""Draws the gallery's own pictures into app_gallery/images: the 50 x 50 folder item, the tool
bar's and the tree's pictures, the item grid's group headers, overlays and processing strip."""
import math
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


def scaled_folder(size):
    def pixel(x, y):
        return folder(x * 50 // size, y * 50 // size)
    return pixel


def disc(colour, size, mark=None):
    def pixel(x, y):
        c = (size - 1) / 2
        inside = math.hypot(x - c, y - c) <= size / 2 - 1
        if not inside:
            return (0, 0, 0, 0)
        if mark is not None and mark(x, y, size):
            return (255, 255, 255, 255)
        return colour
    return pixel


def plus(x, y, size):
    c = size // 2
    return (abs(x - c) <= 1 and size // 4 <= y <= size - 1 - size // 4) or (abs(y - c) <= 1 and size // 4 <= x <= size - 1 - size // 4)


def cross(x, y, size):
    return size // 4 <= x <= size - 1 - size // 4 and (abs(x - y) <= 1 or abs(x + y - (size - 1)) <= 1)


def arrow(down):
    def mark(x, y, size):
        c = size // 2
        stem = abs(x - c) <= 1 and size // 4 <= y <= size - 1 - size // 4
        tip_y = size - 1 - size // 4 if down else size // 4
        tri = (y - tip_y) * (-1 if down else 1) >= 0 and abs(x - c) <= 4 - abs(y - tip_y) and abs(y - tip_y) <= 4
        return stem or tri
    return mark


def pages(colour):
    def pixel(x, y):
        back = 3 <= x <= 13 and 2 <= y <= 14
        front = 7 <= x <= 17 and 6 <= y <= 18
        if front:
            return (60, 60, 60, 255) if x in (7, 17) or y in (6, 18) else colour
        if back:
            return (60, 60, 60, 255) if x in (3, 13) or y in (2, 14) else (255, 255, 255, 255)
        return (0, 0, 0, 0)
    return pixel


def triangle(open_):
    def pixel(x, y):
        if open_:
            inside = 2 <= y <= 7 and abs(x - 5) <= 7 - y
        else:
            inside = 2 <= x <= 7 and abs(y - 5) <= 7 - x
        return (40, 40, 40, 255) if inside else (0, 0, 0, 0)
    return pixel


def header(x, y):
    t = y / 19
    return (int(236 - 40 * t), int(240 - 36 * t), int(250 - 20 * t), 255)


def square(colour):
    def pixel(x, y):
        edge = x in (1, 14) or y in (1, 14)
        if 1 <= x <= 14 and 1 <= y <= 14:
            return (50, 50, 50, 255) if edge else colour
        return (0, 0, 0, 0)
    return pixel


def processing(x, y):
    frame, fx = divmod(x, 32)
    angle = math.atan2(y - 15.5, fx - 15.5)
    r = math.hypot(fx - 15.5, y - 15.5)
    if not 9 <= r <= 14:
        return (0, 0, 0, 0)
    step = int(((angle + math.pi) / (2 * math.pi)) * 8) % 8
    lit = (step - frame) % 8
    shade = 60 + lit * 22
    return (shade, shade, 230, 255)


def speaker(x, y):
    body = 14 <= x <= 22 and 18 <= y <= 31
    cone = 22 <= x <= 32 and abs(y - 24.5) <= (x - 22) * 0.9 + 4
    wave = 34 <= x <= 40 and abs(y - 24.5) <= 10 and abs(math.hypot(x - 28, y - 24.5) - 10) <= 1.2
    if body or cone or wave:
        return (40, 60, 120, 255)
    return (245, 245, 250, 255) if 4 <= x <= 45 and 4 <= y <= 45 else (0, 0, 0, 0)


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_gallery", "images")
    os.makedirs(here, exist_ok=True)
    pictures = {
        "folder.png": (50, 50, folder),
        "gallery.png": (32, 32, scaled_folder(32)),
        "folder_gallery.png": (16, 16, scaled_folder(16)),
        "folder_location.png": (16, 16, disc((70, 120, 200, 255), 16)),
        "new_folder.png": (20, 20, scaled_folder(20)),
        "insert_file.png": (20, 20, disc((40, 150, 60, 255), 20, plus)),
        "copy.png": (20, 20, pages((255, 255, 255, 255))),
        "paste.png": (20, 20, pages((250, 230, 150, 255))),
        "delete.png": (20, 20, disc((200, 50, 40, 255), 20, cross)),
        "import.png": (20, 20, disc((60, 110, 190, 255), 20, arrow(True))),
        "export.png": (20, 20, disc((60, 110, 190, 255), 20, arrow(False))),
        "cancel.png": (16, 16, disc((150, 150, 150, 255), 16, cross)),
        "item_open.png": (11, 11, triangle(True)),
        "item_closed.png": (11, 11, triangle(False)),
        "group_background.png": (4, 20, header),
        "group_folders.png": (16, 16, scaled_folder(16)),
        "group_images.png": (16, 16, square((120, 190, 240, 255))),
        "group_backgrounds.png": (16, 16, square((240, 240, 200, 255))),
        "group_multimedia.png": (16, 16, square((200, 150, 230, 255))),
        "group_vote.png": (16, 16, square((150, 220, 150, 255))),
        "group_lessons.png": (16, 16, square((250, 200, 120, 255))),
        "group_markups.png": (16, 16, square((250, 150, 150, 255))),
        "audio_icon.png": (20, 20, disc((40, 60, 120, 255), 20)),
        "video_icon.png": (20, 20, disc((160, 40, 40, 255), 20)),
        "flash_icon.png": (20, 20, disc((200, 120, 20, 255), 20)),
        "audio_preview.png": (50, 50, speaker),
        "processing.png": (256, 32, processing),
    }
    for name, (width, height, pixel) in pictures.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(png(width, height, pixel))


if __name__ == "__main__":
    main()
