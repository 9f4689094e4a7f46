#!/usr/bin/env python3
"""Writes the starter content pack that ships with the program (a zip archive made with
make_pack.py): topics a primary teacher sorts, in two subjects.

    starter_pack.py OUT.zip

SCIENCE: animals by covering, habitat, diet and legs; living and non-living things; food groups;
materials. MATH: shapes by sides; the numbers 1 to 40, odd or even and their multiples of 2, 3, 5
and 10. Every fact holds for the ages 5 to 11. Every entity has a picture drawn here: a notebook
holding a card in a shade of its topic's colour that no other entity of the topic has, with its
name written on it (a number's numeral; a shape's outline over its name), and a PNG thumbnail of
the card's colour with the name lettered or the shape drawn, tagged [KEY].
strings[en_us].xml names everything, with plurals as the wizard's captions ("furry animals").
"""
import io
import math
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packstore", "tools"))
import make_pack  # noqa: E402

LOW, HIGH = 5, 11

# Animals: covering, habitat, diet, legs. None leaves the animal out of a topic whose categories
# are not clear-cut for it at ages 5 to 11: insects and spiders have a hard outer layer and hairs,
# neither bare skin nor fur; birds that swim also fly (a penguin swims and cannot fly); animals
# that live in water and on land belong to neither (seals and otters live in the water); diets
# that change with the kind (bats, lizards) or the season are left out; an octopus has arms, a
# seal flippers, a kangaroo two legs and two arms. A crab's ten legs count its claws; a monkey
# walks on four.
ANIMALS = {
    "DOG": ("FUR", "LAND", None, "4"), "CAT": ("FUR", "LAND", "CARNIVORE", "4"),
    "COW": ("FUR", "LAND", "HERBIVORE", "4"), "HORSE": ("FUR", "LAND", "HERBIVORE", "4"),
    "SHEEP": ("FUR", "LAND", "HERBIVORE", "4"), "PIG": (None, "LAND", "OMNIVORE", "4"),
    "GOAT": ("FUR", "LAND", "HERBIVORE", "4"), "RABBIT": ("FUR", "LAND", "HERBIVORE", "4"),
    "MOUSE": ("FUR", "LAND", "OMNIVORE", "4"), "LION": ("FUR", "LAND", "CARNIVORE", "4"),
    "TIGER": ("FUR", "LAND", "CARNIVORE", "4"), "BEAR": ("FUR", "LAND", "OMNIVORE", "4"),
    "FOX": ("FUR", "LAND", "OMNIVORE", "4"), "WOLF": ("FUR", "LAND", "CARNIVORE", "4"),
    "DEER": ("FUR", "LAND", "HERBIVORE", "4"), "ELEPHANT": ("SKIN", "LAND", "HERBIVORE", "4"),
    "GIRAFFE": ("FUR", "LAND", "HERBIVORE", "4"), "ZEBRA": ("FUR", "LAND", "HERBIVORE", "4"),
    "MONKEY": ("FUR", "LAND", "OMNIVORE", "4"), "KANGAROO": ("FUR", "LAND", "HERBIVORE", None),
    "HEDGEHOG": ("SPINES", "LAND", None, "4"), "SQUIRREL": ("FUR", "LAND", None, "4"),
    "BAT": ("FUR", "AIR", None, "2"), "OTTER": ("FUR", "WATER", "CARNIVORE", "4"),
    "BEAVER": ("FUR", None, "HERBIVORE", "4"), "SEAL": ("FUR", "WATER", "CARNIVORE", None),
    "WHALE": ("SKIN", "WATER", "CARNIVORE", "0"), "DOLPHIN": ("SKIN", "WATER", "CARNIVORE", "0"),
    "HIPPOPOTAMUS": ("SKIN", None, "HERBIVORE", "4"),
    "EAGLE": ("FEATHERS", "AIR", "CARNIVORE", "2"), "OWL": ("FEATHERS", "AIR", "CARNIVORE", "2"),
    "PARROT": ("FEATHERS", "AIR", "HERBIVORE", "2"), "ROBIN": ("FEATHERS", "AIR", "OMNIVORE", "2"),
    "SPARROW": ("FEATHERS", "AIR", "OMNIVORE", "2"), "HEN": ("FEATHERS", "LAND", "OMNIVORE", "2"),
    "OSTRICH": ("FEATHERS", "LAND", None, "2"), "PENGUIN": ("FEATHERS", "WATER", "CARNIVORE", "2"),
    "DUCK": ("FEATHERS", None, "OMNIVORE", "2"), "SWAN": ("FEATHERS", None, "HERBIVORE", "2"),
    "FLAMINGO": ("FEATHERS", None, None, "2"),
    "SNAKE": ("SCALES", "LAND", "CARNIVORE", "0"), "LIZARD": ("SCALES", "LAND", None, "4"),
    "TORTOISE": ("SHELL", "LAND", "HERBIVORE", "4"), "CROCODILE": ("SCALES", None, "CARNIVORE", "4"),
    "TURTLE": ("SHELL", "WATER", None, None), "SHARK": (None, "WATER", "CARNIVORE", "0"),
    "GOLDFISH": ("SCALES", "WATER", "OMNIVORE", "0"), "SALMON": ("SCALES", "WATER", "CARNIVORE", "0"),
    "TROUT": ("SCALES", "WATER", "CARNIVORE", "0"), "FROG": ("SKIN", None, "CARNIVORE", "4"),
    "NEWT": ("SKIN", None, "CARNIVORE", "4"), "CRAB": ("SHELL", None, "OMNIVORE", "10"),
    "SNAIL": ("SHELL", "LAND", "HERBIVORE", "0"), "WORM": ("SKIN", "LAND", None, "0"),
    "SLUG": ("SKIN", "LAND", "HERBIVORE", "0"), "SPIDER": (None, "LAND", "CARNIVORE", "8"),
    "ANT": (None, "LAND", "OMNIVORE", "6"), "BEE": (None, "AIR", "HERBIVORE", "6"),
    "BUTTERFLY": (None, "AIR", "HERBIVORE", "6"), "LADYBIRD": (None, "AIR", "CARNIVORE", "6"),
    "BEETLE": (None, None, None, "6"), "OCTOPUS": ("SKIN", "WATER", "CARNIVORE", None),
}

