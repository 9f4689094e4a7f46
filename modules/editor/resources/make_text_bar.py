#!/usr/bin/env python3
# Draws the text tool bar's button pictures (16x16 RGBA PNG) into canvasedit/textbar: glyphs from
# a small 5x7 pixel font and line marks. The font colour picture leaves its bottom rows
# (y 13 to 14) for the colour bar that the tool bar paints into it.
import os, struct, zlib

SIZE = 16
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "canvasedit", "textbar")
INK, CLEAR = (0, 0, 0, 255), (0, 0, 0, 0)

GLYPHS = {
    "B": ["1110", "1001", "1001", "1110", "1001", "1001", "1110"],
    "I": ["111", "010", "010", "010", "010", "010", "111"],
    "U": ["1001", "1001", "1001", "1001", "1001", "1001", "0110"],
    "A": ["0110", "1001", "1001", "1111", "1001", "1001", "1001"],
    "x": ["0000", "0000", "1001", "0110", "0110", "1001", "1001"],
    "2": ["110", "001", "010", "100", "111"],
}


def blank():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def glyph(px, name, x, y, bold=False, slant=False):
    rows = GLYPHS[name]
    for j, row in enumerate(rows):
        shift = (len(rows) - 1 - j) // 3 if slant else 0
        for i, bit in enumerate(row):
            if bit == "1":
                for dx in ((0, 1) if bold else (0,)):
                    xx, yy = x + i + dx + shift, y + j
                    if 0 <= xx < SIZE and 0 <= yy < SIZE:
                        px[yy][xx] = INK


def hline(px, x1, x2, y):
    for x in range(x1, x2 + 1):
        px[y][x] = INK


def save(name, px):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(png)


def main():
    os.makedirs(HERE, exist_ok=True)
    px = blank(); glyph(px, "B", 5, 4, bold=True); save("bold", px)
    px = blank(); glyph(px, "I", 6, 4, slant=True); save("italic", px)
    px = blank(); glyph(px, "U", 6, 3); hline(px, 4, 11, 12); save("underline", px)
    px = blank(); glyph(px, "x", 2, 6); glyph(px, "2", 8, 2); save("superscript", px)
    px = blank(); glyph(px, "x", 2, 3); glyph(px, "2", 8, 9); save("subscript", px)
    for name, starts in (("align_left", (2, 2, 2, 2)), ("align_center", (2, 4, 2, 4)), ("align_right", (2, 6, 2, 6))):
        px = blank()
        for k, y in enumerate((3, 6, 9, 12)):
            width = 12 if k % 2 == 0 else 8
            x1 = starts[k] if name != "align_right" else 14 - width
            if name == "align_center":
                x1 = (SIZE - width) // 2
            hline(px, x1, x1 + width - 1, y)
        save(name, px)
    px = blank()
    for y in (4, 8, 12):
        px[y][2] = px[y][3] = px[y - 1][2] = px[y - 1][3] = INK
        hline(px, 6, 13, y)
    save("bullet", px)
    px = blank(); glyph(px, "A", 6, 3, bold=True); save("font_color", px)


if __name__ == "__main__":
    main()
