#!/usr/bin/env python3
"""Writes a small AC1021 container (an empty drawing) as a fuzz seed: the Reed-Solomon
interleaved file header with its compressed body, page map, section map and stored data pages
(parity bytes left zero: readers do not check them). The objects page is compressed with a
literal run and a long copy, so that the page decompressor runs."""
import struct, sys

# Output byte k of a literal run of r < 32 bytes is input byte ORDER[r][k].
SPEC = ["", "0", "1,0", "2,1,0", "0-3", "4,0-3", "5,1-4,0", "6,5,1-4,0", "0-7", "8,0-7", "9,1-8,0",
        "10,9,1-8,0", "8-11,0-7", "12,8-11,0-7", "13,9-12,1-8,0", "14,13,9-12,1-8,0", "8-15,0-7",
        "9-16,8,0-7", "17,9-16,1-8,0", "18,17,16,8-15,0-7", "16-19,8-15,0-7", "20,16-19,8-15,0-7",
        "21,20,16-19,8-15,0-7", "22,21,20,16-19,8-15,0-7", "16-23,8-15,0-7", "17-24,16,8-15,0-7",
        "25,17-24,16,8-15,0-7", "26,25,17-24,16,8-15,0-7", "24-27,16-23,8-15,0-7",
        "28,24-27,16-23,8-15,0-7", "29,28,24-27,16-23,8-15,0-7", "30,26-29,18-25,10-17,2-9,1,0"]

def order(r):
    out = []
    for part in SPEC[r].split(","):
        if not part:
            continue
        a, _, b = part.partition("-")
        out += list(range(int(a), int(b or a) + 1))
    return out

def shuffled(data):  # the stored form of a literal run that comes out as `data`
    stored = bytearray(len(data))
    blocks = len(data) // 32
    for b in range(blocks):
        for q in range(4):
            stored[32 * b + 24 - 8 * q:32 * b + 32 - 8 * q] = data[32 * b + 8 * q:32 * b + 8 * q + 8]
    base = 32 * blocks
    for k, src in enumerate(order(len(data) - base)):
        stored[base + src] = data[base + k]
    return bytes(stored)

def literal_run(data):
    n = len(data)
    if n < 8:
        head = bytes([0x20, 0, 0, n])
    elif n < 0x17:
        head = bytes([n - 8])
    elif n < 0x17 + 0xFF:
        head = bytes([0x0F, n - 0x17])
    else:
        rest = n - 0x17 - 0xFF
        head = b"\x0f\xff"
        while rest >= 0xFFFF:
            head += b"\xff\xff"
            rest -= 0xFFFF
        head += struct.pack("<H", rest)
    return head + shuffled(data)

