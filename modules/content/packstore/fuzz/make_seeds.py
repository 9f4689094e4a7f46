#!/usr/bin/env python3
"""Writes the seeds of the pack fuzz targets: small packs made by make_pack.py for
content_pack_fuzz, and their XML entries (a selector byte, then the bytes) for pack_records_fuzz."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import make_pack  # noqa: E402

DESCRIPTIONS = {
    "small": {"name": "S", "assets": [{"id": "SEED-0000-0001", "tags": ["cat", {"value": "dog", "default": "true"}]}],
              "groups": [{"name": "G", "assets": ["SEED-0000-0001"], "groups": [{"name": "H"}]}],
              "facts": [{"entity": "CAT", "attr": "COLOUR", "value": "GREY", "min": 5, "max": 7}],
              "strings": {"en_us": [["CAT", "cat", "cats"]], "fr_fr": [["CAT", "chat"]]}},
    "empty": {"name": "E"},
    "noage": {"name": "N", "facts": [{"entity": "E", "attr": "A", "value": "V", "negate": "true"}]},
}


def main():
    packs = os.path.join(HERE, "corpus", "content_pack")
    records = os.path.join(HERE, "corpus", "pack_records")
    os.makedirs(packs, exist_ok=True)
    os.makedirs(records, exist_ok=True)
    for name, desc in DESCRIPTIONS.items():
        entries = make_pack.build(desc)
        make_pack.write(entries, os.path.join(packs, name + ".zip"))
        for selector, entry in enumerate(["0.xml", "assets.xml", "facts.xml"]):
            with open(os.path.join(records, "%s_%d" % (name, selector)), "wb") as f:
                f.write(bytes([selector]) + entries[entry])
        for entry, data in entries.items():
            if entry.startswith("strings["):
                with open(os.path.join(records, "%s_3" % name), "wb") as f:
                    f.write(b"\x03" + data)


if __name__ == "__main__":
    main()
