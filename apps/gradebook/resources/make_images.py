#!/usr/bin/env python3
# Draws the gradebook's pictures (RGBA PNG) into app_gradebook/images: the column-resize cursor
# (32 x 32, hot spot at its centre, 16,16), the two sort arrows of the grid's column headers and
# the answer letters of the question dialog (20 x 20: a white letter on a green disc) and the
# panels' 16 x 16 icons (students, sessions, edit, add student, report).
import os, struct, zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_gradebook", "images")
CLEAR = (0, 0, 0, 0)
INK = (18, 43, 98, 255)
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)


def png(path, pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def canvas(w, h):
    return [[CLEAR] * w for _ in range(h)]


def arrow(up):
    # 10 x 6: a filled triangle, point up for ascending.
    px = canvas(10, 6)
    for row in range(5):
        y = row if up else 5 - row
        for x in range(5 - row - 1, 5 + row + 1):
            px[y + (0 if up else 0)][x] = INK
    return px


def resize_cursor():
    px = canvas(32, 32)
    # A white-edged black double arrow across the hot spot, with a bar through it.
    for ink, grow in ((WHITE, 1), (BLACK, 0)):
        for y in range(9 - grow, 24 + grow):
            for x in range(15 - grow, 17 + grow):
                px[y][x] = ink
        for x in range(5 - grow, 28 + grow):
            for y in range(15 - grow, 17 + grow):
                px[y][x] = ink
        for i in range(5 + grow):
            for y in range(16 - i - 1, 16 + i + 1):
                px[y][4 + i] = ink
                px[y][27 - i] = ink
    return px


# 5 x 7 letters, one string per row, '#' inked.
LETTERS = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "D": ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
}
DISC = (46, 139, 87, 255)


def answer(letter):
    px = canvas(20, 20)
    for y in range(20):
        for x in range(20):
            if (x - 9.5) ** 2 + (y - 9.5) ** 2 <= 9.6 ** 2:
                px[y][x] = DISC
    # Each letter cell is 2 x 2 pixels: 10 x 14, placed at (5, 3).
    for row, line in enumerate(LETTERS[letter]):
        for col, ch in enumerate(line):
            if ch == "#":
                for dy in range(2):
                    for dx in range(2):
                        px[3 + row * 2 + dy][5 + col * 2 + dx] = WHITE
    return px


BLUE = (30, 90, 170, 255)
PAPER = (250, 250, 240, 255)
PENCIL = (230, 160, 30, 255)


def person(px, cx, top, ink):
    for y in range(16):
        for x in range(16):
            if (x - cx) ** 2 + (y - top - 2) ** 2 <= 5:
                px[y][x] = ink
            if y >= top + 5 and y <= top + 10 and abs(x - cx) <= (y - top - 3):
                px[y][x] = ink


def students():
    px = canvas(16, 16)
    person(px, 5, 3, BLUE)
    person(px, 11, 3, INK)
    return px


def sessions():
    px = canvas(16, 16)
    for y in range(2, 15):
        for x in range(3, 13):
            px[y][x] = INK if x in (3, 12) or y in (2, 14) else PAPER
    for y in (5, 8, 11):
        for x in range(5, 11):
            px[y][x] = BLUE
    return px


def edit():
    px = canvas(16, 16)
    for i in range(11):
        for w in range(-1, 2):
            x, y = 3 + i + w, 13 - i
            if 0 <= x < 16:
                px[y][x] = PENCIL
    px[14][2] = INK
    px[13][2] = INK
    px[14][3] = INK
    return px


def add_student():
    px = canvas(16, 16)
    person(px, 6, 3, BLUE)
    for i in range(9, 16):
        px[12][i] = (40, 150, 60, 255)
        px[i - 3][12] = (40, 150, 60, 255)
    return px


def report():
    px = sessions()
    for x, h in ((5, 3), (8, 6), (11, 4)):
        for y in range(13 - h, 13):
            px[y][x] = (200, 60, 40, 255)
            px[y][x - 1] = (200, 60, 40, 255)
    return px


def mark(colour, shape):
    # A 16 x 16 sign: a disc, a square or a triangle in one colour; "none" draws nothing.
    px = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            inside = {"disc": (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 36, "square": 2 <= x <= 13 and 2 <= y <= 13,
                      "triangle": y >= 3 and y <= 13 and abs(x - 7.5) <= (y - 3) * 0.6, "none": False}[shape]
            if inside:
                px[y][x] = colour
    return px


def main():
    os.makedirs(HERE, exist_ok=True)
    png(os.path.join(HERE, "sort_ascending.png"), arrow(True))
    png(os.path.join(HERE, "sort_descending.png"), arrow(False))
    png(os.path.join(HERE, "cursor_column_resize.png"), resize_cursor())
    png(os.path.join(HERE, "students.png"), students())
    png(os.path.join(HERE, "sessions.png"), sessions())
    png(os.path.join(HERE, "edit.png"), edit())
    png(os.path.join(HERE, "add_student.png"), add_student())
    png(os.path.join(HERE, "class_report.png"), report())
    png(os.path.join(HERE, "student_report.png"), report())
    for name, colour in (("gender_unassigned", (150, 150, 150, 255)), ("gender_male", BLUE),
                         ("gender_female", (200, 60, 130, 255))):
        px = canvas(16, 16)
        person(px, 8, 3, colour)
        png(os.path.join(HERE, name + ".png"), px)
    for name, colour, shape in (("spacer", CLEAR, "none"), ("absent", (210, 40, 40, 255), "disc"),
                                ("tardy", (230, 160, 30, 255), "disc"), ("excused", (120, 120, 200, 255), "disc"),
                                ("test", BLUE, "square"), ("homework", (40, 150, 60, 255), "square"),
                                ("misc", (150, 90, 170, 255), "triangle"),
                                ("vote_handset", INK, "square")):
        png(os.path.join(HERE, name + ".png"), mark(colour, shape))
    for letter in LETTERS:
        png(os.path.join(HERE, "answer_%s.png" % letter.lower()), answer(letter))


if __name__ == "__main__":
    main()