# A mushroom is no plant (a fungus), so it is not among them.
PLANTS = ["OAK_TREE", "SUNFLOWER", "DAISY", "GRASS", "CACTUS", "FERN", "ROSE"]
NON_LIVING = ["ROCK", "CHAIR", "BALL", "CLOUD", "CAR", "BOOK", "SPOON", "PENCIL", "WATER_BOTTLE", "TEDDY_BEAR",
              "SAND", "KEY"]

# Potatoes (a starchy food, not one of the vegetables a child counts), tomatoes (a fruit or a
# vegetable by who asks) and butter (a fat) are not clear-cut and are left out.
FOOD = {
    "APPLE": "FRUIT", "BANANA": "FRUIT", "ORANGE": "FRUIT", "STRAWBERRY": "FRUIT", "GRAPES": "FRUIT",
    "PEAR": "FRUIT", "CARROT": "VEGETABLE", "BROCCOLI": "VEGETABLE",
    "PEAS": "VEGETABLE", "CABBAGE": "VEGETABLE", "MILK": "DAIRY", "CHEESE": "DAIRY",
    "YOGHURT": "DAIRY", "BREAD": "GRAIN", "RICE": "GRAIN", "PASTA": "GRAIN",
    "OATS": "GRAIN", "EGG": "PROTEIN", "FISH_FINGER": "PROTEIN", "CHICKEN_LEG": "PROTEIN",
    "BEANS": "PROTEIN", "NUTS": "PROTEIN",
}

