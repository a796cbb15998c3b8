"""Convert a collection of presentations on a Dask cluster: `deckfilter batch`
spread over many machines.

    python3 -m deckfilter.dask INPUT... -o DIR --to KIND [-j N] [--scheduler ADDRESS]

or from Python:

    import deckfilter.dask
    result = deckfilter.dask.convert(["decks/"], "out", "png", scheduler="tcp://host:8786")
    print(result.converted, "converted,", result.failed, "failed")

Each input is one task. It writes the file's outputs into the output tree
as `deckfilter batch` does (the same names, the same bytes) and answers its
line of the JSON Lines report (DIR/report.jsonl), which the client writes as
the tasks finish. Without a scheduler's address the tasks run on a local
cluster of one worker process per core (-j N: N workers).

The paths are the client's: workers must see the inputs and the output
directory at the same absolute paths (a shared file system, or the same
volume mounted in every container). Relative inputs are made absolute on
the client; the report names them as given, as batch does.

A task converts its file in a process of its own that the worker keeps for
the next files: a file that crashes the reader or the renderer fails alone,
with "the conversion crashed (signal N)" in its line, and the worker goes on
with a new process. A worker that dies for another reason (killed for memory,
its machine lost) costs the files it held, each reported, after the
scheduler's retries on other workers.
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import time
import uuid
from typing import List, NamedTuple, Optional

from . import _batch

__all__ = ["convert", "Result", "main"]

# Exit status when at least one input could not be converted (as batch).
SOME_FAILED = 5


# --------------------------------------------------------------------------
# On the workers

class _Converter:
    """A worker thread's conversion process, started on first use and again
    after one ended."""

    def __init__(self, converter):
        self._converter = converter
        self._process = None

    def _start(self):
        package_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(
            [package_root] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
        command = [sys.executable, "-m", "deckfilter._worker"]
        if self._converter:
            command.append(self._converter)
        self._process = subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
            encoding="utf-8", errors="surrogateescape", close_fds=True)

    def convert(self, request):
        if self._process is None or self._process.poll() is not None:
            self._start()
        found = None
        try:
            self._process.stdin.write(json.dumps(request) + "\n")
            self._process.stdin.flush()
            while True:
                line = self._process.stdout.readline()
                if not line:
                    break
                answer = json.loads(line)
                if not (isinstance(answer, dict) and "identified" in answer):
                    return answer
                found = answer["identified"]
        except OSError:
            pass
        # The process is gone, and the file with it; its row names what the
        # conversion had found the file to be, as batch's does.
        process, self._process = self._process, None
        process.stdin.close()
        process.stdout.close()
        return _batch.crash_row(request["path"], request["to"], process.wait(), found)


_local = threading.local()


def _convert_task(requests, converter=None):
    """The task: a few files, on whichever worker the scheduler chose; their
    rows."""
    converters = getattr(_local, "converters", None)
    if converters is None:
        converters = _local.converters = {}
    if converter not in converters:
        converters[converter] = _Converter(converter)
    return [converters[converter].convert(request) for request in requests]


# --------------------------------------------------------------------------
# On the client

class Result(NamedTuple):
    rows: List[dict]        # the report's rows, in the order the files finished
    converted: int
    failed: int
    missing: List[str]      # arguments that named no file or directory (rows too)
    seconds: float
    report: Optional[str]   # where the report was written
    workers: int
    kept: int = 0           # files whose earlier line stands (resume), without a new row

    @property
    def ok(self):
        return self.failed == 0 and not self.missing


def _files_per_task(files, threads):
    # A task costs the scheduler a few milliseconds, more than the text of a
    # small deck takes: tasks of several files, while leaving every worker
    # thread eight tasks or more to balance the load with.
    return max(1, min(32, files // (8 * threads)))


def _failure_row(path, to, error):
    what = type(error).__name__
    if what == "KilledWorker":
        reason = "the worker converting the file died (%s)" % error
    else:
        reason = "the task failed: %s: %s" % (what, error)
    return _batch.row(path, to, status="error", category="crashed", exit_status=None,
                      error=reason)


def convert(inputs, output, to, *, dpi=96, library=None, report=True, client=None,
            scheduler=None, jobs=None, progress=None, files_from=None, converter=None,
            window=None, files_per_task=None, resume=False):
    """Converts the files named (and those below the directories named) into
    the tree `output`, as `deckfilter batch INPUT... -o OUTPUT --to TO` does.

    to: "text", "json", "svg", "png" or "pdf". report: True for
    OUTPUT/report.jsonl, a path, or False for none. client: a
    distributed.Client to run on; else scheduler: the address of one; else a
    local cluster of `jobs` worker processes (default: one per core), closed
    at the end. progress: a file for one line per finished input.
    files_from: a file listing more inputs, one per line ("-": standard
    input). converter: "MODULE:FUNCTION" converting one request in place of
    the batch conversion (given a keyword `identified` too when it takes
    one, see deckfilter._batch.convert_file). window: how many tasks are in flight at once
    (default: four per worker thread, at least 64). files_per_task: how
    many files one task converts (default: up to 32, so that each worker
    thread still gets eight tasks or more). resume: go on from the
    report's earlier lines as batch --resume does: a file whose last line
    says ok or truncated for the same kind and bytes, with its outputs in
    place, gets no new row (counted in .kept)."""
    if to not in _batch.KINDS:
        raise ValueError("not an output kind (%s): %r" % (", ".join(_batch.KINDS), to))
    if not 1 <= float(dpi) <= 2400:
        raise ValueError("the resolution is not between 1 and 2400 dpi")
    arguments = list(inputs)
    if files_from is not None:
        arguments += _listing(files_from)
    found, missing = _batch.collect_inputs(arguments)
    for name in missing:
        _say(progress, "deckfilter: %s: no such file or directory, left out" % name)

    output = os.path.abspath(output)
    os.makedirs(output, exist_ok=True)
    report_path = None
    if report:
        report_path = os.path.join(output, "report.jsonl") if report is True else report
    earlier = _batch.earlier_lines(report_path) if resume and report_path else {}
    begin = time.monotonic()
    own_cluster = None
    if client is None:
        from distributed import Client, LocalCluster
        if scheduler:
            client = own_client = Client(scheduler)
        else:
            own_cluster = LocalCluster(n_workers=jobs or os.cpu_count() or 1,
                                       threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=":0")
            client = own_client = Client(own_cluster)
    else:
        own_client = None
    try:
        with (open(report_path, "a" if resume else "w", encoding="utf-8",
                   errors="surrogateescape") if report_path else _NoReport()) as sink:
            rows, workers, kept = _run(client, found, output, to, dpi, library, converter,
                                       window, files_per_task, sink, progress, earlier)
    finally:
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()
    failed = sum(1 for line in rows if line["status"] not in ("ok", "truncated"))
    return Result(rows, len(rows) - failed, failed, missing, time.monotonic() - begin,
                  report_path, workers, kept)


def _run(client, found, output, to, dpi, library, converter, window, files_per_task, sink,
         progress, earlier):
    from distributed import as_completed

    rows = []
    kept = 0

    def finished(line):
        rows.append(line)
        sink.write(_batch.report_line(line) + "\n")
        sink.flush()
        _progress(progress, len(rows), len(found), line)

    # What batch leaves out (not regular files) has its line at once.
    for path, _, skipped in found:
        if skipped is not None:
            finished(_batch.skipped_row(path, to, skipped))
    files_found = [(path, base) for path, base, skipped in found if skipped is None]
    threads = sum(client.nthreads().values()) or 1
    window = window or max(64, 4 * threads)
    per_task = files_per_task or _files_per_task(len(files_found), threads)
    token = uuid.uuid4().hex
    tasks = enumerate(files_found[i:i + per_task]
                      for i in range(0, len(files_found), per_task))
    paths = {}

    def submit():
        for number, files in tasks:
            requests = [{"path": path, "open": os.path.abspath(path), "base": base,
                         "output": output, "to": to, "dpi": float(dpi), "library": library,
                         "earlier": earlier.get(os.fsencode(path))}
                        for path, base in files]
            future = client.submit(_convert_task, requests, converter, pure=False, retries=0,
                                   key="deckfilter-convert-%s-%d" % (token, number))
            paths[future.key] = [path for path, _ in files]
            return future
        return None

    running = as_completed([f for f in (submit() for _ in range(window)) if f is not None])
    for future in running:
        files = paths.pop(future.key)
        try:
            lines = future.result()
        except Exception as error:  # noqa: BLE001 - the files' failure is their rows
            lines = [_failure_row(path, to, error) for path in files]
        future.release()
        for line in lines:
            if line is None:
                kept += 1
            else:
                finished(line)
        following = submit()
        if following is not None:
            running.add(following)
    return rows, len(client.nthreads()), kept


class _NoReport:
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False

    def write(self, text):
        pass

    def flush(self):
        pass


def _listing(name):
    stream = sys.stdin if name == "-" else open(name, encoding="utf-8",
                                                 errors="surrogateescape")
    try:
        return [line.rstrip("\r\n") for line in stream if line.rstrip("\r\n")]
    finally:
        if stream is not sys.stdin:
            stream.close()


def _say(stream, text):
    if stream is not None:
        stream.write(text + "\n")
        stream.flush()


def _progress(stream, done, total, line):
    if stream is None:
        return
    text = "[%d/%d] %s %s" % (done, total, line["status"], line["path"])
    if line["status"] != "ok":
        text += ": %s" % line["error"]
    _say(stream, text + " (%d ms)" % line["ms"])


# --------------------------------------------------------------------------
# The command

class _Parser(argparse.ArgumentParser):
    # Usage errors end with status 1, as the deckfilter command's do.
    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, "deckfilter: %s\n" % message)


def _ranged(kind, low, high):
    def parse(text):
        value = kind(text)
        if not low <= value <= high:
            raise argparse.ArgumentTypeError("%s is not in [%s - %s]" % (text, low, high))
        return value
    return parse


def main(argv=None):
    parser = _Parser(
        prog="python3 -m deckfilter.dask",
        description="Convert many presentations (directories recursively) as tasks on a "
                    "Dask cluster, with a JSON Lines report; exit status 5 when any input "
                    "failed")
    parser.add_argument("inputs", metavar="INPUT", nargs="*",
                        help="Presentations and directories of them")
    parser.add_argument("-o", "--output", required=True, help="Directory to write into")
    parser.add_argument("--to", required=True, choices=_batch.KINDS, help="Output kind")
    parser.add_argument("-j", "--jobs", type=_ranged(int, 1, 1024),
                        help="Worker processes of the local cluster (default: one per core)")
    parser.add_argument("--report", help="The report (default: DIR/report.jsonl)")
    parser.add_argument("--dpi", type=_ranged(float, 1.0, 2400.0), default=96.0,
                        help="Resolution of PNG output (default: 96)")
    parser.add_argument("--processes", action="store_true",
                        help="Accepted for batch's sake: every conversion runs in a process "
                             "of its own here")
    parser.add_argument("--library",
                        help="The filter library to load on the workers (default: "
                             "$DECKFILTER_LIBRARY, else the installed libdeckfilter.so.0)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="The Dask scheduler to run on (default: a local cluster)")
    parser.add_argument("--files-from", metavar="FILE",
                        help="More inputs, one per line (-: standard input)")
    parser.add_argument("--resume", "--skip-existing", action="store_true",
                        help="Go on from the report of an earlier run: files it lists as "
                             "converted, unchanged and with their outputs in place are not "
                             "converted again")
    parser.add_argument("--files-per-task", metavar="N", type=_ranged(int, 1, 100000),
                        help="Files one task converts (default: up to 32, leaving each "
                             "worker eight tasks or more)")
    args = parser.parse_args(argv)
    if not args.inputs and not args.files_from:
        parser.error("give an INPUT or --files-from")
    if args.scheduler and args.jobs:
        parser.error("-j sizes the local cluster; a scheduler's cluster has its own workers")

    output = os.path.abspath(args.output)
    try:
        os.makedirs(output, exist_ok=True)
    except OSError:
        pass
    if not os.path.isdir(output):
        sys.stderr.write("deckfilter: %s: cannot create the output directory\n" % args.output)
        return 4
    report = args.report or os.path.join(args.output, "report.jsonl")
    try:
        open(report, "a").close()
    except OSError:
        sys.stderr.write("deckfilter: %s: cannot write the report\n" % report)
        return 4
    result = convert(args.inputs, args.output, args.to, dpi=args.dpi, library=args.library,
                     report=report, scheduler=args.scheduler, jobs=args.jobs,
                     progress=sys.stderr, files_from=args.files_from,
                     files_per_task=args.files_per_task, resume=args.resume)
    kept = ", %d kept from the earlier run" % result.kept if result.kept else ""
    sys.stderr.write("deckfilter: %d of %d files converted%s in %d ms on %d workers; "
                     "report: %s\n" % (result.converted, len(result.rows) + result.kept, kept,
                                       result.seconds * 1000, result.workers, report))
    if not result.ok:
        sys.stderr.write("deckfilter: %d inputs failed (see the report)\n" % result.failed)
        return SOME_FAILED
    return 0


if __name__ == "__main__":
    # The tasks name this module's functions by its package name, which
    # workers import, not as __main__.
    from deckfilter.dask import main as _main
    sys.exit(_main())
