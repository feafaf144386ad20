#!/usr/bin/env python3
"""Compares rvx's images of the corpus with an independent peer's drawing of the same files.

    scripts/corpus-peer.py RVX [--corpus DIR] [--work DIR] [--only SUBSTR] [--jobs N]
                               [--masks FILE --select FILE]

rvx converts the whole corpus folder once (every layout, BMP, a 800 x 600 pixel page). The peer
draws the same drawings: ezdxf's drawing add-on (Debian python3-ezdxf and python3-matplotlib; run
with /usr/bin/python3) for DXF files and for the DWG files that have a DXF save of the same drawing
in the corpus (TWINS below). LibreCAD's command line (`librecad dxf2pdf`) reads DXF files only, so
the other DWG files have no peer. Every layout whose content lies on the sheet is compared (ezdxf
0.18 does not draw what a viewport shows, so a layout with viewports is left out).

Both images are reduced to the same frame: the box of their ink (pixels that are not the page
colour), made square about its centre, divided into a GRID x GRID grid of cells; a cell is inked
when any of its pixels is. On that grid:
  peer_cov  share of the peer's inked cells that ours inks too, within one cell (a line drawn one
            cell aside by a different rounding still agrees);
  ours_cov  share of our inked cells that the peer inks within one cell;
  iou       inked in both / inked in either, cell for cell.
The table is printed worst first (by the smaller of the two coverages); each compared image also
gets diff_<layout>.png in the work folder (black: both ink, red: only the peer, blue: only we).
--masks writes the peer's grids of the images named in the --select file (lines "<drawing>
<layout>", as in the table) for the end-to-end test: one block per image, that line, then GRID
rows of hex digits (a set bit per inked cell, the leftmost cell in the highest bit). The masks come
from the peer's images only. A second run with the same --work reuses both sides' images (delete
<work>/ours to convert again with another build).

The peer is not always right: ezdxf 0.18 draws no raster images, clips no inserts, draws rays and
construction lines short, ignores a drawing's 3D view, shows the control frames of spline-fit
polylines and the invisible edges of polyface meshes. Judge a disagreement by the drawing's data.
"""
import argparse
import logging
import multiprocessing
import os
import subprocess
import sys
import tempfile

GRID = 64
PAGE_W, PAGE_H = 800, 600

SETTINGS = (
    "[software\\QuorvaneSoftware\\RastellePro\\Settings]\n"
    "OutputLayout=dword:00000001\n"
    "PaperSizeBy=dword:00000001\n"
    "PaperSizeUnits=dword:00000002\n"
    "PaperSizeWidth=dword:%08x\n"
    "PaperSizeHeight=dword:%08x\n" % (PAGE_W, PAGE_H)
)

# DWG files of the corpus with a DXF save of the same drawing beside them.
TWINS = {
    "dwg/R2000_AC1015/TS1.dwg": "dxf/ascii/TS1_2000.dxf",
    "dwg/R2000_AC1015/entities-3d.dwg": "dxf/ascii/entities-3d_2000.dxf",
    "dwg/R2004_AC1018/example_2004.dwg": "dxf/ascii/example_2004.dxf",
    "dwg/R13_AC1012/example_r13.dwg": "dxf/ascii/example_r13.dxf",
    "dwg/R2013_AC1027/gh109_1.dwg": "dxf/ascii/gh109_1_2013.dxf",
    "dwg/R14_AC1014/acadsharp_sample_AC1014.dwg": "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf",
    "dwg/R2000_AC1015/acadsharp_sample_AC1015.dwg": "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf",
    "dwg/R2010_AC1024/acadsharp_sample_AC1024.dwg": "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf",
    "dwg/R2013_AC1027/acadsharp_sample_AC1027.dwg": "dxf/ascii/acadsharp_sample_AC1018_ascii.dxf",
}


# ---------------------------------------------------------------- images and grids

def ink_of(path):
    """The (x, y) pixels of an image that are not the white page (antialiasing's faint pixels are not)."""
    import numpy
    from PIL import Image
    try:
        rgb = numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.int32)
    except Exception:
        return set()
    far = numpy.abs(rgb - 255).sum(axis=2) > 96
    ys, xs = numpy.nonzero(far)
    return set(zip(xs.tolist(), ys.tolist()))


