#!/usr/bin/python3
"""Writes the large DXF drawings of the load and convert benchmarks.

    make_large_dxf.py lines N out.dxf    N LINEs on a grid (R2000, as ezdxf writes them)
    make_large_dxf.py mixed N out.dxf    N entities: lines, circles, arcs, texts, polylines,
                                         inserts of a small block and solid hatches in turn
    make_large_dxf.py binary-lines N out.dxf   the lines drawing as binary DXF

A last argument names the release to write (R2000 when left out; R12 is not taken), so that
twins of one drawing at several releases can be compared:
    make_large_dxf.py lines 1000000 lines_2018.dxf R2018

ezdxf writes a drawing with one entity of each kind; its records are then repeated with fresh
handles and moved over a grid, so that the file has ezdxf's layout without ezdxf building a
million entities (which would take minutes).
"""
import io
import sys

import ezdxf


def template(kind, release="R2000"):
    doc = ezdxf.new(release)
    msp = doc.modelspace()
    if kind == "lines":
        msp.add_line((0, 0), (0.75, 0.5))
    else:
        blk = doc.blocks.new("MARK")
        blk.add_circle((0, 0), 0.1)
        blk.add_line((-0.1, 0), (0.1, 0))
        for name, colour in (("A", 1), ("B", 3), ("C", 5)):
            doc.layers.add(name, color=colour)
        msp.add_line((0, 0), (0.75, 0.5), dxfattribs={"layer": "A"})
        msp.add_circle((0.4, 0.4), 0.3, dxfattribs={"layer": "B"})
        msp.add_arc((0.4, 0.4), 0.2, 30, 250, dxfattribs={"layer": "C"})
        msp.add_text("N 42", dxfattribs={"height": 0.1, "insert": (0.1, 0.1), "layer": "A"})
        msp.add_lwpolyline([(0, 0), (0.5, 0), (0.5, 0.3, 0.5), (0, 0.3)], close=True,
                           dxfattribs={"layer": "B"})
        msp.add_blockref("MARK", (0.5, 0.5), dxfattribs={"layer": "C"})
        h = msp.add_hatch(color=4)
        h.paths.add_polyline_path([(0, 0), (0.3, 0), (0.3, 0.2), (0, 0.2)], is_closed=True)
    out = io.StringIO()
    doc.write(out)
    return out.getvalue()


def pairs(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [(lines[i], lines[i + 1]) for i in range(0, len(lines) - 1, 2)]


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("lines", "mixed", "binary-lines"):
        sys.exit(__doc__)
    kind, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    release = sys.argv[4] if len(sys.argv) == 5 else "R2000"
    if release not in ("R2000", "R2004", "R2007", "R2010", "R2013", "R2018"):
        sys.exit("make_large_dxf.py: the release must be one of R2000, R2004, R2007, R2010, R2013, R2018")
    tags = pairs(template("mixed" if kind == "mixed" else "lines", release))
    # The ENTITIES section's records and the highest handle of the template.
    start = next(i for i in range(len(tags) - 1)
                 if tags[i][1] == "SECTION" and tags[i + 1][1] == "ENTITIES") + 2
    end = next(i for i in range(start, len(tags)) if tags[i][1] == "ENDSEC")
    records = []
    for code, value in tags[start:end]:
        if code.strip() == "0":
            records.append([])
        records[-1].append((code, value))
    highest = max(int(v, 16) for c, v in tags if c.strip() in ("5", "105"))
    handle = highest + 1
    side = 1000
    body = []
    for n in range(count):
        rec = records[n % len(records)]
        dx, dy = float(n % side), float(n // side)
        for code, value in rec:
            c = code.strip()
            if c == "5":
                value = "%X" % handle
            elif c in ("10", "11") and rec[0][1] != "HATCH":
                value = repr(float(value) + dx)
            elif c in ("20", "21") and rec[0][1] != "HATCH":
                value = repr(float(value) + dy)
            body.append(code)
            body.append(value)
        handle += 1
    head = tags[:start]
    # $HANDSEED above every handle given out.
    for i in range(len(head) - 1):
        if head[i][1] == "$HANDSEED":
            head[i + 1] = (head[i + 1][0], "%X" % (handle + 1))
    text_parts = ["\n".join(c + "\n" + v for c, v in head), "\n".join(body),
                  "\n".join(c + "\n" + v for c, v in tags[end:])]
    text = "\n".join(p for p in text_parts if p) + "\n"
    if kind != "binary-lines":
        with open(path, "w", newline="\n") as f:
            f.write(text)
        return
    # Binary DXF of the same tags: ezdxf reads the text and writes the binary form.
    doc = ezdxf.read(io.StringIO(text))
    doc.saveas(path, fmt="bin")


if __name__ == "__main__":
    main()
