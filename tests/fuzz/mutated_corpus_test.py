#!/usr/bin/env python3
"""The CLI on a mutated corpus: every named fixture and real sample, with
random byte flips, truncations and block-directory corruptions, goes through
`deckfilter trace`. Each run must end within 5 seconds with status 0, 2, 3
or 4, and a failing status comes with exactly one line on stderr. A signal,
a hang, another status or a sanitizer report fails the test. (A successful
run may carry warnings of the compound-file library on stderr.)

usage: mutated_corpus_test.py CLI FIXTURE_TOOL SAMPLES_DIR [--per-file N] [--seed S]
"""
import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile

TIME_LIMIT = 5.0
ALLOWED = {0, 2, 3, 4}
MAGICS = (b"\xED\xDE\xAD\x0B", b"\x0B\xAD\xDE\xED")


def find_directory(data):
    """(offset of the directory, entry count, byte order) of the presentation
    data inside the file, or None when no header is found."""
    for magic in MAGICS:
        at = data.find(magic)
        while at >= 0:
            order = "<" if magic[0] == 0xED else ">"
            if at + 28 <= len(data):
                count, header_size = struct.unpack_from(order + "hh", data, at + 12)
                start = at + 20 + header_size
                if 0 < count and 0 <= header_size < 4096 and start + 8 * count <= len(data):
                    return start, count, order
            at = data.find(magic, at + 1)
    return None


def flips(data, rng):
    out = bytearray(data)
    for _ in range(rng.randint(1, 16)):
        i = rng.randrange(len(out))
        out[i] = rng.choice([out[i] ^ (1 << rng.randrange(8)), 0, 0xFF, 0x7F, 0x80,
                             rng.randrange(256)])
    return bytes(out)


def truncation(data, rng):
    return data[: rng.randrange(len(data))]


def directory_corruption(data, rng):
    found = find_directory(data)
    if not found:
        return flips(data, rng)
    start, count, order = found
    out = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        entry = start + 8 * rng.randrange(count)
        size, offset = struct.unpack_from(order + "II", out, entry)
        choice = rng.randrange(6)
        if choice == 0:
            offset = rng.randrange(1 << 32)
        elif choice == 1:
            size = rng.randrange(1 << 32)
        elif choice == 2:
            size, offset = size | 0xC0000000, offset | 0xC0000000
        elif choice == 3:
            offset = len(data) + rng.randrange(1 << 16)
        elif choice == 4:
            other = start + 8 * rng.randrange(count)
            size, offset = struct.unpack_from(order + "II", out, other)
        else:
            size = 0x3FFFFFFF
        struct.pack_into(order + "II", out, entry, size, offset)
    if rng.randrange(4) == 0:
        # The count itself: more entries than there are, or none.
        at = data.find(MAGICS[0] if order == "<" else MAGICS[1])
        struct.pack_into(order + "h", out, at + 12, rng.choice([0, -1, 32767, count + 1]))
    return bytes(out)


MUTATIONS = (flips, truncation, directory_corruption)


def run(cli, path, extra):
    cmd = [cli, "trace", path, "-o", os.devnull] + extra
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return "no end within %.0f s" % TIME_LIMIT
    err = p.stderr.decode("utf-8", "replace")
    if p.returncode < 0:
        return "killed by signal %d: %s" % (-p.returncode, err[-2000:])
    if p.returncode not in ALLOWED:
        return "status %d: %s" % (p.returncode, err[-2000:])
    lines = err.splitlines()
    if "Sanitizer" in err or "runtime error:" in err:
        return "status %d with a sanitizer report: %s" % (p.returncode, err[-2000:])
    if p.returncode != 0 and (len(lines) != 1 or not lines[0].startswith("deckfilter: ")):
        return "status %d without its one-line message: %s" % (p.returncode, err[-2000:])
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("fixture_tool")
    ap.add_argument("samples")
    ap.add_argument("--per-file", type=int, default=9)
    ap.add_argument("--seed", type=int, default=20261222)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        base_dir = os.path.join(tmp, "base")
        subprocess.run([args.fixture_tool, "all", base_dir], check=True, capture_output=True)
        bases = [os.path.join(base_dir, n) for n in sorted(os.listdir(base_dir))]
        bases += [os.path.join(args.samples, n) for n in sorted(os.listdir(args.samples))
                  if n.endswith(".ppt")]
        rng = random.Random(args.seed)
        failures = []
        runs = 0
        for base in bases:
            data = open(base, "rb").read()
            if not data:
                continue
            for k in range(args.per_file):
                mutate = MUTATIONS[k % len(MUTATIONS)]
                mutated = mutate(data, rng)
                path = os.path.join(tmp, "m.ppt")
                with open(path, "wb") as f:
                    f.write(mutated)
                # Every third run lets AbortRead return, or moves the
                # reading position around every read.
                extra = [[], ["--abort-returns"], ["--save-restore"]][(k // 3) % 3]
                problem = run(args.cli, path, extra)
                runs += 1
                if problem:
                    keep = os.path.join(tmp, "..", "mutated-%s-%d.ppt" % (os.path.basename(base), k))
                    with open(keep, "wb") as f:
                        f.write(mutated)
                    failures.append("%s (%s, %s): %s\n  kept as %s" %
                                    (os.path.basename(base), mutate.__name__, " ".join(extra),
                                     problem, os.path.abspath(keep)))
        print("%d runs over %d files" % (runs, len(bases)))
        for f in failures:
            print("FAIL " + f)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
