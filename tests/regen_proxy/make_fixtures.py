#!/usr/bin/python3
# Writes the DXF fixtures of the tests of entities drawn from their own data (run with Debian's
# python3-ezdxf, 0.18); ezdxf writes MULTILEADER and MPOLYGON without proxy graphics; release 2000, which the engine reads itself:
#   mleader_mtext.dxf  one MULTILEADER with MTEXT content "Hello" (height 2, red text, leader
#                      colour 5) whose leader runs from (-20, -10) to the landing at (0, 4)
#   mleader_block.dxf  one MULTILEADER with the content of block "MARK" (a circle of radius 2)
#                      whose leader runs from (-20, 20)
#   mpolygon.dxf       an MPOLYGON square 0..10 with a hole 3..7, colour 1, solid fill colour 3;
#                      and a pattern-filled (ANSI31) triangle (20,0) (30,0) (25,8), colour 5
#   no_graphics.dxf    two ACDBPOINTCLOUD entities with their common groups only (no graphics, no
#                      data the program draws from) beside a LINE
# and the same three entities at release 2018, which the program reads through the DWG kit's
# release-2000 copy (ezdxf declares no CLASS record for MULTILEADER there), each inside a frame
# of colour 6 that the image tests place the drawing by:
#   mleader_mtext_r2018.dxf   as mleader_mtext.dxf, frame (-30, -20) to (30, 20)
#   mleader_block_r2018.dxf   as mleader_block.dxf, frame (-30, -10) to (20, 30)
#   mpolygon_r2018.dxf        as mpolygon.dxf, frame (-5, -5) to (35, 15)
# The outputs are committed; rerun only to change them (names given as arguments write only
# those files).
import os
import sys

import ezdxf
from ezdxf.math import Vec2
from ezdxf.render import mleader

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def frame(doc, x0, y0, x1, y1):
    doc.modelspace().add_lwpolyline([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], close=True, dxfattribs={"color": 6})


def mleader_mtext(version="R2000", name="mleader_mtext.dxf"):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    ml = msp.add_multileader_mtext("Standard")
    ml.set_content("Hello", char_height=2.0, color=ezdxf.colors.RED, alignment=mleader.TextAlignment.left)
    ml.set_leader_properties(color=5)
    ml.add_leader_line(mleader.ConnectionSide.left, [Vec2(-20, -10)])
    ml.build(insert=Vec2(10, 5))
    if version != "R2000":
        frame(doc, -30, -20, 30, 20)
    doc.saveas(os.path.join(here, name))


def mleader_block(version="R2000", name="mleader_block.dxf"):
    doc = ezdxf.new(version)
    blk = doc.blocks.new("MARK")
    blk.add_circle((0, 0), radius=2)
    msp = doc.modelspace()
    ml = msp.add_multileader_block("Standard")
    ml.set_content(name="MARK", alignment=mleader.BlockAlignment.center_extents)
    ml.add_leader_line(mleader.ConnectionSide.left, [Vec2(-20, 20)])
    ml.build(insert=Vec2(10, 5))
    if version != "R2000":
        frame(doc, -30, -10, 20, 30)
    doc.saveas(os.path.join(here, name))


def mpolygon(version="R2000", name="mpolygon.dxf"):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    mp = msp.add_mpolygon(color=1, fill_color=3)
    mp.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True)
    mp.paths.add_polyline_path([(3, 3), (7, 3), (7, 7), (3, 7)], is_closed=True)
    mp2 = msp.add_mpolygon(color=5, fill_color=None)
    mp2.paths.add_polyline_path([(20, 0), (30, 0), (25, 8)], is_closed=True)
    mp2.set_pattern_fill("ANSI31", scale=0.5)
    if version != "R2000":
        frame(doc, -5, -5, 35, 15)
    doc.saveas(os.path.join(here, name))


def no_graphics():
    doc = ezdxf.new("R2000")
    doc.modelspace().add_line((0, 0), (10, 10))
    path = os.path.join(here, "no_graphics.dxf")
    doc.saveas(path)
    text = open(path).read()
    owner = doc.modelspace().block_record_handle
    records = "".join(
        "  0\nACDBPOINTCLOUD\n  5\n%s\n330\n%s\n100\nAcDbEntity\n  8\n0\n" % (h, owner) for h in ("FFF0", "FFF1"))
    at = text.index("  0\nENDSEC", text.index("ENTITIES"))
    open(path, "w").write(text[:at] + records + text[at:])


writers = {
    "mleader_mtext.dxf": mleader_mtext,
    "mleader_block.dxf": mleader_block,
    "no_graphics.dxf": no_graphics,
    "mpolygon.dxf": mpolygon,
    "mleader_mtext_r2018.dxf": lambda: mleader_mtext("R2018", "mleader_mtext_r2018.dxf"),
    "mleader_block_r2018.dxf": lambda: mleader_block("R2018", "mleader_block_r2018.dxf"),
    "mpolygon_r2018.dxf": lambda: mpolygon("R2018", "mpolygon_r2018.dxf"),
}
for name in sys.argv[1:] or list(writers):
    writers[name]()
