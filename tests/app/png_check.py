#!/usr/bin/env python3
"""Checks PNG files with Python's own zlib, independently of the program: the signature, chunk
CRCs, IHDR, that the image data inflates to the size the header promises, and that the
unfiltered page holds more than its background. Prints one line per bad file; exit 1 when any is bad."""
import struct
import sys
import zlib


def check(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "not a PNG"
    at, idat, ihdr = 8, b"", None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            return "bad CRC in " + kind.decode("latin-1")
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if not ihdr:
        return "no IHDR"
    width, height, depth, colour = ihdr[:4]
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    row = (width * channels * depth + 7) // 8 + 1
    pixels = zlib.decompress(idat)
    if width == 0 or height == 0 or len(pixels) != row * height:
        return "image data of %d bytes for %dx%d" % (len(pixels), width, height)
    # Undo the row filters; a drawn page has more than one colour in it.
    bpp = max(1, channels * depth // 8)
    prev = bytearray(row - 1)
    seen = set()
    for y in range(height):
        kind, cur = pixels[y * row], bytearray(pixels[y * row + 1:(y + 1) * row])
        for i in range(len(cur)):
            a = cur[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 255
            elif kind == 2:
                cur[i] = (cur[i] + b) & 255
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            elif kind != 0:
                return "unknown row filter %d" % kind
        seen.update(cur)
        prev = cur
    if len(seen) < 2:
        return "a blank page"
    return None


bad = 0
for path in sys.argv[1:]:
    why = check(path)
    if why:
        print("%s: %s" % (path, why))
        bad = 1
sys.exit(bad)
