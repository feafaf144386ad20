#!/usr/bin/python3
"""Writes the text layout fixture and, beside it, where each of its glyph strokes must land.

The drawing (DXF 2000, written by ezdxf as a library writes it: the alignment point of a justified
text stored as its insertion point too) holds TEXT in every justification, backwards and upside
down texts, texts in the object coordinate system of extrusion (0,0,-1), attributes of mirrored
and plain block references, accented, Greek and Cyrillic texts, and an MTEXT with colour codes.
Its style names simplex.shx, which the test does not provide: the test draws it with the
program's fallback shape font, as the program does.

The expectation is computed here, not by the program: glyph vertices come from the stroke data
the fonts are made of (data/hershey/simplex.glyphs and fallback.glyphs: capitals 21 units high,
6 units of descent), laid out along the advances, justified by the extents of the strokes,
mirrored about the alignment point, rotated, and taken from the object coordinate system to the
world with ezdxf's OCS. One line per entity: its handle, then its strokes, separated by "|", each
as the world x y of its vertices; and a line "colours", the MTEXT's handle and the colours its
strokes must be drawn in, in order (a true colour is drawn in the nearest index colour of the
standard palette).

    make_text_layout.py <data/hershey> <out.dxf> <out-expected.txt>
"""
import math
import sys

import ezdxf
import ezdxf.colors
from ezdxf.enums import TextEntityAlignment
from ezdxf.math import OCS

ABOVE, BELOW = 21.0, 6.0


def read_glyphs(paths):
    glyphs = {}
    for line in (l for path in paths for l in open(path, encoding="utf-8")):
        line = line.split("#", 1)[0].strip()
        if " = " in line:
            code, other = line.split(" = ")
            glyphs[int(code)] = glyphs[int(other)]
            continue
        if not line or ":" not in line:
            continue
        head, body = line.split(":", 1)
        parts = head.split()
        code = int(parts[0])
        advance = float(parts[1].split(",")[0])
        strokes = []
        for item in body.split("|"):
            item = item.strip()
            if not item:
                continue
            if item.startswith("circle") or item.startswith("arc"):
                strokes = None  # curves: not used by the fixture
                break
            strokes.append([tuple(float(v) for v in p.split(",")) for p in item.split()])
        glyphs[code] = (advance, strokes)
    return glyphs


def layout(glyphs, text):
    """Strokes of the string in font units, origin at the start of its baseline, and its advance."""
    pen, strokes = 0.0, []
    for ch in text:
        advance, glyph = glyphs[ord(ch)]
        if glyph is None:
            raise SystemExit(f"{ch!r} has curves: keep the fixture to straight strokes")
        strokes.extend([(pen + x, y) for x, y in s] for s in glyph)
        pen += advance
    return strokes, pen


def place(glyphs, text, height, width, rotation_deg, gen, halign, valign, insert, align, extrusion):
    """World vertices of a TEXT or ATTRIB."""
    u = height / ABOVE
    strokes, advance = layout(glyphs, text)
    strokes = [[(x * u * width, y * u) for x, y in st] for st in strokes]
    pts = [p for st in strokes for p in st]
    min_x = min(p[0] for p in pts)
    max_x = max(p[0] for p in pts)
    min_y = min(p[1] for p in pts)
    max_y = max(p[1] for p in pts)
    rotation = math.radians(rotation_deg)
    anchor = insert
    off = (0.0, 0.0)  # the start of the baseline, relative to the anchor, before mirroring
    if halign in (3, 5):
        dx, dy = align[0] - insert[0], align[1] - insert[1]
        span = math.hypot(dx, dy)
        rotation = math.atan2(dy, dx)
        if halign == 5:
            # A fit text spans its advance: from the start of its baseline to the pen's end.
            min_x, max_x = min(min_x, 0.0), max(max_x, advance * u * width)
        f = span / (max_x - min_x)
        strokes = [[(x * f, y * f if halign == 3 else y) for x, y in st] for st in strokes]
        if gen & 2:
            anchor = align  # a backwards text runs from the second point back to the first
    elif halign or valign:
        anchor = align
        w = max_x + min_x if (halign == 1 and min_x > 0) else max_x - min_x
        if halign == 4:
            off = (-w / 2, -(min_y + max_y) / 2)
        else:
            ox = {0: 0.0, 1: -w / 2, 2: -w}[halign]
            oy = {0: 0.0, 1: BELOW * u, 2: -max_y / 2, 3: -max_y}[valign]
            off = (ox, oy)
    sx = -1.0 if gen & 2 else 1.0
    sy = -1.0 if gen & 4 else 1.0
    c, s = math.cos(rotation), math.sin(rotation)
    ocs = OCS(extrusion)
    out = []
    for st in strokes:
        line = []
        for x, y in st:
            x, y = (x + off[0]) * sx, (y + off[1]) * sy
            px, py = anchor[0] + x * c - y * s, anchor[1] + x * s + y * c
            w = ezdxf.math.Vec3(ocs.to_wcs((px, py, insert[2])))
            line.append((w.x, w.y))
        out.append(line)
    return out


