#!/usr/bin/env python3
"""Writes a data-store fuzz seed (the section of DWG 2013 and later that holds solids' models): the
"jard" header, the segment index, the data index and two "_data_" segments whose records point to
a binary ACIS model each (the committed seed acis_small.bin), one of them named by the data index
and one found only by walking the segments.

Run from the top of the tree: python3 fuzz/dwg_acis/make_seeds.py"""
import os
import struct

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SEEDS = os.path.join(TOP, "fuzz/seeds/fuzz_acis_binary")


def segment(name, payload):
    head = bytearray(0x30)
    head[0:2] = b"\xac\xd5"
    head[2:8] = name
    struct.pack_into("<I", head, 0x10, 0x30 + len(payload))
    return bytes(head) + payload


def data_segment(handles, model):
    records = b"".join(struct.pack("<IIQI", 20, 1, h, 0) for h in handles)
    items = b""
    offsets = []
    for _ in handles:
        offsets.append(len(records) + len(items))
        items += struct.pack("<I", len(model)) + model
    records = b"".join(struct.pack("<IIQI", 20, 1, h, off) for h, off in zip(handles, offsets))
    return segment(b"_data_", records + items)


def store(model):
    data0 = data_segment([0x2A, 0x2B], model)
    data1 = data_segment([0x40], model)
    datidx = segment(b"datidx", struct.pack("<II", 2, 0) + struct.pack("<III", 2, 0, 0) + struct.pack("<III", 2, 20, 0))
    # Segments from 0x80: the segment index (index 0), the data index (1), the data (2, 3).
    seg_len = 0x30 + 12 * 4
    at = [0x80, 0x80 + seg_len]
    at.append(at[1] + len(datidx))
    at.append(at[2] + len(data0))
    sizes = [seg_len, len(datidx), len(data0), len(data1)]
    segidx = segment(b"segidx", b"".join(struct.pack("<QI", a, s) for a, s in zip(at, sizes)))
    head = bytearray(0x80)
    head[0:4] = b"jard"
    struct.pack_into("<I", head, 4 + 5 * 4, 0x80)
    struct.pack_into("<I", head, 4 + 9 * 4, 1)
    return bytes(head) + segidx + datidx + data0 + data1


def main():
    with open(os.path.join(SEEDS, "acis_small.bin"), "rb") as f:
        model = f.read()
    with open(os.path.join(SEEDS, "datastore.bin"), "wb") as f:
        f.write(store(model))


if __name__ == "__main__":
    main()
