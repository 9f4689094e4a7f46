#!/usr/bin/env python3
# Draws the tools program's pictures (RGBA PNG) into app_tools/images: the program icon, the
# title, one 24 x 24 picture per palette button and the colour picker's cursor.
import math, os, struct, zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_tools", "images")
CLEAR = (0, 0, 0, 0)
INK = (40, 40, 40, 255)
PEN = (0x20, 0x60, 0xC0, 255)  # the pen's own blue, found by the palette's X11 test


def png(name, pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(data)


def canvas(w, h=None):
    return [[CLEAR] * w for _ in range(h or w)]


def dot(px, x, y, c):
    if 0 <= y < len(px) and 0 <= x < len(px[0]):
        px[int(y)][int(x)] = c


def rect(px, x1, y1, x2, y2, c):
    for y in range(y1, y2):
        for x in range(x1, x2):
            dot(px, x, y, c)


def line(px, x1, y1, x2, y2, c, w=1):
    n = int(max(abs(x2 - x1), abs(y2 - y1))) + 1
    for i in range(n + 1):
        x, y = x1 + (x2 - x1) * i / n, y1 + (y2 - y1) * i / n
        for dy in range(w):
            for dx in range(w):
                dot(px, round(x) + dx, round(y) + dy, c)


def poly(px, points, c, w=1):
    for a, b in zip(points, points[1:] + points[:1]):
        line(px, a[0], a[1], b[0], b[1], c, w)


def regular(n, r=9, cx=12, cy=12, turn=-math.pi / 2):
    return [(cx + r * math.cos(turn + 2 * math.pi * i / n), cy + r * math.sin(turn + 2 * math.pi * i / n)) for i in range(n)]


def ellipse(px, c, rx=9, ry=7):
    for i in range(120):
        a = 2 * math.pi * i / 120
        dot(px, round(12 + rx * math.cos(a)), round(12 + ry * math.sin(a)), c)


def arrow_head(px, x, y, direction, c):
    for i in range(4):
        line(px, x - direction * i, y - i, x - direction * i, y + i, c)


def icon(draw):
    px = canvas(24)
    draw(px)
    return px


def main():
    os.makedirs(HERE, exist_ok=True)
    pictures = {
        "select": lambda p: (poly(p, [(7, 3), (7, 19), (11, 15), (15, 21), (17, 20), (13, 14), (18, 14)], INK)),
        "pen": lambda p: (line(p, 5, 19, 17, 5, PEN, 3), rect(p, 4, 19, 7, 21, INK)),
        "brush": lambda p: (line(p, 6, 18, 17, 5, (150, 90, 40, 255), 3), rect(p, 3, 17, 8, 22, INK)),
        "highlighter": lambda p: (line(p, 5, 18, 16, 5, (230, 210, 30, 255), 5)),
        "eraser": lambda p: (rect(p, 5, 8, 19, 17, (230, 120, 140, 255)), poly(p, [(5, 8), (18, 8), (18, 16), (5, 16)], INK)),
        "shape": lambda p: (poly(p, [(4, 6), (14, 6), (14, 16), (4, 16)], INK), ellipse(p, INK, 6, 6)),
        "line": lambda p: line(p, 4, 18, 20, 6, INK, 2),
        "arrow_begin": lambda p: (line(p, 4, 12, 20, 12, INK, 2), arrow_head(p, 4, 12, -1, INK)),
        "arrow_end": lambda p: (line(p, 4, 12, 20, 12, INK, 2), arrow_head(p, 20, 12, 1, INK)),
        "arrow_both": lambda p: (line(p, 4, 12, 20, 12, INK, 2), arrow_head(p, 4, 12, -1, INK), arrow_head(p, 20, 12, 1, INK)),
        "rectangle": lambda p: poly(p, [(4, 6), (19, 6), (19, 17), (4, 17)], INK),
        "ellipse": lambda p: ellipse(p, INK),
        "right_triangle": lambda p: poly(p, [(5, 4), (5, 19), (19, 19)], INK),
        "triangle": lambda p: poly(p, [(12, 4), (20, 19), (4, 19)], INK),
        "star": lambda p: poly(p, [regular(5)[i * 2 % 5] for i in range(5)], INK),
        "hexagon": lambda p: poly(p, regular(6, turn=0), INK),
        "pentagon": lambda p: poly(p, regular(5), INK),
        "recognition": lambda p: (poly(p, regular(4, 8, turn=math.pi / 4), INK), line(p, 3, 20, 9, 14, PEN[:3] + (128,))),
        "text": lambda p: (line(p, 6, 5, 18, 5, INK, 2), line(p, 12, 5, 12, 19, INK, 2)),
        "fill": lambda p: (poly(p, [(6, 9), (13, 3), (19, 10), (12, 16)], INK), rect(p, 17, 14, 20, 20, (40, 120, 220, 255))),
        "zoom": lambda p: (ellipse(p, INK, 6, 6), line(p, 16, 16, 20, 20, INK, 2)),
        "zoom_in": lambda p: (ellipse(p, INK, 6, 6), line(p, 9, 12, 15, 12, INK), line(p, 12, 9, 12, 15, INK), line(p, 16, 16, 20, 20, INK, 2)),
        "zoom_out": lambda p: (ellipse(p, INK, 6, 6), line(p, 9, 12, 15, 12, INK), line(p, 16, 16, 20, 20, INK, 2)),
        "zoom_full": lambda p: (poly(p, [(4, 4), (19, 4), (19, 19), (4, 19)], INK), ellipse(p, INK, 4, 4)),
        "image": lambda p: (poly(p, [(3, 5), (20, 5), (20, 18), (3, 18)], INK), line(p, 5, 16, 10, 10, (40, 140, 60, 255)), line(p, 10, 10, 18, 16, (40, 140, 60, 255))),
        "import": lambda p: (poly(p, [(5, 3), (15, 3), (19, 7), (19, 20), (5, 20)], INK), line(p, 12, 8, 12, 16, INK), arrow_head(p, 12, 16, 1, INK)),
        "clipping": lambda p: (poly(p, [(3, 6), (20, 6), (20, 18), (3, 18)], (120, 120, 120, 255)), line(p, 6, 4, 17, 20, INK), line(p, 17, 4, 6, 20, INK)),
        "gallery": lambda p: [rect(p, 3 + (i % 2) * 9, 3 + (i // 2) * 9, 11 + (i % 2) * 9, 11 + (i // 2) * 9, c)
                              for i, c in enumerate([(220, 60, 60, 255), (60, 160, 60, 255), (60, 90, 220, 255), (230, 190, 40, 255)])],
        "picker": lambda p: (line(p, 5, 19, 15, 9, INK, 2), rect(p, 14, 4, 20, 10, INK)),
        "line_style": lambda p: (line(p, 3, 6, 20, 6, INK, 2), [line(p, x, 12, x + 3, 12, INK, 2) for x in range(3, 20, 6)],
                                 [dot(p, x, 18, INK) for x in range(3, 21, 3)]),
        "solid": lambda p: line(p, 3, 12, 20, 12, INK, 2),
        "dash": lambda p: [line(p, x, 12, x + 3, 12, INK, 2) for x in range(3, 20, 6)],
        "dot": lambda p: [rect(p, x, 11, x + 2, 13, INK) for x in range(3, 21, 4)],
        "transparency": lambda p: (rect(p, 4, 4, 14, 14, (60, 90, 220, 255)), rect(p, 10, 10, 20, 20, (60, 90, 220, 110))),
        "applications": lambda p: [rect(p, 4 + (i % 3) * 6, 4 + (i // 3) * 6, 8 + (i % 3) * 6, 8 + (i // 3) * 6, INK) for i in range(9)],
        "interactive": lambda p: (poly(p, [(3, 4), (20, 4), (20, 16), (3, 16)], INK), line(p, 12, 16, 12, 20, INK), line(p, 7, 20, 17, 20, INK)),
        "right_click": lambda p: (poly(p, [(7, 3), (17, 3), (17, 20), (7, 20)], INK), rect(p, 12, 4, 17, 10, (220, 60, 60, 255))),
        "mouse": lambda p: (poly(p, [(7, 3), (7, 19), (11, 15), (15, 21), (17, 20), (13, 14), (18, 14)], (90, 90, 90, 255))),
        "markup": lambda p: (poly(p, [(3, 4), (20, 4), (20, 18), (3, 18)], (120, 120, 120, 255)), line(p, 6, 15, 17, 7, (220, 60, 60, 255), 2)),
    }
    for level, alpha in zip(["0", "10", "25", "50", "75", "90"], [255, 230, 192, 128, 64, 26]):
        pictures["transparency_" + level] = lambda p, a=alpha: rect(p, 5, 5, 19, 19, (60, 90, 220, a))
    for name, draw in pictures.items():
        png(name, icon(draw))
    tools = canvas(32)
    line(tools, 6, 26, 24, 8, PEN, 4)
    rect(tools, 22, 3, 29, 10, (230, 120, 30, 255))
    png("tools", tools)
    title = canvas(56, 14)
    for i, c in enumerate([(220, 60, 60, 255), (60, 160, 60, 255), (60, 90, 220, 255), (230, 190, 40, 255)]):
        rect(title, 4 + i * 13, 4, 13 + i * 13, 10, c)
    png("title", title)
    cursor_color_picker()


def cursor_color_picker():
    # 20 x 20: a pipette lying from the top right to the bottom left, its tip at (2, 17), the
    # cursor's hot spot.
    size, dark, glass, bulb = 20, (30, 30, 30, 255), (235, 235, 235, 255), (60, 60, 60, 255)
    px = canvas(size)
    # The glass tube along the diagonal from (3, 16) to (13, 6), outlined.
    for i in range(11):
        x, y = 3 + i, 16 - i
        for dx, dy in ((0, 0), (1, 0), (0, -1)):
            px[y + dy][x + dx] = glass
        for dx, dy in ((-1, -1), (2, 1), (-1, 0), (1, 1)):
            if 0 <= x + dx < size and 0 <= y + dy < size and px[y + dy][x + dx] == CLEAR:
                px[y + dy][x + dx] = dark
    # The tip and the rubber bulb.
    px[17][2] = dark
    for y in range(1, 7):
        for x in range(13, 19):
            if (x - 16) ** 2 + (y - 3.5) ** 2 <= 7:
                px[y][x] = bulb
    png("cursor_color_picker", px)


if __name__ == "__main__":
    main()
