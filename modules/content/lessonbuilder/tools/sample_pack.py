#!/usr/bin/env python3
"""Writes the activity model's sample content pack (a zip archive) with make_pack.py.

    sample_pack.py OUT.zip                the sample: two subjects, an isa tree of animals
    sample_pack.py --generate N OUT.zip   N pictured animals in one subject, for the benchmark

The sample's SCIENCE facts hold for the ages 5 to 17. Animals sit under MAMMAL, BIRD, FISH and
REPTILE by the relation isa; COVERING, LEGS and HABITAT are stated on those classes and
inherited, a few animals override or negate them. Every animal has a picture tagged [KEY] (DOG
has two, so it becomes a group), with a PNG thumbnail and .ink data (a notebook holding a coloured
square); ROCK has no picture. The ENGLISH_LANGUAGE subject holds a few words. strings[en_us].xml
names everything, with plurals.
"""
import io
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packstore", "tools"))
import make_pack  # noqa: E402

CLASSES = {
    "MAMMAL": (["DOG", "CAT", "COW", "HORSE", "LION", "BEAR", "BAT"], "FUR", "4", "LAND"),
    "BIRD": (["EAGLE", "OWL", "DUCK", "HEN", "PARROT", "SWAN"], "FEATHERS", "2", "AIR"),
    "FISH": (["SHARK", "TROUT", "SALMON", "EEL", "TUNA", "COD", "PIKE"], "SCALES", "0", "WATER"),
    "REPTILE": (["SNAKE", "LIZARD", "TURTLE", "GECKO"], "SCALES", "4", "LAND"),
}


def fact(entity, attr, value, subject="SCIENCE", negate=None, low=5, high=17):
    out = {"entity": entity, "attr": attr, "value": value, "subject": subject, "min": low, "max": high}
    if negate is not None:
        out["negate"] = negate
    return out


def asset(key, n):
    number = sum(ord(c) for c in key) * 7 + n
    return {"id": "%s-%04d-%02X%02X" % (key[:4].ljust(4, "X"), n, number % 256, (number // 256) % 256), "name": key,
            "tags": ["[%s]" % key]}


def sample():
    facts, assets, strings = [], [], []
    for klass, (animals, covering, legs, habitat) in CLASSES.items():
        facts.append(fact(klass, "isa", "ANIMAL"))
        facts += [fact(klass, "COVERING", covering), fact(klass, "LEGS", legs), fact(klass, "HABITAT", habitat)]
        strings.append([klass, klass.lower(), klass.lower() + "s"])
        for animal in animals:
            facts.append(fact(animal, "isa", klass))
            assets.append(asset(animal, 0))
            strings.append([animal, animal.lower(), animal.lower() + "s"])
    assets.append(asset("DOG", 1))
    # Overrides: a bat flies, a snake has no legs (the inherited 4 is negated).
    facts += [fact("BAT", "HABITAT", "AIR"), fact("SNAKE", "LEGS", "4", negate=1), fact("SNAKE", "LEGS", "0"),
              fact("ROCK", "HABITAT", "LAND")]
    strings += [["ANIMAL", "animal", "animals"], ["ROCK", "rock", "rocks"], ["isa", "is a"],
                ["COVERING", "covering"], ["LEGS", "legs"], ["HABITAT", "habitat"],
                ["FUR", "fur", "furry animals"], ["FEATHERS", "feathers", "feathered animals"],
                ["SCALES", "scales", "scaly animals"], ["0", "no legs", "no legs"], ["2", "two legs", "two legs"],
                ["4", "four legs", "four legs"], ["LAND", "land", "land animals"], ["AIR", "air", "flying animals"],
                ["WATER", "water", "water animals"],
                ["NOUN", "noun", "nouns"], ["VERB", "verb", "verbs"], ["ADJECTIVE", "adjective", "adjectives"],
                ["KIND", "kind"], ["WORD", "word", "words"], ["RUN", "run"], ["HOUSE", "house"], ["RED", "red"]]
    for word, kind in (("RUN", "VERB"), ("HOUSE", "NOUN"), ("RED", "ADJECTIVE")):
        facts.append(fact(word, "KIND", kind, subject="ENGLISH_LANGUAGE", low=5, high=10))
    return {"name": "ANIMALS", "assets": assets, "facts": facts, "strings": {"en_us": strings}}


def generated(count):
    """`count` pictured animals spread over ten classes, each with COVERING, LEGS and HABITAT."""
    facts, assets, strings = [], [], []
    for c in range(10):
        klass = "CLASS%d" % c
        facts += [fact(klass, "isa", "ANIMAL"), fact(klass, "COVERING", "C%d" % (c % 3)),
                  fact(klass, "LEGS", "L%d" % (c % 4)), fact(klass, "HABITAT", "H%d" % (c % 5))]
        strings.append([klass, klass.lower(), klass.lower() + "s"])
    for n in range(count):
        animal = "A%05d" % n
        facts.append(fact(animal, "isa", "CLASS%d" % (n % 10)))
        assets.append({"id": "GEN%05d-%04d-%02X%02X" % (n, n, n % 256, (n // 256) % 256), "name": animal,
                       "tags": ["[%s]" % animal]})
        strings.append([animal, animal.lower(), animal.lower() + "s"])
    strings += [["ANIMAL", "animal", "animals"], ["isa", "is a"], ["COVERING", "covering"], ["LEGS", "legs"],
                ["HABITAT", "habitat"]]
    strings += [["%s%d" % (p, i), "%s%d" % (p.lower(), i), "%s%ds" % (p.lower(), i)] for p, k in
                (("C", 3), ("L", 4), ("H", 5)) for i in range(k)]
    return {"name": "GENERATED", "assets": assets, "facts": facts, "strings": {"en_us": strings}}


def picture(key):
    """An asset's .ink data: a notebook whose one object is a square in a colour of the key's own, the
    object a picture item of an activity page is made from."""
    number = sum(ord(c) * (i + 1) for i, c in enumerate(key))
    colour = 0xFF000000 | ((number * 2654435761) & 0xFFFFFF)
    objects = ('<?xml version="1.0" encoding="UTF-8"?>\n<OBJECTS VERSION="4.0.0.0"><DOCUMENT CURRENTPAGE="0">'
               '<PAGE X="0" Y="0" WIDTH="1024" HEIGHT="768" THETA="0" FILLCOLOR="0xFFFFFFFF" '
               'BACKGROUNDMODE="0xFFFFFFFF" CURRENTLAYER="0"><LAYER>'
               '<RECTANGLE X="0" Y="0" WIDTH="120" HEIGHT="120" THETA="0" LINEWIDTH="2" LINECOLOR="0xFF3C3C3C" '
               'FILLCOLOR="0x%08X"/></LAYER></PAGE></DOCUMENT></OBJECTS>\n' % colour)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as notebook:
        notebook.writestr(zipfile.ZipInfo("objects.xml", date_time=(2024, 1, 1, 0, 0, 0)), objects,
                          compress_type=zipfile.ZIP_DEFLATED)
    return buffer.getvalue()


def main(argv):
    if len(argv) == 3 and argv[0] == "--generate":
        make_pack.write(make_pack.build(generated(int(argv[1]))), argv[2])
        return 0
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    description = sample()
    entries = make_pack.build(description)
    for asset in description["assets"]:
        entries["data/%s.ink" % asset["id"]] = picture(asset["id"])
    make_pack.write(entries, argv[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
