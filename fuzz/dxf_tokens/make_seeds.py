#!/usr/bin/env python3
"""Writes the line-ending seeds of fuzz_dxf_tokens into fuzz/seeds/fuzz_dxf_tokens.

Each seed is one knob byte and then the data: the knob's low five bits name the tag after which
a second source resumes, its top two bits both set place the data across the file stream's
buffer boundary (its bit 5 shifts where). The data are small text DXF bodies with LF, CRLF and CR-only
line ends, long lines, blanks and tabs round group codes, and files that stop inside a tag."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "seeds", "fuzz_dxf_tokens")

BODY = [
    ("0", "SECTION"), ("2", "ENTITIES"),
    ("0", "LINE"), ("5", "2F"), ("8", "0"), ("10", "1.5"), ("20", "-2.25e3"), ("30", "0"),
    ("11", "4"), ("21", "5"), ("31", "6"), ("62", "7"), ("70", "-3"), ("90", "123456789"),
    ("290", "1"), ("310", "00FFa0"), ("330", "1A"), ("1071", "99"), ("1000", "text value"),
    ("0", "ENDSEC"), ("0", "EOF"),
]


def body(end, code_pad="", tags=BODY):
    return "".join(f"{code_pad}{c}{code_pad}{end}{v}{end}" for c, v in tags).encode("latin-1")


def write(name, knob, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes([knob]) + data)


def main():
    os.makedirs(OUT, exist_ok=True)
    for knob_name, knob in (("", 0x05), ("_edge0", 0xC0 | 0x05), ("_edge1", 0xE0 | 0x0C)):
        write(f"lf{knob_name}.dxf", knob, body("\n"))
        write(f"crlf{knob_name}.dxf", knob, body("\r\n"))
        write(f"cr{knob_name}.dxf", knob, body("\r"))
    write("blanks_tabs.dxf", 0x04, body("\n", "  ") + b"\t8\t\n0\n\n\n")
    write("crcr_lf.dxf", 0x02, body("\r\r\n"))
    # Lines longer than the eight-byte steps and than the tokenizer's first look (64 KiB).
    long_tags = [("0", "TEXT"), ("1", "y" * 70000), ("40", "2.5"), ("1", "z" * 4097), ("0", "EOF")]
    write("long_lf.dxf", 0x01, body("\n", tags=long_tags))
    write("long_cr_edge.dxf", 0xC1, body("\r", tags=long_tags))
    # Files that stop inside a tag: after a code, inside a value, without a last line end.
    full = body("\n")
    for cut in (7, 15, 16, len(full) - 1, len(full) - 5):
        write(f"cut{cut}.dxf", 0x03, full[:cut])
        write(f"cut{cut}_edge.dxf", 0xE3, full[:cut])
    write("cut_cr.dxf", 0x02, body("\r")[:-9])
    # The binary bodies kept beside these (one- and two-byte group codes), across the edge too.
    for name in ("r12_binary_body", "r14_binary_body"):
        with open(os.path.join(OUT, name), "rb") as f:
            data = f.read()[1:]
        write(name + "_edge", 0xC3, data)
        write(name + "_edge_cut", 0xE7, data[: len(data) // 2 + 1])


if __name__ == "__main__":
    main()
