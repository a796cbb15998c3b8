#!/usr/bin/python3
"""Throughput of deckfilter.dask with 1, 2 and 4 workers of a local cluster
(one worker process, one thread each, on 127.0.0.1), beside `deckfilter
batch` at -j 1, 2 and 4 on the same corpus: files per second and the ratio
to one worker, the median of several rounds, every configuration in each
round (so that a change of the machine's load touches them all alike).
The cluster is started before its clock starts: what is measured is the
conversion, not the start of the workers.

    bench/dask_scaling.py [BUILD_DIR] [DECKS] [KINDS] [ROUNDS]
    e.g. bench/dask_scaling.py build 400 "text png" 3
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main(argv):
    build = pathlib.Path(argv[1] if len(argv) > 1 else "build").resolve()
    count = int(argv[2]) if len(argv) > 2 else 400
    kinds = (argv[3] if len(argv) > 3 else "text png").split()
    rounds = int(argv[4]) if len(argv) > 4 else 3
    sys.path.insert(0, str(build / "python"))
    import deckfilter.dask
    from distributed import Client, LocalCluster

    fixture, cli = build / "bin" / "deckfilter-fixture", build / "bin" / "deckfilter"
    work = pathlib.Path(tempfile.mkdtemp(prefix="deckfilter-dask-"))
    try:
        # Decks of 2 to 12 slides of 10 to 60 objects, in ten directories.
        corpus = work / "corpus"
        for i in range(count):
            folder = corpus / ("part%d" % (i % 10))
            folder.mkdir(parents=True, exist_ok=True)
            subprocess.run([str(fixture), "make-large", "--slides", str(2 + i % 11), "--objects",
                            str(10 + i % 51), "--text-every", "5", str(folder / ("deck%d.ppt" % i))],
                           check=True, stdout=subprocess.DEVNULL)
        print("corpus: %d decks, %.1f MB, %d cores, load %s" % (
            count, sum(p.stat().st_size for p in corpus.rglob("*.ppt")) / 1e6, os.cpu_count(),
            " ".join(open("/proc/loadavg").read().split()[:3])))

        workers = (1, 2, 4)
        clusters = {n: LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                    host="127.0.0.1", dashboard_address=":0") for n in workers}
        clients = {n: Client(cluster) for n, cluster in clusters.items()}
        try:
            for kind in kinds:
                times = {}
                for _ in range(rounds):
                    for n in workers:
                        out = work / "out"
                        shutil.rmtree(out, ignore_errors=True)
                        start = time.monotonic()
                        result = deckfilter.dask.convert([corpus], out, kind, dpi=48,
                                                         client=clients[n])
                        times.setdefault(("dask", n), []).append(time.monotonic() - start)
                        assert result.converted == count, result.failed
                        shutil.rmtree(out)
                        start = time.monotonic()
                        subprocess.run([str(cli), "batch", str(corpus), "-o", str(out), "--to",
                                        kind, "--dpi", "48", "-j", str(n)], check=True,
                                       stderr=subprocess.DEVNULL)
                        times.setdefault(("batch", n), []).append(time.monotonic() - start)
                print("\n--to %s (dpi 48), median of %d rounds" % (kind, rounds))
                print("%-22s %10s %10s %8s" % ("", "seconds", "files/s", "ratio"))
                for runner in ("dask", "batch"):
                    base = statistics.median(times[(runner, 1)])
                    for n in workers:
                        seconds = statistics.median(times[(runner, n)])
                        label = "deckfilter.dask %d w" % n if runner == "dask" else \
                            "deckfilter batch -j %d" % n
                        print("%-22s %10.2f %10.1f %8.2f" % (label, seconds, count / seconds,
                                                             base / seconds))
        finally:
            for client in clients.values():
                client.close()
            for cluster in clusters.values():
                cluster.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv)
