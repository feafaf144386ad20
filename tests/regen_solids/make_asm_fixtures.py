#!/usr/bin/python3
"""Writes release-2018 DXF drawings whose models live in the data store (the ACDSDATA section),
in the binary form ezdxf writes for 2013 and later: a box (3DSOLID) and a square (REGION), each
placed by a transform, and a drawing whose solid's model has a record that cannot be read, with
its twin without that solid.

The models are SAT text of version 700 written here; ezdxf reads them (ezdxf.acis.api.load) and
writes them into the drawing itself (export_dxf), so the binary form, its ASM header record and
the transform's field list are ezdxf's own. The positions the tests expect are these numbers:

  box:    corners (-5, -10, -15) and (5, 10, 15), moved by (105, 60, 15)
          -> from (100, 50, 0) to (110, 70, 30)
  square: corners (0, 0, 0) and (20, 10, 0), moved by (130, 50, 0)
          -> from (130, 50, 0) to (150, 60, 0)

Run with Debian's python3 (it has ezdxf): /usr/bin/python3 make_asm_fixtures.py
"""
import os

import ezdxf
from ezdxf.acis import api as acis

from acis_text import Model, ptr, topo, vec

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "fixtures", "asm")


def polyhedron(v, polygons, move):
    """A body of planar faces: v the corners, polygons lists of corner indices (counter-clockwise
    seen from outside), placed by a translation."""
    m = Model()
    body, lump, transform, shell = m.add(), m.add(), m.add(), m.add()
    # A transform has no pattern pointer.
    m.set(transform, "transform $-1 -1 1 0 0 0 1 0 0 0 1 %s 1 no_rotate no_reflect no_shear" % vec(move))
    faces = [m.add() for _ in polygons]
    verts = [m.add() for _ in v]
    points = [m.add(topo("point", vec(p))) for p in v]
    edges, coedges_of = {}, {}
    loops = []
    for fi, q in enumerate(polygons):
        loop = m.add()
        cs = [m.add() for _ in q]
        loops.append((loop, cs, q))
        for k in range(len(q)):
            a, b = q[k], q[(k + 1) % len(q)]
            key = (min(a, b), max(a, b))
            if key not in edges:
                d = [v[key[1]][i] - v[key[0]][i] for i in range(3)]
                edges[key] = (m.add(), m.add(topo("straight-curve", vec(v[key[0]], d), "I I")))
            coedges_of.setdefault(key, []).append((cs[k], "forward" if a == key[0] else "reversed", fi, k))
        pts = [v[i] for i in q]
        nrm = [0.0, 0.0, 0.0]
        for i, p in enumerate(pts):
            r = pts[(i + 1) % len(pts)]
            nrm[0] += (p[1] - r[1]) * (p[2] + r[2])
            nrm[1] += (p[2] - r[2]) * (p[0] + r[0])
            nrm[2] += (p[0] - r[0]) * (p[1] + r[1])
        ln = sum(c * c for c in nrm) ** 0.5
        u = [pts[1][i] - pts[0][i] for i in range(3)]
        lu = sum(c * c for c in u) ** 0.5
        surface = m.add(topo("plane-surface", vec(pts[0], [c / ln for c in nrm], [c / lu for c in u]),
                             "forward_v I I I I"))
        m.set(faces[fi], topo("face", ptr(faces[fi + 1] if fi + 1 < len(faces) else None), ptr(loop), ptr(shell),
                              "$-1", ptr(surface), "forward", "single"))
        m.set(loop, topo("loop", "$-1", ptr(cs[0]), ptr(faces[fi])))
    for key, cl in coedges_of.items():
        e, curve = edges[key]
        for c, sense, fi, k in cl:
            loop, cs, q = loops[fi]
            partner = [d for d, _, _, _ in cl if d != c]
            m.set(c, topo("coedge", ptr(cs[(k + 1) % len(cs)]), ptr(cs[(k - 1) % len(cs)]),
                          ptr(partner[0] if partner else None), ptr(e), sense, ptr(loop), "$-1"))
        m.set(e, topo("edge", ptr(verts[key[0]]), "0", ptr(verts[key[1]]), "1", ptr(cl[0][0]), ptr(curve),
                      "forward @7 unknown"))
    for i, vi in enumerate(verts):
        e = next(edges[k][0] for k in edges if i in k)
        m.set(vi, topo("vertex", ptr(e), ptr(points[i])))
    m.set(body, topo("body", ptr(lump), "$-1", ptr(transform)))
    m.set(lump, topo("lump", "$-1", ptr(shell), ptr(body)))
    m.set(shell, topo("shell", "$-1", "$-1", ptr(faces[0]), "$-1", ptr(lump)))
    return m


def box():
    x0, y0, z0, x1, y1, z1 = -5, -10, -15, 5, 10, 15
    v = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0),
         (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]
    quads = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    return polyhedron(v, quads, (105, 60, 15))


def square():
    return polyhedron([(0, 0, 0), (20, 0, 0), (20, 10, 0), (0, 10, 0)], [(0, 1, 2, 3)], (130, 50, 0))


def new_drawing():
    doc = ezdxf.new("R2018")
    doc.header["$EXTMIN"] = (100, 50, 0)
    doc.header["$EXTMAX"] = (150, 70, 30)
    doc.set_modelspace_vport(height=40, center=(125, 60))
    return doc


def add_model(msp, kind, model):
    entity = msp.add_3dsolid() if kind == "3DSOLID" else msp.add_region()
    acis.export_dxf(entity, acis.load(model.sat()))
    return entity


def box_and_square():
    doc = new_drawing()
    msp = doc.modelspace()
    add_model(msp, "3DSOLID", box())
    add_model(msp, "REGION", square())
    return doc


def unreadable(with_solid):
    """The square region, and a box whose transform's fields are not numbers."""
    doc = new_drawing()
    msp = doc.modelspace()
    add_model(msp, "REGION", square())
    if with_solid:
        solid = add_model(msp, "3DSOLID", box())
        data = solid.sab
        fields = b"1 0 0 0 1 0 0 0 1 105 60 15"
        at = data.find(fields)
        assert at > 0, "the transform's fields are not where ezdxf puts them"
        solid.sab = data[:at] + b"x y z 0 1 0 0 0 1 105 60 15" + data[at + len(fields):]
    return doc


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    box_and_square().saveas(os.path.join(OUT_DIR, "box_region_2018.dxf"))
    unreadable(True).saveas(os.path.join(OUT_DIR, "unreadable_2018.dxf"))
    unreadable(False).saveas(os.path.join(OUT_DIR, "unreadable_2018_erased.dxf"))


if __name__ == "__main__":
    main()
