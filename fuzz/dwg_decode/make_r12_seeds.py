#!/usr/bin/env python3
"""Writes DWG fuzz seeds of the releases before R13 (AC1003 2.6, AC1004 9, AC1006 10, AC1009 11/12)
into fuzz/seeds/fuzz_dwg_decode (release 12 into fuzz/seeds/drawings, which seeds every target
that reads a drawing file): the fixed header with its table descriptors and header
variables, an entities section with every entity type (once with every optional field, once with
none; an INSERT with attributes, a polyline with vertices, a JUMP into the extra section and back),
the tables (a few records each) and a block definition. Release 11 adds its CRCs, sentinels,
handles, extended data and a paper-space viewport.

Run from the top of the tree: python3 fuzz/dwg_decode/make_r12_seeds.py"""
import os
import struct

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
V26, V9, V10, V11 = range(4)
WORDS = {V26: b"AC1003", V9: b"AC1004", V10: b"AC1006", V11: b"AC1009"}
NVARS = {V26: 122, V9: 129, V10: 158, V11: 205}
HDR_END = {V26: 0x3D5, V9: 0x3EF, V10: 0x512, V11: 0x6BD}
# Table record sizes: BLOCK, LAYER, STYLE, LTYPE, VIEW, UCS, VPORT, APPID, DIMSTYLE.
REC = {V26: [38, 38, 194, 188, 92], V9: [37, 37, 194, 187, 91], V10: [37, 37, 194, 187, 149, 105, 249],
       V11: [45, 41, 198, 191, 153, 109, 253, 37, 324]}
DESC = [0x2C, 0x36, 0x40, 0x4A, 0x54, 0x3EF, 0x500, 0x512, 0x522]
S_ENT = (bytes.fromhex("C46E6854F86E3330633EC1852ADC9401"), bytes.fromhex("3B9197AB0791CCCF9CC13E7AD5236BFE"))
S_BLK = (bytes.fromhex("722B7DEC3E8C886C7A720AFDC86C8426"), bytes.fromhex("8DD48213C1737793858DF50237937BD9"))
S_EXT = (bytes.fromhex("D5F9D3BB0AA969A6CD1C87C7EE804B17"), bytes.fromhex("2A062C44F556965932E37838117FB4E8"))


def crc16(data, crc=0xC0C1):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def rd(*v):
    return b"".join(struct.pack("<d", x) for x in v)


def rs(*v):
    return b"".join(struct.pack("<H", x & 0xFFFF) for x in v)


def rc(*v):
    return bytes(v)


def text(s):
    return rs(len(s)) + s.encode()


class Entities:
    """Records of one entity section; offsets are of the file."""

    def __init__(self, ver, base):
        self.ver, self.base, self.data = ver, base, b""
        self.handle = 0x20

    def pos(self):
        return self.base + len(self.data)

    def add(self, etype, body, opts=0, flags=0x0B, layer=1, paper=False, eed=b""):
        v = self.ver
        head = rs(layer, opts)
        if v == V11 and (paper or eed):
            flags |= 0x40
            extra = (2 if eed else 0) | (4 if paper else 0)
            head += rc(extra)
            if eed:
                head += rs(len(eed)) + eed
        if flags & 1:
            head += rc(3)
        if flags & 2:
            head += rs(32767) if v == V11 else rc(0)
        flat = v >= V10 and etype in (1, 2, 21, 22)
        if flags & 4 and not flat:
            head += rd(1.5)
        if flags & 8:
            head += rd(0.25)
        if flags & 0x20:
            self.handle += 1
            h = self.handle.to_bytes(2, "big")
            head += rc(len(h)) + h
        if v == V11 and paper:
            head += rs(2)
        rec = rc(etype, flags) + rs(0) + head + body
        size = len(rec) + (2 if v == V11 else 0)
        rec = rec[:2] + rs(size) + rec[4:]
        if v == V11:
            rec += rs(crc16(rec))
        at = self.pos()
        self.data += rec
        return at

    def jump(self, target):
        rec = rc(18, 0) + rs(8) + struct.pack("<I", target)
        if self.ver == V11:
            rec = rc(18, 0) + rs(10) + struct.pack("<I", target)
            rec += rs(crc16(rec))
        self.data += rec


def p2(x, y):
    return rd(x, y)


def p3(x, y, z, ver):
    return rd(x, y, z) if ver >= V10 else rd(x, y)


