#!/usr/bin/env python3
"""Writes DWG fuzz seeds that hold objects of every kind the decoder knows, for each release it
reads from R13 on: flat files (R13, R14, R2000) into fuzz/seeds/fuzz_dwg_decode, the paged
container of 2004 (AC1018, AC1024, AC1027, AC1032) into fuzz/seeds/fuzz_dwg_r2004 and that of
2007 (AC1021) into fuzz/seeds/fuzz_dwg_r2007.

Each object has its common part written as its release lays it out (type, handle, no extended
data, entity mode, colour, ...) and then zero bits for the rest: zero bits read as valid values
of every kind (counts of none, zero reals, null handles, empty texts), so that every object
decodes through its kind's whole field list, and the fuzzer's changes start from there. The
handle map, header variables (zeros too) and classes are written as the releases lay them out.

Run from the top of the tree: python3 fuzz/dwg_decode/make_object_seeds.py"""
import importlib.util
import os
import struct

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load(path, name):
    spec = importlib.util.spec_from_file_location(name, os.path.join(TOP, path))
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


C2004 = load("fuzz/dwg_r2004/make_seed.py", "c2004")
C2007 = load("fuzz/dwg_r2007/make_seed.py", "c2007")
crc16 = C2004.crc16
SN_VARS, SN_CLASSES = C2004.SN_VARS, C2004.SN_CLASSES
R13, R14, R2000, R2004, R2007, R2010, R2013, R2018 = range(8)


class Bits:
    def __init__(self):
        self.bits = []

    def B(self, v):
        self.bits.append(1 if v else 0)

    def n(self, v, count):  # most significant bit first
        for k in range(count - 1, -1, -1):
            self.B(v >> k & 1)

    def BB(self, v):
        self.n(v, 2)

    def RC(self, v):
        self.n(v & 0xFF, 8)

    def RS(self, v):
        self.RC(v)
        self.RC(v >> 8)

    def RL(self, v):
        self.RS(v & 0xFFFF)
        self.RS(v >> 16)

    def BS(self, v):
        if v == 0:
            self.BB(2)
        elif v == 256:
            self.BB(3)
        elif 0 < v < 256:
            self.BB(1)
            self.RC(v)
        else:
            self.BB(0)
            self.RS(v & 0xFFFF)

    def BL(self, v):
        if v == 0:
            self.BB(2)
        elif 0 < v < 256:
            self.BB(1)
            self.RC(v)
        else:
            self.BB(0)
            self.RL(v & 0xFFFFFFFF)

    def BD1(self):  # 1.0
        self.BB(1)

    def H(self, code, value):
        raw = value.to_bytes(8, "big").lstrip(b"\0")
        self.n(code, 4)
        self.n(len(raw), 4)
        for b in raw:
            self.RC(b)

    def T8(self, s):  # a text of the releases before 2007
        self.BS(len(s))
        for ch in s.encode():
            self.RC(ch)

    def TU(self, s):  # a text of 2007 on, in the string stream
        units = s.encode("utf-16-le")
        self.BS(len(units) // 2)
        for b in units:
            self.RC(b)

    def zeros(self, count):
        self.bits.extend([0] * count)

    def pos(self):
        return len(self.bits)

    def set(self, at, v, count):  # overwrite `count` bits at `at`
        for k in range(count):
            self.bits[at + k] = v >> (count - 1 - k) & 1

    def set_rl(self, at, v):
        for k in range(4):
            self.set(at + 8 * k, v >> (8 * k) & 0xFF, 8)

    def extend(self, other):
        self.bits.extend(other.bits)

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, b[k:k + 8])), 2) for k in range(0, len(b), 8))


def string_stream(data, strings):
    """Data, then the string stream, its size in bits and the flag that says it is there."""
    size = strings.pos()
    assert size < 0x8000
    data.extend(strings)
    data.RS(size)
    data.B(1)


# Fixed object types: entities, then tables, records and objects.
ENTITIES = [1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
            27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 44, 45, 46, 47, 74, 77, 78]
OBJECTS = [42, 48, 49, 50, 51, 52, 53, 56, 57, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 72, 73, 79, 80, 82]
# Classes: number, DXF name, whether its objects are entities.
CLASSES = [(500, "IMAGE", True), (501, "WIPEOUT", True), (502, "LWPOLYLINE", True), (503, "HATCH", True),
           (504, "MULTILEADER", True), (505, "ACAD_TABLE", True),
           (510, "DICTIONARYVAR", False), (511, "IMAGEDEF", False), (512, "IMAGEDEF_REACTOR", False),
           (513, "RASTERVARIABLES", False), (514, "WIPEOUTVARIABLES", False), (515, "SORTENTSTABLE", False),
           (516, "SPATIAL_FILTER", False), (517, "IDBUFFER", False), (518, "ACDBDICTIONARYWDFLT", False),
           (519, "PLOTSETTINGS", False), (520, "LAYOUT", False), (521, "XRECORD", False),
           (522, "ACDBPLACEHOLDER", False), (523, "SCALE", False)]
