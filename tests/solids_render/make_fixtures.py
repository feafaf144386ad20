#!/usr/bin/python3
"""Writes the SAT texts of the solids tests, and DXF drawings that carry them (through ezdxf).

Run with Debian's python3 (it has ezdxf): /usr/bin/python3 make_fixtures.py
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SAT_DIR = os.path.join(HERE, "fixtures")
DXF_DIR = os.path.join(HERE, "..", "regen_solids", "fixtures")


def num(v):
    return repr(float(v)) if v != int(v) else str(int(v))


def vec(*vs):
    return " ".join(num(c) for v in vs for c in v)


class Rec:
    def __init__(self, kind):
        self.kind = kind
        self.idx = None
        self.text = None  # callable giving the fields once indexes are known


def ref(r):
    return "$-1" if r is None else "$%d" % r.idx


class Body:
    """One body: vertices, edges (v0, v1, curve text, sense) and faces (surface text, loops of
    (edge number, coedge sense)). Coedges of one edge become partners."""

    def __init__(self, transform=None):
        self.vertices = []
        self.edges = []
        self.faces = []
        self.transform = transform

    def vertex(self, p):
        self.vertices.append(p)
        return len(self.vertices) - 1

    def edge(self, v0, v1, curve, sense="forward"):
        self.edges.append((v0, v1, curve, sense))
        return len(self.edges) - 1

    def face(self, surface, loops, sense="forward"):
        self.faces.append((surface, loops, sense))

    def records(self):
        recs = []

        def new(kind):
            r = Rec(kind)
            recs.append(r)
            return r

        body, lump, shell = new("body"), new("lump"), new("shell")
        tr = new("transform") if self.transform else None
        faces = [new("face") for _ in self.faces]
        surfaces = [new("surface") for _ in self.faces]
        edges = [new("edge") for _ in self.edges]
        curves = [new("curve") for _ in self.edges]
        verts = [new("vertex") for _ in self.vertices]
        points = [new("point") for _ in self.vertices]
        loops, coedges = [], []
        by_edge = {}
        for fi, (surf, lps, fsense) in enumerate(self.faces):
            face_loops = []
            for lp in lps:
                L = new("loop")
                ring = []
                for (e, s) in lp:
                    c = new("coedge")
                    ring.append((c, e, s))
                    by_edge.setdefault(e, []).append(c)
                face_loops.append((L, ring))
            loops.append(face_loops)

        body.text = lambda: "body $-1 %s $-1 %s" % (ref(lump), ref(tr))
        lump.text = lambda: "lump $-1 $-1 %s %s" % (ref(shell), ref(body))
        shell.text = lambda: "shell $-1 $-1 $-1 %s $-1 %s" % (ref(faces[0]) if faces else "$-1", ref(lump))
        if tr:
            tr.text = lambda: "transform $-1 " + self.transform
        partner = {}
        for e, cs in by_edge.items():
            for k, c in enumerate(cs):
                partner[c] = cs[(k + 1) % len(cs)] if len(cs) > 1 else None
        first_coedge = {}
        for fi, (surf, lps, fsense) in enumerate(self.faces):
            F = faces[fi]
            nxt = faces[fi + 1] if fi + 1 < len(faces) else None
            fl = loops[fi]
            F.text = (lambda F=F, nxt=nxt, fl=fl, fi=fi, fsense=fsense: "face $-1 %s %s %s $-1 %s %s single" % (
                ref(nxt), ref(fl[0][0]) if fl else "$-1", ref(shell), ref(surfaces[fi]), fsense))
            surfaces[fi].text = (lambda surf=surf: surf)
            for li, (L, ring) in enumerate(fl):
                Ln = fl[li + 1][0] if li + 1 < len(fl) else None
                L.text = (lambda L=L, Ln=Ln, ring=ring, F=F: "loop $-1 %s %s %s" % (ref(Ln), ref(ring[0][0]), ref(F)))
                n = len(ring)
                for k, (c, e, s) in enumerate(ring):
                    first_coedge.setdefault(e, c)
                    c.text = (lambda c=c, e=e, s=s, k=k, ring=ring, L=L, n=n: "coedge $-1 %s %s %s %s %s %s $-1" % (
                        ref(ring[(k + 1) % n][0]), ref(ring[(k - 1) % n][0]), ref(partner[c]), ref(edges[e]), s, ref(L)))
        for ei, (v0, v1, curve, sense) in enumerate(self.edges):
            edges[ei].text = (lambda ei=ei, v0=v0, v1=v1, sense=sense: "edge $-1 %s %s %s %s %s" % (
                ref(verts[v0]), ref(verts[v1]), ref(first_coedge.get(ei)), ref(curves[ei]), sense))
            curves[ei].text = (lambda curve=curve: curve)
        vert_edge = {}
        for ei, (v0, v1, _, _) in enumerate(self.edges):
            vert_edge.setdefault(v0, ei)
            vert_edge.setdefault(v1, ei)
        for vi, p in enumerate(self.vertices):
            verts[vi].text = (lambda vi=vi: "vertex $-1 %s %s" % (ref(edges[vert_edge[vi]]) if vi in vert_edge else "$-1", ref(points[vi])))
            points[vi].text = (lambda p=p: "point $-1 " + vec(p))
        return recs


def sat_text(bodies, terminator=True):
    recs = []
    for b in bodies:
        recs += b.records()
    for i, r in enumerate(recs):
        r.idx = i
    lines = ["400 0 1 0", "7 fixture 3 4.0 4 none", "1 1e-06 1e-10"]
    for r in recs:
        lines.append("-%d %s #" % (r.idx, r.text()))
    if terminator:
        lines.append("End-of-ACIS-data")
    return "\n".join(lines) + "\n"


def straight(a, b):
    return "straight-curve $-1 %s I I" % vec(a, [b[i] - a[i] for i in range(3)])


def circle(c, n, major):
    return "ellipse-curve $-1 %s 1 I I" % vec(c, n, major)


def plane(o, n, u):
    return "plane-surface $-1 %s forward_v I I I I" % vec(o, n, u)


def newell(pts):
    n = [0.0, 0.0, 0.0]
    for i, p in enumerate(pts):
        q = pts[(i + 1) % len(pts)]
        n[0] += (p[1] - q[1]) * (p[2] + q[2])
        n[1] += (p[2] - q[2]) * (p[0] + q[0])
        n[2] += (p[0] - q[0]) * (p[1] + q[1])
    ln = math.sqrt(sum(c * c for c in n))
    return [c / ln for c in n]


def polyhedron(verts, faces, transform=None):
    b = Body(transform)
    for p in verts:
        b.vertex(p)
    edge_of = {}
    for f in faces:
        for k in range(len(f)):
            a, c = f[k], f[(k + 1) % len(f)]
            if (a, c) not in edge_of and (c, a) not in edge_of:
                edge_of[(a, c)] = b.edge(a, c, straight(verts[a], verts[c]))
    for f in faces:
        ring = []
        for k in range(len(f)):
            a, c = f[k], f[(k + 1) % len(f)]
            ring.append((edge_of[(a, c)], "forward") if (a, c) in edge_of else (edge_of[(c, a)], "reversed"))
        pts = [verts[i] for i in f]
        n = newell(pts)
        u = [pts[1][i] - pts[0][i] for i in range(3)]
        lu = math.sqrt(sum(c * c for c in u))
        b.face(plane(pts[0], n, [c / lu for c in u]), [ring])
    return b


def box(x0, y0, z0, x1, y1, z1, transform=None):
    v = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0),
         (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]
    f = [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)]
    return polyhedron(v, f, transform)


def cylinder(r, h):
    b = Body()
    v0 = b.vertex((r, 0, 0))
    v1 = b.vertex((r, 0, h))
    e0 = b.edge(v0, v0, circle((0, 0, 0), (0, 0, 1), (r, 0, 0)))
    e1 = b.edge(v1, v1, circle((0, 0, h), (0, 0, 1), (r, 0, 0)))
    b.face("cone-surface $-1 0 0 0 0 0 1 %s 0 0 1 I I 0 1 %s forward I I I I" % (num(r), num(r)),
           [[(e0, "forward")], [(e1, "reversed")]])
    b.face(plane((0, 0, 0), (0, 0, -1), (1, 0, 0)), [[(e0, "reversed")]])
    b.face(plane((0, 0, h), (0, 0, 1), (1, 0, 0)), [[(e1, "forward")]])
    return b


def hemisphere(r):
    """The upper half of a sphere closed by a disc: one circle edge on the equator."""
    b = Body()
    v = b.vertex((r, 0, 0))
    e = b.edge(v, v, circle((0, 0, 0), (0, 0, 1), (r, 0, 0)))
    b.face("sphere-surface $-1 0 0 0 %s 1 0 0 0 0 1 forward_v I I I I" % num(r), [[(e, "forward")]])
    b.face(plane((0, 0, 0), (0, 0, -1), (1, 0, 0)), [[(e, "reversed")]])
    return b


def lone_face(surface):
    b = Body()
    b.face(surface, [])
    return b


def square_region(x0, y0, x1, y1):
    """A planar sheet: one face, one loop of four straight edges."""
    b = Body()
    v = [b.vertex(p) for p in [(x0, y0, 0), (x1, y0, 0), (x1, y1, 0), (x0, y1, 0)]]
    es = [b.edge(v[k], v[(k + 1) % 4], straight(b.vertices[v[k]], b.vertices[v[(k + 1) % 4]])) for k in range(4)]
    b.face(plane((x0, y0, 0), (0, 0, 1), (1, 0, 0)), [[(e, "forward") for e in es]], "forward")
    return b


def disc_region(cx, cy, r):
    b = Body()
    v = b.vertex((cx + r, cy, 0))
    e = b.edge(v, v, circle((cx, cy, 0), (0, 0, 1), (r, 0, 0)))
    b.face(plane((cx, cy, 0), (0, 0, 1), (1, 0, 0)), [[(e, "forward")]])
    return b


def write(name, text):
    with open(os.path.join(SAT_DIR, name), "w") as f:
        f.write(text)


def main():
    os.makedirs(SAT_DIR, exist_ok=True)
    write("box.sat", sat_text([box(0, 0, 0, 2, 3, 4)]))
    write("box_moved.sat", sat_text([box(0, 0, 0, 1, 1, 1, "1 0 0 0 1 0 0 0 1 5 6 7 1 no_rotate no_reflect no_shear")]))
    write("two_boxes.sat", sat_text([box(0, 0, 0, 1, 1, 1), box(10, 0, 0, 11, 1, 1)]))
    write("cylinder.sat", sat_text([cylinder(1, 5)]))
    write("hemisphere.sat", sat_text([hemisphere(2)]))
    write("sphere.sat", sat_text([lone_face("sphere-surface $-1 1 2 3 2 1 0 0 0 0 1 forward_v I I I I")]))
    write("cylinder_face.sat", sat_text([lone_face("cone-surface $-1 0 0 0 0 0 1 1 0 0 1 I I 0 1 1 forward I I I I")]))
    write("torus.sat", sat_text([lone_face("torus-surface $-1 0 0 0 0 0 1 3 1 1 0 0 forward_v I I I I")]))
    write("nurbs.sat", sat_text([lone_face(
        "spline-surface $-1 forward { exactsur nubs 1 1 open open none none 2 2 0 1 1 1 0 1 1 1 "
        "0 0 0 10 0 0 0 10 0 10 10 0 } I I I I")]))
    write("square_region.sat", sat_text([square_region(0, 0, 4, 3)]))
    write("two_regions.sat", sat_text([square_region(0, 0, 4, 3), square_region(10, 10, 12, 12)]))
    write("disc_region.sat", sat_text([disc_region(1, 2, 5)]))

    import ezdxf
    os.makedirs(DXF_DIR, exist_ok=True)
    for name, kind, body, lo, hi in [
            ("box_3dsolid.dxf", "3DSOLID", box(0, 0, 0, 20, 30, 40), (0, 0, 0), (20, 30, 40)),
            ("cylinder_body.dxf", "BODY", cylinder(10, 30), (-10, -10, 0), (10, 10, 30)),
            ("disc_region.dxf", "REGION", disc_region(0, 0, 10), (-10, -10, 0), (10, 10, 0))]:
        doc = ezdxf.new("R2000")
        # Extents and view as a CAD program leaves them after a zoom to extents.
        doc.header["$EXTMIN"] = lo
        doc.header["$EXTMAX"] = hi
        doc.set_modelspace_vport(height=(hi[1] - lo[1]) * 1.2, center=((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2))
        msp = doc.modelspace()
        e = {"3DSOLID": msp.add_3dsolid, "BODY": msp.add_body, "REGION": msp.add_region}[kind]()
        # Without the terminator line, as CAD programs write the text into DXF.
        e.sat = sat_text([body], terminator=False).splitlines()
        doc.saveas(os.path.join(DXF_DIR, name))


if __name__ == "__main__":
    main()
