#!/usr/bin/env python3
"""Start-up of the reading commands: the median wall time of `text`, `info`
and `trace` on a small deck (and of `render` for one slide, which loads the
drawing), with the number of shared objects each process loads, against
the figure measured for an independent import library's raw dump of the
same 3-slide deck (0.006 s on the project's machine). With --against
OTHER_BUILD the runs of the two builds alternate, and the table gives their
paired ratio (the median of the per-pair ratios).

  bench/startup.py [BUILD_DIR] [--sample DECK] [--runs N] [--against OTHER_BUILD]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

PEER_TEXT_SECONDS = 0.006


def commands(deck, out):
    return [
        ("text", ["text", deck]),
        ("info", ["info", deck]),
        ("info --json", ["info", "--json", deck]),
        ("trace", ["trace", deck]),
        ("render png 1", ["render", deck, "-o", out, "--to", "png", "--dpi", "24", "--slides", "1"]),
    ]


def wall(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def objects_loaded(argv, work):
    """How many shared objects the dynamic linker loaded for the run."""
    prefix = os.path.join(work, "ld")
    for name in os.listdir(work):
        if name.startswith("ld."):
            os.remove(os.path.join(work, name))
    env = dict(os.environ, LD_DEBUG="files", LD_DEBUG_OUTPUT=prefix)
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                   check=True)
    files = set()
    for name in os.listdir(work):
        if name.startswith("ld."):
            with open(os.path.join(work, name), errors="replace") as log:
                for line in log:
                    if "file=" in line and "generating link map" in line:
                        files.add(line.split("file=", 1)[1].split()[0])
    return len(files)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--sample", default="tests/samples/PowerPoint_4.ppt")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--against")
    args = parser.parse_args()
    ours = os.path.join(args.build, "bin", "deckfilter")
    other = os.path.join(args.against, "bin", "deckfilter") if args.against else None
    with tempfile.TemporaryDirectory(prefix="deckfilter-startup.") as work:
        out = os.path.join(work, "out")
        header = f"{'command':<14}{'median s':>10}{'objects':>9}"
        if other:
            header += f"{'other s':>10}{'objects':>9}{'other/ours':>12}"
        print(f"{args.sample}, {args.runs} runs each")
        print(header)
        for name, tail in commands(args.sample, out):
            for program in filter(None, [ours, other]):
                wall([program] + tail)  # warm the page cache
            times, others, ratios = [], [], []
            for _ in range(args.runs):
                a = wall([ours] + tail)
                times.append(a)
                if other:
                    b = wall([other] + tail)
                    others.append(b)
                    ratios.append(b / a)
            line = f"{name:<14}{statistics.median(times):>10.4f}"
            line += f"{objects_loaded([ours] + tail, work):>9}"
            if other:
                line += f"{statistics.median(others):>10.4f}"
                line += f"{objects_loaded([other] + tail, work):>9}"
                line += f"{statistics.median(ratios):>11.2f}x"
            print(line)
            if name == "text":
                text_median = statistics.median(times)
        print(f"text against the raw dump's {PEER_TEXT_SECONDS} s: "
              f"{PEER_TEXT_SECONDS / text_median:.2f}x (above 1: faster)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
