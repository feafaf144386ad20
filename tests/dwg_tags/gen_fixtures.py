#!/usr/bin/python3
# Writes the text/binary DXF pairs the tag tests compare. Run with Debian's python3 (ezdxf is only
# used here, as a writer of fixtures): /usr/bin/python3 gen_fixtures.py
import os
import ezdxf

ezdxf.options.write_fixed_meta_data_for_testing = True  # identical stamps in both forms
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def fill(doc):
    msp = doc.modelspace()
    doc.layers.add("WALLS", color=3)
    msp.add_line((0, 0, 0), (10.25, 5.5, 0), dxfattribs={"layer": "WALLS"})
    msp.add_circle((3, 4), 2.5, dxfattribs={"color": 1})
    msp.add_arc((1, 1), 3, 15, 270)
    msp.add_text("Hello tags", dxfattribs={"height": 0.7, "rotation": 30})
    msp.add_point((7, 8, 9))
    msp.add_polyline2d([(0, 0), (4, 0), (4, 4)], close=True)
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)])
    blk = doc.blocks.new("BOX")
    blk.add_line((0, 0), (1, 1))
    msp.add_blockref("BOX", (20, 20), dxfattribs={"xscale": 2, "rotation": 45})
    if doc.dxfversion >= "AC1015":
        msp.add_lwpolyline([(0, 0, 0.1, 0.2, 0.5), (5, 0, 0, 0, 0), (5, 5, 0, 0, 0)], format="xyseb")
        msp.add_ellipse((0, 0), major_axis=(3, 1), ratio=0.4)
        msp.add_mtext("Line one\\PLine two")
        h = msp.add_hatch(color=2)
        h.paths.add_polyline_path([(0, 0), (3, 0), (3, 3)], is_closed=True)
        msp.add_line((1, 2), (3, 4)).set_xdata("ACAD", [(1000, "note"), (1070, 7), (1040, 2.5), (1071, 123456), (1004, b"\x01\xab\xff"), (1005, "1F")])


for ver, name in (("R12", "r12"), ("R2000", "r2000")):
    doc = ezdxf.new(ver)
    fill(doc)
    doc.saveas(os.path.join(here, f"{name}_text.dxf"))
    doc.saveas(os.path.join(here, f"{name}_binary.dxf"), fmt="bin")
