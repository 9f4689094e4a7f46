#!/usr/bin/env python3
"""Writes the vote view's pictures: the digit strip of the toolbar's clock and counter, the
toolbar's buttons, the student tiles, the clock's arrows and the self-paced test window's
counters and exit and minimize buttons, the class choice's list pictures and the results
window's edit button."""
import struct
import zlib
from pathlib import Path

CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


# Seven segments of a 9 x 16 glyph: a top, b upper right, c lower right, d bottom, e lower left,
# f upper left, g middle.
SEGMENTS = {
    "a": lambda x, y: 2 <= x <= 6 and 1 <= y <= 2,
    "b": lambda x, y: 6 <= x <= 7 and 2 <= y <= 7,
    "c": lambda x, y: 6 <= x <= 7 and 8 <= y <= 13,
    "d": lambda x, y: 2 <= x <= 6 and 13 <= y <= 14,
    "e": lambda x, y: 1 <= x <= 2 and 8 <= y <= 13,
    "f": lambda x, y: 1 <= x <= 2 and 2 <= y <= 7,
    "g": lambda x, y: 2 <= x <= 6 and 7 <= y <= 8,
}
DIGITS = {"0": "abcdef", "1": "bc", "2": "abged", "3": "abgcd", "4": "fgbc", "5": "afgcd", "6": "afgedc",
          "7": "abc", "8": "abcdefg", "9": "abcdfg"}


def glyph(char, x, y):
    if char == ":":
        return BLACK if 3 <= x <= 5 and (4 <= y <= 5 or 10 <= y <= 11) else CLEAR
    return BLACK if any(SEGMENTS[s](x, y) for s in DIGITS[char]) else CLEAR


