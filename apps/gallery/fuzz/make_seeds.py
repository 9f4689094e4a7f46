#!/usr/bin/env python3
"""Writes the seeds of the gallery fuzz targets into corpus/: an index, descriptions and a
collection file."""
import os
import struct
import zipfile


def u32(value):
    return struct.pack("<I", value)


def text(value):
    return u32(len(value)) + value.encode("utf-16-le")


def folder_record(path, xml):
    return (u32(0) + b"\0" * 16 + u32(0xFFFFFFFF) + text("") + text(xml) + text("") + text("") + u32(0) +
            u32(1) + text(path) + u32(0))


def image_record(name, path):
    base = name.lower()
    return (u32(1) + bytes(range(16)) + u32(0xFFFFFFFF) + text(name) + text(base + ".xml") + text(base + ".png") +
            text(base + ".ink") + u32(0) + u32(1) + text(path) + u32(1) + text("pet"))


FOLDER = ('<?xml version="1.0" ?><GALLERY VERSION="3,00,0,0"><FOLDER ATTRIBUTES="0x00000000"><FOLDERS>'
          '<FOLDER><![CDATA[[GALLERY]\\Animals]]></FOLDER></FOLDERS><KEYWORDS /></FOLDER></GALLERY>')
IMAGE = ('<?xml version="1.0" ?><GALLERY VERSION="3,00,0,0"><IMAGE SIGNATURE="000102030405060708090a0b0c0d0e0f" '
         'NAME="Cat" FILE_NAME="1.ink" PREVIEW_FILE_NAME="1.png" ATTRIBUTES="0x00000000"><FOLDERS>'
         '<FOLDER><![CDATA[[GALLERY]\\Animals]]></FOLDER></FOLDERS><KEYWORDS><KEYWORD><![CDATA[pet]]></KEYWORD>'
         '</KEYWORDS></IMAGE></GALLERY>')


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for sub in ("gallery_index", "gallery_description", "gallery_collection"):
        os.makedirs(os.path.join(here, sub), exist_ok=True)
    locale = "en_us\0"
    index = u32(len(locale)) + locale.encode("utf-16-le") + u32(2)
    index += folder_record("\\Gallery\\Animals", "animals-folder.xml") + image_record("Cat", "\\Gallery\\Animals")
    with open(os.path.join(here, "gallery_index", "two_items.dat"), "wb") as f:
        f.write(index)
    with open(os.path.join(here, "gallery_description", "folder.xml"), "w") as f:
        f.write(FOLDER)
    with open(os.path.join(here, "gallery_description", "image.xml"), "w") as f:
        f.write(IMAGE)
    with zipfile.ZipFile(os.path.join(here, "gallery_collection", "animals.kcf"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("0.xml", FOLDER)
        z.writestr("1.xml", IMAGE)
        z.writestr("1.png", b"\x89PNG\r\n\x1a\n")
        z.writestr("1.ink", b"PK\x05\x06" + b"\0" * 18)


if __name__ == "__main__":
    main()
