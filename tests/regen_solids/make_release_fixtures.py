#!/usr/bin/python3
"""Writes DXF drawings of releases 2000, 2004, 2010, 2013 and 2018 that hold a box, a cylinder, a
sphere and a torus (3DSOLID) and a disc (REGION), through ezdxf, and the same drawings with those
entities erased.

ezdxf cannot model solids, so the models are ACIS text of version 700 written here, the layout
ezdxf itself exports (a history number and a pattern pointer after each attribute pointer, "@"
counted strings). Releases up to 2010 keep that text in the entities; 2013 and later keep the
models in binary form in the drawing's data store (the ACDSDATA section), which ezdxf writes from
the bytes given to the entity. The binary form is encoded here with ezdxf's own encoder and read
back with its decoder as a check.

Run with Debian's python3 (it has ezdxf): /usr/bin/python3 make_release_fixtures.py
"""
import math
import os
from datetime import datetime

import ezdxf
from ezdxf.acis import sab
from ezdxf.acis.const import Tags
from ezdxf.acis.hdr import AcisHeader

from acis_text import HEADER_STRINGS, Model, num, ptr, topo, vec

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "fixtures", "releases")

TWO_PI = repr(2 * math.pi)


def body_frame(m, faces_of):
    """body, lump and shell; faces_of(shell) adds the faces and returns the first one."""
    body, lump, shell = m.add(), m.add(), m.add()
    first = faces_of(shell)
    m.set(body, topo("body", ptr(lump), "$-1", "$-1"))
    m.set(lump, topo("lump", "$-1", ptr(shell), ptr(body)))
    m.set(shell, topo("shell", "$-1", "$-1", ptr(first), "$-1", ptr(lump)))


def face(m, nxt, loop, shell, surface, sense="forward"):
    return topo("face", ptr(nxt), ptr(loop), ptr(shell), "$-1", ptr(surface), sense, "single")


def plane(o, n, u):
    return topo("plane-surface", vec(o, n, u), "forward_v I I I I")


def box(x0, y0, z0, x1, y1, z1):
    m = Model()
    v = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0),
         (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]
    quads = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]

    def faces_of(shell):
        fs = [m.add() for _ in quads]
        verts = [m.add() for _ in v]
        points = [m.add(topo("point", vec(p))) for p in v]
        edges = {}
        coedges_of = {}
        for fi, q in enumerate(quads):
            loop = m.add()
            cs = [m.add() for _ in q]
            for k in range(4):
                a, b = q[k], q[(k + 1) % 4]
                key = (min(a, b), max(a, b))
                if key not in edges:
                    e = m.add()
                    c = m.add(topo("straight-curve", vec(v[key[0]], [v[key[1]][i] - v[key[0]][i] for i in range(3)]), "I I"))
                    edges[key] = (e, c)
                coedges_of.setdefault(key, []).append((cs[k], "forward" if a == key[0] else "reversed"))
            m.set(loop, topo("loop", "$-1", ptr(cs[0]), ptr(fs[fi])))
            for k in range(4):
                a, b = q[k], q[(k + 1) % 4]
                key = (min(a, b), max(a, b))
                sense = "forward" if a == key[0] else "reversed"
                m.recs[cs[k]] = (key, cs[(k + 1) % 4], cs[(k - 1) % 4], sense, loop)
            pts = [v[i] for i in q]
            nrm = [0.0, 0.0, 0.0]
            for i, p in enumerate(pts):
                r = pts[(i + 1) % 4]
                nrm[0] += (p[1] - r[1]) * (p[2] + r[2])
                nrm[1] += (p[2] - r[2]) * (p[0] + r[0])
                nrm[2] += (p[0] - r[0]) * (p[1] + r[1])
            ln = math.sqrt(sum(c * c for c in nrm))
            u = [pts[1][i] - pts[0][i] for i in range(3)]
            lu = math.sqrt(sum(c * c for c in u))
            surf = m.add(plane(pts[0], [c / ln for c in nrm], [c / lu for c in u]))
            m.set(fs[fi], face(m, fs[fi + 1] if fi + 1 < len(fs) else None, loop, shell, surf))
        # Coedges now that every partner is known.
        for key, cl in coedges_of.items():
            e, curve = edges[key]
            for c, sense in cl:
                _, nxt, prev, _, loop = m.recs[c]
                other = [d for d, _ in cl if d != c]
                m.set(c, topo("coedge", ptr(nxt), ptr(prev), ptr(other[0] if other else None), ptr(e), sense,
                              ptr(loop), "$-1"))
            m.set(e, topo("edge", ptr(verts[key[0]]), "0", ptr(verts[key[1]]), "1", ptr(cl[0][0]), ptr(curve),
                          "forward @7 unknown"))
        for i, vi in enumerate(verts):
            e = next(edges[k][0] for k in edges if i in k)
            m.set(vi, topo("vertex", ptr(e), ptr(points[i])))
        return fs[0]

    body_frame(m, faces_of)
    return m


