#!/usr/bin/env python3
"""Writes the seed inputs of the flipchart fuzz targets (little-endian, Qt data-stream forms)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def qstring(text):
    data = text.encode("utf-16-le")
    return struct.pack("<I", len(data)) + data


def qbytes(data):
    return struct.pack("<I", len(data)) + data


def record(name, data, compressed=False):
    stored = struct.pack(">I", len(data)) + zlib.compress(data) if compressed else data
    return (qstring(name) + qstring("") + qstring("") + qstring("") + struct.pack("<Q?Q", 0, compressed, len(stored))
            + stored)


def container(*records):
    return struct.pack("<qh", 1, 2) + qstring("header") + struct.pack("<ii", 3, 4) + b"".join(records)


HEADER = struct.pack("<qhh", 0, 0, 0)


def obj(type_code, ident, body):
    return struct.pack("<bhi", 88, type_code, ident) + body + b"o"


def nested(type_code, ident, body):
    return b"O" + struct.pack("<hi", type_code, ident) + body + b"o"


def prop(number, code, value):
    return b"P" + struct.pack("<hh", number, code) + value


def node(number, type_code, ident):
    return b"N" + struct.pack("<ihi", number, type_code, ident)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    index = prop(1, 127, struct.pack("<hi", 3, 1) + struct.pack("<ih", 0, 1) + qstring("12.ir") + struct.pack("<h", 2)
                 + qstring("sound.wav") + struct.pack("<h", 3) + qstring("") + struct.pack("<i", 0))
    annotation = obj(3, 3, prop(2, 3, struct.pack("<I", 12)) + prop(8, 2, struct.pack("<i", 4))
                     + nested(20, 0, prop(7, 67, bytes([255, 0, 0, 255])) + prop(3, 3, struct.pack("<I", 2)))
                     + nested(15, 0, prop(4, 26, struct.pack("<dd", 2, 0.5)) + prop(3, 6, struct.pack("<d", 90))))
    page = container(record("7.in", HEADER + node(7, 2, 2) + node(8, 3, 3) + b"nn"),
                     record("3.io", HEADER + annotation))
    chart = container(
        record("version", b"MSMx"),
        record("101.in", HEADER + node(101, 1, 1) + node(7, 2, 2) + b"n" + b"S" + struct.pack("<ib", 7, 0) + b"n"),
        record("1.io", HEADER + obj(1, 1, nested(16, 50, index)), True),
        record("2.io", HEADER + obj(2, 2, prop(6, 22, struct.pack("<dd", 1024, 768)))),
        record("7.fpg", page, True),
        record("12.ir", HEADER + obj(26, 12, prop(3, 10, struct.pack("<h", 0) + qstring("sound.wav")))),
        record("sound.wav", b"RIFF"))
    write("flipchart_container", "lesson.flipchart", chart)
    write("flipchart_container", "header-only.flipchart", container())

    values = obj(11, 5, prop(38, 3, struct.pack("<I", 9)) + prop(5, 127, struct.pack("<hdddd", 5, 1, 2, 3, 4))
                 + prop(6, 127, struct.pack("<hi", 1, 0) + qbytes(struct.pack("<dddd", 1, 2, 3, 4)))
                 + prop(7, 127, struct.pack("<hii", 2, 1, 2) + qbytes(struct.pack("<dddd", 1, 2, 3, 4)))
                 + prop(8, 127, struct.pack("<hiii", 16, 1, 3, 1) + struct.pack("<iii5dh6d", 1, 2, 3, 1, 2, 3, 4, 5, 6,
                                                                                   7, 8, 9, 10, 11, 12))
                 + prop(9, 16, struct.pack("<hbbbbb", 2009, 12, 31, 23, 59, 58))
                 + prop(10, 11, struct.pack("<hi", 0, 2) + qstring("a") + qstring("b"))
                 + prop(11, 9, struct.pack("<I", 1) + struct.pack("<Ib", 2, 0) + struct.pack("<i", 5))
                 + b"M" + struct.pack("<III", 2, 1, 2) + b"R" + struct.pack("<i", 4)
                 + b"C" + struct.pack("<hihih", 1, 2, 3, 4, 5))
    write("flipchart_object_stream", "values.io", HEADER + values + annotation)
    write("flipchart_node_file", "tree.in", HEADER + node(1, 1, 100) + node(2, 2, 200) + b"n" + node(3, 2, 300)
          + b"S" + struct.pack("<ib", 2, 0) + b"nn")


if __name__ == "__main__":
    main()
