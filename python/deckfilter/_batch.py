"""What `deckfilter batch` does for one file, in Python: which files a list of
arguments names, where each one's outputs go, the conversion itself and its
line of the JSON Lines report. deckfilter.dask runs convert_file() as tasks.

The rules are those of host/batch/batch.cpp and tools/cmd_batch.cpp, so that
both write the same tree and the same report for the same inputs.
"""

import datetime
import hashlib
import json
import os
import stat
import time

import deckfilter
from deckfilter._deckfilter import output_file_name as _output_file_name

KINDS = ("text", "json", "svg", "png", "pdf")

TOOL = "deckfilter " + deckfilter.__version__

# What the command says of a document that passed the slide model's limits.
CUT_SHORT = ("cut short: the document passes the slide model's limits (1 Mi drawing items, "
             "4 Mi polygon points, 16 MiB of text, 64 Ki patterns or shadings); the output "
             "ends where one was reached")

# The report's category for the exit statuses of the single-file commands.
_CATEGORIES = {2: "not-presentation", 3: "no-stream", 7: "truncated"}


def _is_surrogate(c):
    # A byte of a name that is not UTF-8, as os.fsdecode keeps it.
    return "\udc80" <= c <= "\udcff"


def safe_relative(name):
    """The safe form of a relative output name (a str): empty, "." and root
    components dropped, ".." made "_", control characters and bytes that are
    not UTF-8 made "_", so that it can only name a place inside the output
    directory."""
    parts = []
    for part in name.split("/"):
        part = "".join("_" if _is_surrogate(c) else c for c in part)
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


def _skip_reason(path):
    """Why `path` is not converted (None: a regular file, or a link to one)."""
    try:
        own = os.lstat(path)
    except OSError:
        return "no such file or directory"
    link = stat.S_ISLNK(own.st_mode)
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return "a symbolic link to nothing" if link else "no such file or directory"
    if stat.S_ISREG(mode):
        return None
    prefix = "a symbolic link to " if link else ""
    if stat.S_ISDIR(mode):
        return prefix + "a directory, not followed"
    if stat.S_ISFIFO(mode):
        return prefix + "a FIFO, not read"
    if stat.S_ISSOCK(mode):
        return prefix + "a socket, not read"
    if stat.S_ISBLK(mode) or stat.S_ISCHR(mode):
        return prefix + "a device, not read"
    return prefix + "not a regular file"


def collect_inputs(arguments):
    """(inputs, missing): each input as (path, output base, skipped) for the
    regular files named and those below the directories named (recursively,
    in name order, not following links to directories), skipped saying why
    for every other entry met and argument given (None for the files
    converted); and the arguments that name nothing."""
    inputs, missing = [], []
    for argument in map(os.fspath, arguments):
        if os.path.isdir(argument):
            found = []
            for top, dirs, files in os.walk(argument):
                dirs.sort()
                # os.walk lists links to directories with the directories.
                entries = files + [d for d in dirs if os.path.islink(os.path.join(top, d))]
                for name in entries:
                    path = os.path.join(top, name)
                    found.append((path, _skip_reason(path)))
            found.sort(key=lambda entry: _path_key(os.path.relpath(entry[0], argument)))
            for path, skipped in found:
                inputs.append([path, _base_of(os.path.relpath(path, argument)), skipped])
        else:
            skipped = _skip_reason(argument)
            if skipped == "no such file or directory":
                missing.append(argument)
            inputs.append([argument, _base_of(os.path.basename(argument)), skipped])
    # A second "deck" (deck.ppt beside deck.pps) becomes "deck~2".
    taken = set()
    for entry in inputs:
        if entry[2] is not None:
            continue
        base, n = entry[1], 2
        while base in taken:
            base = "%s~%d" % (entry[1], n)
            n += 1
        taken.add(base)
        entry[1] = base
    return [tuple(entry) for entry in inputs], missing


def report_line(row):
    """One line of the report: the row's fields in their order, compact, as
    the command writes them."""
    return json.dumps(row, ensure_ascii=False, separators=(",", ":"))


def _shown(path):
    # Bytes of a message that are not UTF-8 show as U+FFFD, as the command's do.
    return os.fsencode(path).decode("utf-8", "replace")


def _escaped(path):
    # The bytes of a name that are not UTF-8 as \xHH, as the command writes them.
    return "".join("\\x%02X" % (ord(c) - 0xDC00) if _is_surrogate(c) else c for c in path)


def _now():
    return datetime.datetime.now(datetime.timezone.utc)


