#!/usr/bin/env python3
# Writes the seeds of clipboard_records_fuzz: editor object payloads (content kind, drop kind,
# object count, object records) of the same hand-made objects as the clipboard tests' fixtures.
import os, struct, uuid

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "clipboard_records")

def u32(*v): return b"".join(struct.pack("<I", x) for x in v)
def f32(*v): return b"".join(struct.pack("<f", x) for x in v)
def guid(text): return uuid.UUID(text).bytes_le
def string(text): return u32(len(text) + 1) + (text + "\0").encode("utf-16-le")

STRING = guid("6E6CD34C-9194-11D4-9E5B-004005A3A330")
DATA = guid("6E6CD3B5-9194-11D4-9E5B-004005A3A330")
SHAPE = guid("EF285582-9C6E-4E25-8419-FBD439ECA451")
ARRAY = guid("6E6CD3B2-9194-11D4-9E5B-004005A3A330")

def header(kind, a, b, angle=0.0, fill=0xFFFFFFFF, transparency=0):
    return u32(kind) + f32(*a, *b, angle) + u32(0x37, 0x37) + f32(1.0) + u32(0xFF000000, 0, 0, fill) + bytes([transparency])

def record(kind, a, b, metadata=b"", count=0, part=b"", regions=u32(0), **kw):
    return header(kind, a, b, **kw) + u32(count) + metadata + u32(0, 0) + part + regions

RECT = record(2, (10, 10), (60, 40))
GROUP = record(0x100, (10, 10), (60, 40), part=u32(2) + RECT + RECT)
IMAGE = record(0x20, (0, 0), (2, 1), part=bytes([0]) + u32(2, 1, 0) + u32(0xFF112233, 0xFF112233), transparency=0xFF)
LAYER = record(0x200, (0, 0), (0, 0), part=u32(1) + RECT)
AREA = SHAPE + u32(0) + f32(1, 2, 3, 4) + u32(1) + STRING + string("box") + STRING + string("7") + u32(1, 1, 2, 1)
PAGE = record(0x400, (0, 0), (1000, 700), part=u32(0x10000) + bytes([1]) + IMAGE + u32(1) + LAYER,
              regions=u32(1) + AREA)
VALUES = record(2, (0, 0), (5, 5), count=3,
                metadata=string("HYPERLINK") + STRING + string("page://next") +
                         string("FLAG") + DATA + u32(1) + bytes([1]) +
                         string("SHAPES") + ARRAY + u32(2) + SHAPE + u32(1) + f32(0, 0, 4, 2) +
                         SHAPE + u32(2) + u32(3) + f32(0, 0, 10, 0, 5, 8))
POLYGON = record(8, (0, 0), (10, 8), part=u32(3) + f32(0, 0, 10, 0, 5, 8))
STROKE = record(0x40, (0, 0), (10, 8), part=u32(0) + DATA + u32(12) + u32(0, 10, 20) + u32(3) + f32(0, 0, 10, 0, 5, 8))
TEXT = record(0x10, (0, 0), (200, 50), part=string("{\\rtf1 hello}"))

SEEDS = {
    "rectangle": u32(1, 0, 1) + RECT,
    "group_of_two": u32(1, 0, 1) + GROUP,
    "page_with_background_and_area": u32(2, 0, 1) + PAGE,
    "values": u32(1, 0, 1) + VALUES,
    "points_and_text": u32(1, 0, 3) + POLYGON + STROKE + TEXT,
}

os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
