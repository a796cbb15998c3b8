#!/usr/bin/env python3
"""Start-up of the reading commands: the median wall time of `text`, `info`
and `trace` on a small deck (and of `render` for one slide, which loads the
drawing), with the number of shared objects each process loads, against
the figure measured for an independent import library's raw dump of the
same 3-slide deck (0.006 s on the project's machine). With --against
OTHER_BUILD the runs of the two builds alternate, and the table gives their
paired ratio (the median of the per-pair ratios).

The floor is a program that only links libgsf and calls gsf_init() (built
here with cc and pkg-config): what any reader of compound files through
libgsf pays to start (GIO, libxml2, ICU and libstdc++ come with it). Its
runs alternate with those of `text`, whose share above it is the
command's own start-up and reading.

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


FLOOR_SOURCE = "#include <gsf/gsf.h>\nint main(void) { gsf_init(); return 0; }\n"


def build_floor(work):
    """The gsf_init-only program, or None when it cannot be built here."""
    source = os.path.join(work, "floor.c")
    program = os.path.join(work, "floor")
    with open(source, "w") as out:
        out.write(FLOOR_SOURCE)
    try:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "libgsf-1"],
                               capture_output=True, text=True, check=True).stdout.split()
        subprocess.run(["cc", "-O2", source, "-o", program] + flags, check=True,
                       capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return program


def commands(deck, out):
    return [
        ("--version", ["--version"]),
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
        floor = build_floor(work)
        floor_times = []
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
                if name == "text" and floor:
                    floor_times.append(wall([floor]))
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
                text_times = times
        if floor:
            print(f"{'gsf_init only':<14}{statistics.median(floor_times):>10.4f}"
                  f"{objects_loaded([floor], work):>9}")
            above = statistics.median(a - b for a, b in zip(text_times, floor_times))
            print(f"text above the gsf_init-only floor (median of pairs): {above * 1000:.2f} ms")
        print(f"text against the raw dump's {PEER_TEXT_SECONDS} s: "
              f"{PEER_TEXT_SECONDS / text_median:.2f}x (above 1: faster)")
        print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
