#!/usr/bin/env python3
"""Converts the corpus with two builds of rvx and compares the images pixel by pixel.

    scripts/corpus-pixels.py OLD_RVX NEW_RVX [--corpus DIR] [--formats png,jpg,...] [--jobs N]

Each build converts the whole corpus folder (with its subfolders, every layout) once per output
format, in a folder run of its own, with the same settings. Then every pair of outputs is compared:
files that are byte for byte equal pass at once; others are decoded to raw RGB by ImageMagick and
compared pixel by pixel. Metafiles (wmf, emf) that differ in their bytes are compared as drawings:
the records with the pens and brushes they create, select and delete replaced by the attributes
of the object selected (a process keeps a cache of pens between drawings, so which pens a metafile
creates depends on the drawings converted before it in the same process). The notes of the two runs
are compared too. Exit status 0 when everything matches.
"""
import argparse
import hashlib
import struct
import os
import shutil
import subprocess
import sys
import tempfile

SETTINGS = (
    "[software\\QuorvaneSoftware\\RastellePro\\Settings]\n"
    "OutputLayout=dword:00000001\n"
)


def run(rvx, corpus, out, fmt, root, jobs):
    env = dict(os.environ)
    env["RVX_REGISTRY"] = os.path.join(root, "registry.ini")
    env["XDG_RUNTIME_DIR"] = root
    env["TMPDIR"] = root
    args = [rvx, "/InFolder", corpus, "/OutFolder", out, "/OutFormat", fmt, "/IncSubFolder", "/Hide"]
    if jobs:
        args += ["/Jobs", str(jobs)]
    p = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=3600)
    return p.returncode, p.stderr.decode("latin-1")


def files_under(folder):
    found = {}
    for base, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(base, n)
            found[os.path.relpath(path, folder)] = path
    return found


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pixels(path):
    """The image as a PPM (its size and RGB samples), or None when it cannot be decoded."""
    p = subprocess.run(["convert", path, "ppm:-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout if p.returncode == 0 and p.stdout else None


def emf_drawing(path):
    """The records of an EMF with object handles replaced by what they select."""
    data = open(path, "rb").read()
    out, objects, at = [], {}, 0
    while at + 8 <= len(data):
        kind, size = struct.unpack_from("<II", data, at)
        if size < 8 or at + size > len(data):
            break
        body = data[at + 8 : at + size]
        at += size
        if kind == 1:  # the header: sizes and counts follow from the rest
            continue
        if kind in (38, 39):  # CREATEPEN, CREATEBRUSHINDIRECT: handle, then the attributes
            objects[struct.unpack_from("<I", body)[0]] = (kind, body[4:])
        elif kind == 40:  # DELETEOBJECT
            objects.pop(struct.unpack_from("<I", body)[0], None)
        elif kind == 37:  # SELECTOBJECT
            h = struct.unpack_from("<I", body)[0]
            out.append(("select", objects.get(h, h) if not h & 0x80000000 else h))
        else:
            out.append((kind, body))
    return out


def wmf_drawing(path):
    """The records of a WMF with object indexes replaced by what they select."""
    data = open(path, "rb").read()
    at = 22 if data[:4] == b"\xd7\xcd\xc6\x9a" else 0
    at += 18  # the header: sizes and counts follow from the rest
    out, slots = [], []
    while at + 6 <= len(data):
        words, func = struct.unpack_from("<IH", data, at)
        if words < 3 or at + 2 * words > len(data):
            break
        body = data[at + 6 : at + 2 * words]
        at += 2 * words
        if func in (0x02FA, 0x02FC, 0x00F7, 0x02FB, 0x06FF, 0x01F9, 0x0142):  # objects made
            slot = slots.index(None) if None in slots else len(slots)
            if slot == len(slots):
                slots.append(None)
            slots[slot] = (func, body)
        elif func == 0x01F0:  # DELETEOBJECT
            i = struct.unpack_from("<H", body)[0]
            if i < len(slots):
                slots[i] = None
        elif func == 0x012D:  # SELECTOBJECT
            i = struct.unpack_from("<H", body)[0]
            out.append(("select", slots[i] if i < len(slots) else i))
        else:
            out.append((func, body))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "corpus"))
    ap.add_argument("--formats", default="png,jpg,tif,bmp,gif,tga,pcx,emf,wmf")
    ap.add_argument("--jobs", type=int, default=0, help="/Jobs for the new build (0: its default)")
    args = ap.parse_args()
    if not os.path.isdir(args.corpus):
        print("no corpus at", args.corpus, file=sys.stderr)
        return 2
    root = tempfile.mkdtemp(prefix="rvx-pixels-")
    bad = 0
    try:
        with open(os.path.join(root, "registry.ini"), "w") as f:
            f.write(SETTINGS)
        for fmt in args.formats.split(","):
            outs = {}
            for label, rvx, jobs in (("old", args.old, 0), ("new", args.new, args.jobs)):
                out = os.path.join(root, label + "-" + fmt)
                status, err = run(rvx, args.corpus, out, fmt, root, jobs)
                outs[label] = (out, status, sorted(l for l in err.splitlines() if l.startswith("rvx: ")))
            old, new = files_under(outs["old"][0]), files_under(outs["new"][0])
            if outs["old"][1] != outs["new"][1]:
                print(f"{fmt}: exit status {outs['old'][1]} != {outs['new'][1]}")
                bad += 1
            if outs["old"][2] != outs["new"][2]:
                print(f"{fmt}: the notes differ")
                for l in sorted(set(outs["old"][2]) ^ set(outs["new"][2])):
                    print("   ", l)
                bad += 1
            for rel in sorted(set(old) | set(new)):
                if rel not in old or rel not in new:
                    print(f"{fmt}: {rel} only in {'new' if rel in new else 'old'}")
                    bad += 1
                    continue
                if digest(old[rel]) == digest(new[rel]):
                    continue
                if fmt in ("wmf", "emf"):
                    read = emf_drawing if fmt == "emf" else wmf_drawing
                    if read(old[rel]) != read(new[rel]):
                        print(f"{fmt}: {rel} draws differently")
                        bad += 1
                    continue
                a, b = pixels(old[rel]), pixels(new[rel])
                if a is None or b is None:
                    print(f"{fmt}: {rel} differs and cannot be decoded to compare its pixels")
                    bad += 1
                elif a != b:
                    print(f"{fmt}: {rel} pixels differ")
                    bad += 1
            print(f"{fmt}: {len(new)} images compared")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("identical" if bad == 0 else f"{bad} differences")
    return 0 if bad == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