def numbers(x, y):
    # 1 to 9, then 0, then the colon, each 16 rows.
    return glyph("1234567890:"[y // 16], x, y % 16)


def disc(colour, cx, cy, r):
    return lambda x, y: colour if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else CLEAR


def start_polling(x, y):
    # A green triangle pointing right.
    return (40, 160, 60, 255) if 7 <= x <= 19 and abs(y - 12) <= (19 - x) * 8 / 12 else CLEAR


def stop_polling(x, y):
    return (200, 40, 40, 255) if 6 <= x <= 17 and 6 <= y <= 17 else CLEAR


def person(colour):
    def draw(x, y):
        if (x - 12) ** 2 + (y - 7) ** 2 <= 16:
            return colour
        if 18 <= y <= 21 and abs(x - 12) <= 7 and (x - 12) ** 2 + (y - 22) ** 2 <= 64:
            return colour
        if 12 <= y <= 21 and (x - 12) ** 2 + (y - 21) ** 2 <= 70:
            return colour
        return CLEAR
    return draw


def bars(x, y):
    for left, top in ((4, 14), (10, 6), (16, 10)):
        if left <= x <= left + 4 and top <= y <= 20:
            return (53, 115, 215, 255)
    return BLACK if y == 21 and 2 <= x <= 22 else CLEAR


def hand(x, y):
    if 8 <= x <= 16 and 11 <= y <= 21:
        return (230, 180, 120, 255)
    for finger in (8, 10, 12, 14):
        if finger <= x <= finger + 1 and 3 <= y <= 11:
            return (230, 180, 120, 255)
    return (230, 180, 120, 255) if 16 <= x <= 18 and 11 <= y <= 15 else CLEAR


def clock_face(x, y):
    d = (x - 12) ** 2 + (y - 12) ** 2
    if 81 <= d <= 110:
        return (80, 80, 80, 255)
    if (x == 12 and 5 <= y <= 12) or (y == 12 and 12 <= x <= 17):
        return BLACK
    return (255, 255, 255, 255) if d < 81 else CLEAR


def printer(x, y):
    if 4 <= x <= 20 and 9 <= y <= 17:
        return (90, 90, 90, 255)
    if 7 <= x <= 17 and (3 <= y <= 8 or 15 <= y <= 21):
        return (255, 255, 255, 255) if 8 <= x <= 16 else (90, 90, 90, 255)
    return CLEAR


def gear(x, y):
    d = (x - 12) ** 2 + (y - 12) ** 2
    if d <= 9:
        return CLEAR
    if d <= 42 or (d <= 90 and (abs(x - 12) <= 1 or abs(y - 12) <= 1 or abs(abs(x - 12) - abs(y - 12)) <= 1)):
        return (110, 110, 120, 255)
    return CLEAR


def tile(colour):
    # A 64 x 64 handset: a rounded body with a screen where the number goes.
    def draw(x, y):
        if not (10 <= x <= 53 and 2 <= y <= 61):
            return CLEAR
        corner = min(x - 10, 53 - x, y - 2, 61 - y)
        if corner < 3 and (min(x - 10, 53 - x) < 3 and min(y - 2, 61 - y) < 3):
            return CLEAR
        if 15 <= x <= 48 and 32 <= y <= 56:
            return (235, 245, 235, 255)
        return colour
    return draw


def arrow(up):
    def draw(x, y):
        row = y if up else 31 - y
        return (53, 115, 215, 255) if 4 <= row <= 27 and abs(x - 31.5) <= (row - 4) * 1.2 else CLEAR
    return draw


def vote(x, y):
    # A handset: a body with four coloured buttons.
    if not (8 <= x <= 23 and 2 <= y <= 29):
        return CLEAR
    for (left, top), colour in zip(((10, 16), (17, 16), (10, 23), (17, 23)),
                                   ((220, 60, 60, 255), (60, 160, 60, 255), (60, 100, 220, 255), (230, 190, 40, 255))):
        if left <= x <= left + 4 and top <= y <= top + 4:
            return colour
    if 10 <= x <= 21 and 4 <= y <= 12:
        return (235, 245, 235, 255)
    return (70, 70, 80, 255)


def completed(x, y):
    # A handset tile with a tick on its screen.
    base = tile((53, 115, 215, 255))(x, y)
    if 18 <= x <= 45 and 34 <= y <= 54:
        on_short = x <= 29 and abs((y - 44) - (x - 20)) <= 1
        on_long = x >= 28 and abs((y - 52) + (x - 28) * 0.75) <= 1.2
        if on_short or on_long:
            return (40, 160, 60, 255)
    return base


def window_button(shade, sign):
    # A 32 x 32 square button of `shade` with a white cross (exit) or bar (minimize).
    def draw(x, y):
        if not (1 <= x <= 30 and 1 <= y <= 30):
            return CLEAR
        if x in (1, 30) or y in (1, 30):
            return (60, 60, 60, 255)
        if sign == "x" and 8 <= x <= 23 and 8 <= y <= 23 and (abs(x - y) <= 1 or abs(x + y - 31) <= 1):
            return (255, 255, 255, 255)
        if sign == "_" and 8 <= x <= 23 and 20 <= y <= 23:
            return (255, 255, 255, 255)
        return shade
    return draw


def small_person(colour, cx):
    # A 16 x 16 figure centred on column `cx`: a head over round shoulders.
    def draw(x, y):
        if (x - cx) ** 2 + (y - 4) ** 2 <= 6:
            return colour
        if 8 <= y <= 14 and (x - cx) ** 2 + (y - 14) ** 2 <= 20:
            return colour
        return CLEAR
    return draw


def select_class(x, y):
    # Two students side by side, the one in front a little lower.
    front = small_person((53, 115, 215, 255), 10)(x, y - 1 if y >= 1 else 0)
    return front if front != CLEAR else small_person((40, 160, 60, 255), 5)(x, y)


def select_anonymous(x, y):
    # A grey figure with a white question mark on its body.
    mark = {(7, 10), (8, 10), (9, 11), (8, 12), (8, 14)}
    figure = small_person((130, 130, 140, 255), 8)(x, y)
    return (255, 255, 255, 255) if figure != CLEAR and (x, y) in mark else figure


def edit_button(shade, sign):
    # A 64 x 40 button of `shade` with a white pencil (edit) or tick (save) in the middle.
    def draw(x, y):
        if not (1 <= x <= 62 and 1 <= y <= 38):
            return CLEAR
        if x in (1, 62) or y in (1, 38):
            return (60, 60, 60, 255)
        white = (255, 255, 255, 255)
        if sign == "pencil":
            # A shaft from lower left to upper right with a point at its lower end.
            along, across = (x - 22) + (28 - y), (x - 22) - (28 - y)
            if 4 <= along <= 34 and abs(across) <= 3:
                return white
            if 0 <= along < 4 and abs(across) <= along - 1 + 1:
                return white
        if sign == "tick":
            on_short = 20 <= x <= 29 and abs((y - 20) - (x - 20)) <= 2
            on_long = 28 <= x <= 44 and abs((y - 29) + (x - 28)) <= 2
            if on_short or on_long:
                return white
        return shade
    return draw


if __name__ == "__main__":
    folder = Path(__file__).parent / "pollscreen" / "images"
    folder.mkdir(parents=True, exist_ok=True)
    pictures = {
        "numbers.png": (9, 176, numbers),
        "start_polling.png": (24, 24, start_polling),
        "stop_polling.png": (24, 24, stop_polling),
        "attendance.png": (24, 24, person((53, 115, 215, 255))),
        "results.png": (24, 24, bars),
        "questions.png": (24, 24, hand),
        "self_paced.png": (24, 24, clock_face),
        "print_test.png": (24, 24, printer),
        "settings.png": (24, 24, gear),
        "student_attendance.png": (64, 64, tile((53, 115, 215, 255))),
        "student_attendance_absent.png": (64, 64, tile((150, 150, 150, 255))),
        "student_unanswered.png": (64, 64, tile((230, 140, 40, 255))),
        "student_question.png": (64, 64, tile((40, 160, 60, 255))),
        "vote.png": (32, 32, vote),
        "up_arrow.png": (64, 32, arrow(True)),
        "down_arrow.png": (64, 32, arrow(False)),
        "student_completed_test.png": (64, 64, completed),
        "exit_up.png": (32, 32, window_button((200, 50, 50, 255), "x")),
        "exit_down.png": (32, 32, window_button((140, 30, 30, 255), "x")),
        "exit_hover.png": (32, 32, window_button((230, 80, 80, 255), "x")),
        "minimize_up.png": (32, 32, window_button((90, 90, 100, 255), "_")),
        "minimize_down.png": (32, 32, window_button((60, 60, 70, 255), "_")),
        "minimize_hover.png": (32, 32, window_button((120, 120, 130, 255), "_")),
        "select_class.png": (16, 16, select_class),
        "select_anonymous.png": (16, 16, select_anonymous),
        "edit_mode_off.png": (64, 40, edit_button((53, 115, 215, 255), "pencil")),
        "edit_mode_on.png": (64, 40, edit_button((40, 160, 60, 255), "tick")),
    }
    for name, (width, height, pixel) in pictures.items():
        (folder / name).write_bytes(png(width, height, pixel))
