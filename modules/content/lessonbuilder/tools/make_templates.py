#!/usr/bin/env python3
"""Packs the activity templates: every source folder of <sources> becomes <output>/<folder>.kwt.

A source folder holds template.xml (the template's description), resource.xml (its texts and the
pictures of its image table), the pictures (images/) and page/objects.xml, the template page's
object tree in the notebook format. The page is packed as the notebook page.ink inside the
template. Entries carry zero time stamps and come in a fixed order, so a template packs to the
same bytes every time.
"""
import io
import os
import sys
import zipfile

STAMP = (1980, 1, 1, 0, 0, 0)


def add(archive, name, data, level):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    archive.writestr(info, data, compresslevel=level)


def notebook(page_folder):
    """The page folder as a notebook: objects.xml at the fastest level, as the notebook writer does."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        with open(os.path.join(page_folder, "objects.xml"), "rb") as f:
            add(archive, "objects.xml", f.read(), 1)
    return buffer.getvalue()


def pack(source, target):
    for required in ("template.xml", "resource.xml", os.path.join("page", "objects.xml")):
        if not os.path.isfile(os.path.join(source, required)):
            sys.exit("%s: missing %s" % (source, required))
    temporary = target + ".tmp"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name in ("template.xml", "resource.xml"):
            with open(os.path.join(source, name), "rb") as f:
                add(archive, name, f.read(), 6)
        images = os.path.join(source, "images")
        if os.path.isdir(images):
            for name in sorted(os.listdir(images)):
                with open(os.path.join(images, name), "rb") as f:
                    add(archive, "images/" + name, f.read(), 6)
        add(archive, "page.ink", notebook(os.path.join(source, "page")), 6)
    os.replace(temporary, target)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_templates.py <sources> <output>")
    sources, output = sys.argv[1], sys.argv[2]
    os.makedirs(output, exist_ok=True)
    for name in sorted(os.listdir(sources)):
        folder = os.path.join(sources, name)
        if os.path.isdir(folder):
            pack(folder, os.path.join(output, name + ".kwt"))


if __name__ == "__main__":
    main()