def entities(s, all_opts):
    """Every entity type, with every option (`all_opts`) or none."""
    v = s.ver
    full = v >= V10
    o = all_opts
    ext = rd(0, 0, 1)
    f = 0x2B if v == V11 else 0x0B  # colour, linetype, thickness (and a handle in release 11)
    # LINE, with the points stored 2D (flag 4) in one of the two runs.
    flat = 4 if (full and not o) else 0
    pts = rd(0, 0, 10, 5) if flat else rd(0, 0, 0, 10, 5, 0) if full else rd(0, 0, 10, 5)
    s.add(1, pts + (ext if o else b""), opts=1 if o else 0, flags=f | flat)
    s.add(2, rd(3, 4) + (rd(0) if full else b"") + (ext + rd(0.5) if o else b""), opts=3 if o else 0, flags=f)
    s.add(3, rd(5, 5, 2) + (ext + rd(1) if o else b""), opts=3 if o else 0, flags=f)
    s.add(4, rd(1, 1, 2) + rc(1) + (rd(0.1) + rc(0) + rd(1) + rd(0.2) if o else b""), opts=15 if o else 0, flags=f)
    t_opts = rd(0.3) + rd(0.8) + rd(0.1) + rc(0) + rc(2) + rc(1) + rd(9, 9) + ext + rc(2)
    s.add(7, rd(1, 2, 2.5) + text("Text") + (t_opts if o else b""), opts=0x1FF if o else 0, flags=f)
    s.add(8, rd(0, 0, 3, 0, 1.5) + (ext + rd(0) if o else b""), opts=3 if o else 0, flags=f)
    s.add(9, rd(0, 0, 1, 0, 0, 1, 1, 1) + (ext if o else b""), opts=1 if o else 0, flags=f)
    s.add(11, rd(2, 0, 3, 0, 2, 1, 3, 1) + (ext if o else b""), opts=1 if o else 0, flags=f)
    # INSERT of block 0 with two attributes when every option is given.
    i_opts = rd(2, 3, 0.5, 1) + rs(2, 2) + rd(4, 4) + ext
    ins = s.add(14, rs(0) + rd(10, 10) + (i_opts if o else b""), opts=0x1FF if o else 0,
                flags=f | (0x80 if o else 0))
    if o:
        a_opts = rd(0.2, 1, 0.1) + rc(0, 0, 1) + rd(11, 11) + ext + rc(1)
        for tag in ("A", "B"):
            s.add(16, rd(10, 10, 1) + text("v" + tag) + text(tag) + rc(0) + a_opts, opts=0x3FE, flags=f)
        s.add(17, struct.pack("<I", ins) if full else b"", flags=0)
    d_opts = rd(0.2, 1, 0.1) + rc(0, 0, 1) + rd(11, 11) + ext + rc(1)
    s.add(15, rd(0, 5, 1) + text("def") + text("prompt") + text("TAG") + rc(0) + (d_opts if o else b""),
          opts=0x3FE if o else 0, flags=f)
    # POLYLINE with three vertices (a closed, wide one when every option is given).
    pl_opts = rc(1) + rd(0.1, 0.2) + ext + rs(3, 3, 4, 4, 6)
    pl = s.add(19, pl_opts if o else b"", opts=0x1FF if o else 0, flags=f | 0x80)
    v_opts = rd(0.1, 0.2, 0.5) + rc(0) + rd(0.3) + rs(1, 2, 3, 0)
    for x, y in ((0, 0), (5, 0), (5, 5)):
        s.add(20, rd(x, y) + (v_opts if o else b""), opts=0x1FF if o else 0, flags=f)
    s.add(17, struct.pack("<I", pl) if full else b"", flags=0)
    if full:
        s.add(21, rd(0, 0, 0, 1, 1, 1) + (ext if o else b""), opts=1 if o else 0, flags=f)
        s.add(22, rd(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0) + (rs(5) if o else b""), opts=1 if o else 0, flags=f)
    else:
        s.add(21, rd(0, 0, 1) + rd(1, 1, 1), opts=1, flags=f)
        s.add(22, rd(0, 0, 0) + rd(1, 0) + rd(1, 1, 0) + rd(0, 1), opts=5, flags=f)
    dim = rs(0) + p3(0, 0, 0, v) + rd(5, 5)
    if o:
        dim += rd(1, 1) + rc(0) + text("<>") + p3(0, 0, 0, v) + p3(10, 0, 0, v) + p3(10, 5, 0, v)
        dim += rd(3, 3) + rd(1, 0.5, 0.1, 0.2, 0, 0, 0) + ext + rs(0)
    s.add(23, dim, opts=0xFFFF if o else 0, flags=f)
    if v == V11 and o:
        eed = rc(1) + rs(0) + rc(0) + rc(4) + b"ACAD" + rc(2, 0) + rc(70) + rs(1) + rc(40) + rd(1.5)
        eed += rc(10) + rd(1, 2, 3) + rc(4) + rc(2) + b"\x01\x02" + rc(5) + bytes(8) + rc(2, 1)
        s.add(24, rd(5, 5, 0, 10, 8) + rs(2), flags=f, paper=True, eed=eed)


