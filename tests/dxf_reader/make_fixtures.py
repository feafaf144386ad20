#!/usr/bin/python3
# Writes the generated DXF fixtures of the reader tests (run with Debian's python3-ezdxf):
#   r2000_all.dxf      R2000 with every entity kind the engine draws and the objects it reads
#   r2000_all_bin.dxf  the same drawing as binary DXF
#   r2000_noclasses.dxf the text file without its CLASSES section
# The outputs are committed; rerun only to change them.
import math
import os
import sys

import ezdxf

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def build():
    doc = ezdxf.new("R2000")
    doc.layers.add("WALLS", color=1, linetype="DASHED")
    doc.layers.add("OFF", color=3).off()
    doc.styles.add("NARROW", font="romans.shx").dxf.width = 0.8
    blk = doc.blocks.new("DOOR", base_point=(1, 2))
    blk.add_line((0, 0), (1, 0))
    blk.add_circle((0.5, 0.5), 0.25)
    blk.add_attdef("TAG", (0, 1), dxfattribs={"prompt": "Tag?", "height": 0.2})
    msp = doc.modelspace()
    msp.add_line((0, 0, 0), (10, 5, 0), dxfattribs={"layer": "WALLS", "color": 2, "lineweight": 35})
    msp.add_point((1, 1), dxfattribs={"angle": 30})
    msp.add_circle((5, 5), 2.5, dxfattribs={"thickness": 1.5})
    msp.add_arc((0, 0), 3, 30, 120, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_ellipse((2, 3), major_axis=(4, 0), ratio=0.5, start_param=0.5, end_param=4.0)
    msp.add_spline([(0, 0), (1, 2), (3, 1), (4, 4)])
    msp.add_text("Hello", dxfattribs={"height": 0.5, "rotation": 45, "style": "NARROW", "insert": (1, 7)})
    msp.add_mtext("Line one\\PLine two", dxfattribs={"char_height": 0.3, "insert": (3, 9), "width": 6})
    msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)])
    msp.add_trace([(2, 0), (3, 0), (2, 1), (3, 1)])
    msp.add_3dface([(0, 0, 0), (1, 0, 1), (1, 1, 1), (0, 1, 0)], dxfattribs={"invisible": 2})
    ins = msp.add_blockref("DOOR", (20, 20), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 90})
    ins.add_attrib("TAG", "D-101", (20, 22))
    msp.add_polyline2d([(0, 0), (5, 0), (5, 5)], format="xy", dxfattribs={"closed": True})
    msp.add_polyline3d([(0, 0, 0), (1, 1, 1), (2, 0, 2)])
    mesh = msp.add_polymesh((3, 3))
    for m in range(3):
        for n in range(3):
            mesh.set_mesh_vertex((m, n), (m, n, (m * n) % 2))
    msp.add_lwpolyline([(0, 0, 0.1, 0.1, 0.5), (4, 0, 0, 0, 0), (4, 3, 0, 0, 0)], format="xyseb",
                       dxfattribs={"closed": True})
    h = msp.add_hatch(color=5)
    h.paths.add_polyline_path([(0, 0), (4, 0), (4, 4), (0, 4)], is_closed=True)
    h2 = msp.add_hatch()
    h2.set_pattern_fill("ANSI31", scale=0.5, angle=15)
    ep = h2.paths.add_edge_path()
    ep.add_line((10, 10), (14, 10))
    ep.add_arc((12, 10), 2, 0, 180)
    dim = msp.add_linear_dim(base=(0, -3), p1=(0, 0), p2=(10, 0))
    dim.render()
    msp.add_leader([(0, 0), (2, 2), (4, 2)])
    msp.new_entity("TOLERANCE", dxfattribs={"insert": (6, 6), "dimstyle": "Standard",
                                             "content": "{\\Fgdt;j}%%v0.1"})
    msp.add_mline([(0, 0), (5, 0), (5, 5)])
    msp.add_ray((0, 0), (1, 1))
    msp.add_xline((0, 0), (1, 0))
    idef = doc.add_image_def(filename="picture.png", size_in_pixel=(640, 480))
    img = msp.add_image(idef, insert=(30, 0), size_in_units=(6.4, 4.8))
    img.set_boundary_path([(50, 50), (600, 50), (600, 400), (50, 400)])
    doc.layout("Layout1").add_viewport(center=(5, 5), size=(8, 6), view_center_point=(5, 5), view_height=10)
    doc.layout("Layout1").add_line((0, 0), (1, 1))
    return doc


def strip_classes(path, out):
    lines = open(path, "r", encoding="cp1252").read().split("\n")
    res = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == "0" and i + 3 < len(lines) and lines[i + 1].strip() == "SECTION" and \
                lines[i + 3].strip() == "CLASSES":
            j = i
            while not (lines[j].strip() == "0" and lines[j + 1].strip() == "ENDSEC"):
                j += 2
            i = j + 2
            continue
        res.append(lines[i])
        i += 1
    open(out, "w", encoding="cp1252", newline="").write("\n".join(res))


def main():
    ezdxf.options.write_fixed_meta_data_for_testing = True
    os.makedirs(here, exist_ok=True)
    doc = build()
    text = os.path.join(here, "r2000_all.dxf")
    doc.saveas(text)
    doc.saveas(os.path.join(here, "r2000_all_bin.dxf"), fmt="bin")
    strip_classes(text, os.path.join(here, "r2000_noclasses.dxf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
