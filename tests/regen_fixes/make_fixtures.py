#!/usr/bin/python3
# Writes the DXF fixtures of the regeneration fault tests (run with Debian's python3-ezdxf, 0.18):
#   hatch_fit_spline.dxf     solid hatches bounded by a spline edge that holds only fit points,
#                            with end tangents (left) and without (right)
#   pattern_vertices.dxf     pattern hatches whose lines run through boundary vertices
#   wide_closed.dxf          a closed wide LWPOLYLINE whose closing segment is thin
#   areas.dxf                SOLID, TRACE, wide LWPOLYLINEs (one dashed) and a solid HATCH
#   table_no_graphics.dxf    an ACAD_TABLE written without proxy graphics (its groups by hand)
#   two_entity_sections.dxf  a damaged file whose entities are split over two ENTITIES sections
#   byblock_true.dxf         a block of BYBLOCK, layer "0" BYLAYER and nested BYBLOCK lines,
#                            inserted three times: with a true colour on layer "0", with another
#                            on a layer that has one too, and with a colour number alone
#   areas_layout.dxf         the areas of areas.dxf seen on a sheet through a plan viewport and
#                            a viewport looking from (1, -1, 1)
#   areas_layout_nosheet.dxf the same layout written without its sheet viewport (no page set up)
# The outputs are committed; rerun only to change them.
import io
import os

import ezdxf
from ezdxf import recover

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def save(doc, name):
    doc.saveas(os.path.join(here, name))


def hatch_fit_spline():
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    h = msp.add_hatch(color=1)
    ep = h.paths.add_edge_path()
    ep.add_spline(fit_points=[(0, 0), (3, 4), (7, 3), (10, 0)], start_tangent=(0, 1), end_tangent=(1, -1))
    ep.add_line((10, 0), (0, 0))
    h = msp.add_hatch(color=3)
    ep = h.paths.add_edge_path()
    ep.add_spline(fit_points=[(20, 0), (23, 4), (27, 3), (30, 0)])
    ep.add_line((30, 0), (20, 0))
    save(doc, "hatch_fit_spline.dxf")


def pattern_vertices():
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    # Horizontal lines one unit apart through y = 0, 1, 2, ...
    lines = [[0.0, (0.0, 0.0), (0.0, 1.0), []]]
    diamond = msp.add_hatch(color=2)
    diamond.set_pattern_fill("USERLINES", definition=lines, style=0)
    diamond.paths.add_polyline_path([(0, 5), (5, 0), (10, 5), (5, 10)], is_closed=True)
    # A notch from the top whose tip (25, 5) only touches the line y = 5.
    notch = msp.add_hatch(color=4)
    notch.set_pattern_fill("USERLINES", definition=lines, style=0)
    notch.paths.add_polyline_path([(20, 0), (30, 0), (30, 10), (26, 10), (25, 5), (24, 10), (20, 10)],
                                  is_closed=True)
    save(doc, "pattern_vertices.dxf")


def wide_closed():
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0, 1, 1, 0), (10, 0, 1, 1, 0), (10, 10, 1, 1, 0), (0, 10, 0, 0, 0)], format="xyseb",
                       close=True)
    save(doc, "wide_closed.dxf")


def areas():
    doc = ezdxf.new("R2000", setup=True)
    msp = doc.modelspace()
    msp.add_solid([(0, 0), (4, 0), (0, 4), (4, 4)])
    msp.add_trace([(10, 0), (14, 0), (10, 4), (14, 4)])
    msp.add_lwpolyline([(20, 0), (24, 0), (24, 4)], dxfattribs={"const_width": 1})
    h = msp.add_hatch(color=5)
    h.paths.add_polyline_path([(30, 0), (34, 0), (34, 4), (30, 4)], is_closed=True)
    msp.add_lwpolyline([(0, 10), (34, 10)], dxfattribs={"const_width": 1, "linetype": "DASHED",
                                                         "ltscale": 0.2})
    save(doc, "areas.dxf")


TABLE_CLASS = """  0
CLASS
  1
ACAD_TABLE
  2
AcDbTable
  3
ObjectDBX Classes
 90
1025
280
0
281
1
"""


def table_cell(text, columns=1):
    groups = [(171, 1), (172, 0), (173, 1 if columns > 1 else 0), (174, 0), (175, columns), (176, 1), (91, 0),
              (178, 0), (145, 0.0), (92, 0), (140, 2.0), (1, text)]
    return groups


def table_no_graphics():
    doc = ezdxf.new("R2000")
    doc.modelspace().add_line((0, 0), (1, 0))  # something before the table
    out = io.StringIO()
    doc.write(out)
    text = out.getvalue()
    # Three rows (heights 4, 3, 3) of two columns (widths 20, 15) hanging down from (10, 50); the
    # first row is one cell across both columns.
    groups = [(0, "ACAD_TABLE"), (5, "3F0"), (330, doc.modelspace().block_record_handle),
              (100, "AcDbEntity"), (8, "0"), (100, "AcDbBlockReference"), (10, 10.0), (20, 50.0), (30, 0.0),
              (100, "AcDbTable"), (11, 1.0), (21, 0.0), (31, 0.0), (90, 22), (91, 3), (92, 2), (93, 0),
              (94, 0), (95, 0), (96, 0), (141, 4.0), (141, 3.0), (141, 3.0), (142, 20.0), (142, 15.0)]
    groups += table_cell("Title", 2) + table_cell("") + table_cell("A") + table_cell("B") + table_cell("C")
    groups += table_cell("D")
    record = "".join("%3d\n%s\n" % (code, value) for code, value in groups)
    marker = "  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n"
    assert text.count(marker) == 1
    text = text.replace(marker, record + marker)
    if "\nACAD_TABLE\n  2\nAcDbTable\n" not in text:
        classes_end = text.index("  0\nENDSEC\n", text.index("  2\nCLASSES\n"))
        text = text[:classes_end] + TABLE_CLASS + text[classes_end:]
    with open(os.path.join(here, "table_no_graphics.dxf"), "w") as f:
        f.write(text)


