#!/usr/bin/python3
"""CPU time of rvx against two independent CAD programs drawing the same DXF drawings.

    peers.py [--rvx build/bin/rvx] [--runs 5] [--dpi 150] [--timeout 600] [--only TEXT]
             [--peers ezdxf,librecad] [--no-corpus] [--no-large] [--work DIR] [--json FILE [--resume]]

Each drawing of the mix (the DXF drawings of tests/corpus, less the damaged ones, and a few
large drawings generated here) is drawn by three programs onto one page, A4 landscape at --dpi
(1754 x 1240 pixels at 150 dpi):

  rvx       build/bin/rvx /InFile f.dxf /OutFile o.png /Hide, with a settings store of its own
            (RVX_REGISTRY) holding the page in pixels and the model layout only, and a private
            XDG_RUNTIME_DIR for the single-instance lock;
  ezdxf     this script run as a child (/usr/bin/python3 peers.py --ezdxf-draw ...): ezdxf reads
            the file, measures the model space's extents and draws it with the drawing add-on's
            pillow back end into a PNG of the page's pixels;
  librecad  librecad dxf2pdf -a (fit to the page) -r DPI -t OUTDIR f.dxf: LibreCAD 2.2 has no
            dxf2png, and its -p (paper size) option takes no value, so its page is its default,
            A4 landscape; it writes a vector PDF, which spares it the rasterising the other two do.

What is measured is the CPU time (user + system) of the child process and the children it waited
for (rvx converts in worker processes), from os.wait4: it includes each program's start-up.
Every drawing is run --runs times, the three programs alternating with the order turned each
round, so that a slow spell of the machine falls on all of them. Per drawing and peer the ratio
is the peer's median CPU time over rvx's; over the mix the median of those ratios. A run that
fails (exit status, signal, no output), times out or hangs (--stall seconds without using CPU
time) is reported as such and its drawing is left
out of that peer's ratio. A program whose run took more than --long CPU seconds is not run again
on that drawing (LibreCAD spends minutes on some texts). With --json the figures are written after
each drawing, and --resume goes on from them.
"""
import argparse
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
SETTINGS_KEY = "software\\QuorvaneSoftware\\RastellePro\\Settings"

# The large drawings made for the mix: (name, generator script, arguments).
LARGE = [
    ("large_mixed_10k", "bench/dxf_load/make_large_dxf.py", ["mixed", "10000"]),
    ("large_lines_200k", "bench/dxf_load/make_large_dxf.py", ["lines", "200000"]),
    ("large_hatches_1000", "bench/regen_measure/make_measure_dxf.py", ["hatches", "1000"]),
    ("large_ttsheet_1000", "bench/regen_measure/make_measure_dxf.py", ["ttsheet", "1000"]),
]


def a4_pixels(dpi):
    # A4 landscape, 297 x 210 mm, rounded as a printer driver does.
    return int(297 / 25.4 * dpi + 0.5), int(210 / 25.4 * dpi + 0.5)


# ---------------------------------------------------------------------------------------------
# The ezdxf peer, run in a child process of its own so that its CPU time is measured like the
# others' (Python's start-up and ezdxf's import included).


def ezdxf_draw(src, out, width, height):
    import ezdxf
    from ezdxf import bbox, recover
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.pillow import PillowBackend, TextMode

    try:
        doc = ezdxf.readfile(src)
    except Exception:
        # Files that the strict reader refuses still draw after ezdxf's own repair.
        doc, _ = recover.readfile(src)
    msp = doc.modelspace()
    extents = bbox.extents(msp, flatten=0)
    if not extents.has_data:
        # An empty model space still gives a page, as the other two programs write one.
        extents = bbox.BoundingBox([(0, 0, 0), (1, 1, 0)])
    backend = PillowBackend(extents, image_size=(width, height), margin=10, text_mode=TextMode.FILLED)
    Frontend(RenderContext(doc), backend).draw_layout(msp, finalize=True)
    backend.export(out)


