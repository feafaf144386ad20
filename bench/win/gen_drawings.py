#!/usr/bin/python3
"""Writes the drawings the drawing-services benches convert (ezdxf):

    gen_drawings.py OUT_DIR

mixed_200k.dxf: 200 000 entities (lines, circles, arcs, light polylines, solids, TrueType and SHX
text) over 16 layers of different colours; circles_50k.dxf: 50 000 circles of varied sizes;
truetype_text.dxf: 4 000 TrueType text lines in four faces.
"""
import math
import random
import sys

import ezdxf


def mixed(path, count):
    rnd = random.Random(1)
    doc = ezdxf.new("R2000")
    doc.styles.new("TT", dxfattribs={"font": "arial.ttf"})
    for i in range(16):
        doc.layers.new("L%d" % i, dxfattribs={"color": 1 + i})
    msp = doc.modelspace()
    for i in range(count):
        x, y = rnd.uniform(0, 1000), rnd.uniform(0, 700)
        a = {"layer": "L%d" % (i % 16)}
        k = i % 8
        if k in (0, 1, 2):
            msp.add_line((x, y), (x + rnd.uniform(-20, 20), y + rnd.uniform(-20, 20)), dxfattribs=a)
        elif k == 3:
            msp.add_circle((x, y), rnd.uniform(0.5, 15), dxfattribs=a)
        elif k == 4:
            msp.add_arc((x, y), rnd.uniform(0.5, 15), rnd.uniform(0, 360), rnd.uniform(0, 360), dxfattribs=a)
        elif k == 5:
            pts = [(x + rnd.uniform(-10, 10), y + rnd.uniform(-10, 10)) for _ in range(5)]
            msp.add_lwpolyline(pts, dxfattribs=a)
        elif k == 6:
            msp.add_solid([(x, y), (x + 3, y), (x, y + 3), (x + 3, y + 3)], dxfattribs=a)
        else:
            a["style"] = "TT" if i % 16 == 7 else "Standard"
            msp.add_text("T%d" % i, height=rnd.uniform(1, 4), dxfattribs=a).set_placement((x, y))
    doc.saveas(path)


def circles(path, count):
    rnd = random.Random(2)
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    for i in range(count):
        msp.add_circle((rnd.uniform(0, 1000), rnd.uniform(0, 700)), rnd.uniform(0.2, 40),
                       dxfattribs={"color": 1 + i % 7})
    doc.saveas(path)


def truetype(path, lines):
    doc = ezdxf.new("R2000")
    faces = [("A", "arial.ttf"), ("T", "times.ttf"), ("C", "cour.ttf"), ("AB", "arialbd.ttf")]
    for name, font in faces:
        doc.styles.new(name, dxfattribs={"font": font})
    msp = doc.modelspace()
    words = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    for i in range(lines):
        x, y = (i % 4) * 250, (i // 4) * 3.0
        msp.add_text(words, height=2.0, dxfattribs={"style": faces[i % 4][0]}).set_placement((x, y))
    doc.saveas(path)


if __name__ == "__main__":
    out = sys.argv[1]
    mixed(out + "/mixed_200k.dxf", 200000)
    circles(out + "/circles_50k.dxf", 50000)
    truetype(out + "/truetype_text.dxf", 4000)
