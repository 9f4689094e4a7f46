#!/usr/bin/env python3
"""Writes a content pack (a zip archive) from a short JSON description.

    make_pack.py DESCRIPTION.json OUT.zip
    make_pack.py --many LIST.json          LIST: [[DESCRIPTION, OUT.zip], ...]
    make_pack.py --generate ASSETS DATA_BYTES FACTS [--version V] OUT.zip

The description (every key optional):
  name, version, date        the CONTENTPACK attributes ("PACK", "1.0", "2024-01-01")
  assets: [ { id, name, type: [PRIMARY, SECONDARY, TERTIARY], data_size (bytes, 64),
              data_seed (text that the data bytes are made from; the id by default),
              thumbnail (true: a PNG; false: none; a number: that many bytes),
              tags: [ "text" | {value, default, user_defined} ], access, owner, source,
              override: [NAME, LOCALE], extra (XML text inside ASSET),
              data_file, thumbnail_file (entry names; made from the id by default) } ]
  groups: [ { name, user_defined, assets: [ids], tags: [...], groups: [...] } ]
  facts: [ { entity, attr, value, subject ("SCIENCE"), min, max (no AGE when min is null),
             negate, age: {MIN, MAX} (attribute texts as written) } ]
  strings: { "en_us": [ [NAME, VALUE] | [NAME, VALUE, PLURAL] ] }
  entries: { "entry name": "text" }   entries added or replacing the generated ones
  omit: [ "entry name" ]             generated entries left out
--generate writes ASSETS assets of DATA_BYTES with PNG thumbnails, ASSETS groups of ten,
FACTS facts and two strings files, for the benchmark.
"""
import hashlib
import json
import struct
import sys
import zipfile
import zlib
from xml.sax.saxutils import escape, quoteattr