def grid_of(ink, n=GRID):
    """The inked cells of the ink's box made square about its centre and cut into n x n cells."""
    if not ink:
        return set()
    xs = [p[0] for p in ink]
    ys = [p[1] for p in ink]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    w, h = x1 - x0 + 1, y1 - y0 + 1
    side = max(w, h)
    # Integer arithmetic throughout so that the test's C++ code cuts the same cells.
    ox2 = 2 * x0 - (side - w)  # twice the square's left edge
    oy2 = 2 * y0 - (side - h)
    cells = set()
    for x, y in ink:
        cx = ((2 * x - ox2) * n) // (2 * side)
        cy = ((2 * y - oy2) * n) // (2 * side)
        cells.add((min(max(cx, 0), n - 1), min(max(cy, 0), n - 1)))
    return cells


def grow(cells, n=GRID):
    out = set()
    for x, y in cells:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if 0 <= x + dx < n and 0 <= y + dy < n:
                    out.add((x + dx, y + dy))
    return out


def compare(ours, peer):
    if not ours or not peer:
        return 0.0, 0.0, 0.0
    peer_cov = len(peer & grow(ours)) / len(peer)
    ours_cov = len(ours & grow(peer)) / len(ours)
    iou = len(ours & peer) / len(ours | peer)
    return peer_cov, ours_cov, iou


def diff_picture(ours, peer, path, n=GRID, scale=8):
    """Both grids in one picture: black where both ink, red where only the peer does, blue where
    only we do."""
    from PIL import Image
    img = Image.new("RGB", (n * scale, n * scale), (255, 255, 255))
    for x in range(n):
        for y in range(n):
            c = (x, y) in ours, (x, y) in peer
            if c == (False, False):
                continue
            colour = (0, 0, 0) if all(c) else (220, 0, 0) if c[1] else (0, 0, 220)
            img.paste(colour, (x * scale, y * scale, (x + 1) * scale, (y + 1) * scale))
    img.save(path)


