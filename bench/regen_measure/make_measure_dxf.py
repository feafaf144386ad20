#!/usr/bin/python3
"""Writes the drawings of the measuring benchmark with ezdxf.

    make_measure_dxf.py hatches N out.dxf   N pattern hatches (ANSI31, ANSI37, BRICK in turn) of
                                            varied size and angle on a grid, inside a border
    make_measure_dxf.py ttsheet N out.dxf   a sheet of N TrueType texts (Liberation Sans) in
                                            columns, with a border and a title block
"""
import random
import sys

import ezdxf


def hatches(n, path):
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    rnd = random.Random(7)
    side = max(1, int(n ** 0.5))
    patterns = ("ANSI31", "ANSI37", "BRICK")
    for i in range(n):
        x, y = (i % side) * 12.0, (i // side) * 12.0
        w, h = rnd.uniform(4, 10), rnd.uniform(4, 10)
        hatch = msp.add_hatch(color=1 + i % 7)
        hatch.set_pattern_fill(patterns[i % 3], scale=rnd.uniform(0.2, 0.6), angle=rnd.choice((0, 15, 45)))
        hatch.paths.add_polyline_path([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], is_closed=True)
    rows = (n + side - 1) // side
    msp.add_lwpolyline([(-5, -5), (side * 12 + 5, -5), (side * 12 + 5, rows * 12 + 5), (-5, rows * 12 + 5)],
                       close=True)
    doc.saveas(path)


def ttsheet(n, path):
    doc = ezdxf.new("R2000")
    doc.styles.new("SANS", dxfattribs={"font": "LiberationSans-Regular.ttf"})
    msp = doc.modelspace()
    rnd = random.Random(11)
    per_column = 60
    columns = (n + per_column - 1) // per_column
    words = ("PLAN", "Section", "detail", "Level 2", "north wall", "beam B-12", "ø 120", "Room 4.07", "steel")
    for i in range(n):
        col, row = i // per_column, i % per_column
        text = " ".join(rnd.choice(words) for _ in range(rnd.randint(1, 4)))
        msp.add_text(text, height=2.5, dxfattribs={"style": "SANS", "insert": (10 + col * 90.0, 10 + row * 5.0)})
    width, height = 20 + columns * 90.0, 20 + per_column * 5.0 + 40
    msp.add_lwpolyline([(0, 0), (width, 0), (width, height), (0, height)], close=True)
    msp.add_lwpolyline([(width - 180, 0), (width, 0), (width, 30), (width - 180, 30)], close=True)
    msp.add_text("GENERAL ARRANGEMENT", height=6, dxfattribs={"style": "SANS", "insert": (width - 175, 18)})
    doc.saveas(path)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("hatches", "ttsheet"):
        sys.exit(__doc__)
    {"hatches": hatches, "ttsheet": ttsheet}[sys.argv[1]](int(sys.argv[2]), sys.argv[3])


if __name__ == "__main__":
    main()
