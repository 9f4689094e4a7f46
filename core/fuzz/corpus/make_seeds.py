#!/usr/bin/env python3
"""Writes the seed inputs of the XML and zip fuzz targets into this folder."""
import io
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))

xml_seeds = {
    "plain.xml": '<?xml version="1.0"?>\n<RESOURCE><STRINGTABLE><STRING NAME="A">text &amp; more</STRING>'
                 '</STRINGTABLE><!-- c --><?pi data?><![CDATA[<raw>]]></RESOURCE>\n'.encode("utf-8"),
    "utf16.xml": '\ufeff<?xml version="1.0" ?>\r\n<a x="1" y="\u00e9">\U0001F600</a>\r\n'.encode("utf-16-le"),
    "locale.xml": '<W><LOCALE LOCALE_CODE="en_us">Hello</LOCALE><LOCALE LOCALE_CODE="de">Hallo</LOCALE>'
                  '<OS OS_CODE="WIN LINUX"><X/></OS></W>'.encode("utf-8"),
    # One token longer than a block of the parser, and more attributes than a document takes.
    "long-comment.xml": ("<r><!--" + "x" * 200000 + "--></r>").encode("utf-8"),
    "many-attributes.xml": ("<r" + "".join(' a%d=""' % i for i in range(5000)) + "/>").encode("utf-8"),
    # Comments, CDATA sections and processing instructions split at CRs, as Save writes them.
    "cr-pieces.xml": "<r><!--a-->&#13;<!--b--><![CDATA[c]]>&#13;&#13;<![CDATA[]]><?t e?>&#13;<?t f?></r>".encode("utf-8"),
}
for name, data in xml_seeds.items():
    with open(os.path.join(here, "xml", name), "wb") as f:
        f.write(data)

def write_zip(name, entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            info = zipfile.ZipInfo(entry, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.flag_bits |= 0x800
            z.writestr(info, data)
    with open(os.path.join(here, "zip", name), "wb") as f:
        f.write(buffer.getvalue())

write_zip("two.zip", [("resource.xml", b"<RESOURCE/>" * 20), ("images/a.bin", bytes(range(256)))])
write_zip("nested.zip", [("x/y/z.xml", b"<z/>"), ("empty", b"")])