def compress_with_zeros(prefix, zeros):  # prefix ending in a zero byte, then `zeros` more
    assert prefix[-1] == 0 and 0x100 <= zeros <= 0x100 + 7 + 8 * 255
    extra = zeros - 0x100
    return literal_run(prefix) + bytes([0x28 | (extra % 8), 0, 0, extra // 8, 0])

def interleave(data, k):  # RS words of 255 bytes, parity zero
    n = -(-len(data) // k)
    data = data.ljust(n * k, b"\0")
    out = bytearray(255 * n)
    for i in range(n):
        for j in range(k):
            out[i + j * n] = data[i * k + j]
    return bytes(out), n

def crc16(data, crc=0xC0C1):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

SN_VARS = bytes([0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9, 0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F])
SN_CLASSES = bytes([0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5, 0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A])

def framed(sentinel, body):
    sized = struct.pack("<I", len(body)) + body
    end = bytes(0xFF - b for b in sentinel)
    return sentinel + sized + struct.pack("<H", crc16(sized)) + end

def system_page(data):  # stored as it is, one copy (factor 1)
    coded, n = interleave(data, 239)
    return coded.ljust(-(-len(coded) // 8) * 8, b"\0")

# Classes: RL bit size 72 (counted from its own first bit), BS 499 (code 00 + RS), RC 0, RC 0,
# B 1, and at bit 71 the flag "no strings".
classes = framed(SN_CLASSES, bytes([0x48, 0, 0, 0, 0x3C, 0xC0, 0x40, 0x00, 0x20]))
objects_prefix = struct.pack("<I", 0x0DCA)
EMPTY_SECTIONS = [  # name, data, stored bytes (None: stored as they are)
    ("AcDb:Header", framed(SN_VARS, b"\x40" + b"\0" * 63), None),
    ("AcDb:Classes", classes, None),
    ("AcDb:Handles", b"\x00\x02\x00\x00", None),
    ("AcDb:AcDbObjects", objects_prefix + b"\0" * 0x120, compress_with_zeros(objects_prefix, 0x120)),
    ("AcDb:Template", struct.pack("<HHH", 1, 0, 1), None),
]


def container(sections, version=b"AC1021"):
    """The whole file: one page per section, each listed in the maps."""
    pages = []  # (id, bytes)
    records = b""
    next_id = 3
    for name, data, stored in sections:
        if stored is None:
            stored = data
        body = stored.ljust(-(-len(stored) // 32) * 32, b"\0")
        pages.append((next_id, body))
        uname = name.encode("utf-16-le") + b"\0\0"
        records += struct.pack("<8Q", len(data), 0x7400, 0, 0, len(uname), 0, 1, 1) + uname
        records += struct.pack("<7Q", 0, len(data), next_id, len(data), len(stored), 0, 0)
        next_id += 1
    records += struct.pack("<8Q", 0, 0xF800, 0, 0, 0, 0, 4, 0)

    smap_page = system_page(records)
    # Page map: itself (id 1), the section map (id 2), the data pages. Its size follows from its
    # entry count, which is known.
    entries = 2 + len(pages)
    pmap_size = 16 * entries
    pmap_page_len = len(system_page(b"\0" * pmap_size))
    layout = [(1, pmap_page_len), (2, len(smap_page))] + [(pid, len(b)) for pid, b in pages]
    pmap = b"".join(struct.pack("<Qq", size, pid) for pid, size in layout)
    pmap_page = system_page(pmap)
    assert len(pmap_page) == pmap_page_len
    body_pages = pmap_page + smap_page + b"".join(b for _, b in pages)

    hb = bytearray(0x110)
    def put(off, v):
        struct.pack_into("<Q", hb, off, v)
    put(0x00, 0x70)
    put(0x18, 1)            # page map factor
    put(0x28, 0)            # second page map copy: the same page
    put(0x38, 0)            # page map at 0x480
    put(0x48, len(body_pages))
    put(0x50, pmap_size)    # stored, not compressed
    put(0x58, pmap_size)
    put(0x60, entries)
    put(0x68, next_id - 1)
    put(0xA0, len(sections) + 1)
    put(0xB0, len(records))
    put(0xB8, 2)
    put(0xC0, 2)
    put(0xC8, len(records))
    put(0xD8, 1)            # section map factor
    put(0xE8, 0x60100)
    packed = literal_run(bytes(hb))
    head = bytearray(32) + packed
    struct.pack_into("<i", head, 0x18, len(packed))
    head = bytes(head).ljust(-(-len(head) // 8) * 8, b"\0")
    coded, n = interleave(head.ljust(3 * 239, b"\0"), 239)
    assert n == 3
    header_area = coded + b"\0" * (0x400 - len(coded))

    plain = bytearray(0x80)
    plain[0:6] = version
    plain[0x0B] = 50
    plain[0x0C] = 3
    struct.pack_into("<H", plain, 0x13, 30)
    struct.pack_into("<I", plain, 0x28, 0x80)
    return bytes(plain) + header_area + body_pages + header_area

if __name__ == "__main__":
    sys.stdout.buffer.write(container(EMPTY_SECTIONS))
