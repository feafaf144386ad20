#!/usr/bin/python3
"""Writes fixtures/table_blocks.txt: what the anonymous block (*T...) of each ACAD_TABLE of some
corpus drawings holds, read by ezdxf, in world coordinates and resolved colours. CAD writes the
block and the table's proxy graphics from the same table, so what the program draws of the table
must agree with it.

Lines:  table <file> <handle>
        line <aci> x1 y1 x2 y2
        fill <aci> x1 y1 x2 y2 x3 y3 x4 y4
        text <aci> <text without formatting>

Run: /usr/bin/python3 tests/regen_proxy/make_table_blocks.py (needs python3-ezdxf)."""
import os

import ezdxf
from ezdxf.math import Matrix44

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus", "dxf", "ascii")
FILES = ["acadsharp_sample_AC1018_ascii.dxf", "acad_table_simple.dxf", "TS1_2000.dxf", "example_2004.dxf"]


def layer_colour(doc, name):
    layer = doc.layers.get(name)
    return abs(layer.dxf.color) if layer is not None else 7


def main():
    out = []
    for name in FILES:
        doc = ezdxf.readfile(os.path.join(CORPUS, name))
        for table in doc.modelspace().query("ACAD_TABLE"):
            # ezdxf keeps the table as tags: its layer and colour in AcDbEntity, its block and
            # insertion point in AcDbBlockReference.
            groups = {}
            for tags in table.xtags.subclasses[1:3]:
                for t in tags:
                    groups.setdefault(t.code, t.value)
            block_name = groups.get(2)
            if block_name is None or block_name not in doc.blocks:
                continue
            block = doc.blocks.get(block_name)
            # The table's own colour, which ByBlock entities of its block take; its layer's where
            # the table is ByLayer.
            table_layer = groups.get(8, "0")
            tc = groups.get(62, 256)
            if tc == 256:
                tc = layer_colour(doc, table_layer)
            insert = groups[10]
            m = Matrix44.translate(insert[0], insert[1], insert[2] if len(insert) > 2 else 0)
            out.append(f"table {name} {table.dxf.handle}")

            def colour(e):
                c = e.dxf.get("color", 256)
                if c == 0:
                    return tc
                if c == 256:
                    # A ByLayer entity on layer 0 of a block takes the table's layer.
                    lay = e.dxf.layer
                    return layer_colour(doc, table_layer if lay == "0" else lay)
                return c

            for e in block:
                kind = e.dxftype()
                if kind == "LINE":
                    a, b = m.transform(e.dxf.start), m.transform(e.dxf.end)
                    out.append(f"line {colour(e)} {a.x:.9g} {a.y:.9g} {b.x:.9g} {b.y:.9g}")
                elif kind == "SOLID":
                    pts = [m.transform(e.dxf.get(k)) for k in ("vtx0", "vtx1", "vtx2", "vtx3")]
                    out.append(f"fill {colour(e)} " + " ".join(f"{p.x:.9g} {p.y:.9g}" for p in pts))
                elif kind == "MTEXT":
                    out.append(f"text {colour(e)} {e.plain_text().replace(chr(10), ' ')}")
    with open(os.path.join(HERE, "fixtures", "table_blocks.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
