#!/usr/bin/python3
"""Writes the fixtures of the measuring tests (fixtures/*.dxf) with ezdxf.

Each drawing puts entities that can be bounded without generating them (pattern and solid
hatches, texts of a TrueType and a shape font, MTEXT, attributes, inserts and dimensions) on the
edges of what it draws, where a box larger than what they draw would move the fit, and many more
inside, where it would not.

    make_measure_fixtures.py [out_folder]
"""
import math
import os
import sys

import ezdxf
from ezdxf.render import hatching


def edge_hatches(path):
    """Pattern hatches whose lines stop short of their boundaries' corners, on every side."""
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    # Horizontal lines 6 apart from y=3: a triangle up to y=20 draws lines from y=3 to y=15 only.
    line = [[0, (0, 3), (0, 6), []]]
    tri = msp.add_hatch(color=1)
    tri.set_pattern_fill("CUSTOM", definition=line)
    tri.paths.add_polyline_path([(0, 0), (100, 0), (50, 20)], is_closed=True)
    # The same lines turned, on a diamond left of it and on a circle (an arc edge) right of it.
    dia = msp.add_hatch(color=2)
    dia.set_pattern_fill("ANSI31", scale=2.0, angle=30)
    dia.paths.add_polyline_path([(-30, 10), (-15, 25), (0, 10), (-15, -5)], is_closed=True)
    arc = msp.add_hatch(color=3)
    arc.set_pattern_fill("BRICK", scale=0.5, angle=15)
    edges = arc.paths.add_edge_path()
    edges.add_arc((115, 10), 12, 0, 360)
    # An ellipse edge below, a bulged polyline above, a hatch in the other plane (extrusion -Z).
    ell = msp.add_hatch(color=4)
    ell.set_pattern_fill("ANSI37", scale=1.5)
    edges = ell.paths.add_edge_path()
    edges.add_ellipse((50, -15), major_axis=(30, 6), ratio=0.3)
    bul = msp.add_hatch(color=5)
    bul.set_pattern_fill("ANSI31", scale=3.0)
    bul.paths.add_polyline_path([(20, 25, 0), (80, 25, 0.8)], is_closed=True)
    flip = msp.add_hatch(color=6, dxfattribs={"extrusion": (0, 0, -1)})
    flip.set_pattern_fill("ANSI32", scale=1.0, angle=10)
    flip.paths.add_polyline_path([(-40, -30), (-20, -30), (-20, -12), (-40, -12)], is_closed=True)
    # Many inside.
    for i in range(40):
        x, y = 10 + (i % 10) * 8, 2 + (i // 10) * 3
        h = msp.add_hatch(color=1 + i % 7)
        if i % 3 == 0:
            h.set_solid_fill(color=1 + i % 7)
        else:
            h.set_pattern_fill("ANSI31", scale=0.2, angle=(i * 7) % 90)
        h.paths.add_polyline_path([(x, y), (x + 5, y), (x + 5, y + 2), (x, y + 2)], is_closed=True)
    doc.saveas(path)
    # Independently, where ezdxf's own hatching puts the triangle's lines.
    lo = [math.inf, math.inf]
    hi = [-math.inf, -math.inf]
    for a, b in hatching.hatch_entity(tri):
        for p in (a, b):
            lo = [min(lo[0], p.x), min(lo[1], p.y)]
            hi = [max(hi[0], p.x), max(hi[1], p.y)]
    assert abs(lo[0] - 7.5) < 1e-6 and abs(hi[0] - 92.5) < 1e-6 and abs(lo[1] - 3) < 1e-6 and abs(hi[1] - 15) < 1e-6, (lo, hi)


def triangle(path):
    """The triangle alone, with pattern and solid hatches and short texts well inside it."""
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    tri = msp.add_hatch(color=1)
    tri.set_pattern_fill("CUSTOM", definition=[[0, (0, 3), (0, 6), []]])
    tri.paths.add_polyline_path([(0, 0), (100, 0), (50, 20)], is_closed=True)
    for i in range(6):
        h = msp.add_hatch(color=3)
        h.set_pattern_fill("ANSI31", scale=0.1)
        x = 35 + i * 5
        h.paths.add_polyline_path([(x, 4), (x + 3, 4), (x + 3, 6), (x, 6)], is_closed=True)
    msp.add_text("A", height=0.5, dxfattribs={"insert": (50, 8), "color": 5})
    doc.saveas(path)


def edge_texts(path):
    """Texts of a TrueType and a shape font, and MTEXT, reaching every side; more inside."""
    doc = ezdxf.new("R2000")
    doc.styles.new("SANS", dxfattribs={"font": "LiberationSans-Regular.ttf"})
    doc.styles.new("WIDE", dxfattribs={"font": "txt.shx", "width": 1.8, "oblique": 15})
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (120, 0), (120, 80), (0, 80)], close=True)
    msp.add_text("Left edge Wg", height=4, dxfattribs={"style": "SANS", "insert": (-20, 40), "color": 1})
    msp.add_text("right, turned", height=3, dxfattribs={"style": "SANS", "insert": (122, 10), "rotation": 75,
                                                       "color": 2})
    t = msp.add_text("FIT", height=5, dxfattribs={"style": "WIDE", "color": 3})
    t.set_placement((10, 84), (70, 84), align=ezdxf.enums.TextEntityAlignment.FIT)
    m = msp.add_text("mirrored", height=3, dxfattribs={"style": "SANS", "insert": (60, -4), "color": 4,
                                                       "text_generation_flag": 6})
    r = msp.add_text("centred right", height=2.5, dxfattribs={"style": "WIDE", "color": 5})
    r.set_placement((118, -8), align=ezdxf.enums.TextEntityAlignment.TOP_RIGHT)
    mt = msp.add_mtext("first line\\Psecond, longer line\\P{\\C1;red} \\Lunder\\l", dxfattribs={
        "style": "SANS", "char_height": 2.5, "insert": (121, 70), "width": 30, "color": 6})
    mt2 = msp.add_mtext("\\pqr;right across the width", dxfattribs={
        "char_height": 2, "insert": (-30, 78), "width": 25, "color": 1})
    for i in range(60):
        msp.add_text("inside %d" % i, height=1.5, dxfattribs={"style": "SANS" if i % 2 else "WIDE",
                                                             "insert": (10 + (i % 6) * 18, 10 + (i // 6) * 6)})
    doc.saveas(path)


def edge_inserts(path):
    """Inserts on every side: turned, scaled unevenly and mirrored, in the other plane, a MINSERT
    array, nested blocks, one with attributes, and a dimension."""
    doc = ezdxf.new("R2000", setup=True)
    msp = doc.modelspace()
    sym = doc.blocks.new("SYM", base_point=(1, 1))
    sym.add_circle((1, 1), 1)
    sym.add_line((0, 0), (4, 1))
    h = sym.add_hatch(color=3)
    h.set_pattern_fill("ANSI31", scale=0.1)
    h.paths.add_polyline_path([(2, 0), (3, 0), (3, 2), (2, 2)], is_closed=True)
    sym.add_text("S", height=0.6, dxfattribs={"insert": (0.2, 1.5)})
    sym.add_attdef("TAG", (0, -1), dxfattribs={"height": 0.5})
    outer = doc.blocks.new("OUTER")
    outer.add_blockref("SYM", (0, 0), dxfattribs={"rotation": 30, "xscale": 2, "yscale": 0.5})
    outer.add_blockref("SYM", (6, 0), dxfattribs={"xscale": -1})
    outer.add_lwpolyline([(0, 0), (8, 0, 1), (8, 3)], dxfattribs={"const_width": 0.3})
    msp.add_lwpolyline([(0, 0), (100, 0), (100, 60), (0, 60)], close=True)
    msp.add_blockref("SYM", (-6, 30), dxfattribs={"rotation": 120, "xscale": 3, "yscale": 1.5, "color": 1})
    msp.add_blockref("SYM", (104, 20), dxfattribs={"xscale": -2, "yscale": 2, "color": 2})
    msp.add_blockref("SYM", (50, 64), dxfattribs={"extrusion": (0, 0, -1), "rotation": 20, "color": 3})
    msp.add_blockref("SYM", (20, -4), dxfattribs={"row_count": 2, "column_count": 5, "row_spacing": -3,
                                                  "column_spacing": 12, "rotation": 5, "color": 4})
    msp.add_blockref("OUTER", (90, 62), dxfattribs={"rotation": 45, "color": 5})
    ref = msp.add_blockref("SYM", (-3, -3), dxfattribs={"color": 6})
    ref.add_attrib("TAG", "an attribute past the corner", (-12, -6), dxfattribs={"height": 1.2})
    dim = msp.add_linear_dim(base=(30, -12), p1=(10, 0), p2=(90, 0), dimstyle="EZDXF")
    dim.render()
    for i in range(50):
        msp.add_blockref("SYM" if i % 2 else "OUTER", (10 + (i % 10) * 8, 10 + (i // 10) * 9),
                         dxfattribs={"rotation": i * 13, "xscale": 0.5})
    doc.saveas(path)


def sheet(path):
    """A paper layout: a title block of texts and a hatch on the sheet, a viewport onto a model of
    hatches and inserts, model content outside the viewport."""
    doc = ezdxf.new("R2000", setup=True)
    msp = doc.modelspace()
    blk = doc.blocks.new("TREE")
    blk.add_circle((0, 0), 2)
    blk.add_text("T", height=1)
    for i in range(30):
        msp.add_blockref("TREE", ((i % 6) * 10, (i // 6) * 10))
        h = msp.add_hatch(color=3)
        h.set_pattern_fill("ANSI31", scale=0.2)
        x, y = (i % 6) * 10 + 3, (i // 6) * 10 + 3
        h.paths.add_polyline_path([(x, y), (x + 4, y), (x + 4, y + 4), (x, y + 4)], is_closed=True)
    layout = doc.layouts.new("Sheet")
    layout.add_viewport(center=(100, 80), size=(150, 100), view_center_point=(25, 20), view_height=50)
    layout.add_text("SHEET TITLE", height=5, dxfattribs={"insert": (150, 10)})
    layout.add_text("drawn by nobody", height=2, dxfattribs={"insert": (-12, 140), "rotation": 10})
    h = layout.add_hatch(color=1)
    h.set_pattern_fill("ANSI31", scale=1.0)
    h.paths.add_polyline_path([(180, 20), (200, 20), (200, 40)], is_closed=True)
    doc.saveas(path)


def font_order(path):
    """Texts of two styles whose shape fonts no machine has: the first inside the frame drawn
    last, the second past its edge. The fonts are named in the notes in the order the texts come."""
    doc = ezdxf.new("R2000")
    doc.styles.new("FIRST", dxfattribs={"font": "rvxmissingfirst.shx"})
    doc.styles.new("SECOND", dxfattribs={"font": "rvxmissingsecond.shx"})
    msp = doc.modelspace()
    msp.add_text("inside", height=2, dxfattribs={"style": "FIRST", "insert": (40, 30)})
    msp.add_text("past the edge", height=2, dxfattribs={"style": "SECOND", "insert": (95, 30)})
    msp.add_lwpolyline([(0, 0), (100, 0), (100, 60), (0, 60)], close=True)
    doc.saveas(path)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
    os.makedirs(out, exist_ok=True)
    edge_hatches(os.path.join(out, "edge_hatches.dxf"))
    triangle(os.path.join(out, "triangle.dxf"))
    edge_texts(os.path.join(out, "edge_texts.dxf"))
    edge_inserts(os.path.join(out, "edge_inserts.dxf"))
    sheet(os.path.join(out, "sheet.dxf"))
    font_order(os.path.join(out, "font_order.dxf"))


if __name__ == "__main__":
    main()
