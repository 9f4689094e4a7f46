#!/usr/bin/env python3
"""Writes the ready-made page transitions that the transition dialog offers: one notebook per
transition, named "page_<name>.ink", each holding one page whose animation set 1 is the
transition and whose "TRANSITION" metadata names it. "page_none.ink" has no steps: it is the
entry "No transition", which takes a page's transition away.

usage: make_transitions.py <output folder>
The files are the same bytes at every run (zero time stamps, fixed order)."""

import base64
import os
import struct
import sys
import zipfile

CONTINUOUS = 0x1
POSITION, ROTATION, SCALE, FILL_COLOR = 0, 1, 2, 0x100


def f32(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def step(kind, start, duration, value1, value2=0, flags=CONTINUOUS):
    return (kind, flags, start, duration, value1, value2)


# name, title, steps (set 1). Positions are the page centre's target; scales are factors.
TRANSITIONS = [
    ("none", "No transition", []),
    ("fade", "Fade to black", [step(FILL_COLOR, 0.0, 0.6, 0xFF000000), step(FILL_COLOR, 0.6, 0.6, 0xFFFFFFFF)]),
    ("slide", "Slide from the left",
     [step(POSITION, 0.0, 0.0, f32(-512.0), f32(384.0), 0), step(POSITION, 0.05, 0.75, f32(512.0), f32(384.0))]),
    ("spin", "Spin", [step(ROTATION, 0.0, 1.0, f32(360.0))]),
    ("zoom", "Zoom out", [step(SCALE, 0.0, 0.5, f32(0.2), f32(0.2)), step(SCALE, 0.5, 0.5, f32(1.0), f32(1.0))]),
]


def xml_value(title):
    """The TRANSITION value: a document holding only the element, as UTF-16LE with its mark."""
    text = '<?xml version="1.0" ?>\r\n<TRANSITION>\r\n  <NAME>\r\n    <STRING>%s</STRING>\r\n  </NAME>\r\n</TRANSITION>\r\n' % title
    return base64.b64encode(b"\xff\xfe" + text.encode("utf-16-le")).decode("ascii")


def objects_xml(title, steps):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<OBJECTS VERSION="4.0.0.0">', '  <DOCUMENT CURRENTPAGE="0">',
             '    <PAGE X="0" Y="0" WIDTH="1024" HEIGHT="768" THETA="0" FILLCOLOR="0xFFFFFFFF" '
             'BACKGROUNDMODE="0x00000011" CURRENTLAYER="0">']
    if title:
        lines += ['      <METADATA>',
                  '        <ITEM NAME="TRANSITION" TYPE="XML" VALUE="%s"/>' % xml_value(title),
                  '      </METADATA>']
    if steps:
        lines += ['      <ANIMATION>', '        <SET MASK="0x00000001" LOOPING="0">']
        for kind, flags, start, duration, value1, value2 in steps:
            lines.append('          <STEP KIND="%d" FLAGS="0x%08X" START="%r" DURATION="%r" VALUE1="0x%08X" '
                         'VALUE2="0x%08X"/>' % (kind, flags, start, duration, value1, value2))
        lines += ['        </SET>', '      </ANIMATION>']
    # Something to see moving: a framed panel and a disc.
    lines += ['      <LAYER>',
              '        <RECTANGLE X="112" Y="84" WIDTH="800" HEIGHT="600" THETA="0" LINEWIDTH="8" '
              'LINECOLOR="0xFF2E5C9A" FILLCOLOR="0xFFDCE6F4"/>',
              '        <ELLIPSE X="362" Y="234" WIDTH="300" HEIGHT="300" THETA="0" LINEWIDTH="4" '
              'LINECOLOR="0xFF9A2E2E" FILLCOLOR="0xFFF4D2C8"/>',
              '      </LAYER>', '    </PAGE>', '  </DOCUMENT>', '</OBJECTS>', '']
    return "\r\n".join(lines).encode("utf-8")


def write_notebook(path, title, steps):
    info = zipfile.ZipInfo("objects.xml", date_time=(1980, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    temporary = path + ".tmp"
    with zipfile.ZipFile(temporary, "w") as package:
        package.writestr(info, objects_xml(title, steps), compresslevel=1)
    os.replace(temporary, path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, title, steps in TRANSITIONS:
        write_notebook(os.path.join(folder, "page_%s.ink" % name), title, steps)


if __name__ == "__main__":
    main()