def _iso8601(when):
    return when.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (when.microsecond // 1000)


# Files up to this size are read once and converted from those bytes, as
# batch does; larger ones are read again by path.
_HELD_FILE_BYTES = 4 << 20


def identity(path):
    """(found, source, error): what the report says a file is (size, SHA-256,
    MIME type, format name and format id, from its headers as batch names
    them, through deckfilter.identify); what to open it from (its bytes
    when small, else the path); and the deckfilter.Error that opening it
    would raise, as batch reports it, or None."""
    found = {"size": None, "sha256": None, "mime_type": None, "format_name": None,
             "format": None}
    with open(path, "rb") as file:
        digest, size, held = hashlib.sha256(), 0, []
        for block in iter(lambda: file.read(1 << 16), b""):
            digest.update(block)
            size += len(block)
            if size <= _HELD_FILE_BYTES:
                held.append(block)
    found.update(size=size, sha256=digest.hexdigest())
    source = b"".join(held) if size <= _HELD_FILE_BYTES else path
    named = deckfilter.identify(source)
    found.update(mime_type=named.mime_type, format_name=named.name,
                 format="0x%03X" % named.format if named.format is not None else None)
    return found, source, named.error


def row(path, to, found=None, slides=0, status="ok", category=None, exit_status=0,
        error=None, outputs=(), warnings=(), started=None, ms=0.0):
    """A report row, with the command's fields in its order. found: what
    identity() answered (None: nothing is known of the file)."""
    line = {"path": path}
    name = os.fsencode(path)
    try:
        name.decode("utf-8")
    except UnicodeDecodeError:
        line["path"] = _escaped(path)
        line["path_bytes"] = name.hex()
    for key in ("size", "sha256", "mime_type", "format_name", "format"):
        line[key] = (found or {}).get(key)
    line.update({
        "slides": slides,
        "status": status,
        "category": category,
        "exit_status": exit_status,
        "error": _shown(error) if error is not None else None,
        "to": to,
        "outputs": [_shown(output) for output in outputs],
    })
    if warnings:
        line["warnings"] = list(warnings)
    line["started"] = _iso8601(started or _now())
    line["ms"] = int(ms * 10 + 0.5) / 10
    line["tool"] = TOOL
    return line


def skipped_row(path, to, reason):
    """The row of an input that is not read (not a regular file)."""
    return row(path, to, status="skipped", category="unreadable", exit_status=4, error=reason)


def crash_row(path, to, returncode):
    """The row of a file whose conversion took its process down."""
    if returncode < 0:
        error = "the conversion crashed (signal %d)" % -returncode
    else:
        error = "the conversion ended without a result (exit status %d)" % returncode
    return row(path, to, status="error", category="crashed", exit_status=None, error=error)


def convert_file(request):
    """Converts one file as `deckfilter batch` does and answers its report row.

    request: path (as the report names it), open (the path to read, absolute
    where workers run elsewhere), base (the output base), output (the output
    directory), to, dpi, library. A file that fails leaves no output."""
    started, begin = _now(), time.monotonic()
    path, source = request["path"], request.get("open", request["path"])
    outcome = {"slides": 0, "outputs": [], "warnings": []}
    found = None
    result = {"status": "ok", "category": None, "exit_status": 0, "error": None}
    try:
        found, source, refused = identity(source)
        if refused is not None:
            raise refused
        _convert(request, source, outcome)
        if outcome.pop("cut_short", False):
            result.update(status="truncated", category="truncated", exit_status=7,
                          error=CUT_SHORT)
    except deckfilter.Error as failure:
        category = "output" if isinstance(failure, deckfilter.OutputError) else _CATEGORIES.get(
            failure.status, "unreadable")
        result.update(status="error", category=category, exit_status=failure.status,
                      error=failure.message)
    except OSError as failure:
        # The input cannot be read (found is None), or an output cannot be written.
        error = "%s: %s" % (failure.filename, failure.strerror) if failure.filename else str(
            failure)
        result.update(status="error", category="output" if found else "unreadable",
                      exit_status=4, error=error)
    except Exception as failure:  # noqa: BLE001 - one file's failure is its row
        result.update(status="error", category="unreadable", exit_status=4,
                      error=str(failure) or type(failure).__name__)
    if result["status"] == "error":
        for relative in outcome["outputs"]:
            try:
                os.unlink(os.path.join(request["output"], relative))
            except OSError:
                pass
        outcome["outputs"] = []
    ms = (time.monotonic() - begin) * 1000
    return row(path, request["to"], found, started=started, ms=ms, **outcome, **result)


def _convert(request, source, outcome):
    to, output, base = request["to"], request["output"], request["base"]
    with deckfilter.open(source, library=request.get("library"), label=request["path"]) as deck:
        outcome["slides"] = count = deck.slides
        os.makedirs(os.path.dirname(os.path.join(output, base)), exist_ok=True)

        def write(relative, data):
            outcome["outputs"].append(relative)
            with open(os.path.join(output, relative), "wb") as out:
                out.write(data)

        if to == "text":
            write(base + ".txt", deck.text().encode("utf-8", "surrogateescape"))
        elif to == "json":
            write(base + ".json", deck.json_text().encode("utf-8", "surrogateescape"))
        elif to == "pdf":
            if count:
                write(_output_file_name("pdf", base, 1, count), deck.render(None, kind="pdf"))
        else:
            dpi = float(request.get("dpi", 96))
            for n in range(1, count + 1):
                write(_output_file_name(to, base, n, count), deck.render(n, kind=to, dpi=dpi))
        if to not in ("text", "json"):
            outcome["warnings"] = deck.warnings
        outcome["cut_short"] = deck.cut_short
