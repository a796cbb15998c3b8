#!/usr/bin/env python3
"""Start-up of the reading commands: the median wall time of `text`, `info`
and `trace` on a small deck (and of `render` for one slide, which loads the
drawing), with the number of shared objects each process loads, against
the figure measured for an independent import library's raw dump of the
same 3-slide deck (0.006 s on the project's machine). With --against
OTHER_BUILD the runs of the two builds alternate, and the table gives their
paired ratio (the median of the per-pair ratios).

Beside the wall time, which a loaded machine spreads widely, each row gives
what hardly varies from run to run: the shared objects loaded, the page
faults of one run and, with --instructions, the instructions of one run
counted by callgrind (dynamic linker included).

The floor is a program that only links libgsf and calls gsf_init() (built
here with cc and pkg-config): what any reader of compound files through
libgsf pays to start (GIO, libxml2, ICU and libstdc++ come with it). Its
runs alternate with those of `text`, whose share above it is the
command's own start-up and reading. The command loads libgsf only for a
compound file (the compound-file module): `--version` does not, nor does
any command reading a plain deck (--sample tests/samples/PowerPoint_3.ppt).

  bench/startup.py [BUILD_DIR] [--sample DECK] [--runs N] [--against OTHER_BUILD]
                   [--instructions]
"""
import argparse
import os
import resource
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


def page_faults(argv):
    """The page faults of one run (minor ones: pages mapped or first
    touched), which unlike the wall time hardly vary from run to run; on a
    virtual machine each costs microseconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt - before


def instructions(argv, work):
    """The instructions of one whole run (the dynamic linker's included),
    counted by callgrind; None when valgrind is not installed."""
    out = os.path.join(work, "callgrind.out")
    try:
        run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"]
                             + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True)
    except OSError:
        return None
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.rsplit(":", 1)[1])
    return None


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


def counts(argv, work, with_instructions):
    """The columns that do not vary with the load: objects, page faults and,
    when asked, instructions."""
    text = f"{objects_loaded(argv, work):>9}{page_faults(argv):>8}"
    if with_instructions:
        count = instructions(argv, work)
        text += f"{count:>11,}" if count is not None else f"{'-':>11}"
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--sample", default="tests/samples/PowerPoint_4.ppt")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--against")
    parser.add_argument("--instructions", action="store_true",
                        help="count each command's instructions once with callgrind")
    args = parser.parse_args()
    ours = os.path.join(args.build, "bin", "deckfilter")
    other = os.path.join(args.against, "bin", "deckfilter") if args.against else None
    with tempfile.TemporaryDirectory(prefix="deckfilter-startup.") as work:
        out = os.path.join(work, "out")
        floor = build_floor(work)
        floor_times = []
        header = f"{'command':<14}{'median s':>10}{'objects':>9}{'faults':>8}"
        if args.instructions:
            header += f"{'instr.':>11}"
        if other:
            header += f"{'other s':>10}{'objects':>9}{'faults':>8}"
            if args.instructions:
                header += f"{'instr.':>11}"
            header += f"{'other/ours':>12}"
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
            line += counts([ours] + tail, work, args.instructions)
            if other:
                line += f"{statistics.median(others):>10.4f}"
                line += counts([other] + tail, work, args.instructions)
                line += f"{statistics.median(ratios):>11.2f}x"
            print(line)
            if name == "text":
                text_median = statistics.median(times)
                text_times = times
        if floor:
            print(f"{'gsf_init only':<14}{statistics.median(floor_times):>10.4f}"
                  + counts([floor], work, args.instructions))
            above = statistics.median(a - b for a, b in zip(text_times, floor_times))
            print(f"text above the gsf_init-only floor (median of pairs): {above * 1000:.2f} ms")
        print(f"text against the raw dump's {PEER_TEXT_SECONDS} s: "
              f"{PEER_TEXT_SECONDS / text_median:.2f}x (above 1: faster)")
        print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
