#!/usr/bin/env python3
# Draws the gradebook's pictures (RGBA PNG) into app_gradebook/images: the column-resize cursor
# (32 x 32, hot spot at its centre, 16,16), the two sort arrows of the grid's column headers and
# the answer letters of the question dialog (20 x 20: a white letter on a green disc) and the
# panels' 16 x 16 icons (students, sessions, edit, add student, report), the program icon (32 x 32),
# the navigation separator and the tool bars' 24 x 24 buttons.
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


def tool_canvas():
    return canvas(24, 24)


def fill_if(px, test, colour):
    for y in range(len(px)):
        for x in range(len(px[0])):
            if test(x + 0.5, y + 0.5):
                px[y][x] = colour
    return px


def tool_arrow(left):
    # 24 x 24: a green arrow, its point to the left for Back.
    def inside(x, y):
        u = 24 - x if not left else x
        head = 3 <= u <= 12 and abs(y - 12) <= (u - 3)
        shaft = 12 <= u <= 21 and 8.5 <= y <= 15.5
        return head or shaft
    return fill_if(tool_canvas(), inside, (40, 140, 60, 255))


def plus(px, cx, cy, colour):
    fill_if(px, lambda x, y: (abs(x - cx) <= 1.5 and abs(y - cy) <= 5) or (abs(y - cy) <= 1.5 and abs(x - cx) <= 5),
            colour)
    return px


def tool_add_class():
    px = fill_if(tool_canvas(), lambda x, y: 2 <= x <= 17 and 3 <= y <= 15, (30, 90, 60, 255))
    fill_if(px, lambda x, y: 3.5 <= x <= 15.5 and 4.5 <= y <= 13.5, (60, 140, 90, 255))
    return plus(px, 17, 17, BLUE)


def tool_add_student():
    px = tool_canvas()
    fill_if(px, lambda x, y: (x - 9) ** 2 + (y - 7) ** 2 <= 16, INK)
    fill_if(px, lambda x, y: 13 <= y <= 20 and abs(x - 9) <= (y - 10) * 0.9, INK)
    return plus(px, 17, 17, BLUE)


def tool_add_session():
    px = fill_if(tool_canvas(), lambda x, y: 2 <= x <= 17 and 3 <= y <= 18, INK)
    fill_if(px, lambda x, y: 3.5 <= x <= 15.5 and 7 <= y <= 16.5, WHITE)
    return plus(px, 17, 17, BLUE)


def tool_cut():
    px = tool_canvas()
    fill_if(px, lambda x, y: abs((x - 12) - (y - 10) * 0.6) <= 1.2 and 2 <= y <= 14, INK)
    fill_if(px, lambda x, y: abs((x - 12) + (y - 10) * 0.6) <= 1.2 and 2 <= y <= 14, INK)
    fill_if(px, lambda x, y: 4 <= (x - 8) ** 2 + (y - 18) ** 2 <= 12 or 4 <= (x - 16) ** 2 + (y - 18) ** 2 <= 12,
            (200, 40, 40, 255))
    return px


def page_at(px, x0, y0):
    fill_if(px, lambda x, y: x0 <= x <= x0 + 12 and y0 <= y <= y0 + 15, INK)
    fill_if(px, lambda x, y: x0 + 1.5 <= x <= x0 + 10.5 and y0 + 1.5 <= y <= y0 + 13.5, WHITE)


def tool_copy():
    px = tool_canvas()
    page_at(px, 3, 2)
    page_at(px, 9, 7)
    return px


def tool_paste():
    px = fill_if(tool_canvas(), lambda x, y: 3 <= x <= 17 and 4 <= y <= 21, (150, 100, 50, 255))
    fill_if(px, lambda x, y: 7 <= x <= 13 and 2 <= y <= 6, (90, 90, 90, 255))
    page_at(px, 10, 8)
    return px


def tool_delete():
    return fill_if(tool_canvas(), lambda x, y: 3 <= x <= 21 and 3 <= y <= 21 and
                   (abs(x - y) <= 2 or abs(x + y - 24) <= 2), (200, 40, 40, 255))


def gradebook_icon():
    px = canvas(32, 32)
    fill_if(px, lambda x, y: 3 <= x <= 29 and 2 <= y <= 30, INK)
    fill_if(px, lambda x, y: 5 <= x <= 27 and 4 <= y <= 28, WHITE)
    for row in range(4, 29, 6):
        fill_if(px, lambda x, y, r=row: 5 <= x <= 27 and r <= y <= r + 1, (150, 170, 210, 255))
    fill_if(px, lambda x, y: 11 <= x <= 12 and 4 <= y <= 28, (150, 170, 210, 255))
    fill_if(px, lambda x, y: 19 <= x <= 25 and 13 <= y <= 20 and abs((x - 19) - (y - 13)) <= 1.2, (40, 140, 60, 255))
    return px


def navigation_separator():
    # 2 x 24: a dark and a light line between the drop-downs.
    px = canvas(2, 24)
    for y in range(2, 22):
        px[y][0] = (150, 150, 150, 255)
        px[y][1] = WHITE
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
    png(os.path.join(HERE, "gradebook.png"), gradebook_icon())
    png(os.path.join(HERE, "navigation_separator.png"), navigation_separator())
    for name, px in (("tool_back", tool_arrow(True)), ("tool_next", tool_arrow(False)),
                     ("tool_add_class", tool_add_class()), ("tool_add_student", tool_add_student()),
                     ("tool_add_session", tool_add_session()), ("tool_cut", tool_cut()), ("tool_copy", tool_copy()),
                     ("tool_paste", tool_paste()), ("tool_delete", tool_delete())):
        png(os.path.join(HERE, name + ".png"), px)


if __name__ == "__main__":
    main()
