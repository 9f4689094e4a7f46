#!/usr/bin/env python3
# Draws the colour picker's cursor (RGBA PNG, 20 x 20) into picker/images/cursor_color_picker.png: a
# pipette lying from the top right to the bottom left, its tip at (2, 17), the cursor's hot spot.
import os, sys

sys.dont_write_bytecode = True

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "notebook", "resources"))
from make_images import png  # noqa: E402  (the suite's PNG writer)

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "picker", "images")
SIZE = 20
CLEAR, DARK, GLASS, BULB = (0, 0, 0, 0), (30, 30, 30, 255), (235, 235, 235, 255), (60, 60, 60, 255)


def main():
    px = [[CLEAR] * SIZE for _ in range(SIZE)]
    # The glass tube along the diagonal from (3, 16) to (13, 6), outlined.
    for i in range(11):
        x, y = 3 + i, 16 - i
        for dx, dy in ((0, 0), (1, 0), (0, -1)):
            px[y + dy][x + dx] = GLASS
        for dx, dy in ((-1, -1), (2, 1), (-1, 0), (1, 1)):
            if 0 <= x + dx < SIZE and 0 <= y + dy < SIZE and px[y + dy][x + dx] == CLEAR:
                px[y + dy][x + dx] = DARK
    # The tip and the rubber bulb.
    px[17][2] = DARK
    for y in range(1, 7):
        for x in range(13, 19):
            if (x - 16) ** 2 + (y - 3.5) ** 2 <= 7:
                px[y][x] = BULB
    os.makedirs(HERE, exist_ok=True)
    png(os.path.join(HERE, "cursor_color_picker.png"), px)


if __name__ == "__main__":
    main()
