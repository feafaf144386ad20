#!/usr/bin/python3
"""Writes the big-font fixture: a drawing of the GBK code page whose text styles name big fonts
that no machine of ours has.

- style GBK: txt.shx with the big font gbcbig.shx (GBK by its name);
- style ANYBIG: txt.shx with the big font nosuchbig.shx (no code page in its name: the drawing's);
- style BIG5: txt.shx with the big font chineset.shx, whose texts are written in Big5 bytes (the
  big font's own code page) although the drawing is GBK.

Texts, all 10 high:
  "中文" at (0, 0), style GBK
  "A中" at (0, 20), style GBK
  "中文" at (0, 40), style ANYBIG
  "中文" at (0, 60), style BIG5 (the bytes of Big5)
and an MTEXT at (35, 80), 10 high, style PLAIN (txt.shx alone), whose font code names a shape
font with its big font: "\\Fsimplex.shx,gbcbig.shx;中".
and a red reference line from (-10, -10) to (60, 80) around them. ezdxf writes the file in the
drawing's code page; the Big5 bytes of A3 are put in afterwards in place of a marker.

    make_bigfont_fixture.py <out.dxf>
"""
import sys

import ezdxf

out = sys.argv[1]
doc = ezdxf.new("R2000")
doc.header["$DWGCODEPAGE"] = "ANSI_936"
# The view is fitted to the stored extents: those of the reference line.
doc.header["$EXTMIN"] = (-10, -10, 0)
doc.header["$EXTMAX"] = (60, 80, 0)
for name, big in (("GBK", "gbcbig.shx"), ("ANYBIG", "nosuchbig.shx"), ("BIG5", "chineset.shx"), ("PLAIN", "")):
    doc.styles.new(name, dxfattribs={"font": "txt.shx", "bigfont": big})
msp = doc.modelspace()
texts = [("中文", 0, "GBK"), ("A中", 20, "GBK"), ("中文", 40, "ANYBIG"), ("BIGFIVEMARK", 60, "BIG5")]
for text, y, style in texts:
    msp.add_text(text, dxfattribs={"style": style, "height": 10, "insert": (0, y)})
msp.add_mtext("\\Fsimplex.shx,gbcbig.shx;中", dxfattribs={"style": "PLAIN", "char_height": 10, "insert": (35, 80)})
msp.add_line((-10, -10), (60, 80), dxfattribs={"color": 1})
msp.dxf.extmin = (-10, -10, 0)
msp.dxf.extmax = (60, 80, 0)
doc.encoding = "gbk"  # written as $DWGCODEPAGE ANSI_936
doc.saveas(out)
data = open(out, "rb").read()
assert data.count(b"BIGFIVEMARK") == 1
open(out, "wb").write(data.replace(b"BIGFIVEMARK", "中文".encode("big5")))
