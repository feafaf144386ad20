#!/usr/bin/python3
"""Writes the bundled sample drawings (samples/*.dxf) with ezdxf.

Run with Debian's python3 (python3-ezdxf):  /usr/bin/python3 tools/samples/make_samples.py samples
"""
import math
import sys

import ezdxf
from ezdxf import bbox


def plan_r12(path):
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    doc.layers.new("WALLS", dxfattribs={"color": 1})
    doc.layers.new("DOORS", dxfattribs={"color": 3})
    for a, b in [((0, 0), (100, 0)), ((100, 0), (100, 60)), ((100, 60), (0, 60)), ((0, 60), (0, 0))]:
        msp.add_line(a, b, dxfattribs={"layer": "WALLS"})
    msp.add_arc((20, 0), 10, 0, 90, dxfattribs={"layer": "DOORS"})
    msp.add_circle((70, 30), 12, dxfattribs={"color": 5})
    msp.add_text("PLAN R12", dxfattribs={"height": 4, "insert": (5, 65)})
    msp.add_polyline2d([(10, 10), (40, 10), (40, 40)], dxfattribs={"color": 2})
    doc.saveas(path)


def layouts_r2000(path):
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    blk = doc.blocks.new("BOLT")
    blk.add_circle((0, 0), 2)
    blk.add_line((-3, 0), (3, 0))
    blk.add_line((0, -3), (0, 3))
    for i in range(5):
        msp.add_blockref("BOLT", (10 + i * 15, 10), dxfattribs={"rotation": i * 15})
    msp.add_lwpolyline([(0, 0), (80, 0), (80, 40), (0, 40)], close=True, dxfattribs={"color": 4})
    msp.add_ellipse((40, 20), major_axis=(20, 0), ratio=0.5)
    hatch = msp.add_hatch(color=1)
    hatch.paths.add_polyline_path([(50, 25), (70, 25), (70, 35), (50, 35)], is_closed=True)
    layout = doc.layouts.new("Sheet")
    layout.add_viewport(center=(100, 80), size=(180, 120), view_center_point=(40, 20), view_height=60)
    layout.add_text("SHEET", dxfattribs={"height": 5, "insert": (10, 150)})
    doc.saveas(path)


def curves_r2000(path):
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    pts = [(math.cos(t / 4) * 30 + 40, math.sin(t / 3) * 20 + 30) for t in range(12)]
    msp.add_spline(pts, dxfattribs={"color": 6})
    for r in range(1, 6):
        msp.add_circle((40, 30), r * 5, dxfattribs={"color": r})
    msp.add_mtext("Curves and\\Pcircles", dxfattribs={"char_height": 3, "insert": (5, 70)})
    doc.saveas(path)


def set_extents(path):
    """Writes the model-space extents into $EXTMIN/$EXTMAX, as CAD programs do on save."""
    doc = ezdxf.readfile(path)
    box = bbox.extents(doc.modelspace())
    text = open(path, encoding="cp1252").read()
    for name, point in (("$EXTMIN", box.extmin), ("$EXTMAX", box.extmax)):
        head = text.index(name + "\n")
        lines = text[head:].split("\n")
        # name, then three (code, value) pairs: 10/20/30
        for k in range(3):
            lines[2 + 2 * k] = repr(float(point[k]))
        text = text[:head] + "\n".join(lines)
    open(path, "w", encoding="cp1252", newline="").write(text)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "samples"
    plan_r12(f"{out}/plan_r12.dxf")
    layouts_r2000(f"{out}/layouts_r2000.dxf")
    curves_r2000(f"{out}/curves_r2000.dxf")
    for name in ("plan_r12", "layouts_r2000", "curves_r2000"):
        set_extents(f"{out}/{name}.dxf")
