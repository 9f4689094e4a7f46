#!/usr/bin/env python3
"""Writes the attribute-heavy seeds of the notebook reader's fuzz target into corpus/ink_reader:
elements with many attributes, below and above the reader's limit of 256 on one element, on one
page and on several; a comment longer than the parser's block and versions that are not decimal
numbers. Run it from this folder; the seeds are committed beside the others."""
import os
import zipfile

HEAD = ('<?xml version="1.0" encoding="UTF-8"?><OBJECTS VERSION="4.0.0.0"><DOCUMENT CURRENTPAGE="0">')
PAGE = ('<PAGE X="0" Y="0" WIDTH="1024" HEIGHT="768" THETA="0" FILLCOLOR="0xFFFFFFFF" '
        'BACKGROUNDMODE="0xFFFFFFFF" CURRENTLAYER="0"><LAYER>{}</LAYER></PAGE>')
TAIL = '</DOCUMENT></OBJECTS>'


def element(name, count):
    attributes = ''.join(' a{}="{}"'.format(i, i % 10) for i in range(count))
    return '<{} X="1" Y="2" WIDTH="30" HEIGHT="40"{}/>'.format(name, attributes)


def write(path, pages, head=HEAD):
    info = zipfile.ZipInfo('objects.xml', date_time=(1980, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.flag_bits |= 0x800
    with zipfile.ZipFile(path, 'w') as package:
        package.writestr(info, head + ''.join(PAGE.format(p) for p in pages) + TAIL)


corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'ink_reader')
write(os.path.join(corpus, 'attributes-within.ink'), [element('RECTANGLE', 200) * 3])
write(os.path.join(corpus, 'attributes-beyond.ink'), [element('INK', 300)])
write(os.path.join(corpus, 'attributes-pages.ink'), [element('ELLIPSE', 120) * 2, element('LINE', 250), element('a', 64)])
write(os.path.join(corpus, 'long-comment.ink'), ['<!--' + 'x' * 200000 + '-->'])
write(os.path.join(corpus, 'version-negative.ink'), [''], HEAD.replace('4.0.0.0', '-1'))
write(os.path.join(corpus, 'version-hexadecimal.ink'), [''], HEAD.replace('4.0.0.0', '0x5'))
