#!/usr/bin/env python3
"""Writes a proxy graphics fuzz seed with every command of the stream, each once, in the layout the
format keeps (size and opcode, then the operands): curves, polylines and polygons, a mesh and a
shell whose edge, face and vertex data carry every optional array, both text forms, attribute
changes, a clip boundary, matrices pushed and popped, and the commands that hold nothing to read.

Run from the top of the tree: python3 fuzz/proxy_stream/make_seeds.py"""
import os
import struct

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def i32(*v):
    return b"".join(struct.pack("<i", x) for x in v)


def dbl(*v):
    return b"".join(struct.pack("<d", x) for x in v)


def padded(text):
    b = text.encode() + b"\0"
    return b + b"\0" * (-len(b) % 4)


def command(op, body):
    return i32(8 + len(body), op) + body


def body_data(edges, faces, vertices):
    """Edge colours, layers, linetypes, markers and visibility; face colours, layers, markers,
    normals and visibility; vertex normals and orientation."""
    def shorts(values):  # padded to a whole number of 32-bit words
        b = b"".join(struct.pack("<h", x) for x in values)
        return b + b"\0" * (len(b) % 4)

    e = i32(0x67) + shorts(k % 7 for k in range(edges)) * 3 + i32(*range(edges)) * 2
    f = i32(0xE3) + shorts(k + 1 for k in range(faces)) * 2 + i32(*range(faces))
    f += dbl(*([0, 0, 1] * faces)) + i32(*([1] * faces))
    v = i32(0x480) + dbl(*([0, 0, 1] * vertices)) + i32(1)
    return e + f + v


def stream():
    out = b"\0" * 8  # the stream's own header
    cmds = [
        (1, dbl(0, 0, 0, 10, 10, 0)),
        (2, dbl(5, 5, 0) + dbl(2) + dbl(0, 0, 1)),
        (3, dbl(0, 0, 0, 1, 1, 0, 2, 0, 0)),
        (4, dbl(5, 5, 0) + dbl(3) + dbl(0, 0, 1) + dbl(1, 0, 0) + dbl(2.5) + i32(1)),
        (5, dbl(0, 0, 0, 1, 1, 0, 2, 0, 0) + i32(2)),
        (6, i32(3) + dbl(0, 0, 0, 5, 0, 0, 5, 5, 0)),
        (7, i32(4) + dbl(0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0)),
        (8, i32(2, 3) + dbl(0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 1, 0, 1, 1, 1, 2, 1, 0) + body_data(7, 2, 6)),
        (9, i32(5) + dbl(0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 2, 2, 3) + i32(9, 4, 0, 1, 2, 3, -3, 0, 1, 4)
         + body_data(7, 1, 5)),
        (10, dbl(1, 1, 0, 0, 0, 1, 1, 0, 0) + dbl(2.5, 1, 0) + padded("Proxy text")),
        (11, dbl(1, 5, 0, 0, 0, 1, 1, 0, 0) + padded("Second form") + i32(6, 0) + dbl(2, 0.8, 0.1, 0)
         + i32(0, 1, 0, 1, 1) + padded("romans.shx") + padded("")),
        (12, dbl(0, 0, 0, 1, 1, 0)),
        (13, dbl(0, 0, 0, 1, -1, 0)),
        (14, i32(3)),
        (15, i32(0)),
        (16, i32(1)),
        (17, i32(0)),
        (18, i32(-1)),
        (18, i32(-2)),
        (19, i32(2)),
        (20, i32(1)),
        (21, i32(0)),
        (22, bytes([10, 200, 30, 0xC2])),
        (23, i32(50)),
        (24, dbl(2)),
        (25, dbl(0.5)),
        (26, i32(1, 0)),
        (27, dbl(0, 0, 1, 0, 0, 0) + i32(4) + dbl(0, 0, 10, 0, 10, 10, 0, 10)
         + dbl(*[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]) * 2 + i32(1, 1) + dbl(5, -5)),
        (6, i32(2) + dbl(-5, -5, 0, 15, 15, 0)),
        (28, b""),
        (29, dbl(2, 0, 0, 3, 0, 2, 0, 4, 0, 0, 1, 0, 0, 0, 0, 1)),
        (30, dbl(0, 0, 1)),
        (32, i32(2) + dbl(0, 0, 0, 1, 1, 0) + dbl(0, 0, 1)),
        (31, b""),
        (31, b""),
        (33, i32(0)),
    ]
    for op, body in cmds:
        out += command(op, body)
    return out


def main():
    with open(os.path.join(TOP, "fuzz/seeds/fuzz_proxy_stream/every_command.bin"), "wb") as f:
        f.write(stream())


if __name__ == "__main__":
    main()