def mask_rows(cells, n=GRID):
    rows = []
    for y in range(n):
        v = 0
        for x in range(n):
            if (x, y) in cells:
                v |= 1 << (n - 1 - x)
        rows.append("%0*x" % (n // 4, v))
    return rows


# ---------------------------------------------------------------- the peers

def ezdxf_draw(args):
    """Draws each layout of a DXF file with ezdxf into PNG files; returns {layout name: png}."""
    dxf, outdir = args
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import ezdxf
    from ezdxf import recover
    from ezdxf.addons.drawing import RenderContext, Frontend
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
    from ezdxf.addons.drawing.properties import LayoutProperties

    done = os.path.join(outdir, "drawn.txt")
    if os.path.exists(done):  # drawn by an earlier run in the same work folder
        return eval(open(done).read())
    logging.disable(logging.WARNING)
    try:
        doc = ezdxf.readfile(dxf)  # binary DXF too
    except Exception:
        try:
            doc, _ = recover.readfile(dxf)
        except Exception as e:  # the peer cannot read it: nothing to compare
            return {"!error": str(e)}
    out = {}
    for name in doc.layouts.names_in_taborder():
        layout = doc.layouts.get(name)
        if name != "Model" and any(e.dxftype() == "VIEWPORT" for e in layout):
            vps = [e for e in layout if e.dxftype() == "VIEWPORT"]
            # The sheet's own viewport (id 1) draws nothing of the model; any other does.
            if any(v.dxf.get("id", 0) != 1 for v in vps):
                out[name] = None
                continue
        fig = plt.figure(figsize=(PAGE_W / 100, PAGE_H / 100), dpi=100)
        ax = fig.add_axes([0, 0, 1, 1])
        ctx = RenderContext(doc)
        ctx.set_current_layout(layout)
        props = LayoutProperties.from_layout(layout)
        props.set_colors("#ffffff")
        try:
            Frontend(ctx, MatplotlibBackend(ax)).draw_layout(layout, finalize=True, layout_properties=props)
            png = os.path.join(outdir, "peer_%s.png" % "".join(c if c.isalnum() else "_" for c in name))
            fig.savefig(png, dpi=100, facecolor="#ffffff")
            out[name] = png
        except Exception as e:
            out[name] = None
            out["!error"] = str(e)
        plt.close(fig)
    with open(done, "w") as f:
        f.write(repr(out))
    return out


# ---------------------------------------------------------------- the run

def run_rvx(rvx, corpus, out, root):
    with open(os.path.join(root, "registry.ini"), "w") as f:
        f.write(SETTINGS)
    env = dict(os.environ, RVX_REGISTRY=os.path.join(root, "registry.ini"), XDG_RUNTIME_DIR=root, TMPDIR=root)
    p = subprocess.run([rvx, "/InFolder", corpus, "/OutFolder", out, "/OutFormat", "bmp", "/IncSubFolder",
                        "/InFormat", "all", "/Hide"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=3600)
    return p.stderr.decode("latin-1")


def ours_for(outroot, rel, layout):
    """Our image of a layout: <base>_<layout>.bmp."""
    folder = os.path.join(outroot, os.path.dirname(rel))
    name = os.path.splitext(os.path.basename(rel))[0] + "_" + layout + ".bmp"
    path = os.path.join(folder, name)
    return path if os.path.exists(path) else None


def grid_job(args):
    ours, peer = args
    go = grid_of(ink_of(ours)) if ours else set()
    gp = grid_of(ink_of(peer)) if peer else set()
    return go, gp


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rvx")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "corpus"))
    ap.add_argument("--work")
    ap.add_argument("--only")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--masks")
    ap.add_argument("--select")
    a = ap.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="corpus-peer-")
    os.makedirs(work, exist_ok=True)
    ours_root = os.path.join(work, "ours")
    if not os.path.isdir(ours_root):
        notes = run_rvx(os.path.abspath(a.rvx), a.corpus, ours_root, work)
        with open(os.path.join(work, "notes.txt"), "w") as f:
            f.write(notes)

    drawings = []
    for base, _, names in os.walk(a.corpus):
        for n in sorted(names):
            if n.lower().endswith((".dwg", ".dxf")):
                rel = os.path.relpath(os.path.join(base, n), a.corpus)
                if not a.only or a.only in rel:
                    drawings.append(rel)
    drawings.sort()

    jobs_ezdxf, jobs_lc = [], []
    for rel in drawings:
        peer_dir = os.path.join(work, "peer", rel)
        os.makedirs(peer_dir, exist_ok=True)
        source = rel if rel.endswith(".dxf") else TWINS.get(rel)
        if source:
            jobs_ezdxf.append((rel, (os.path.join(a.corpus, source), peer_dir)))
        else:
            jobs_lc.append(rel)
    with multiprocessing.Pool(a.jobs) as pool:
        peer = dict(zip([r for r, _ in jobs_ezdxf], pool.map(ezdxf_draw, [j for _, j in jobs_ezdxf])))
        for rel in jobs_lc:
            peer[rel] = {"!error": "no peer reads this DWG"}

        pairs, rows = [], []
        for rel in drawings:
            got = peer.get(rel, {})
            if "!error" in got and len(got) == 1:
                rows.append((rel, "-", None, "peer: " + got["!error"][:60]))
                continue
            for layout, png in got.items():
                if layout.startswith("!"):
                    continue
                ours = ours_for(ours_root, rel, layout)
                if png is None:
                    rows.append((rel, layout, None, "peer draws no viewports"))
                    continue
                pairs.append((rel, layout, ours, png))
        grids = pool.map(grid_job, [(o, p) for _, _, o, p in pairs])

    results = []
    for (rel, layout, ours, png), (go, gp) in zip(pairs, grids):
        if not gp:
            rows.append((rel, layout, None, "peer draws nothing"))
            continue
        if not go:
            results.append((0.0, rel, layout, (0.0, 0.0, 0.0), "ours: " + ("no ink" if ours else "no image")))
            continue
        pc, oc, iou = compare(go, gp)
        diff_picture(go, gp, os.path.join(work, "peer", rel, "diff_%s.png" % "".join(
            c if c.isalnum() else "_" for c in layout)))
        results.append((min(pc, oc), rel, layout, (pc, oc, iou), ""))
    results.sort()
    print("%-62s %-10s %8s %8s %6s" % ("image", "layout", "peer_cov", "ours_cov", "iou"))
    for score, rel, layout, (pc, oc, iou), note in results:
        print("%-62s %-10s %8.3f %8.3f %6.3f %s" % (rel, layout, pc, oc, iou, note))
    for rel, layout, _, note in rows:
        print("%-62s %-10s %8s %8s %6s %s" % (rel, layout, "-", "-", "-", note))
    print("work folder:", work)

    if a.masks:
        wanted = [l.strip() for l in open(a.select) if l.strip() and not l.startswith("#")]
        by_key = {}
        for (rel, layout, ours, png), (go, gp) in zip(pairs, grids):
            by_key["%s %s" % (rel, layout)] = gp
        with open(a.masks, "w") as f:
            f.write("# The peer's ink of corpus images on a %d x %d grid, written by scripts/corpus-peer.py.\n" % (GRID, GRID))
            for key in wanted:
                if key not in by_key:
                    sys.exit("not compared: " + key)
                f.write(key + "\n")
                f.write("\n".join(mask_rows(by_key[key])) + "\n")


if __name__ == "__main__":
    main()
