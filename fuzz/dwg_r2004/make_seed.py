#!/usr/bin/env python3
"""Writes a small, valid AC1018 container (an empty drawing) as a fuzz seed: the encrypted
file header, three data pages stored with literal-only compression, the section map and the
page map, every checksum right."""
import struct, sys, zlib

def checksum(seed, data):
    s1, s2 = seed & 0xFFFF, seed >> 16
    for i in range(0, len(data), 0x15B0):
        for b in data[i:i + 0x15B0]:
            s1 += b
            s2 += s1
        s1 %= 0xFFF1
        s2 %= 0xFFF1
    return (s2 << 16) | s1

def compress(data):  # one literal run, then the end marker
    n = len(data)
    assert n >= 4
    if n <= 18:
        return bytes([n - 3]) + data + b"\x11"
    rest = n - 18
    head = b"\x00"
    while rest > 255:
        head += b"\x00"
        rest -= 255
    return head + bytes([rest]) + data + b"\x11"

def pad32(b):
    return b + b"\0" * (-len(b) % 32)

SN_VARS = bytes([0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9, 0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F])
SN_CLASSES = bytes([0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5, 0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A])

def crc16(data, crc=0xC0C1):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

def framed(sentinel, body):
    sized = struct.pack("<I", len(body)) + body
    end = bytes(0xFF - b for b in sentinel)
    return sentinel + sized + struct.pack("<H", crc16(sized)) + end

EMPTY_SECTIONS = [  # name, logical data
    ("AcDb:Header", framed(SN_VARS, b"\0" * 64)),
    ("AcDb:Classes", framed(SN_CLASSES, b"\x80\x00\x00\x00\x00")),  # highest class 499 (BS code 2... ) -> none
    ("AcDb:Handles", b"\x00\x02\x00\x00"),
    ("AcDb:AcDbObjects", struct.pack("<I", 0x0DCA)),
]

PAGE = 0x7400

def system_page(kind, data):
    stored = compress(data)
    hdr = struct.pack("<5I", kind, len(data), len(stored), 2, 0)
    s = checksum(checksum(0, hdr), stored)
    return pad32(struct.pack("<5I", kind, len(data), len(stored), 2, s) + stored)

def container(sections, version=b"AC1018", maintenance=104):
    """The whole file: each section's logical data cut into pages of at most PAGE bytes."""
    out = bytearray(0x100)
    pages = []  # (number, size in file)
    page_no = 1
    section_records = []
    for sid, (name, data) in enumerate(sections, start=1):
        chunks = [data[k:k + PAGE] for k in range(0, len(data), PAGE)]
        entries = b""
        for k, chunk in enumerate(chunks):
            stored = compress(chunk)
            addr = len(out)
            body = pad32(stored)
            words = [0x4163043B, sid, len(stored), 32 + len(body), k * PAGE, 0, 0, checksum(0, stored)]
            hdr = struct.pack("<8I", *words)
            words[6] = checksum(words[7], hdr)
            mask = 0x4164536B ^ addr
            out += struct.pack("<8I", *[(w ^ mask) & 0xFFFFFFFF for w in words]) + body
            pages.append((page_no, 32 + len(body)))
            entries += struct.pack("<IIQ", page_no, len(stored), k * PAGE)
            page_no += 1
        section_records.append(struct.pack("<QIIIIII", len(data), len(chunks), PAGE, 1, 2, sid, 0)
                               + name.encode().ljust(64, b"\0") + entries)

    smap = struct.pack("<5I", len(sections), 2, PAGE, 0, len(sections)) + b"".join(section_records)
    smap_page = system_page(0x4163003B, smap)
    smap_no = page_no
    pages.append((smap_no, len(smap_page)))
    out += smap_page
    page_no += 1
    pmap_no = page_no
    pmap_addr = len(out)
    # The page map lists itself; its own size is known once it is built (fixed record size).
    pmap_len = len(system_page(0x41630E3B, b"\0" * (8 * (len(pages) + 1))))
    pages.append((pmap_no, pmap_len))
    pmap = b"".join(struct.pack("<iI", n, s) for n, s in pages)
    out += system_page(0x41630E3B, pmap)

    h = bytearray(0x6C)
    h[0:12] = b"AcFssFcAJMB\0"
    struct.pack_into("<III", h, 0x0C, 0, 0x6C, 4)
    struct.pack_into("<I", h, 0x24, 1)
    struct.pack_into("<I", h, 0x28, pmap_no)
    struct.pack_into("<QQ", h, 0x2C, len(out), len(out))
    struct.pack_into("<IIIII", h, 0x3C, 0, len(pages), 0x20, 0x80, 0x40)
    struct.pack_into("<IQII", h, 0x50, pmap_no, pmap_addr - 0x100, smap_no, pmap_no)
    struct.pack_into("<I", h, 0x68, zlib.crc32(bytes(h)))
    r, enc = 1, bytearray()
    for b in h:
        r = (r * 0x343FD + 0x269EC3) & 0xFFFFFFFF
        enc.append(b ^ ((r >> 16) & 0xFF))
    out[0:6] = version
    out[0x0B] = maintenance
    struct.pack_into("<H", out, 0x13, 30)
    struct.pack_into("<I", out, 0x28, 0x80)
    out[0x80:0x80 + 0x6C] = enc
    out += enc
    return bytes(out)

if __name__ == "__main__":
        sys.stdout.buffer.write(container(EMPTY_SECTIONS))