CLASS_ENTITY = {num: ent for num, _, ent in CLASSES}

DATA_BYTES = 360    # zero bytes after the common part: enough for the longest field list
HANDLE_BYTES = 48   # null handles
STRING_TEXTS = 48   # empty texts in the string stream (2007 on)


def object_bytes(ver, otype, handle, entity):
    d = Bits()
    if ver >= R2010:
        if otype < 0x1F0:
            d.BB(0)
            d.RC(otype)
        elif otype < 0x2F0:
            d.BB(1)
            d.RC(otype - 0x1F0)
        else:
            d.BB(2)
            d.RS(otype)
    else:
        d.BS(otype)
    size_at = None
    if R2000 <= ver < R2010:
        size_at = d.pos()
        d.RL(0)  # the bit size that ends the data: filled in below
    d.H(0, handle)
    d.BS(0)  # no extended data
    if entity:
        d.B(0)  # no graphics
        if ver < R2000:
            size_at = d.pos()
            d.RL(0)
        d.BB(2)  # model space
        d.BL(0)  # reactors
        if ver < R2000:
            d.B(1)  # linetype by layer
        if ver >= R2004:
            d.B(1)  # no extension dictionary
            if ver >= R2013:
                d.B(0)  # no data-store data
            d.BS(256)  # colour by layer, no flags
        else:
            d.B(1)  # no links
            d.BS(256)
        d.BD1()  # linetype scale
        if ver >= R2000:
            d.BB(0)  # linetype by layer
            if ver == R2007:
                d.BB(0)
                d.RC(0)
            d.BB(0)  # plot style by layer
        if ver >= R2010:
            d.BB(0)
            d.RC(0)
            d.B(0)
            d.B(0)
            d.B(0)
        d.BS(0)  # visible
        if ver >= R2000:
            d.RC(29)
    else:
        if ver < R2000:
            size_at = d.pos()
            d.RL(0)
        d.BL(0)
        if ver >= R2004:
            d.B(1)
            if ver >= R2013:
                d.B(0)
    d.zeros(8 * DATA_BYTES)
    # The data ends on a byte (the handle stream starts there), its last bit the string flag.
    if ver >= R2007:
        strings = Bits()
        for _ in range(STRING_TEXTS):
            strings.TU("")
        d.zeros(-(d.pos() + strings.pos() + 17) % 8)
        string_stream(d, strings)
    d.zeros(-d.pos() % 8)
    end = d.pos()
    if size_at is not None:
        d.set_rl(size_at, end)
    handles = Bits()
    if not entity:
        handles.H(4, 0)  # owner
    handles.zeros(8 * HANDLE_BYTES)
    if ver >= R2010:
        # The handle stream ends the object, its size in bits given before the data.
        body = d.bytes() + handles.bytes()
        hbits = 8 * len(handles.bytes())
        head = struct.pack("<H", len(body)) + mc(hbits, False)
    else:
        d.extend(handles)
        body = d.bytes()
        head = struct.pack("<H", len(body))
    assert len(body) < 0x8000
    return head + body + struct.pack("<H", crc16(head + body))


def mc(v, signed):
    out = bytearray()
    neg = signed and v < 0
    v = abs(v)
    while True:
        last_bits = 6 if signed else 7
        if v < (1 << last_bits):
            out.append(v | (0x40 if neg else 0))
            return bytes(out)
        out.append(0x80 | (v & 0x7F))
        v >>= 7


def object_map(entries):
    """Handle map: sections of at most 2032 bytes of (handle, offset) deltas, big-endian sizes
    and CRCs, ending with an empty section."""
    out = b""
    k = 0
    last_h, last_o = 0, 0
    while k < len(entries):
        body = b""
        while k < len(entries) and len(body) < 2000:
            h, o = entries[k]
            body += mc(h - last_h, False) + mc(o - last_o, True)
            last_h, last_o = h, o
            k += 1
        sec = struct.pack(">H", len(body) + 2) + body
        out += sec + struct.pack(">H", crc16(sec))
    end = struct.pack(">H", 2)
    return out + end + struct.pack(">H", crc16(end))


def framed(sentinel, body, wide=False):
    if wide:
        sized = struct.pack("<II", len(body), 0) + body
    else:
        sized = struct.pack("<I", len(body)) + body
    end = bytes(0xFF - b for b in sentinel)
    return sentinel + sized + struct.pack("<H", crc16(sized)) + end


