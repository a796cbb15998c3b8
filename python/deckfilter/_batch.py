"""What `deckfilter batch` does for one file, in Python: which files a list of
arguments names, where each one's outputs go, the conversion itself and its
line of the JSON Lines report. deckfilter.dask runs convert_file() as tasks.

The rules are those of host/batch/batch.cpp and tools/cmd_batch.cpp, so that
both write the same tree and the same report for the same inputs.
"""

import json
import os
import time

import deckfilter

KINDS = ("text", "json", "svg", "png", "pdf")


def safe_relative(name):
    """The safe form of a relative output name (a str): empty, "." and root
    components dropped, ".." made "_", control characters made "_", so that
    it can only name a place inside the output directory."""
    parts = []
    for part in name.split("/"):
        if part in ("", "."):
            continue
        if part == "..":
            part = "_"
        parts.append("".join("_" if ord(c) < 0x20 or c == "\x7f" else c for c in part))
    return "/".join(parts)


def _without_extension(name):
    # As std::filesystem::path::replace_extension(): a leading dot and the
    # names "." and ".." have no extension.
    head, _, last = name.rpartition("/")
    dot = last.rfind(".")
    if dot > 0 and last not in (".", ".."):
        last = last[:dot]
    return head + "/" + last if head else last


def _base_of(relative):
    safe = safe_relative(relative)
    if not safe:
        return "unnamed"
    safe = _without_extension(safe)
    head, _, last = safe.rpartition("/")
    if last in ("", "_"):
        return head + "/unnamed" if head else "unnamed"
    return safe


def _path_key(path):
    # std::filesystem::path orders by components, each by its bytes.
    return [os.fsencode(part) for part in path.split("/")]


def collect_inputs(arguments):
    """(inputs, missing): the regular files named and those below the
    directories named (recursively, in name order, not following links to
    directories), each as (path, output base); and the arguments that name
    neither."""
    inputs, missing = [], []
    for argument in map(os.fspath, arguments):
        if os.path.isdir(argument):
            found = []
            for top, dirs, files in os.walk(argument):
                dirs.sort()
                for name in files:
                    path = os.path.join(top, name)
                    if os.path.isfile(path):
                        found.append(path)
            found.sort(key=lambda path: _path_key(os.path.relpath(path, argument)))
            for path in found:
                inputs.append([path, _base_of(os.path.relpath(path, argument))])
        elif os.path.isfile(argument):
            inputs.append([argument, _base_of(os.path.basename(argument))])
        else:
            missing.append(argument)
    # A second "deck" (deck.ppt beside deck.pps) becomes "deck~2".
    taken = set()
    for entry in inputs:
        base, n = entry[1], 2
        while base in taken:
            base = "%s~%d" % (entry[1], n)
            n += 1
        taken.add(base)
        entry[1] = base
    return [tuple(entry) for entry in inputs], missing


def report_line(row):
    """One line of the report: the row's fields in name order, compact, as
    the command writes them."""
    return json.dumps(row, sort_keys=True, ensure_ascii=False, separators=(",", ":"))


def _shown(path):
    # Bytes of a name that are not UTF-8 show as U+FFFD, as the command's do.
    return os.fsencode(path).decode("utf-8", "replace")


def row(path, format=None, slides=0, error=None, ms=0.0, outputs=(), warnings=()):
    """A report row. Fields added here appear in every line; the report
    writer takes the row as it is."""
    line = {
        "path": _shown(path),
        "format": "0x%03X" % format if format is not None else None,
        "slides": slides,
        "status": "ok" if error is None else "error",
        "error": _shown(error) if error is not None else None,
        "ms": int(ms * 10 + 0.5) / 10,
        "outputs": [_shown(output) for output in outputs],
    }
    if warnings:
        line["warnings"] = list(warnings)
    return line


def crash_row(path, returncode):
    """The row of a file whose conversion took its process down."""
    if returncode < 0:
        error = "the conversion crashed (signal %d)" % -returncode
    else:
        error = "the conversion ended without a result (exit status %d)" % returncode
    return row(path, error=error)


def _numbered(base, number, count, extension):
    return "%s-%0*d.%s" % (base, len(str(count)), number, extension)


def convert_file(request):
    """Converts one file as `deckfilter batch` does and answers its report row.

    request: path (as the report names it), open (the path to read, absolute
    where workers run elsewhere), base (the output base), output (the output
    directory), to, dpi, library."""
    begin = time.monotonic()
    path = request["path"]
    outcome = {"format": None, "slides": 0, "outputs": [], "warnings": []}
    try:
        _convert(request, outcome)
        error = None
    except deckfilter.Error as failure:
        error = failure.message
        if outcome["format"] is None:
            outcome["format"] = _recognised(request)
    except OSError as failure:
        error = "%s: %s" % (failure.filename, failure.strerror) if failure.filename else str(
            failure)
    except Exception as failure:  # noqa: BLE001 - one file's failure is its row
        error = str(failure) or type(failure).__name__
    ms = (time.monotonic() - begin) * 1000
    return row(path, error=error, ms=ms, **outcome)


def _recognised(request):
    # The report names the format of a file that was recognised and then
    # failed to read, as batch does.
    try:
        return deckfilter.detect(request.get("open", request["path"])).format
    except deckfilter.Error:
        return None


def _convert(request, outcome):
    to, output, base = request["to"], request["output"], request["base"]
    with deckfilter.open(request.get("open", request["path"]), library=request.get("library"),
                         label=request["path"]) as deck:
        outcome["format"] = deck.format
        outcome["slides"] = count = deck.slides
        os.makedirs(os.path.dirname(os.path.join(output, base)), exist_ok=True)

        def write(relative, data):
            outcome["outputs"].append(relative)
            with open(os.path.join(output, relative), "wb") as out:
                out.write(data)

        if to == "text":
            write(base + ".txt", deck.text().encode("utf-8", "surrogateescape"))
            return
        if to == "json":
            write(base + ".json", deck.json_text().encode("utf-8", "surrogateescape"))
            return
        if to == "pdf":
            if count:
                write(base + ".pdf", deck.render(None, kind="pdf"))
        else:
            dpi = float(request.get("dpi", 96))
            for n in range(1, count + 1):
                write(_numbered(base, n, count, to), deck.render(n, kind=to, dpi=dpi))
        outcome["warnings"] = deck.warnings