def circle_edge(m, centre, normal, major, coedge):
    """An edge closed on itself around a circle; returns the edge's index."""
    e, vx, pt, cv = m.add(), m.add(), m.add(), m.add()
    start = [centre[i] + major[i] for i in range(3)]
    m.set(pt, topo("point", vec(start)))
    m.set(vx, topo("vertex", ptr(e), ptr(pt)))
    m.set(cv, topo("ellipse-curve", vec(centre, normal, major), "1 I I"))
    m.set(e, topo("edge", ptr(vx), "0", ptr(vx), TWO_PI, ptr(coedge), ptr(cv), "forward @7 unknown"))
    return e


def cylinder(cx, cy, r, h):
    m = Model()

    def faces_of(shell):
        side, bottom, top = m.add(), m.add(), m.add()
        l_lo, l_hi, l_bot, l_top = m.add(), m.add(), m.add(), m.add()
        c_lo, c_hi, c_bot, c_top = m.add(), m.add(), m.add(), m.add()
        e_lo = circle_edge(m, (cx, cy, 0), (0, 0, 1), (r, 0, 0), c_lo)
        e_hi = circle_edge(m, (cx, cy, h), (0, 0, 1), (r, 0, 0), c_hi)
        s_side = m.add(topo("cone-surface", vec((cx, cy, 0), (0, 0, 1), (r, 0, 0)), "1 I I 0 1", num(r),
                            "forward I I I I"))
        s_bot = m.add(plane((cx, cy, 0), (0, 0, -1), (1, 0, 0)))
        s_top = m.add(plane((cx, cy, h), (0, 0, 1), (1, 0, 0)))
        m.set(side, face(m, bottom, l_lo, shell, s_side))
        m.set(bottom, face(m, top, l_bot, shell, s_bot))
        m.set(top, face(m, None, l_top, shell, s_top))
        m.set(l_lo, topo("loop", ptr(l_hi), ptr(c_lo), ptr(side)))
        m.set(l_hi, topo("loop", "$-1", ptr(c_hi), ptr(side)))
        m.set(l_bot, topo("loop", "$-1", ptr(c_bot), ptr(bottom)))
        m.set(l_top, topo("loop", "$-1", ptr(c_top), ptr(top)))
        for c, partner, e, sense, loop in [(c_lo, c_bot, e_lo, "forward", l_lo), (c_hi, c_top, e_hi, "reversed", l_hi),
                                          (c_bot, c_lo, e_lo, "reversed", l_bot), (c_top, c_hi, e_hi, "forward", l_top)]:
            m.set(c, topo("coedge", ptr(c), ptr(c), ptr(partner), ptr(e), sense, ptr(loop), "$-1"))
        return side

    body_frame(m, faces_of)
    return m


def lone_face(surface):
    """A closed surface as one face without loops (a sphere, a torus)."""
    m = Model()

    def faces_of(shell):
        f = m.add()
        s = m.add(surface)
        m.set(f, face(m, None, None, shell, s))
        return f

    body_frame(m, faces_of)
    return m


