#!/usr/bin/env python3
# Writes the seeds of message_records_fuzz: a selector byte (0-7 a value id, 8 and up a
# notification), then the bytes another process would send.
import os, struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "message_records")
TOOLS = [0x10001, 0x10002, 0x10004, 0x20001, 0x20002, 0x20004, 0x20008, 0x40001, 0x40002, 0x40004, 0x40008,
         0x40010, 0x40020, 0x40040, 0x400001, 0x800001, 0x100001]

def w(*words):
    return b"".join(struct.pack("<I", x) for x in words)

def tool(t):
    return w(t) + struct.pack("<f", 3.0) + w(0xFF000000, 0, 0, 0xFFFFFFFF) + bytes(4)

SEEDS = {
    "value6_two_documents": bytes([6]) + w(2, 100, 1, 2, 0xA000, 0x9003, 200, 7, 0, 0),
    "value6_empty": bytes([6]) + w(0, 0, 0, 0, 0),
    "value1_empty": bytes([1]) + w(0, 0, 0, 0, 0, 0),
    "value1_one_owner": bytes([1]) + w(1, 16, 2, 3, 4242, 1),
    "value2_settings": bytes([2]) + w(0x3),
    "value3_grid": bytes([3, 1, 1, 0, 0]) + w(9),
    "value4_tool": bytes([4]) + w(0x10002),
    "value5_tools": bytes([5]) + w(17) + b"".join(tool(t) for t in TOOLS),
    "value7_selection": bytes([7]) + w(0x3F, 0x2) + struct.pack("<f", 1.0) + w(0xFFABCDEF, 0, 0, 0) + bytes(4),
    "notice_command_plain": bytes([8]) + w(0, 0x2000) + bytes(4),
    "notice_command_text": bytes([8]) + w(0, 0) + "/n/a.ink".encode("utf-16-le") + bytes(8),
    "notice_selection_mask2": bytes([9]) + w(1, 2) + struct.pack("<f", 0) + w(0xFF00FF00, 0, 0, 0) + bytes(4),
}

os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)

# window_table_fuzz: a selector byte (even the table of value 0, odd a notification), then the bytes.
TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "window_table")

def rec(kind, pid, wid, l, t, r, b):
    return w(kind, pid, wid) + struct.pack("<4f", l, t, r, b)

WINDOW_SEEDS = {
    "table_empty": bytes([0]) + w(0) + bytes(28),
    "table_document_and_side": bytes([0]) + w(2) + rec(0, 100, 1, 0, 0, 1000, 800) + rec(1, 200, 2, 700, 0, 1000, 800),
    "table_count_too_large": bytes([0]) + w(9) + rec(1, 200, 2, 400, 0, 600, 800),
    "notification_add": bytes([1]) + w(0) + rec(0, 100, 1, 0, 0, 1000, 800),
    "notification_remove": bytes([1]) + w(1) + rec(1, 100, 1, 0, 0, 0, 0),
}

os.makedirs(TABLES, exist_ok=True)
for name, data in WINDOW_SEEDS.items():
    with open(os.path.join(TABLES, name), "wb") as f:
        f.write(data)