# Only things a child finds made of one material: tables, chairs, doors, rulers, buckets and
# spoons come in wood, metal and plastic alike.
MATERIALS = {
    "PENCIL": "WOOD", "LOG": "WOOD", "WOODEN_SPOON": "WOOD", "TOY_BRICK": "PLASTIC",
    "WATER_BOTTLE": "PLASTIC", "COIN": "METAL", "KEY": "METAL", "PAPER_CLIP": "METAL",
    "SAUCEPAN": "METAL", "WINDOW": "GLASS", "JAR": "GLASS", "MIRROR": "GLASS", "JUMPER": "FABRIC",
    "SOCK": "FABRIC", "CURTAIN": "FABRIC", "TEDDY_BEAR": "FABRIC", "BOOK": "PAPER", "ENVELOPE": "PAPER",
    "NEWSPAPER": "PAPER",
}

SHAPES = {"TRIANGLE": "3", "SQUARE": "4", "RECTANGLE": "4", "RHOMBUS": "4", "KITE": "4", "TRAPEZIUM": "4",
          "PENTAGON": "5", "HEXAGON": "6", "HEPTAGON": "7", "OCTAGON": "8", "CIRCLE": "0", "OVAL": "0"}

NUMBER_WORDS = ["one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
                "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"]

# The value keys with their names and the captions of their categories.
VALUES = [
    ("FUR", "fur", "furry animals"), ("FEATHERS", "feathers", "feathered animals"),
    ("SCALES", "scales", "scaly animals"), ("SHELL", "shell", "animals with shells"),
    ("SKIN", "skin", "animals with bare skin"), ("SPINES", "spines", "spiny animals"),
    ("LAND", "land", "land animals"), ("WATER", "water", "water animals"), ("AIR", "air", "flying animals"),
    ("HERBIVORE", "plant eater", "plant eaters"), ("CARNIVORE", "meat eater", "meat eaters"),
    ("OMNIVORE", "eats everything", "animals that eat plants and meat"),
    ("LEGS_0", "no legs", "no legs"), ("LEGS_2", "two legs", "two legs"), ("LEGS_4", "four legs", "four legs"),
    ("LEGS_6", "six legs", "six legs"), ("LEGS_8", "eight legs", "eight legs"),
    ("LEGS_10", "ten legs", "ten legs"),
    ("LIVING", "living", "living things"), ("NON_LIVING", "non-living", "non-living things"),
    ("FRUIT", "fruit", "fruit"), ("VEGETABLE", "vegetable", "vegetables"), ("DAIRY", "dairy", "dairy foods"),
    ("GRAIN", "grain", "bread, rice and pasta"), ("PROTEIN", "protein", "meat, fish, eggs and beans"),
    ("WOOD", "wood", "made of wood"), ("METAL", "metal", "made of metal"), ("PLASTIC", "plastic", "made of plastic"),
    ("GLASS", "glass", "made of glass"), ("FABRIC", "fabric", "made of fabric"), ("PAPER", "paper", "made of paper"),
    ("SIDES_0", "no straight sides", "curved shapes"), ("SIDES_3", "three sides", "three sides"),
    ("SIDES_4", "four sides", "four sides"), ("SIDES_5", "five sides", "five sides"),
    ("SIDES_6", "six sides", "six sides"), ("SIDES_7", "seven sides", "seven sides"),
    ("SIDES_8", "eight sides", "eight sides"),
    ("ODD", "odd", "odd numbers"), ("EVEN", "even", "even numbers"),
    ("MULTIPLE_2", "multiple of 2", "multiples of 2"), ("MULTIPLE_3", "multiple of 3", "multiples of 3"),
    ("MULTIPLE_5", "multiple of 5", "multiples of 5"), ("MULTIPLE_10", "multiple of 10", "multiples of 10"),
    ("NOT_MULTIPLE_3", "not a multiple of 3", "not multiples of 3"),
]