def disc(cx, cy, r):
    m = Model()

    def faces_of(shell):
        f, loop, c = m.add(), m.add(), m.add()
        e = circle_edge(m, (cx, cy, 0), (0, 0, 1), (r, 0, 0), c)
        s = m.add(plane((cx, cy, 0), (0, 0, 1), (1, 0, 0)))
        m.set(f, face(m, None, loop, shell, s))
        m.set(loop, topo("loop", "$-1", ptr(c), ptr(f)))
        m.set(c, topo("coedge", ptr(c), ptr(c), "$-1", ptr(e), "forward", ptr(loop), "$-1"))
        return f

    body_frame(m, faces_of)
    return m


BOOLS = {"forward": False, "reversed": True, "single": False, "double": True, "out": False, "in": True,
         "forward_v": False, "reverse_v": True, "I": False, "F": True}


def sab_bytes(m):
    """The binary form of the same records, through ezdxf's encoder."""
    header = AcisHeader()
    header.version = 700
    header.product_id = HEADER_STRINGS[0]
    header.acis_version = HEADER_STRINGS[1]
    header.n_entities = 1
    header.creation_date = datetime(2026, 12, 17, 10, 0, 0)
    enc = sab.Encoder()
    for text in m.recs:
        words = text.split()
        rec = sab.encode_entity_type(words[0])
        k = 1
        while k < len(words):
            w = words[k]
            if w.startswith("$"):
                rec.append(sab.Token(Tags.POINTER, int(w[1:])))
            elif w.startswith("@"):
                rec.append(sab.Token(Tags.STR, words[k + 1]))
                k += 1
            elif w in BOOLS:
                rec.append(sab.Token(Tags.BOOL_TRUE if BOOLS[w] else Tags.BOOL_FALSE, BOOLS[w]))
            elif k == 2:  # the history number
                rec.append(sab.Token(Tags.INT, int(w)))
            else:
                rec.append(sab.Token(Tags.DOUBLE, float(w)))
            k += 1
        enc.write_record(rec)
    data = header.dumpb() + b"".join(enc.buffer) + header.sab_end_marker()
    # ezdxf reads it back: every record, then the end marker.
    decoder = sab.Decoder(data)
    decoder.read_header()
    records = list(decoder.read_records())
    assert len(records) == len(m.recs) + 1, (len(records), len(m.recs))
    return data


MODELS = [
    ("3DSOLID", box(0, 0, 0, 20, 20, 20)),
    ("3DSOLID", cylinder(40, 10, 10, 20)),
    ("3DSOLID", lone_face(topo("sphere-surface", vec((70, 10, 10)), "10", vec((1, 0, 0), (0, 0, 1)),
                               "forward_v I I I I"))),
    ("3DSOLID", lone_face(topo("torus-surface", vec((104, 10, 0), (0, 0, 1)), "12 4", vec((1, 0, 0)),
                               "forward_v I I I I"))),
    ("REGION", disc(135, 10, 10)),
]
LO, HI = (-5, -10, 0), (150, 30, 20)

RELEASES = [("R2000", "2000"), ("R2004", "2004"), ("R2010", "2010"), ("R2013", "2013"), ("R2018", "2018")]


def drawing(release, with_solids):
    doc = ezdxf.new(release)
    doc.header["$EXTMIN"] = LO
    doc.header["$EXTMAX"] = HI
    doc.set_modelspace_vport(height=(HI[1] - LO[1]) * 2, center=((LO[0] + HI[0]) / 2, (LO[1] + HI[1]) / 2))
    msp = doc.modelspace()
    # A frame around the scene, so both drawings have the same ink besides the solids.
    msp.add_lwpolyline([(LO[0], LO[1]), (HI[0], LO[1]), (HI[0], HI[1]), (LO[0], HI[1])], close=True)
    if with_solids:
        for kind, m in MODELS:
            e = msp.add_3dsolid() if kind == "3DSOLID" else msp.add_region()
            if doc.dxfversion >= "AC1027":
                e.sab = sab_bytes(m)
            else:
                e.sat = m.sat_lines()
    return doc


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for release, year in RELEASES:
        drawing(release, True).saveas(os.path.join(OUT_DIR, "solids_%s.dxf" % year))
        drawing(release, False).saveas(os.path.join(OUT_DIR, "solids_%s_erased.dxf" % year))


if __name__ == "__main__":
    main()
