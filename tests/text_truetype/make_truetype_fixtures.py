#!/usr/bin/python3
"""Writes the TrueType text fixtures (ezdxf).

ocs_text.dxf (R2000): a style ARIAL
with font arial.ttf; TEXT "A T M O S", 30 high, at the origin of its object coordinate system
with extrusion (1, 0, 0), so it runs along the world's y axis and stands up along z; the *Active
view looks from (2082, 2664, 2037). Two reference lines from the origin, red (colour 1) to
(0, 100, 0) and green (colour 3) to (0, 0, 100), give the projected text-plane axes.

cjk_unicode.dxf (R2000, code page ANSI_1252): style SONG with font simsun.ttc and style
BIGMISSING with txt.shx and the big font gbcbig.shx. The SONG texts come first: an MTEXT at
(0, 0) and a TEXT at (0, -40), 10 high, both "\\U+4E2D\\U+6587\\U+5B57\\U+4F53" (中文字体); then
a TEXT "AB" at (0, 20) in BIGMISSING, and a red reference line from (-10, -50) to (60, 40).

    make_truetype_fixtures.py <folder>
"""
import os
import sys

import ezdxf

out = sys.argv[1]

for version, name in (("R2000", "ocs_text.dxf"),):
    doc = ezdxf.new(version)
    doc.styles.new("ARIAL", dxfattribs={"font": "arial.ttf"})
    msp = doc.modelspace()
    msp.add_text("A T M O S", dxfattribs={"style": "ARIAL", "height": 30, "extrusion": (1, 0, 0)})
    msp.add_line((0, 0, 0), (0, 100, 0), dxfattribs={"color": 1})
    msp.add_line((0, 0, 0), (0, 0, 100), dxfattribs={"color": 3})
    # The view frames the text and the lines: the centre and height of the box their corners
    # make across the view direction (the view's x axis is z x direction, its y axis
    # direction x x).
    d = ezdxf.math.Vec3(2082, 2664, 2037).normalize()
    vx = ezdxf.math.Vec3(0, 0, 1).cross(d).normalize()
    vy = d.cross(vx)
    corners = [ezdxf.math.Vec3(0, y, z) for y in (0, 220) for z in (-10, 100)]
    xs = [c.dot(vx) for c in corners]
    ys = [c.dot(vy) for c in corners]
    vport = doc.viewports.get("*Active")[0]
    vport.dxf.direction = (2082, 2664, 2037)
    vport.dxf.target = (0, 0, 0)
    vport.dxf.center = ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2)
    vport.dxf.height = 1.2 * max(max(ys) - min(ys), (max(xs) - min(xs)) * 3 / 4)
    vport.dxf.aspect_ratio = 4 / 3
    doc.header["$EXTMIN"] = (-150, -150, -10)
    doc.header["$EXTMAX"] = (150, 300, 100)
    msp.dxf.extmin = (-150, -150, -10)
    msp.dxf.extmax = (150, 300, 100)
    doc.saveas(os.path.join(out, name))

doc = ezdxf.new("R2000")
doc.header["$DWGCODEPAGE"] = "ANSI_1252"
doc.set_modelspace_vport(height=110, center=(25, -5))
# The view is fitted to the stored extents: those of the reference line.
doc.header["$EXTMIN"] = (-10, -50, 0)
doc.header["$EXTMAX"] = (60, 40, 0)
doc.styles.new("BIGMISSING", dxfattribs={"font": "txt.shx", "bigfont": "gbcbig.shx"})
doc.styles.new("SONG", dxfattribs={"font": "simsun.ttc"})
msp = doc.modelspace()
text = "\\U+4E2D\\U+6587\\U+5B57\\U+4F53"
msp.add_mtext(text, dxfattribs={"style": "SONG", "char_height": 10, "insert": (0, 0)})
msp.add_text(text, dxfattribs={"style": "SONG", "height": 10, "insert": (0, -40)})
msp.add_text("AB", dxfattribs={"style": "BIGMISSING", "height": 10, "insert": (0, 20)})
msp.add_line((-10, -50), (60, 40), dxfattribs={"color": 1})
msp.dxf.extmin = (-10, -50, 0)
msp.dxf.extmax = (60, 40, 0)
doc.saveas(os.path.join(out, "cjk_unicode.dxf"))