ATTRIBUTES = [("COVERING", "covering"), ("HABITAT", "habitat"), ("DIET", "diet"), ("LEGS", "legs"),
              ("ALIVE", "living or non-living"), ("FOOD_GROUP", "food group"), ("MATERIAL", "material"),
              ("SIDES", "sides"), ("ODD_EVEN", "odd or even"), ("MULTIPLE", "multiple of")]

# Card colours by the topic the entity is first sorted by; each entity's card is a shade of its
# topic's colour of its own (see shade), so that the pieces of one page are told apart.
COLOURS = {"ANIMAL": 0xFFF0C060, "PLANT": 0xFF70C070, "THING": 0xFFA0A0B0, "FOOD": 0xFFF09070,
           "OBJECT": 0xFF90B0E0, "SHAPE": 0xFFC090E0, "NUMBER": 0xFF80D0D0}


def shade(colour, n):
    """The n-th shade (0 to 80) of a topic's colour (ARGB): its red and blue darkened in steps of 5,
    each shade of one colour different from the others."""
    red, blue = (n % 9) * 5, (n // 9 % 9) * 5
    return colour - (red << 16) - blue


def fact(entity, attr, value, subject="SCIENCE"):
    return {"entity": entity, "attr": attr, "value": value, "subject": subject, "min": LOW, "max": HIGH}


def label(key):
    return key.replace("_", " ").lower()


def plural(key):
    name = label(key)
    if name.endswith(("s", "x", "ch", "sh")):
        return name + "es" if not name.endswith("s") else name
    if name.endswith("y") and name[-2:-1] not in "aeiou":
        return name[:-1] + "ies"
    return name + "s"


# A 5 x 7 pixel font for the thumbnails: capitals, digits and the hyphen, one string a row.
FONT = {
    "A": ".###.|#...#|#...#|#####|#...#|#...#|#...#", "B": "####.|#...#|#...#|####.|#...#|#...#|####.",
    "C": ".###.|#...#|#....|#....|#....|#...#|.###.", "D": "####.|#...#|#...#|#...#|#...#|#...#|####.",
    "E": "#####|#....|#....|####.|#....|#....|#####", "F": "#####|#....|#....|####.|#....|#....|#....",
    "G": ".###.|#...#|#....|#.###|#...#|#...#|.####", "H": "#...#|#...#|#...#|#####|#...#|#...#|#...#",
    "I": ".###.|..#..|..#..|..#..|..#..|..#..|.###.", "J": "..###|...#.|...#.|...#.|...#.|#..#.|.##..",
    "K": "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#", "L": "#....|#....|#....|#....|#....|#....|#####",
    "M": "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#", "N": "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#",
    "O": ".###.|#...#|#...#|#...#|#...#|#...#|.###.", "P": "####.|#...#|#...#|####.|#....|#....|#....",
    "Q": ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#", "R": "####.|#...#|#...#|####.|#.#..|#..#.|#...#",
    "S": ".####|#....|#....|.###.|....#|....#|####.", "T": "#####|..#..|..#..|..#..|..#..|..#..|..#..",
    "U": "#...#|#...#|#...#|#...#|#...#|#...#|.###.", "V": "#...#|#...#|#...#|#...#|#...#|.#.#.|..#..",
    "W": "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#.", "X": "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#",
    "Y": "#...#|#...#|.#.#.|..#..|..#..|..#..|..#..", "Z": "#####|....#|...#.|..#..|.#...|#....|#####",
    "0": ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.", "1": "..#..|.##..|..#..|..#..|..#..|..#..|.###.",
    "2": ".###.|#...#|....#|...#.|..#..|.#...|#####", "3": "####.|....#|....#|.###.|....#|....#|####.",
    "4": "...#.|..##.|.#.#.|#..#.|#####|...#.|...#.", "5": "#####|#....|####.|....#|....#|#...#|.###.",
    "6": ".###.|#....|#....|####.|#...#|#...#|.###.", "7": "#####|....#|...#.|..#..|.#...|.#...|.#...",
    "8": ".###.|#...#|#...#|.###.|#...#|#...#|.###.", "9": ".###.|#...#|#...#|.####|....#|....#|.###.",
    "-": ".....|.....|.....|.###.|.....|.....|.....",
}
THUMB = 64
INK, WHITE = (0x30, 0x30, 0x30), (0xFF, 0xFF, 0xFF)


def rgb(colour):
    return ((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF)


def png(pixel, size=THUMB):
    """A square RGB PNG whose pixel (x, y) is pixel(x, y)."""
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def lettering(text):
    """The pixels of `text` in the thumbnail font, a line a word, as large as fits the thumbnail and
    centred: a set of (x, y). A word of more than ten letters is broken in two with a hyphen. The
    font is scaled by fractions, up to twice as tall as it is widened, so that a long name is
    lettered narrow but tall enough to read rather than in the font's own 7 pixels."""
    words = []
    for word in text.upper().split():
        if len(word) > 10:
            half = (len(word) + 1) // 2
            words += [word[:half] + "-", word[half:]]
        else:
            words.append(word)
    room = THUMB - 4
    columns, rows = max(len(w) for w in words) * 6 - 1, len(words) * 8 - 1
    across = min(4.0, room / columns)
    down = min(4.0, room / rows, 2 * across)
    across = min(across, down)
    inked = set()
    top = (THUMB - int(rows * down)) // 2
    for row, word in enumerate(words):
        width = len(word) * 6 - 1
        left = (THUMB - int(width * across)) // 2
        for y in range(int((row * 8 + 7) * down) - int(row * 8 * down)):
            gy = min(6, int((int(row * 8 * down) + y) / down) - row * 8)
            for x in range(int(width * across)):
                gx = int(x / across)
                letter, column = divmod(gx, 6)
                if column == 5 or letter >= len(word):
                    continue
                glyph = FONT.get(word[letter], ".....|.....|.....|.....|.....|.....|.....").split("|")
                if glyph[gy][column] == "#":
                    inked.add((left + x, top + int(row * 8 * down) + y))
    return inked


def inside(points, x, y):
    """Whether (x, y) lies inside the polygon (even-odd rule)."""
    result = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def thumbnail(kind, colour, key, name, sides=None):
    """The asset's thumbnail: its card's colour with the shape's outline, or else its name lettered."""
    fill = rgb(colour)
    if kind == "SHAPE":
        if sides == 0:
            rx, ry = (24, 24) if key == "CIRCLE" else (28, 18)

            def shape(x, y, grow=0.0):
                return ((x + 0.5 - 32) / (rx + grow)) ** 2 + ((y + 0.5 - 32) / (ry + grow)) ** 2 <= 1
        else:
            corners = [(8 + px * 0.48, 8 + py * 0.48) for px, py in outline(key, sides)]

            def shape(x, y, grow=0.0):
                middle = (32, 32)
                scaled = [(middle[0] + (px - middle[0]) * (1 + grow / 24), middle[1] + (py - middle[1]) * (1 + grow / 24))
                          for px, py in corners]
                return inside(scaled, x + 0.5, y + 0.5)

        return png(lambda x, y: WHITE if shape(x, y, -1.5) else INK if shape(x, y, 1.0) else fill)
    inked = lettering(name)
    return png(lambda x, y: INK if (x, y) in inked else fill)


# The outlines of the shapes as points in a 100 x 100 box (the circle and the oval are ellipses).
OUTLINES = {
    "SQUARE": [(10, 10), (90, 10), (90, 90), (10, 90)],
    "RECTANGLE": [(0, 20), (100, 20), (100, 80), (0, 80)],
    "RHOMBUS": [(50, 0), (85, 50), (50, 100), (15, 50)],
    "KITE": [(50, 0), (85, 35), (50, 100), (15, 35)],
    "TRAPEZIUM": [(25, 20), (75, 20), (100, 80), (0, 80)],
}


def outline(key, sides):
    """The shape's corners in a 100 x 100 box: its own outline, else a regular polygon standing on a side."""
    if key in OUTLINES:
        return OUTLINES[key]
    start = math.pi / 2 + math.pi / sides
    return [(50 + 50 * math.cos(start + 2 * math.pi * i / sides), 50 + 50 * math.sin(start + 2 * math.pi * i / sides))
            for i in range(sides)]


def rich_text(text, size):
    """A text entry of a notebook: centred rich text in UTF-16LE after its byte order mark."""
    text = "".join("\\" + c if c in "\\{}" else c for c in text)
    rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\qc\\f0\\fs%d %s\\par}" % (size * 2, text)
    return b"\xff\xfe" + rtf.encode("utf-16-le")


def picture(kind, colour, key, name, sides=None):
    """The asset's notebook: a card in the entity's colour that shows what the entity is: a number's
    numeral, a shape's outline over its name, anything else its name."""
    line = 'LINEWIDTH="3" LINECOLOR="0xFF303030" FILLCOLOR="0xFFFFFFFF"'
    marks, texts = "", {}
    if kind == "NUMBER":
        texts["texts/text1.rtf"] = rich_text(name, 48)
        marks = '<TEXT X="8" Y="40" WIDTH="144" HEIGHT="80" THETA="0" LINEWIDTH="0" LINECOLOR="0x00000000" RTF="texts/text1.rtf"/>'
    else:
        top = 24
        if kind == "SHAPE":
            if sides == 0:
                width = 90 if key == "CIRCLE" else 110
                marks = '<ELLIPSE X="%d" Y="10" WIDTH="%d" HEIGHT="90" THETA="0" %s/>' % (80 - width // 2, width, line)
            else:
                points = [(30 + x, 10 + y * 0.9) for x, y in outline(key, sides)]
                xs, ys = [p[0] for p in points], [p[1] for p in points]
                marks = '<POLYGON X="%f" Y="%f" WIDTH="%f" HEIGHT="%f" THETA="0" %s POINTS="%s"/>' % (
                    min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys), line,
                    " ".join("%f,%f" % p for p in points))
            top = 108
        # A name fits the card's width on one line a word: long words are written smaller.
        longest = max(len(word) for word in name.split())
        texts["texts/text1.rtf"] = rich_text(name, max(8, min(16 if kind == "SHAPE" else 18, 18 * 6 // longest)))
        marks += '<TEXT X="6" Y="%d" WIDTH="148" HEIGHT="40" THETA="0" LINEWIDTH="0" LINECOLOR="0x00000000" RTF="texts/text1.rtf"/>' % (
            top if kind == "SHAPE" else 60)
    objects = ('<?xml version="1.0" encoding="UTF-8"?>\n<OBJECTS VERSION="4.0.0.0"><DOCUMENT CURRENTPAGE="0">'
               '<PAGE X="0" Y="0" WIDTH="1024" HEIGHT="768" THETA="0" FILLCOLOR="0xFFFFFFFF" '
               'BACKGROUNDMODE="0xFFFFFFFF" CURRENTLAYER="0"><LAYER><GROUP X="0" Y="0" WIDTH="160" HEIGHT="160" '
               'THETA="0"><RECTANGLE X="0" Y="0" WIDTH="160" HEIGHT="160" THETA="0" LINEWIDTH="2" '
               'LINECOLOR="0xFF3C3C3C" FILLCOLOR="0x%08X"/>%s</GROUP></LAYER></PAGE></DOCUMENT></OBJECTS>\n'
               % (colour, marks))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as notebook:
        notebook.writestr(zipfile.ZipInfo("objects.xml", date_time=(2024, 1, 1, 0, 0, 0)), objects,
                          compress_type=zipfile.ZIP_DEFLATED)
        for entry, data in texts.items():
            notebook.writestr(zipfile.ZipInfo(entry, date_time=(2024, 1, 1, 0, 0, 0)), data,
                              compress_type=zipfile.ZIP_DEFLATED)
    return buffer.getvalue()


def starter():
    facts, kinds, strings = [], {}, []
    for animal, (covering, habitat, diet, legs) in ANIMALS.items():
        facts += [fact(animal, "isa", "ANIMAL"), fact(animal, "ALIVE", "LIVING")]
        facts += [fact(animal, attr, value) for attr, value in
                  (("COVERING", covering), ("HABITAT", habitat), ("DIET", diet),
                   ("LEGS", legs and "LEGS_" + legs)) if value is not None]
        kinds.setdefault(animal, "ANIMAL")
    for plant in PLANTS:
        facts += [fact(plant, "isa", "PLANT"), fact(plant, "ALIVE", "LIVING")]
        kinds.setdefault(plant, "PLANT")
    for thing in NON_LIVING:
        facts.append(fact(thing, "ALIVE", "NON_LIVING"))
        kinds.setdefault(thing, "THING")
    for food, group in FOOD.items():
        facts += [fact(food, "isa", "FOOD"), fact(food, "FOOD_GROUP", group)]
        kinds.setdefault(food, "FOOD")
    for thing, material in MATERIALS.items():
        facts.append(fact(thing, "MATERIAL", material))
        kinds.setdefault(thing, "OBJECT")
    for shape, sides in SHAPES.items():
        facts += [fact(shape, "isa", "SHAPE", "MATH"), fact(shape, "SIDES", "SIDES_" + sides, "MATH")]
        kinds.setdefault(shape, "SHAPE")
    for n in range(1, 41):
        key = "N%02d" % n
        facts += [fact(key, "isa", "NUMBER", "MATH"), fact(key, "ODD_EVEN", "EVEN" if n % 2 == 0 else "ODD", "MATH")]
        facts += [fact(key, "MULTIPLE", "MULTIPLE_%d" % m, "MATH") for m in (2, 3, 5, 10) if n % m == 0]
        if n % 3 != 0:
            facts.append(fact(key, "MULTIPLE", "NOT_MULTIPLE_3", "MATH"))
        kinds[key] = "NUMBER"
        strings.append([key, str(n), str(n)])
    for key, kind in kinds.items():
        if kind != "NUMBER":
            strings.append([key, label(key), plural(key)])
    for klass in ("ANIMAL", "PLANT", "FOOD", "SHAPE", "NUMBER"):
        facts.append(fact(klass, "isa", "THING" if klass != "NUMBER" and klass != "SHAPE" else "IDEA",
                          "MATH" if klass in ("SHAPE", "NUMBER") else "SCIENCE"))
        strings.append([klass, klass.lower(), klass.lower() + "s"])
    strings += [["THING", "thing", "things"], ["IDEA", "idea", "ideas"], ["isa", "is a"]]
    strings += [[key, name] for key, name in ATTRIBUTES]
    strings += [list(row) for row in VALUES]
    assets = []
    for n, (key, kind) in enumerate(sorted(kinds.items())):
        aid = "STRT-%04d-%02X%02X" % (n, n % 256, (n * 7) % 256)
        assets.append({"id": aid, "name": key, "tags": ["[%s]" % key], "kind": kind})
    return {"name": "STARTER", "version": "1.1", "assets": assets, "facts": facts, "strings": {"en_us": strings}}


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    description = starter()
    entries = make_pack.build(description)
    shades = {}
    for asset in description["assets"]:
        n = shades[asset["kind"]] = shades.get(asset["kind"], -1) + 1
        colour = shade(COLOURS[asset["kind"]], n)
        key = asset["name"]
        name = str(int(key[1:])) if asset["kind"] == "NUMBER" else label(key)
        sides = int(SHAPES[key]) if asset["kind"] == "SHAPE" else None
        entries["data/%s.ink" % asset["id"]] = picture(asset["kind"], colour, key, name, sides)
        entries["thumbs/%s.png" % asset["id"]] = thumbnail(asset["kind"], colour, key, name, sides)
    make_pack.write(entries, argv[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
