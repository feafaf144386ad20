#!/usr/bin/env python3
"""Fails on an #include that points up the layers.

    scripts/check-layers.py [--root DIR]

The layers and their order are the table under "The layers, bottom up" in docs/code-map.md: one
row per layer, lowest first, its folders in backticks in the second column. Rows without a
library (the generators) are not layers and are not checked. A source file of a layer may
include headers of its own layer and of the layers below it; it may not include a header of a
layer above it, nor one of the tree's folders that are no library (tests/, tools/, ...).
The folder that holds a file is the longest layer folder its path starts with, so a layer may
live inside another's folder (a subfolder listed on its own row is its own layer).

Includes are read as the compiler reads them: a quoted one beside the including file first, then
from the top of the tree; one in angle brackets from the top of the tree. Includes that name no
file of the tree (system headers) are left alone.
Exit status 0 when every include points down or sideways, 1 otherwise, 2 when the table
cannot be read.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
TICKED = re.compile(r"`([^`]+)`")


def read_layers(code_map):
    """[(name, [folders])], lowest first, from the map's table of layers."""
    layers, in_section, in_table = [], False, False
    with open(code_map, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                if in_section:
                    break
                in_section = line.strip() == "## The layers, bottom up"
                continue
            if not in_section:
                continue
            if not line.startswith("|"):
                if in_table:
                    break
                continue
            in_table = True
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 3 or cells[0] == "layer" or set(cells[0]) <= set("-: "):
                continue
            if not cells[2]:
                continue  # no library: not a layer
            folders = [t.rstrip("/") for t in TICKED.findall(cells[1])]
            if folders:
                layers.append((cells[0], folders))
    return layers


def owner_of(path, folders):
    """(folder, index) of the layer whose folder is the longest prefix of path, or (None, None)."""
    best = (None, None)
    for folder, rank in folders:
        if path.startswith(folder + "/") and (best[0] is None or len(folder) > len(best[0])):
            best = (folder, rank)
    return best


def resolve(root, including, name, quoted):
    """The included file as a path from the top of the tree, or None when the tree has none."""
    for base in (os.path.dirname(including), "") if quoted else ("",):
        rel = os.path.normpath(os.path.join(base, name))
        if not rel.startswith("..") and os.path.isfile(os.path.join(root, rel)):
            return rel.replace(os.sep, "/")
    return None


def check(root):
    code_map = os.path.join(root, "docs", "code-map.md")
    if not os.path.isfile(code_map):
        print(f"check-layers: no {code_map}", file=sys.stderr)
        return 2
    layers = read_layers(code_map)
    if not layers:
        print(f"check-layers: no table of layers in {code_map}", file=sys.stderr)
        return 2
    folders = [(folder, rank) for rank, (_, fs) in enumerate(layers) for folder in fs]
    top_folders = {e for e in os.listdir(root) if os.path.isdir(os.path.join(root, e)) and not e.startswith(".")}
    wrong = missing = files = 0
    for folder, _ in folders:
        if not os.path.isdir(os.path.join(root, folder)):
            print(f"check-layers: the layer folder {folder} does not exist")
            missing += 1
            continue
        for base, dirs, names in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for n in sorted(names):
                if not n.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(base, n), root).replace(os.sep, "/")
                owner, rank = owner_of(path, folders)
                if owner != folder:
                    continue  # a file of a nested layer is read from that layer's own folder
                files += 1
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        quoted = m.group(1) is not None
                        target = resolve(root, path, m.group(1) if quoted else m.group(2), quoted)
                        if target is None:
                            continue
                        _, to = owner_of(target, folders)
                        if to is None:
                            if target.split("/")[0] in top_folders:
                                print(f"{path}:{number}: includes {target}, which belongs to no library "
                                      f"({layers[rank][0]} may include only its own and lower layers)")
                                wrong += 1
                        elif to > rank:
                            print(f"{path}:{number}: includes {target}: {layers[to][0]} lies above "
                                  f"{layers[rank][0]}")
                            wrong += 1
    if wrong or missing:
        print(f"check-layers: {wrong} includes point up, {missing} layer folders missing ({files} files read)")
        return 1
    print(f"check-layers: {files} files, every include points down")
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = ap.parse_args()
    return check(os.path.abspath(args.root))


if __name__ == "__main__":
    sys.exit(main())
