#!/usr/bin/env python3
"""Writes src/KOMQuizEntityTables.cpp: the character references a question text may hold.

The entity table is the HTML 4 entity set as Python's html.entities holds it (252 names), less
the names a pool never decodes, with "&nbsp;" as a plain space and "&apos;" added, and decimal
references for printable ASCII (not 36), for 160 to 255 (160 also a plain space), for every named
character above 255 (not frasl) and for the trade mark sign.

The Symbol table reads decimal references as the Symbol font draws its codes (Greek letters,
arrows, mathematical signs), with three named references.

Run from anywhere: python3 modules/quizcodec/tools/make_entity_tables.py
"""
import html.entities
import os

ABSENT = {"alefsym", "circ", "emsp", "ensp", "image", "lrm", "lsaquo", "real", "rlm", "rsaquo",
          "thinsp", "tilde", "trade", "weierp", "zwj", "zwnj"}


def entity_table():
    names = {n: c for n, c in html.entities.name2codepoint.items() if n not in ABSENT}
    names["nbsp"] = 0x20
    names["apos"] = 0x27
    table = {"&%s;" % n: c for n, c in names.items()}
    decimals = [n for n in range(32, 127) if n != 36] + list(range(160, 256))
    decimals += sorted(c for n, c in names.items() if c > 255 and n != "frasl") + [8482]
    for n in decimals:
        table["&#%d;" % n] = 0x20 if n == 160 else n
    return table


# Symbol font codes that are not the character of the same number.
SYMBOL = {36: 0x2203, 64: 0x2245, 92: 0x2234, 94: 0x22A5, 96: 0x2576}
SYMBOL.update(zip(range(65, 74), [0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399]))
SYMBOL.update(zip(range(74, 83), [0x3D1, 0x39A, 0x39B, 0x39C, 0x39D, 0x39F, 0x3A0, 0x398, 0x3A1]))
SYMBOL.update(zip(range(83, 91), [0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x38F, 0x39E, 0x3A8, 0x396]))
SYMBOL.update(zip(range(97, 106), [0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3D5, 0x3B3, 0x3B7, 0x3B9]))
SYMBOL.update(zip(range(106, 115), [0x3C6, 0x3BA, 0x3BB, 0x3BC, 0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1]))
SYMBOL.update(zip(range(115, 123), [0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6]))
SYMBOL.update(zip(range(161, 167), [0x3D2, 0x2032, 0x2264, 0x2215, 0x221E, 0x192]))
SYMBOL.update(zip(range(167, 176), [0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192,
                                    0x2193]))
SYMBOL.update(zip(range(178, 186), [0x2033, 0x2265, 0xD7, 0x221D, 0x2202, 0x2022, 0xF7, 0x2260]))
SYMBOL.update(zip(range(186, 194), [0x2261, 0x2248, 0x2026, 0x2502, 0x2014, 0x21B5, 0x2135, 0x2111]))
SYMBOL.update(zip(range(194, 202), [0x211C, 0x2118, 0x2297, 0x2295, 0x2298, 0x2229, 0x222A, 0x2283]))
SYMBOL.update(zip(range(202, 210), [0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207]))
SYMBOL.update(zip(range(210, 218), [0xAE, 0xA9, 0x2122, 0x220F, 0x221A, 0x2027, 0xAC, 0x2227]))
SYMBOL.update(zip(range(218, 226), [0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329]))
SYMBOL.update(zip(range(226, 230), [0xAE, 0xA9, 0x2122, 0x2211]))
SYMBOL.update({241: 0x232A, 242: 0x222B})


def symbol_table():
    table = {"&quot;": 0x22, "&amp;": 0x26, "&apos;": 0x27}
    for n in list(range(32, 127)) + list(range(161, 230)) + [241, 242]:
        table["&#%d;" % n] = SYMBOL.get(n, n)
    return table


def emit(name, table):
    rows = ["    {u\"%s\", 0x%04X}," % (key, value) for key, value in sorted(table.items())]
    return ("const KOMQuizTableEntry %s[%d] = {\n%s\n};\n" % (name, len(table), "\n".join(rows)))


def main():
    entities, symbols = entity_table(), symbol_table()
    assert len(entities) == 563 and len(symbols) == 169
    text = ("// Written by tools/make_entity_tables.py from Python's HTML 4 entity set; do not edit.\n"
            "#include \"KOMQuizEntityTables.h\"\n\n"
            + emit("kKOMQuizEntities", entities) + "\n" + emit("kKOMQuizSymbols", symbols))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "KOMQuizEntityTables.cpp")
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
