#!/usr/bin/env python3
# Draws the screen clipping window's pictures into canvasedit/capture: the tab bar's two ends
# (20x40) and middle (160x40), the separator (2x24), the seven type buttons (32x24: rectangle,
# ellipse, polygon, each plain and active, and the page button) and the tool's icon (32x32).
import math, os, struct, zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "canvasedit", "capture")
BAR, EDGE, INK, ACTIVE, CLEAR = (236, 240, 246, 255), (129, 151, 197, 255), (40, 48, 64, 255), (255, 196, 64, 255), (0, 0, 0, 0)


def png(width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x + 0.5, y + 0.5)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def bar_end(left):
    def pixel(x, y):
        cx = 20 if left else 0
        if y < 20 or math.hypot(x - cx, y - 20) <= 20:
            edge = y > 38 or (math.hypot(x - cx, y - 20) > 18.5 and y >= 20)
            return EDGE if edge else BAR
        return CLEAR
    return pixel


def middle(x, y):
    return EDGE if y > 38 else BAR


def button(shape, active):
    def pixel(x, y):
        background = ACTIVE if active else BAR
        dx, dy = x - 16, y - 12
        if shape == "rectangle":
            on = (abs(dx) <= 9 and abs(dy) <= 7) and not (abs(dx) <= 7.5 and abs(dy) <= 5.5)
        elif shape == "ellipse":
            r = (dx / 10) ** 2 + (dy / 8) ** 2
            on = 0.7 <= r <= 1.0
        elif shape == "polygon":
            on = abs(abs(dx) + abs(dy) * 1.2 - 9) < 1.2
        else:  # page: a sheet with a folded corner
            on = (abs(dx) <= 7 and abs(dy) <= 9) and not (abs(dx) <= 5.5 and abs(dy) <= 7.5) or (dx > 2 and dy < -4 and dx - dy > 9)
        return INK if on else background
    return pixel


def icon(x, y):
    dx, dy = x - 16, y - 16
    frame = max(abs(dx), abs(dy))
    if 11 <= frame <= 13 and (int(x + y) // 3) % 2 == 0:
        return INK
    return BAR if frame < 11 else CLEAR


os.makedirs(HERE, exist_ok=True)
pictures = {
    "tab_left_end": (20, 40, bar_end(True)), "tab_middle": (160, 40, middle), "tab_right_end": (20, 40, bar_end(False)),
    "separator": (2, 24, lambda x, y: EDGE), "tool": (32, 32, icon), "page": (32, 24, button("page", False)),
}
for shape in ("rectangle", "ellipse", "polygon"):
    pictures[shape] = (32, 24, button(shape, False))
    pictures[shape + "_active"] = (32, 24, button(shape, True))
for name, (w, h, pixel) in pictures.items():
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(png(w, h, pixel))