def header(ver, ent, blk, ext):
    h = bytearray(HDR_END[ver] + (2 if ver == V11 else 0))
    h[0:6] = WORDS[ver]
    h[0x0C] = 1
    struct.pack_into("<HHH", h, 0x0D, 3, 5, NVARS[ver])
    struct.pack_into("<II", h, 0x14, ent[0], ent[1])
    struct.pack_into("<II", h, 0x1C, blk[0], 0x40000000 | (blk[1] - blk[0]))
    struct.pack_into("<II", h, 0x24, ext[0], 0x80000000 | (ext[1] - ext[0]))
    struct.pack_into("<3d", h, 0x78, -1, -1, 0)
    struct.pack_into("<3d", h, 0x90, 20, 20, 0)
    struct.pack_into("<2d", h, 0xB8, 20, 20)
    struct.pack_into("<2d", h, 0xC8, 10, 10)
    struct.pack_into("<d", h, 0xE0, 25)
    struct.pack_into("<dd", h, 0x132, 1, 2.5)
    struct.pack_into("<H", h, 0x31B, 256)
    struct.pack_into("<H", h, 0x31D, 32767 if ver == V11 else 256)
    h[0x194:0x199] = b"acad\0"
    if ver >= V10:
        struct.pack_into("<H", h, 0x76, 0)
    if ver == V11:
        struct.pack_into("<H", h, 0x3F9, 30)
        struct.pack_into("<H", h, 0x4EC, 1)
        h[0x4EE:0x4F6] = (0x100).to_bytes(8, "big")
        struct.pack_into("<H", h, 0x631, 1)
        struct.pack_into("<H", h, 0x6A9, 16)
        struct.pack_into("<d", h, 0x6AB, 0.09)
    return h


def record(ver, size, flags, name, fields):
    r = rc(flags) + name.encode().ljust(32, b"\0")
    if ver == V11:
        r += rs(1)
    tail = 2 if ver == V11 else 0
    r += fields
    assert len(r) + tail <= size, (name, len(r), size)
    r = r.ljust(size - tail, b"\0")
    if ver == V11:
        r += rs(crc16(r))
    return r


def tables(ver, block_addr):
    """Records of each table: (descriptor index, record size, records)."""
    sizes = REC[ver]
    out = []
    blk = [record(ver, sizes[0], 0, "BOX", struct.pack("<I", 0x40000000 | block_addr))]
    out.append((0, sizes[0], blk))
    lay = [record(ver, sizes[1], 0, "0", rs(7, 0)), record(ver, sizes[1], 1, "WALLS", rs(0xFFFE, 1))]
    out.append((1, sizes[1], lay))
    sty = [record(ver, sizes[2], 0, "STANDARD", rd(0, 1, 0) + rc(0) + rd(2.5) + b"txt".ljust(64, b"\0")
                  + bytes(64)),
           record(ver, sizes[2], 1, "SHAPES", rd(0, 1, 0) + rc(0) + rd(1) + b"ltypeshp".ljust(64, b"\0")
                  + bytes(64))]
    out.append((2, sizes[2], sty))
    lt = [record(ver, sizes[3], 0, "CONTINUOUS", b"Solid line".ljust(48, b"\0") + rc(65, 0) + rd(0) + bytes(96)),
          record(ver, sizes[3], 0, "DASHED", b"__ __".ljust(48, b"\0") + rc(65, 2) + rd(1.5)
                 + rd(1, -0.5) + bytes(80))]
    out.append((3, sizes[3], lt))
    view = rd(10, 5, 5, 10) + rd(0, 0, 1) + rs(0)
    if ver >= V10:
        view += rd(0, 0, 0) + rs(0) + rd(50, 0, 0, 0)
    out.append((4, sizes[4], [record(ver, sizes[4], 0, "V1", view)]))
    if ver >= V10:
        out.append((5, sizes[5], [record(ver, sizes[5], 0, "U1", rd(1, 1, 0, 1, 0, 0, 0, 1, 0))]))
        vp = rd(0, 0, 1, 1) + rd(0, 0, 0, 0, 0, 1) + rd(0, 25) + rd(10, 10) + rd(1.5, 50, 0, 0)
        vp += rs(0, 100, 1, 1, 0, 0, 0, 0) + rd(0) + rd(0, 0, 1, 1, 1, 1)
        out.append((6, sizes[6], [record(ver, sizes[6], 0, "*ACTIVE", vp)]))
    if ver == V11:
        out.append((7, sizes[7], [record(ver, sizes[7], 0, "ACAD", b""), record(ver, sizes[7], 0, "APP2", b"")]))
        ds = rd(1, 0.18, 0.0625, 0.38, 0.18, 0, 0, 0, 0, 0.18, 0.09, 0, 25.4, 1, 0) + bytes(14)
        ds += bytes(16 * 4 + 66) + rs(0, 0, 0) + rc(0) + rd(1, 0.09)
        out.append((8, sizes[8], [record(ver, sizes[8], 0, "STANDARD", ds)]))
    return out


