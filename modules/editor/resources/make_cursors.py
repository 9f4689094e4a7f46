#!/usr/bin/env python3
# Draws the editor's 22 cursor pictures (32x32 RGBA PNG) into canvasedit/cursors. Each is a black
# shape with a white edge on a transparent ground; the hot spots live in the cursor manager.
import math, os, struct, zlib

SIZE = 32
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "canvasedit", "cursors")
BLACK, WHITE, GREY = (0, 0, 0, 255), (255, 255, 255, 255), (128, 128, 128, 255)
YELLOW, RED, BLUE = (240, 220, 0, 255), (200, 0, 0, 255), (0, 80, 200, 255)


class Canvas:
    def __init__(self):
        self.px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]

    def dot(self, x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = c

    def polygon(self, pts, c):
        """Fills a polygon by sampling pixel centres (even-odd rule)."""
        for y in range(SIZE):
            for x in range(SIZE):
                px, py, inside = x + 0.5, y + 0.5, False
                for i in range(len(pts)):
                    (x1, y1), (x2, y2) = pts[i], pts[i - 1]
                    if (y1 > py) != (y2 > py) and px < (x2 - x1) * (py - y1) / (y2 - y1) + x1:
                        inside = not inside
                if inside:
                    self.dot(x, y, c)

    def line(self, x1, y1, x2, y2, c, width=1.0):
        for y in range(SIZE):
            for x in range(SIZE):
                px, py = x + 0.5, y + 0.5
                dx, dy = x2 - x1, y2 - y1
                t = 0 if dx == dy == 0 else max(0, min(1, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)))
                if math.hypot(px - (x1 + t * dx), py - (y1 + t * dy)) <= width / 2:
                    self.dot(x, y, c)

    def ring(self, cx, cy, r, c, width=1.0, fill=None):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if fill is not None and d < r:
                    self.dot(x, y, fill)
                if abs(d - r) <= width / 2:
                    self.dot(x, y, c)

    def outlined(self, draw):
        """Draws a shape in white grown by one pixel, then the shape in black over it."""
        mask = Canvas()
        draw(mask, BLACK)
        for y in range(SIZE):
            for x in range(SIZE):
                if mask.px[y][x][3] == 0 and any(
                    0 <= x + dx < SIZE and 0 <= y + dy < SIZE and mask.px[y + dy][x + dx][3]
                    for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                    self.dot(x, y, WHITE)
        for y in range(SIZE):
            for x in range(SIZE):
                if mask.px[y][x][3]:
                    self.dot(x, y, mask.px[y][x])

    def png(self):
        raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in self.px)
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def arrow_head(cv, c, x1, y1, x2, y2, size=5):
    a = math.atan2(y2 - y1, x2 - x1)
    for s in (1, -1):
        cv.line(x2, y2, x2 - size * math.cos(a + s * 0.6), y2 - size * math.sin(a + s * 0.6), c, 2)


def double_arrow(x1, y1, x2, y2):
    def draw(cv, c):
        cv.line(x1, y1, x2, y2, c, 2)
        arrow_head(cv, c, x1, y1, x2, y2)
        arrow_head(cv, c, x2, y2, x1, y1)
    return draw


def pointer(cv, c):
    cv.polygon([(2, 2), (2, 22), (7, 17), (11, 26), (14, 25), (10, 16), (17, 16)], c)


def hand(extra=None):
    def draw(cv, c):
        cv.polygon([(5, 0), (8, 0), (8, 9), (11, 8), (14, 9), (17, 10), (19, 12), (19, 20), (16, 24), (7, 24),
                    (2, 16), (2, 13), (5, 14)], c)
    def full(cv):
        cv.outlined(draw)
        if extra:
            extra(cv)
    return full


def pen(tip_colour, width):
    def draw(cv, c):
        cv.line(2, 2, 20, 20, c, width)
    def full(cv):
        cv.outlined(draw)
        cv.line(1.5, 1.5, 5, 5, tip_colour, width - 1)
    return full


def zoom(plus):
    def draw(cv, c):
        cv.ring(9, 9, 7, c, 2)
        cv.line(14, 14, 22, 22, c, 3)
        cv.line(6, 9, 12, 9, c, 2)
        if plus:
            cv.line(9, 6, 9, 12, c, 2)
    return lambda cv: cv.outlined(draw)


def simple(draw):
    return lambda cv: cv.outlined(draw)


def mark(draw_mark):
    def extra(cv):
        draw_mark(cv)
    return hand(extra)


CURSORS = {
    "pointer": simple(pointer),
    "diagonal_down": simple(double_arrow(7, 7, 24, 24)),
    "diagonal_up": simple(double_arrow(7, 24, 24, 7)),
    "horizontal": simple(double_arrow(4, 15.5, 27, 15.5)),
    "vertical": simple(double_arrow(16.5, 4, 16.5, 28)),
    "move": simple(lambda cv, c: (double_arrow(3, 15.5, 28, 15.5)(cv, c), double_arrow(15.5, 3, 15.5, 28)(cv, c))),
    "rotate": lambda cv: (cv.outlined(lambda k, c: k.ring(13.5, 13.5, 8, c, 2)),
                          cv.outlined(lambda k, c: arrow_head(k, c, 21.5, 8, 21.5, 14))),
    "crosshair": simple(lambda cv, c: (cv.line(11.5, 1, 11.5, 22, c, 1), cv.line(1, 11.5, 22, 11.5, c, 1))),
    "pen": pen(BLACK, 3),
    "highlighter": pen(YELLOW, 5),
    "eraser": simple(lambda cv, c: cv.polygon([(3, 12), (13, 2), (22, 11), (12, 21), (7, 21)], c)),
    "zoom_in": zoom(True),
    "zoom_out": zoom(False),
    "invalid": simple(lambda cv, c: (cv.ring(15.5, 15.5, 10, c, 3), cv.line(8.5, 8.5, 22.5, 22.5, c, 3))),
    "hand": hand(),
    "animation": mark(lambda cv: cv.polygon([(20, 22), (20, 31), (28, 26.5)], BLUE)),
    "hyperlink": mark(lambda cv: (cv.ring(22, 26, 3, BLUE, 2), cv.ring(27, 26, 3, BLUE, 2))),
    "clone": mark(lambda cv: (cv.polygon([(19, 21), (26, 21), (26, 28), (19, 28)], BLUE),
                              cv.polygon([(22, 24), (29, 24), (29, 31), (22, 31)], GREY))),
    "audio": mark(lambda cv: cv.polygon([(19, 24), (22, 24), (26, 20), (26, 31), (22, 27), (19, 27)], BLUE)),
    "complex": mark(lambda cv: cv.ring(25, 26, 4, RED, 2, fill=RED)),
    "fill": simple(lambda cv, c: (cv.polygon([(6, 10), (14, 2), (24, 12), (16, 20)], c),
                                  cv.line(2.5, 12, 2.5, 18.5, c, 3))),
    "brush": lambda cv: (cv.outlined(lambda k, c: k.line(2, 2, 18, 18, c, 5)),
                         cv.outlined(lambda k, c: k.line(18, 18, 24, 24, c, 3))),
}

os.makedirs(HERE, exist_ok=True)
for name, draw in CURSORS.items():
    cv = Canvas()
    draw(cv)
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(cv.png())
