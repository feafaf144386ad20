#!/usr/bin/env python3
"""The include check on small trees made here: what it lets through and what it refuses."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

# Lowest first; `lib/inner` is a layer of its own below `lib`, inside its folder; the generators
# row has no library and is not a layer.
CODE_MAP = """# Map

## The layers, bottom up

| layer | folder | library | what it is |
|---|---|---|---|
| base | `base/` | `base` | the bottom |
| inner | `lib/inner` | `inner` | nested in lib's folder |
| middle | `mid/a`, `mid/b` | `mid` | two folders, one layer |
| library | `lib/` | `lib` | above the middle |
| top | `top/` | `top` | the top |
| generators | `gen/` | | build-time tools |

## Next section

| not | a | layer |
|---|---|---|
| x | `top/` | y |
"""

HEADERS = ["base/b.h", "mid/a/a.h", "mid/b/b.h", "lib/l.h", "lib/inner/i.h", "top/t.h", "tests/helper.h",
           "gen/g.h"]


def make_tree(root, including, line):
    os.makedirs(os.path.join(root, "docs"))
    with open(os.path.join(root, "docs", "code-map.md"), "w") as f:
        f.write(CODE_MAP)
    for h in HEADERS:
        os.makedirs(os.path.join(root, os.path.dirname(h)), exist_ok=True)
        open(os.path.join(root, h), "w").write("#pragma once\n")
    with open(os.path.join(root, including), "w") as f:
        f.write("// a file\n#include <vector>\n" + line + "\nint x;\n")


def run_check(root):
    p = subprocess.run([sys.executable, CHECK, "--root", root], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True)
    return p.returncode, p.stdout + p.stderr


class CheckLayers(unittest.TestCase):
    CASES = [
        # (file, include line, refused)
        ("top/t.cpp", '#include "base/b.h"', False),            # down two layers
        ("mid/a/a.cpp", '#include "mid/b/b.h"', False),         # sideways inside one layer
        ("lib/l.cpp", '#include "lib/inner/i.h"', False),       # down into a layer nested in the folder
        ("lib/l.cpp", '#include "l.h"', False),                 # beside the file
        ("lib/l.cpp", '#include "zlib_missing.h"', False),      # no file of the tree: a system header
        ("gen/g.cpp", '#include "tests/helper.h"', False),      # generators are no layer
        ("base/b.cpp", '#include "top/t.h"', True),             # up
        ("mid/b/x.cpp", '#  include "lib/l.h"', True),          # up, spaced directive
        ("lib/inner/i.cpp", '#include "lib/l.h"', True),        # from the nested layer up to its parent
        ("mid/a/a.cpp", '#include "../../lib/l.h"', True),      # up through a relative path
        ("top/t.cpp", '#include "tests/helper.h"', True),       # a library never includes tests
        ("base/b.h", '#include "mid/a/a.h"', True),             # headers are read too
        ("mid/a/a.cpp", '#include <lib/l.h>', True),            # angle brackets: from the top of the tree
        ("top/t.cpp", '#include <base/b.h>', False),
    ]

    def test_cases(self):
        for including, line, refused in self.CASES:
            with self.subTest(including=including, line=line), tempfile.TemporaryDirectory() as root:
                make_tree(root, including, line)
                status, out = run_check(root)
                if refused:
                    self.assertEqual(status, 1, out)
                    self.assertIn(f"{including}:3:", out)
                else:
                    self.assertEqual(status, 0, out)

    def test_every_upward_include_is_named(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, "base/b.cpp", '#include "top/t.h"\n#include "lib/l.h"\n#include "base/b.h"')
            status, out = run_check(root)
            self.assertEqual(status, 1, out)
            self.assertIn("base/b.cpp:3: includes top/t.h", out)
            self.assertIn("base/b.cpp:4: includes lib/l.h", out)
            self.assertNotIn("base/b.cpp:5", out)
            self.assertIn("2 includes point up", out)

    def test_a_layer_folder_that_is_gone_fails(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, "top/t.cpp", "")
            for name in os.listdir(os.path.join(root, "mid", "b")):
                os.remove(os.path.join(root, "mid", "b", name))
            os.rmdir(os.path.join(root, "mid", "b"))
            status, out = run_check(root)
            self.assertEqual(status, 1, out)
            self.assertIn("mid/b does not exist", out)

    def test_a_map_without_the_table_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, "top/t.cpp", "")
            with open(os.path.join(root, "docs", "code-map.md"), "w") as f:
                f.write("# Map\n\nNo table here.\n")
            status, out = run_check(root)
            self.assertEqual(status, 2, out)


if __name__ == "__main__":
    unittest.main()