def build(ver):
    head_len = HDR_END[ver] + (2 if ver == V11 else 0)
    ent_start = head_len + (16 if ver == V11 else 0)
    # Entities: every kind with every option, a JUMP to the extra section (whose LINE jumps
    # back), then every kind again without options.
    ents = Entities(ver, ent_start)
    entities(ents, True)
    ents.jump(0x80000000)  # the start of the extra section
    back = ents.pos()
    entities(ents, False)
    ent_end = ents.pos()
    tbl_start = ent_end + (16 if ver == V11 else 0)
    tbl_bytes = b""
    offsets = {}
    for idx, size, recs in tables(ver, 0):
        if ver == V11:
            tbl_bytes += bytes(16)  # where a table's sentinels stand (not read)
        offsets[idx] = (size, len(recs), tbl_start + len(tbl_bytes))
        tbl_bytes += b"".join(recs)
        if ver == V11:
            tbl_bytes += bytes(16)
    blk_start = tbl_start + len(tbl_bytes) + (16 if ver == V11 else 0)
    blks = Entities(ver, blk_start)
    blks.add(12, rd(0, 0) + text("") + text("BOX"), opts=4, flags=0)
    blks.add(1, p3(0, 0, 0, ver) + p3(1, 0, 0, ver), flags=0)
    blks.add(3, rd(0.5, 0.5, 0.5), flags=0)
    blks.add(13, b"", flags=0)
    blk_end = blks.pos()
    ext_start = blk_end + (32 if ver == V11 else 0)
    extra = Entities(ver, ext_start)
    extra.add(1, p3(0, 0, 0, ver) + p3(0, 9, 0, ver), flags=0)
    extra.jump(back)
    ext_end = extra.pos()
    h = header(ver, (ent_start, ent_end), (blk_start, blk_end), (ext_start, ext_end))
    for idx, (size, count, off) in offsets.items():
        struct.pack_into("<HHHI", h, DESC[idx], size, count, 0, off)
    out = bytearray(h)
    if ver == V11:
        struct.pack_into("<H", out, HDR_END[ver], crc16(bytes(out[:HDR_END[ver]])))
        out += S_ENT[0]
    out += ents.data
    if ver == V11:
        out += S_ENT[1]
    out += tbl_bytes
    if ver == V11:
        out += S_BLK[0]
    out += blks.data
    if ver == V11:
        out += S_BLK[1] + S_EXT[0]
    out += extra.data
    if ver == V11:
        out += S_EXT[1]
    assert len(out) == ext_end + (16 if ver == V11 else 0)
    return bytes(out)


def main():
    for ver, tag in ((V26, "r2.6"), (V9, "r9"), (V10, "r10"), (V11, "r12")):
        # The release-12 drawing goes with the whole drawings that seed every target reading a
        # drawing file (the decoder, the kit, the load and the drawing targets).
        folder = "drawings" if ver == V11 else "fuzz_dwg_decode"
        with open(os.path.join(TOP, "fuzz/seeds", folder, "%s_entities.dwg" % tag), "wb") as f:
            f.write(build(ver))


if __name__ == "__main__":
    main()
