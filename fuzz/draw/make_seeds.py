#!/usr/bin/env python3
"""Writes DXF fuzz seeds with ezdxf: a drawing of release 2000 that holds every kind of entity the
converter draws (curves, wide and bulged polylines, meshes, hatches with line, arc, ellipse and
spline edges and a pattern, texts and paragraph texts with formatting codes, blocks with
attributes, arrays of inserts, dimensions, leaders, areas, rays, a wipeout, linetypes with texts,
layers off and frozen, a paper-space layout with a viewport that freezes a layer), and the same
drawing as release 12. Written into fuzz/seeds/drawings, which seeds every target that reads a drawing file.

Run from the top of the tree: /usr/bin/python3 fuzz/draw/make_seeds.py"""
import io
import os

import ezdxf
from ezdxf.math import Vec3

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def drawing(version):
    doc = ezdxf.new(version, setup=False)
    doc.header["$PDMODE"] = 35
    doc.header["$PDSIZE"] = 0.5
    doc.layers.add("OFF").off()
    doc.layers.add("FROZEN").freeze()
    doc.layers.add("SHEETONLY", color=3)
    doc.linetypes.add("DASHDOT", pattern=[2.0, 1.0, -0.5, 0.0, -0.5])
    if version != "R12":
        doc.linetypes.add("TEXTED", pattern='A,.5,-.2,["GAS",STANDARD,S=.1,R=0.0,X=-0.1,Y=-.05],-.25')
    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 5), dxfattribs={"linetype": "DASHDOT", "color": 1})
    msp.add_line((0, 5), (10, 0), dxfattribs={"layer": "OFF"})
    msp.add_line((0, 6), (10, 6), dxfattribs={"layer": "FROZEN"})
    msp.add_line((0, 7), (10, 7), dxfattribs={"layer": "SHEETONLY"})
    msp.add_circle((5, 5), 2, dxfattribs={"thickness": 1})
    msp.add_arc((5, 5), 3, 30, 250, dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_point((1, 1))
    msp.add_solid([(12, 0), (14, 0), (12, 2), (14, 2)])
    msp.add_trace([(15, 0), (17, 0), (15, 2), (17, 2)])
    msp.add_3dface([(18, 0, 0), (20, 0, 1), (20, 2, 0), (18, 2, 1)], dxfattribs={"invisible": 2})
    msp.add_text("Aligned", dxfattribs={"height": 1, "style": "STANDARD"}).set_pos((0, -2), (8, -2), align="ALIGNED")
    msp.add_text("Mirror%%d%%u", dxfattribs={"height": 1, "text_generation_flag": 6, "rotation": 15}).set_pos((0, -4))
    p = msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 2, 1), (5, 5, 5)])
    p.close()
    pw = msp.add_polyline2d([(0, 10), (5, 10), (5, 15)], dxfattribs={"default_start_width": 0.3,
                                                                      "default_end_width": 0.1})
    pw.close()
    mesh = msp.add_polymesh((3, 3))
    for m in range(3):
        for n in range(3):
            mesh.set_mesh_vertex((m, n), (30 + m, n, (m * n) % 2))
    face = msp.add_polyface()
    face.append_face([(40, 0, 0), (41, 0, 0), (41, 1, 0), (40, 1, 0)])
    face.append_face([(41, 0, 0), (42, 0, 0), (42, 1, 1)])
    block = doc.blocks.new("TAGGED", base_point=(0, 0))
    block.add_circle((0, 0), 1)
    block.add_attdef("NAME", (0, -1.5), dxfattribs={"height": 0.5})
    block.add_line((-1, 0), (1, 0), dxfattribs={"color": 0, "linetype": "BYBLOCK"})
    ins = msp.add_blockref("TAGGED", (20, 20), dxfattribs={"xscale": -1, "rotation": 30, "color": 5})
    ins.add_auto_attribs({"NAME": "first"})
    msp.add_blockref("TAGGED", (30, 20), dxfattribs={"extrusion": (0, 0, -1)})
    arr = msp.add_blockref("TAGGED", (40, 20))
    arr.dxf.column_count, arr.dxf.row_count = 3, 2
    arr.dxf.column_spacing, arr.dxf.row_spacing = 3, 3
    if version != "R12":
        msp.add_xline((0, 0), (1, 1))
        msp.add_ray((0, 0), (1, -1))
        msp.add_ellipse((50, 0), major_axis=(4, 1), ratio=0.4, start_param=0.3, end_param=5.5)
        msp.add_spline([(50, 10), (52, 14), (55, 9), (58, 13), (60, 10)])
        msp.add_spline_control_frame([(60, 10), (62, 14), (65, 9), (68, 13)], degree=3)
        lw = msp.add_lwpolyline([(0, 20, 0.2, 0.4, 0.5), (5, 20, 0.4, 0.2, -1), (5, 25, 0, 0, 0)],
                                format="xyseb", dxfattribs={"const_width": 0})
        lw.closed = True
        msp.add_lwpolyline([(10, 20), (15, 22), (20, 20)], dxfattribs={"const_width": 0.5})
        msp.add_mtext("{\\H2x;Big}\\Pnext \\S1/2; {\\C3;green} \\LUnder\\l %%c \\U+00B0",
                      dxfattribs={"char_height": 1, "width": 12, "insert": (0, 40), "attachment_point": 5})
        msp.add_mtext("Columns\\Pof\\Ptext", dxfattribs={"char_height": 0.5, "insert": (20, 40), "rotation": 90,
                                                        "line_spacing_style": 2, "line_spacing_factor": 1.5})
        h = msp.add_hatch(color=2)
        h.paths.add_polyline_path([(0, 50), (10, 50), (10, 60), (0, 60)], is_closed=True)
        h.paths.add_polyline_path([(2, 52), (4, 52, -1), (4, 54), (2, 54)], is_closed=True)
        hp = msp.add_hatch(color=3)
        hp.set_pattern_fill("ANSI31", scale=0.5, angle=15)
        ep = hp.paths.add_edge_path()
        ep.add_line((20, 50), (30, 50))
        ep.add_arc((30, 55), 5, -90, 90)
        ep.add_ellipse((25, 60), (5, 0), 0.5, 0, 180)
        ep.add_spline(control_points=[(20, 60), (18, 57), (21, 53), (20, 50)], degree=3)
        msp.add_leader([(40, 50), (45, 55), (50, 55)])
        msp.add_wipeout([(2, 2), (6, 2), (6, 4), (2, 4)])
        dim = msp.add_linear_dim(base=(0, -8), p1=(0, -6), p2=(10, -6))
        dim.render()
        rdim = msp.add_radius_dim(center=(5, 5), radius=2, angle=45)
        rdim.render()
        msp.add_mline([(60, 30), (70, 30), (70, 40)])
        sheet = doc.layouts.new("Sheet")
        sheet.page_setup(size=(210, 148), margins=(5, 5, 5, 5), units="mm")
        vp = sheet.add_viewport(center=(100, 70), size=(150, 100), view_center_point=(30, 30), view_height=80)
        vp.frozen_layers = ["SHEETONLY"]
        sheet.add_text("Title", dxfattribs={"height": 5, "insert": (10, 10)})
    return doc


def main():
    for version, name in (("R2000", "ezdxf_entities_r2000.dxf"), ("R12", "ezdxf_entities_r12.dxf")):
        text = io.StringIO()
        drawing(version).write(text)
        data = text.getvalue().encode("cp1252")
        with open(os.path.join(TOP, "fuzz/seeds/drawings", name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
