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

Two more programs split `text` of a compound deck in three, their runs
alternating with its runs too: the base, a program that links what the
command links at start (libstdc++, the C library and GLib, in its order)
and does nothing; and libgsf's reading, the base loading the build's
compound-file module (dlopen, and its entry routine, which registers
libgsf's types) and reading the deck through it as the command does (the
file into memory, the compound file opened, its "PP40" stream read). The
second over the base is libgsf's own part (its 15 objects mapped,
relocated and started, its first objects, the directory and the stream),
which no change to the command removes while libgsf reads the compound
files; `text` over the second is the command's own part (its larger
program, the arguments, identifying the file, the filter and its reading,
the text, the end). For a plain deck these rows are left out.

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
BASE_SOURCE = "int main(void) { return 0; }\n"
MODULE_SOURCE = """#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "host/io/compound_module.h"

static uint8_t* Allocate(void* context, uint64_t size) {
  return (uint8_t*)(*(void**)context = malloc(size ? size : 1));
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  void* module = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
  if (!module) return 1;
  auto entry = (dfhost_compound_module_fn)dlsym(module, dfhost::kCompoundModuleEntry);
  const dfhost_compound_table* table = entry ? entry(dfhost::kCompoundTableVersion) : 0;
  FILE* file = fopen(argv[2], "rb");
  if (!table || !file || fseek(file, 0, SEEK_END) != 0) return 1;
  const long size = ftell(file);
  uint8_t* bytes = (uint8_t*)malloc(size > 0 ? size : 1);
  rewind(file);
  if (size <= 0 || fread(bytes, 1, size, file) != (size_t)size) return 1;
  dfhost_compound_bytes source = {bytes, (uint64_t)size, 0, 0};
  dfhost_compound_reader* reader = table->open(&source);
  void* stream = 0;
  return reader && table->stream(reader, "PP40", Allocate, &stream) == 1 ? 0 : 1;
}
"""
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The command's first needs, in its order (tools/CMakeLists.txt).
BASE_LINK = ["-Wl,--push-state,--no-as-needed", "-lstdc++", "-lc"]


def build_program(work, name, source, packages, link=(), compiler="cc"):
    """A program of the source (C, or C++ with the tree's headers), linked
    with the packages (pkg-config) and the link options; None when it
    cannot be built here."""
    path = os.path.join(work, name + (".c" if compiler == "cc" else ".cpp"))
    program = os.path.join(work, name)
    with open(path, "w") as out:
        out.write(source)
    try:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs"] + packages,
                               capture_output=True, text=True, check=True).stdout.split()
        if compiler != "cc":
            flags = ["-std=c++20", "-I" + SOURCE_DIR,
                     "-I" + os.path.join(SOURCE_DIR, "include")] + flags
        subprocess.run([compiler, "-O2", path, "-o", program] + list(link) + flags
                       + (["-Wl,--pop-state"] if link else []) + ["-ldl"],
                       check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return program


def build_floor(work):
    """The gsf_init-only program, or None when it cannot be built here."""
    return build_program(work, "floor", FLOOR_SOURCE, ["libgsf-1"])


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
        base = build_program(work, "base", BASE_SOURCE, ["glib-2.0"], BASE_LINK)
        module = os.path.abspath(os.path.join(args.build, "lib", "deckfilter",
                                              "libdeckfilter_compound.so"))
        loader = build_program(work, "module", MODULE_SOURCE, ["glib-2.0"], BASE_LINK, "c++")
        if loader and subprocess.run([loader, module, args.sample]).returncode != 0:
            loader = None
        floor_times, base_times, loader_times = [], [], []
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
                if name == "text" and base and loader:
                    base_times.append(wall([base]))
                    loader_times.append(wall([loader, module, args.sample]))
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
        if base_times:
            print(f"{'base':<14}{statistics.median(base_times):>10.4f}"
                  + counts([base], work, args.instructions))
            print(f"{'libgsf reads':<14}{statistics.median(loader_times):>10.4f}"
                  + counts([loader, module, args.sample], work, args.instructions))
            pairs = list(zip(text_times, loader_times, base_times))
            libgsf = statistics.median(m - b for _, m, b in pairs)
            own = statistics.median(t - m for t, m, _ in pairs)
            print(f"text of {statistics.median(text_times) * 1000:.2f} ms: the base "
                  f"{statistics.median(base_times) * 1000:.2f} ms, libgsf's loading and "
                  f"reading through the module {libgsf * 1000:.2f} ms, the command's own "
                  f"part {own * 1000:.2f} ms (medians of the runs' differences)")
        print(f"text against the raw dump's {PEER_TEXT_SECONDS} s: "
              f"{PEER_TEXT_SECONDS / text_median:.2f}x (above 1: faster)")
        print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