def header_vars(ver, wide):
    d = Bits()
    if ver >= R2007:
        d.RL(0)
        d.zeros(8 * 4000)
        strings = Bits()
        for _ in range(200):
            strings.TU("")
        string_stream(d, strings)
        d.set_rl(0, d.pos())
    else:
        d.zeros(8 * 4000)
    d.zeros(-d.pos() % 8)
    d.zeros(8 * 300)  # handles (2007 on: their own stream)
    return framed(SN_VARS, d.bytes(), wide)


def classes_section(ver, wide):
    d = Bits()
    strings = Bits()
    text = strings.TU if ver >= R2007 else d.T8
    if ver >= R2007:
        d.RL(0)
    if ver >= R2004:
        d.BS(max(c[0] for c in CLASSES))
        d.RC(0)
        d.RC(0)
        d.B(1)
    for num, dxf, ent in CLASSES:
        d.BS(num)
        d.BS(0)
        text("ObjectDBX Classes")
        text("AcDb" + dxf.title().replace("_", ""))
        text(dxf)
        d.B(0)
        d.BS(0x1F2 if ent else 0x1F3)
        if ver >= R2004:
            for v in (1, 0, 0, 0, 0):
                d.BL(v)
    if ver >= R2007:
        string_stream(d, strings)
        d.set_rl(0, d.pos())
    return framed(SN_CLASSES, d.bytes(), wide)


def objects(ver, types, base):
    """Objects of the given types from handle 1 on, laid out from offset `base`: their bytes and
    the handle map entries."""
    data = b""
    entries = []
    for k, t in enumerate(types):
        handle = k + 1
        entity = t in ENTITIES or CLASS_ENTITY.get(t, False)
        entries.append((handle, base + len(data)))
        data += object_bytes(ver, t, handle, entity)
    return data, entries


GROUPS = [ENTITIES[:24], ENTITIES[24:], OBJECTS + [c[0] for c in CLASSES]]


def flat_file(ver, version, types):
    """R13 to 2000: file header with three locators, then the header variables, classes,
    objects and handle map."""
    head_len = 0x19 + 9 * 3 + 2 + 16
    hv = header_vars(ver, False)
    cl = classes_section(ver, False)
    at = head_len + len(hv) + len(cl)
    objs, entries = objects(ver, types, at)
    omap = object_map(entries)
    locs = [(0, head_len, len(hv)), (1, head_len + len(hv), len(cl)), (2, at + len(objs), len(omap))]
    h = bytearray(0x19)
    h[0:6] = version
    struct.pack_into("<H", h, 0x13, 30)
    struct.pack_into("<I", h, 0x15, 3)
    for num, addr, size in locs:
        h += struct.pack("<BII", num, addr, size)
    h += struct.pack("<H", crc16(bytes(h)))
    h += bytes([0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5, 0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00])
    assert len(h) == head_len
    return bytes(h) + hv + cl + objs + omap


def paged_sections(ver, types, wide):
    prefix = struct.pack("<I", 0x0DCA)
    objs, entries = objects(ver, types, len(prefix))
    return [("AcDb:Header", header_vars(ver, wide)), ("AcDb:Classes", classes_section(ver, wide)),
            ("AcDb:Handles", object_map(entries)), ("AcDb:AcDbObjects", prefix + objs)]


def write(folder, name, data):
    path = os.path.join(TOP, "fuzz/seeds", folder, name)
    with open(path, "wb") as f:
        f.write(data)


def main():
    for ver, version, tag in [(R13, b"AC1012", "r13"), (R14, b"AC1014", "r14"), (R2000, b"AC1015", "r2000")]:
        for g, types in enumerate(GROUPS):
            write("fuzz_dwg_decode", "%s_objects%d.dwg" % (tag, g), flat_file(ver, version, types))
    for ver, version, maint, tag in [(R2004, b"AC1018", 104, "r2004"), (R2010, b"AC1024", 3, "r2010"),
                                     (R2013, b"AC1027", 8, "r2013"), (R2018, b"AC1032", 4, "r2018")]:
        wide = ver >= R2018 or (ver >= R2010 and maint > 3)
        for g, types in enumerate(GROUPS):
            write("fuzz_dwg_r2004", "%s_objects%d.dwg" % (tag, g),
                  C2004.container(paged_sections(ver, types, wide), version, maint))
    for g, types in enumerate(GROUPS):
        sections = [(n, d, None) for n, d in paged_sections(R2007, types, False)]
        sections.append(("AcDb:Template", struct.pack("<HHH", 1, 0, 1), None))
        write("fuzz_dwg_r2007", "r2007_objects%d.dwg" % g, C2007.container(sections))


if __name__ == "__main__":
    main()
