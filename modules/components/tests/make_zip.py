#!/usr/bin/env python3
"""Writes a zip archive for the package tests.

  make_zip.py OUT [--bad-crc] ENTRY...
ENTRY is NAME=CONTENT (a file), NAME@=TARGET (a symbolic link made on a Unix host) or NAME/ (a
folder). Entries are stored uncompressed; --bad-crc changes one byte of the last file's content
in the archive afterwards, so that its CRC no longer matches.
"""
import sys
import zipfile

out = sys.argv[1]
args = sys.argv[2:]
bad_crc = "--bad-crc" in args
args = [a for a in args if a != "--bad-crc"]
last = None
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
    for entry in args:
        if "@=" in entry:
            name, target = entry.split("@=", 1)
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (0o120777 << 16)
            archive.writestr(info, target)
        elif entry.endswith("/") and "=" not in entry:
            archive.writestr(zipfile.ZipInfo(entry), b"")
        else:
            name, content = entry.split("=", 1)
            archive.writestr(name, content.encode())
            last = content.encode()
if bad_crc and last:
    data = bytearray(open(out, "rb").read())
    at = data.rfind(last)
    data[at] ^= 0xFF
    open(out, "wb").write(bytes(data))
