#!/usr/bin/python3
"""Writes the text fixture drawing: TEXT in every justification, obliqued, mirrored and with
special codes; attributes; MTEXT with format codes, stacks and wrapping; a leader whose MTEXT
has a frame; a linear dimension; a complex linetype with shapes and text."""
import sys
import ezdxf
from ezdxf.enums import TextEntityAlignment

out = sys.argv[1] if len(sys.argv) > 1 else "text_fixture.dxf"
doc = ezdxf.new("R2000", setup=False)
std = doc.styles.get("Standard")
std.dxf.font = "simplex.shx"
doc.styles.new("OBL", dxfattribs={"font": "simplex.shx", "oblique": 15})
doc.styles.new("WIDE", dxfattribs={"font": "simplex.shx", "width": 1.5})
doc.styles.new("SHAPES", dxfattribs={"font": "testshapes.shx", "flags": 1})
msp = doc.modelspace()

# Every justification, each marked by a small cross at its alignment point.
aligns = [a for a in TextEntityAlignment]
for i, a in enumerate(aligns):
    x, y = 10 + (i % 5) * 40, 100 - (i // 5) * 12
    t = msp.add_text(a.name, dxfattribs={"height": 2.5})
    if a in (TextEntityAlignment.ALIGNED, TextEntityAlignment.FIT):
        t.set_placement((x, y), (x + 30, y), align=a)
    else:
        t.set_placement((x, y), align=a)
    msp.add_line((x - 1, y), (x + 1, y), dxfattribs={"color": 1})
    msp.add_line((x, y - 1), (x, y + 1), dxfattribs={"color": 1})

# Obliqued (style and entity), wide, rotated, backward, upside down, special codes.
msp.add_text("OBLIQUE STYLE", dxfattribs={"height": 3, "style": "OBL", "insert": (10, 60)})
msp.add_text("OBLIQUE -20", dxfattribs={"height": 3, "oblique": -20, "insert": (80, 60)})
msp.add_text("WIDE", dxfattribs={"height": 3, "style": "WIDE", "insert": (150, 60)})
msp.add_text("ROTATED 30", dxfattribs={"height": 3, "rotation": 30, "insert": (10, 45)})
msp.add_text("BACKWARD", dxfattribs={"height": 3, "text_generation_flag": 2, "insert": (110, 45)})
msp.add_text("UPSIDE DOWN", dxfattribs={"height": 3, "text_generation_flag": 4, "insert": (130, 50)})
msp.add_text("45%%d %%p0.1 %%c20 %%uunder%%u %%oover%%o 100%%%", dxfattribs={"height": 3, "insert": (10, 35)})

# Attributes: a block with two definitions, one visible attribute and one invisible.
blk = doc.blocks.new("TAG")
blk.add_circle((0, 0), 4)
blk.add_attdef("NUMBER", (-2, -1), dxfattribs={"height": 2})
blk.add_attdef("HIDDEN", (0, -6), dxfattribs={"height": 2, "flags": 1})
ref = msp.add_blockref("TAG", (180, 35))
ref.add_auto_attribs({"NUMBER": "42", "HIDDEN": "NOT SHOWN"})

# MTEXT: format codes, stacks, paragraphs and wrapping at a reference width.
msp.add_mtext(
    "{\\H1.5x;Big} \\C1;red\\C256; \\Lunderline\\l \\Ooverline\\o {\\W2;wide} {\\Q15;slant} "
    "\\S1/2; \\S3#4; \\S2^; \\A1;mid\\A0; \\Psecond paragraph wraps at the reference width because it is long",
    dxfattribs={"char_height": 2.5, "width": 60, "insert": (10, 25), "attachment_point": 1},
)
msp.add_mtext("Centred\\Pmiddle", dxfattribs={"char_height": 2.5, "insert": (120, 20), "attachment_point": 5})

# A leader whose annotation is an MTEXT with a frame (negative text gap).
# The leader comes first and its note after it, as CAD programs make them.
leader = msp.add_leader([(150, 0), (170, 10), (174, 10)], override={"dimgap": -0.8})
note = msp.add_mtext("FRAMED NOTE", dxfattribs={"char_height": 2.5, "insert": (175, 10), "attachment_point": 4})
leader.dxf.annotation_handle = note.dxf.handle
leader.dxf.annotation_type = 0
leader.dxf.has_hookline = 1

# A linear dimension with its block.
dim = msp.add_linear_dim(base=(10, -15), p1=(10, -5), p2=(70, -5), dxfattribs={"color": 3})
dim.render()

# A complex linetype: dashes, a shape of the shape file and a text element.
doc.linetypes.add(
    "SHAPEY",
    pattern="A,2,-1,[66,testshapes.shx,s=0.1,x=-0.5],-1,[\"GAS\",Standard,S=1.5,X=-0.5,Y=-0.75],-3",
    description="dash shape dash text",
    length=7,
)
msp.add_line((10, -30), (120, -30), dxfattribs={"linetype": "SHAPEY"})
msp.add_lwpolyline([(10, -55), (60, -40), (120, -55)], dxfattribs={"linetype": "SHAPEY"})
doc.header["$LTSCALE"] = 1.0
# The extents a CAD program would save, so that the view shows the whole drawing.
msp.dxf.extmin = (0, -60, 0)
msp.dxf.extmax = (210, 105, 0)
doc.header["$EXTMIN"] = (0, -60, 0)
doc.header["$EXTMAX"] = (210, 105, 0)
doc.saveas(out)