# ---------------------------------------------------------------------------------------------
# Runs and their CPU time.


# The process group of the run under way, ended with this script (the runs are in sessions of
# their own, so that a timeout can end a program with its helpers).
current_group = None


def end_current_run(*_):
    if current_group:
        try:
            os.killpg(current_group, signal.SIGKILL)
        except ProcessLookupError:
            pass
    sys.exit("peers.py: stopped")


def group_cpu_ticks(group):
    """The CPU clock ticks of the processes of a process group, from /proc."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The fields after the command's closing parenthesis: state, ppid, pgrp, ... utime (14), stime (15).
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 12 and int(fields[2]) == group:
            total += int(fields[11]) + int(fields[12])
    return total


def run_child(argv, env, timeout, cwd=None, stall=0.0):
    """Runs argv; returns (status, (user, system) cpu seconds, wall seconds), status "ok", "timeout"
    or "failed: ..."."""
    global current_group
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    current_group = proc.pid
    err_chunks = []
    deadline = start + timeout
    # A program that waits on something that never comes (LibreCAD on some binary DXF files) is
    # seen by its process group using no CPU time at all.
    ticks, ticks_since, next_look = -1, start, start + 1.0
    # stderr is drained by a thread-free poll: the peers write little, and a full pipe would stall them.
    os.set_blocking(proc.stderr.fileno(), False)
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        try:
            chunk = proc.stderr.read()
            if chunk:
                err_chunks.append(chunk[-4096:])
        except (BlockingIOError, TypeError):
            pass
        now = time.monotonic()
        hung = False
        if stall > 0 and now >= next_look:
            next_look = now + 1.0
            seen = group_cpu_ticks(proc.pid)
            if seen != ticks:
                ticks, ticks_since = seen, now
            hung = now - ticks_since > stall
        if now > deadline or hung:
            # The whole group: rvx's workers and LibreCAD's helpers go with it.
            os.killpg(proc.pid, signal.SIGKILL)
            os.wait4(proc.pid, 0)
            current_group = None
            proc.returncode = -9
            return ("hung: no CPU time for %.0f s" % stall) if hung else "timeout", None, now - start
        time.sleep(0.005)
    wall = time.monotonic() - start
    current_group = None
    proc.returncode = os.waitstatus_to_exitcode(status)
    cpu = (usage.ru_utime, usage.ru_stime)
    try:
        rest = proc.stderr.read()
        if rest:
            err_chunks.append(rest[-4096:])
    except (BlockingIOError, TypeError):
        pass
    proc.stderr.close()
    if proc.returncode != 0:
        text = b"".join(err_chunks).decode("utf-8", "replace").strip().splitlines()
        why = text[-1][:160] if text else ""
        kind = "signal %d" % -proc.returncode if proc.returncode < 0 else "exit %d" % proc.returncode
        return "failed: %s %s" % (kind, why), cpu, wall
    return "ok", cpu, wall


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


class Programs:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.width, self.height = a4_pixels(args.dpi)
        self.rvx = os.path.abspath(args.rvx)
        runtime = os.path.join(work, "xdg")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.registry = os.path.join(work, "registry.ini")
        with open(self.registry, "w") as f:
            # A custom page in pixels, no margin setting changed, and the model layout alone
            # (the peers draw the model space).
            f.write("[%s]\n" % SETTINGS_KEY)
            f.write("PaperSizeBy=dword:00000001\n")
            f.write("PaperSizeUnits=dword:00000002\n")
            f.write("PaperSizeWidth=dword:%08x\n" % self.width)
            f.write("PaperSizeHeight=dword:%08x\n" % self.height)
            f.write("OutputLayout=dword:00000000\n")
        base = dict(os.environ)
        self.env_rvx = dict(base, RVX_REGISTRY=self.registry, XDG_RUNTIME_DIR=runtime, TMPDIR=work)
        self.env_ezdxf = dict(base, MPLCONFIGDIR=os.path.join(work, "mpl"))
        self.env_librecad = dict(base, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime,
                                 HOME=os.path.join(work, "home"))
        os.makedirs(os.path.join(work, "home"), exist_ok=True)

    def run(self, program, src, tag):
        """One run of `program` on src: (status, cpu seconds, wall seconds)."""
        out_dir = os.path.join(self.work, "out", program)
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        timeout = self.args.timeout
        if program == "rvx":
            out = os.path.join(out_dir, tag + ".png")
            status, cpu, wall = run_child([self.rvx, "/InFile", src, "/OutFile", out, "/Hide"], self.env_rvx,
                                          timeout, stall=self.args.stall)
            return self.check_png(status, cpu, wall, out)
        if program == "ezdxf":
            out = os.path.join(out_dir, tag + ".png")
            argv = ["/usr/bin/python3", os.path.abspath(__file__), "--ezdxf-draw", src, out, str(self.width),
                    str(self.height)]
            status, cpu, wall = run_child(argv, self.env_ezdxf, timeout, stall=self.args.stall)
            return self.check_png(status, cpu, wall, out)
        # LibreCAD names its PDF after the input in the -t folder (without -t it writes beside the
        # input, which must never be the corpus folder).
        argv = ["librecad", "dxf2pdf", "-a", "-r", str(self.args.dpi), "-t", out_dir, src]
        status, cpu, wall = run_child(argv, self.env_librecad, timeout, cwd=out_dir, stall=self.args.stall)
        out = os.path.join(out_dir, os.path.splitext(os.path.basename(src))[0] + ".pdf")
        if status == "ok" and (not os.path.exists(out) or os.path.getsize(out) == 0):
            status = "failed: no PDF written"
        return status, cpu, wall

    def check_png(self, status, cpu, wall, out):
        if status != "ok":
            return status, cpu, wall
        if not os.path.exists(out):
            return "failed: no image written", cpu, wall
        size = png_size(out)
        if size != (self.width, self.height):
            return "failed: page %s, not %dx%d" % (size, self.width, self.height), cpu, wall
        return status, cpu, wall


# ---------------------------------------------------------------------------------------------
# The mix.


def corpus_drawings():
    root = os.path.join(TOP, "tests", "corpus", "dxf")
    found = []
    for folder, _, files in os.walk(root):
        if os.path.basename(folder) == "damaged":
            continue
        for name in files:
            if name.lower().endswith(".dxf"):
                path = os.path.join(folder, name)
                found.append((os.path.relpath(path, os.path.join(TOP, "tests", "corpus")), path))
    return sorted(found)


def large_drawings(work):
    made = []
    for name, script, args in LARGE:
        path = os.path.join(work, "large", name + ".dxf")
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            subprocess.run(["/usr/bin/python3", os.path.join(TOP, script)] + args + [path], check=True)
        made.append((name, path))
    return made


def median_or_none(values):
    return statistics.median(values) if values else None


def markdown_table(path):
    """The figures of a --json file as a Markdown table: CPU seconds (median), rvx's system share, ratios."""
    with open(path) as f:
        data = json.load(f)
    peers = [p for p in ("ezdxf", "librecad") if data["results"] and p in data["results"][0]["programs"]]
    head = ["drawing", "rvx s", "rvx sys %"] + ["%s s" % p for p in peers] + ["x %s" % p for p in peers]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for r in data["results"]:
        rvx = r["programs"]["rvx"]
        cells = [r["drawing"].replace("dxf/", "")]
        if rvx["cpu_median"] is not None:
            cells.append("%.3f" % rvx["cpu_median"])
            cells.append("%.0f" % (100 * statistics.median(rvx["sys"]) / rvx["cpu_median"]))
        else:
            cells += [rvx["status"], ""]
        for p in peers:
            info = r["programs"][p]
            cells.append("%.3f" % info["cpu_median"] if info["cpu_median"] is not None else info["status"][:40])
        for p in peers:
            cells.append("%.1f" % r["ratio"][p] if r["ratio"][p] is not None else "-")
        print("| " + " | ".join(cells) + " |")
    for p, s in (data.get("summary") or {}).items():
        if s["median_ratio"] is not None:
            print("\n%s: median ratio %.1f over %d drawings (min %.1f, max %.1f)" %
                  (p, s["median_ratio"], s["drawings"], s["min_ratio"], s["max_ratio"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ezdxf-draw", nargs=4, metavar=("SRC", "OUT", "W", "H"), help=argparse.SUPPRESS)
    ap.add_argument("--rvx", default=os.path.join(TOP, "build", "bin", "rvx"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--dpi", type=int, default=150)
    ap.add_argument("--timeout", type=float, default=600.0, help="seconds for one run of one program")
    ap.add_argument("--only", default="", help="only drawings whose name contains this text")
    ap.add_argument("--peers", default="ezdxf,librecad")
    ap.add_argument("--no-corpus", action="store_true")
    ap.add_argument("--no-large", action="store_true")
    ap.add_argument("--work", default="", help="scratch folder (kept; large drawings are made once there)")
    ap.add_argument("--stall", type=float, default=60.0,
                    help="seconds without CPU time after which a run is taken as hung (0: never)")
    ap.add_argument("--long", type=float, default=30.0,
                    help="CPU seconds past which a program is not run again on that drawing")
    ap.add_argument("--json", default="", help="write every run's figures to this file (after each drawing)")
    ap.add_argument("--resume", action="store_true", help="keep the drawings the --json file already has")
    ap.add_argument("--table", metavar="JSON", help="print the figures of a --json file as a Markdown table")
    args = ap.parse_args()

    if args.table:
        markdown_table(args.table)
        return 0

    if args.ezdxf_draw:
        src, out, w, h = args.ezdxf_draw
        ezdxf_draw(src, out, int(w), int(h))
        return 0

    peers = [p for p in args.peers.split(",") if p]
    for p in peers:
        if p not in ("ezdxf", "librecad"):
            sys.exit("peers.py: unknown peer %r (ezdxf, librecad)" % p)
    if not os.access(args.rvx, os.X_OK):
        sys.exit("peers.py: no program at %s (build it, or name it with --rvx)" % args.rvx)
    if "librecad" in peers and not shutil.which("librecad"):
        sys.exit("peers.py: librecad is not installed (apt-get install librecad)")
    if "ezdxf" in peers:
        probe = subprocess.run(["/usr/bin/python3", "-c", "import ezdxf.addons.drawing.pillow, PIL"],
                               capture_output=True)
        if probe.returncode != 0:
            sys.exit("peers.py: ezdxf's pillow back end is missing (apt-get install python3-ezdxf python3-pil "
                     "python3-matplotlib)")

    work = args.work or tempfile.mkdtemp(prefix="rvx_peers_")
    os.makedirs(work, exist_ok=True)
    progs = Programs(args, work)
    mix = []
    if not args.no_corpus:
        mix += corpus_drawings()
    if not args.no_large:
        mix += large_drawings(work)
    if args.only:
        mix = [(n, p) for n, p in mix if args.only in n]
    programs = ["rvx"] + peers
    signal.signal(signal.SIGTERM, end_current_run)
    signal.signal(signal.SIGINT, end_current_run)
    results = []
    if args.resume and args.json and os.path.exists(args.json):
        with open(args.json) as f:
            kept = json.load(f)
        if kept.get("page") == [progs.width, progs.height] and kept.get("runs") == args.runs:
            results = [r for r in kept["results"] if all(p in r["programs"] for p in programs)]

    def save(summary=None):
        if not args.json:
            return
        with open(args.json + ".part", "w") as f:
            json.dump({"page": [progs.width, progs.height], "dpi": args.dpi, "runs": args.runs, "long": args.long,
                       "machine": {"cores": os.cpu_count(), "system": platform.platform()},
                       "results": results, "summary": summary}, f, indent=1)
        os.replace(args.json + ".part", args.json)

    print("# page %dx%d px (A4 landscape, %d dpi); %d drawings; %d runs each; %d cores, load %s" %
          (progs.width, progs.height, args.dpi, len(mix), args.runs, os.cpu_count(),
           " ".join("%.1f" % x for x in os.getloadavg())), flush=True)
    done = {r["drawing"] for r in results}
    for index, (name, path) in enumerate(mix):
        if name in done:
            continue
        tag = "d%03d" % index
        runs = {p: [] for p in programs}
        for r in range(args.runs):
            # Turn the order each round: each program goes first, second and last in turn.
            order = programs[r % len(programs):] + programs[:r % len(programs)]
            for p in order:
                # A program that failed or timed out on this drawing is not run again: its
                # failure is the result, and a timeout would cost the mix its whole budget again.
                if runs[p] and runs[p][-1][0] != "ok":
                    continue
                # One run that long is its own median: a second would not make it surer, only
                # the whole measurement longer (LibreCAD takes minutes over some texts).
                if runs[p] and sum(runs[p][-1][1]) > args.long:
                    continue
                runs[p].append(progs.run(p, path, tag))
        row = {"drawing": name, "bytes": os.path.getsize(path), "programs": {}}
        for p in programs:
            statuses = [s for s, _, _ in runs[p]]
            bad = [s for s in statuses if s != "ok"]
            cpus = [c[0] + c[1] for s, c, _ in runs[p] if s == "ok"]
            users = [c[0] for s, c, _ in runs[p] if s == "ok"]
            systems = [c[1] for s, c, _ in runs[p] if s == "ok"]
            walls = [w for s, _, w in runs[p] if s == "ok"]
            row["programs"][p] = {
                "status": bad[0] if bad else "ok",
                "cpu": cpus,
                "user": users,
                "sys": systems,
                "wall": walls,
                "cpu_median": median_or_none(cpus) if not bad else None,
                "wall_median": median_or_none(walls) if not bad else None,
            }
        base = row["programs"]["rvx"]["cpu_median"]
        row["ratio"] = {}
        for p in peers:
            m = row["programs"][p]["cpu_median"]
            row["ratio"][p] = m / base if (m is not None and base) else None
        results.append(row)
        cells = []
        for p in programs:
            info = row["programs"][p]
            cells.append("%s %s" % (p, "%.3fs" % info["cpu_median"] if info["cpu_median"] is not None else
                                    info["status"]))
        for p in peers:
            cells.append("x%s %s" % (p, "%.1f" % row["ratio"][p] if row["ratio"][p] is not None else "-"))
        print("%-60s %s" % (name, " | ".join(cells)), flush=True)
        save()

    print()
    summary = {}
    for p in peers:
        ratios = [r["ratio"][p] for r in results if r["ratio"][p] is not None]
        left_out = [(r["drawing"], r["programs"][p]["status"] if r["programs"][p]["status"] != "ok" else
                     "rvx: " + r["programs"]["rvx"]["status"]) for r in results if r["ratio"][p] is None]
        summary[p] = {
            "median_ratio": median_or_none(ratios),
            "drawings": len(ratios),
            "min_ratio": min(ratios) if ratios else None,
            "max_ratio": max(ratios) if ratios else None,
            "left_out": left_out,
        }
        if ratios:
            print("%s: median ratio %.1f over %d drawings (min %.1f, max %.1f)" %
                  (p, summary[p]["median_ratio"], len(ratios), summary[p]["min_ratio"], summary[p]["max_ratio"]))
        else:
            print("%s: no drawing drawn by both" % p)
        for name, why in left_out:
            print("  left out %s: %s" % (name, why))
    save(summary)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