def two_entity_sections():
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    for k in range(3):
        msp.add_line((0, k), (10, k))
    msp.add_circle((5, 20), 2)
    msp.add_circle((15, 20), 3)
    out = io.StringIO()
    doc.write(out)
    text = out.getvalue()
    # The circles move into a second ENTITIES section after the OBJECTS section.
    first = text.index("  0\nCIRCLE\n")
    end = text.index("  0\nENDSEC\n", first)
    circles = text[first:end]
    text = text[:first] + text[end:]
    eof = text.rindex("  0\nEOF\n")
    text = text[:eof] + "  0\nSECTION\n  2\nENTITIES\n" + circles + "  0\nENDSEC\n" + text[eof:]
    path = os.path.join(here, "two_entity_sections.dxf")
    with open(path, "w") as f:
        f.write(text)
    # The peer's recovery reads both sections.
    rdoc, auditor = recover.readfile(path)
    kinds = sorted(e.dxftype() for e in rdoc.modelspace())
    assert kinds == ["CIRCLE", "CIRCLE", "LINE", "LINE", "LINE"], kinds


# Insert number k (k = 0, 1, 2) sits at (0, 20 k); the block "B" holds, from its base point:
#   y = 0  a BYBLOCK line from x = 0 to 10
#   y = 2  a BYLAYER line on layer "0" from x = 0 to 10
#   y = 4  an INSERT (BYBLOCK) of block "C", whose BYBLOCK line runs from x = 0 to 10
BYBLOCK_TRUE = [  # (insert colour number, insert true colour or None, insert layer)
    (1, 0xC86496, "0"),
    (4, 0x3080E0, "TL"),
    (6, None, "0"),
]
LAYER_TL = (2, 0x20A040)


def byblock_true():
    # Release 2000, which the engine reads; ezdxf writes true colours only from release 2004 on,
    # so the groups 420 are put beside the colour numbers by hand, as later releases keep them.
    doc = ezdxf.new("R2000")
    doc.layers.add("TL", color=LAYER_TL[0])
    c = doc.blocks.new("C")
    c.add_line((0, 0), (10, 0), dxfattribs={"color": 0, "layer": "0"})
    b = doc.blocks.new("B")
    b.add_line((0, 0), (10, 0), dxfattribs={"color": 0, "layer": "0"})
    b.add_line((0, 2), (10, 2), dxfattribs={"color": 256, "layer": "0"})
    b.add_blockref("C", (0, 4), dxfattribs={"color": 0, "layer": "0"})
    msp = doc.modelspace()
    true_colours = {}  # handle -> 0xRRGGBB
    for k, (number, rgb, layer) in enumerate(BYBLOCK_TRUE):
        ref = msp.add_blockref("B", (0, 20 * k), dxfattribs={"color": number, "layer": layer})
        if rgb is not None:
            true_colours[ref.dxf.handle] = rgb
    stream = io.StringIO()
    doc.write(stream)
    text = stream.getvalue()

    def add_420(text, start_marker, rgb):
        at = text.index(start_marker)
        colour = text.index("\n 62\n", at)
        eol = text.index("\n", colour + 5)
        return text[: eol + 1] + "420\n" + str(rgb) + "\n" + text[eol + 1:]

    for handle, rgb in true_colours.items():
        text = add_420(text, "  0\nINSERT\n  5\n" + handle + "\n", rgb)
    text = add_420(text, "  0\nLAYER\n  5\n" + doc.layers.get("TL").dxf.handle + "\n", LAYER_TL[1])
    path = os.path.join(here, "byblock_true.dxf")
    with open(path, "w") as f:
        f.write(text)
    # The values read back as they were given.
    back = ezdxf.readfile(path)
    refs = sorted(back.modelspace().query("INSERT"), key=lambda e: e.dxf.insert.y)
    for ref, (number, rgb, layer) in zip(refs, BYBLOCK_TRUE):
        assert ref.dxf.color == number and ref.dxf.get("true_color") == rgb and ref.dxf.layer == layer, ref
    assert back.layers.get("TL").dxf.true_color == LAYER_TL[1]


def areas_layout(name, with_sheet):
    doc = ezdxf.readfile(os.path.join(here, "areas.dxf"))
    sheet = doc.layouts.new("Sheet")
    if with_sheet:
        # The page set up: the layout gets its sheet viewport (ID 1).
        sheet.page_setup(size=(200, 100), margins=(0, 0, 0, 0), units="mm")
    # Left: plan view of the areas; right: the same seen from (1, -1, 1).
    sheet.add_viewport(center=(50, 50), size=(90, 90), view_center_point=(17, 5), view_height=40)
    side = sheet.add_viewport(center=(150, 50), size=(90, 90), view_center_point=(0, 0), view_height=60)
    side.dxf.view_direction_vector = (1, -1, 1)
    side.dxf.view_target_point = (17, 5, 0)
    save(doc, name)
    ids = sorted(v.dxf.id for v in ezdxf.readfile(os.path.join(here, name)).layout("Sheet").query("VIEWPORT"))
    assert (1 in ids) == with_sheet, ids


if __name__ == "__main__":
    os.makedirs(here, exist_ok=True)
    hatch_fit_spline()
    pattern_vertices()
    wide_closed()
    areas()
    table_no_graphics()
    two_entity_sections()
    byblock_true()
    areas_layout("areas_layout.dxf", True)
    areas_layout("areas_layout_nosheet.dxf", False)