def main():
    glyph_dir, out_dxf, out_expected = sys.argv[1:4]
    glyphs = read_glyphs([f"{glyph_dir}/simplex.glyphs", f"{glyph_dir}/fallback.glyphs"])
    doc = ezdxf.new("R2000", setup=False)
    doc.styles.get("Standard").dxf.font = "simplex.shx"
    doc.styles.new("BACKWARDS", dxfattribs={"font": "simplex.shx", "generation_flags": 2})
    msp = doc.modelspace()
    texts = []  # (entity, the string drawn)

    # Every justification, the alignment point stored in both places.
    for i, a in enumerate(TextEntityAlignment):
        x, y = 10 + (i % 5) * 50, 200 - (i // 5) * 15
        t = msp.add_text("HELLO", dxfattribs={"height": 2.5})
        if a in (TextEntityAlignment.ALIGNED, TextEntityAlignment.FIT):
            t.set_placement((x, y), (x + 30, y), align=a)
        else:
            t.set_placement((x, y), align=a)
        texts.append((t, "HELLO"))
    # A justified text whose insertion point was left at 0,0.
    t = msp.add_text("ZERO", dxfattribs={"height": 3})
    t.set_placement((60, 140), align=TextEntityAlignment.TOP_RIGHT)
    t.dxf.insert = (0, 0, 0)
    texts.append((t, "ZERO"))

    # Mirrored texts: backwards, upside down, both; by the entity's flags and by the style's.
    mirrored = [
        (2, TextEntityAlignment.LEFT, (20, 120)),
        (2, TextEntityAlignment.RIGHT, (90, 120)),
        (4, TextEntityAlignment.LEFT, (130, 120)),
        (4, TextEntityAlignment.TOP_CENTER, (190, 120)),
        (6, TextEntityAlignment.MIDDLE, (240, 120)),
        (2, TextEntityAlignment.FIT, (20, 100)),
    ]
    for gen, a, p in mirrored:
        t = msp.add_text("MIRROR", dxfattribs={"height": 2.5, "text_generation_flag": gen, "rotation": 10})
        if a == TextEntityAlignment.FIT:
            t.set_placement(p, (p[0] + 40, p[1]), align=a)
        else:
            t.set_placement(p, align=a)
        texts.append((t, "MIRROR"))
    t = msp.add_text("STYLE", dxfattribs={"height": 2.5, "style": "BACKWARDS"})
    t.set_placement((120, 100), align=TextEntityAlignment.BOTTOM_CENTER)
    texts.append((t, "STYLE"))

    # Texts in the object coordinate system of extrusion (0,0,-1): x runs to the left.
    for a, p, rot in [(TextEntityAlignment.LEFT, (-160, 80), 0), (TextEntityAlignment.RIGHT, (-200, 80), 30),
                      (TextEntityAlignment.MIDDLE_CENTER, (-240, 70), 0)]:
        t = msp.add_text("OCS", dxfattribs={"height": 3, "rotation": rot, "extrusion": (0, 0, -1)})
        t.set_placement(p, align=a)
        texts.append((t, "OCS"))

    # An attribute definition outside a block draws its tag, in its own coordinate system too.
    d = msp.add_attdef("TAGNAME", dxfattribs={"height": 2.5, "extrusion": (0, 0, -1)})
    d.set_placement((-60, 10), align=TextEntityAlignment.BOTTOM_RIGHT)
    texts.append((d, "TAGNAME"))

    # Attributes of block references, mirrored and plain: the references carry their own values.
    blk = doc.blocks.new("TAG")
    blk.add_line((0, 0), (5, 0))
    blk.add_attdef("LEFT", (1, 1), dxfattribs={"height": 2})
    d = blk.add_attdef("RIGHT", (0, -4), dxfattribs={"height": 2})
    d.set_placement((12, -4), align=TextEntityAlignment.MIDDLE_RIGHT)
    for (pos, xs, rot) in [((40, 40), -1, 0), ((100, 40), -1, 25), ((160, 40), 1, 0), ((220, 40), 1.5, -15)]:
        ref = msp.add_blockref("TAG", pos, dxfattribs={"xscale": xs, "rotation": rot})
        ref.add_auto_attribs({"LEFT": "AB", "RIGHT": "XYZ"})
        for at in ref.attribs:
            texts.append((at, at.dxf.text))

    msp.dxf.extmin = (-10, 0, 0)
    msp.dxf.extmax = (270, 215, 0)
    # Letters beyond ASCII in the shape font the machine lacks: accented Latin, Greek, Cyrillic.
    for p, s, a in [((20, 25), "\u00dcn\u00efc\u00f6d\u00e9 \u0141\u00f3d\u017a", TextEntityAlignment.LEFT),
                    ((150, 25), "\u0391\u0392\u0393 \u03b1\u03b2\u03b3", TextEntityAlignment.CENTER),
                    ((250, 25), "\u0416\u0401\u0429 \u0436\u044f", TextEntityAlignment.RIGHT)]:
        t = msp.add_text(s, dxfattribs={"height": 3})
        t.set_placement(p, align=a)
        texts.append((t, s))

    # MTEXT colour codes: an index colour, a true colour, then back to the entity's own colour.
    true_colour = 0xB40AB4
    mt = msp.add_mtext("{\\C1;RED} {\\c%d;GREEN} BACK" % true_colour,
                       dxfattribs={"char_height": 2.5, "insert": (20, 15), "color": 5})

    def nearest_aci(rgb):
        def dist(i):
            c = ezdxf.colors.DXF_DEFAULT_COLORS[i]
            return sum(((c >> k & 255) - (rgb >> k & 255)) ** 2 for k in (16, 8, 0))
        return min(range(1, 256), key=dist)

    mtext_colours = [1, nearest_aci(true_colour), 5]

    doc.header["$EXTMIN"] = (-10, 0, 0)
    doc.header["$EXTMAX"] = (270, 215, 0)
    doc.saveas(out_dxf)

    with open(out_expected, "w", encoding="ascii") as f:
        f.write("# handle, then strokes separated by |, each the world x y of its vertices (make_text_layout.py)\n")
        f.write("colours " + mt.dxf.handle + " " + " ".join(map(str, mtext_colours)) + "\n")
        for e, s in texts:
            d = e.dxf
            align = d.get("align_point", d.insert)
            pts = place(glyphs, s, d.height, d.get("width", 1.0), d.get("rotation", 0.0),
                        d.get("text_generation_flag", 0) | doc.styles.get(d.get("style", "Standard")).dxf.get("generation_flags", 0),
                        d.get("halign", 0), d.get("valign", 0), d.insert, align, d.get("extrusion", (0, 0, 1)))
            f.write(d.handle + " " + " | ".join(" ".join(f"{x:.5f} {y:.5f}" for x, y in st) for st in pts) + "\n")


main()