def png(width=8, height=8, seed=b""):
    """A small valid RGB PNG."""
    colour = hashlib.md5(seed).digest()[:3]
    rows = b"".join(b"\x00" + colour * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def data_bytes(seed, size):
    """`size` bytes made from `seed`, the same every time."""
    out = bytearray()
    block = hashlib.sha256(seed.encode()).digest()
    while len(out) < size:
        out += block
        block = hashlib.sha256(block).digest()
    return bytes(out[:size])


def attrs(**values):
    return "".join(" %s=%s" % (k, quoteattr(str(v))) for k, v in values.items() if v is not None)


def tag_xml(tag):
    if isinstance(tag, str):
        tag = {"value": tag}
    flags = attrs(DEFAULT=tag.get("default"), USER_DEFINED=tag.get("user_defined"))
    return "<TAG%s>%s</TAG>" % (flags, escape(tag.get("value", "")))


def group_xml(group, out):
    out.append("<GROUP%s>" % attrs(NAME=group.get("name"), USER_DEFINED=group.get("user_defined")))
    if group.get("tags"):
        out.append("<TAGS>" + "".join(tag_xml(t) for t in group["tags"]) + "</TAGS>")
    for asset in group.get("assets", []):
        out.append("<ASSET%s/>" % attrs(ID=asset))
    for child in group.get("groups", []):
        group_xml(child, out)
    out.append("</GROUP>")


def build(desc):
    """The entries of the pack: name -> bytes, in archive order."""
    entries = {}
    name = desc.get("name", "PACK")
    version_xml = '<?xml version="1.0" encoding="UTF-8"?>\n<GALLERY VERSION="8.0"><CONTENTPACK%s/></GALLERY>\n' % attrs(
        NAME=name, DATE=desc.get("date", "2024-01-01"), VERSION=desc.get("version", "1.0"))
    entries["0.xml"] = version_xml.encode()
    assets_xml = ['<?xml version="1.0" encoding="UTF-8"?>\n<ASSETS><DATA>']
    files = {}
    for asset in desc.get("assets", []):
        aid = asset["id"]
        data_file = asset.get("data_file", "data/%s.ink" % aid)
        thumb_file = asset.get("thumbnail_file", "thumbs/%s.png" % aid)
        kinds = asset.get("type", ["OBJECT", "IMAGE", "PICTURE"])
        parts = ["<ASSET%s>" % attrs(ID=aid, NAME=asset.get("name", "NAME_" + aid))]
        parts.append("<TYPE%s/>" % attrs(PRIMARY=kinds[0], SECONDARY=kinds[1], TERTIARY=kinds[2]))
        parts.append("<DATA_FILE>%s</DATA_FILE>" % escape(data_file))
        thumbnail = asset.get("thumbnail", True)
        if thumbnail is not False:
            parts.append("<THUMBNAIL_FILE>%s</THUMBNAIL_FILE>" % escape(thumb_file))
            if thumb_file not in files:
                files[thumb_file] = png(seed=aid.encode()) if thumbnail is True else data_bytes("t" + aid, thumbnail)
        for key, tag in (("access", "ACCESS_CONTROL"), ("owner", "OWNER"), ("source", "SOURCE")):
            if key in asset:
                parts.append("<%s>%s</%s>" % (tag, escape(asset[key]), tag))
        if "override" in asset:
            parts.append("<OVERRIDE%s/>" % attrs(NAME=asset["override"][0], LOCALE_ID=asset["override"][1]))
        if asset.get("tags"):
            parts.append("<TAGS>" + "".join(tag_xml(t) for t in asset["tags"]) + "</TAGS>")
        parts.append(asset.get("extra", ""))
        parts.append("</ASSET>")
        assets_xml.append("".join(parts))
        if data_file not in files:
            files[data_file] = data_bytes(asset.get("data_seed", aid), asset.get("data_size", 64))
    assets_xml.append("</DATA>")
    if desc.get("groups"):
        assets_xml.append("<GROUPS>")
        for group in desc["groups"]:
            group_xml(group, assets_xml)
        assets_xml.append("</GROUPS>")
    assets_xml.append("</ASSETS>\n")
    entries["assets.xml"] = "".join(assets_xml).encode()
    facts_xml = ['<?xml version="1.0" encoding="UTF-8"?>\n<FACTS>']
    for fact in desc.get("facts", []):
        age = ""
        if "age" in fact:
            age = "<AGE%s/>" % attrs(**fact["age"])
        elif fact.get("min") is not None:
            age = "<AGE%s/>" % attrs(MIN=fact["min"], MAX=fact.get("max", fact["min"]))
        facts_xml.append("<FACT%s>%s</FACT>" % (attrs(ENTITY=fact.get("entity"), ATTR=fact.get("attr"),
                                                     VALUE=fact.get("value"), SUBJECT=fact.get("subject", "SCIENCE"),
                                                     NEGATE=fact.get("negate")), age))
    facts_xml.append("</FACTS>\n")
    entries["facts.xml"] = "".join(facts_xml).encode()
    for locale, rows in desc.get("strings", {}).items():
        text = ['<?xml version="1.0" encoding="UTF-8"?>\n<STRINGS>']
        for row in rows:
            text.append("<STRING%s/>" % attrs(NAME=row[0], VALUE=row[1], PLURAL=row[2] if len(row) > 2 else None))
        text.append("</STRINGS>\n")
        entries["strings[%s].xml" % locale] = "".join(text).encode()
    entries.update(files)
    for key, text in desc.get("entries", {}).items():
        entries[key] = text.encode() if isinstance(text, str) else bytes(text)
    for key in desc.get("omit", []):
        entries.pop(key, None)
    return entries


def write(entries, path):
    with zipfile.ZipFile(path, "w") as pack:
        for name, data in entries.items():
            method = zipfile.ZIP_DEFLATED if name.endswith(".xml") else zipfile.ZIP_STORED
            pack.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), data, compress_type=method)


def generated(assets, size, facts, version):
    ids = ["GEN%05d-%04X" % (i, i & 0xFFFF) for i in range(assets)]
    desc = {"name": "BENCH", "version": version,
            "assets": [{"id": i, "data_size": size, "data_seed": i + version, "tags": ["TAG%d" % (n % 50)]}
                       for n, i in enumerate(ids)],
            "groups": [{"name": "G%d" % g, "assets": ids[g * 10:(g + 1) * 10]} for g in range((assets + 9) // 10)],
            "facts": [{"entity": "E%d" % (n % 2000), "attr": "A%d" % (n % 20), "value": "V%d" % (n // 20),
                       "min": 5 + n % 4, "max": 9 + n % 5} for n in range(facts)],
            "strings": {loc: [["E%d" % n, "e%d %s" % (n, loc)] for n in range(2000)] for loc in ("en_us", "fr_fr")}}
    return desc


def main(argv):
    if len(argv) >= 5 and argv[0] == "--generate":
        version = "1.0"
        if "--version" in argv:
            version = argv[argv.index("--version") + 1]
        write(build(generated(int(argv[1]), int(argv[2]), int(argv[3]), version)), argv[-1])
        return 0
    if len(argv) == 2 and argv[0] == "--many":
        with open(argv[1]) as f:
            for desc, out in json.load(f):
                write(build(desc), out)
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[0]) as f:
        write(build(json.load(f)), argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
