"""What `deckfilter batch` does, for deckfilter.dask: which files a list of
arguments names, where each one's outputs go, and the lines of the JSON
Lines report the client writes itself (skipped inputs, crashes). The
conversion of a file, convert_file(), which deckfilter.dask runs as tasks,
is the command's own (host/batch/convert.cpp, through the module), so
that both write the same tree and the same report for the same inputs.
"""

import datetime
import json
import os
import stat

import deckfilter
from deckfilter import _deckfilter

KINDS = ("text", "json", "svg", "png", "pdf")

TOOL = "deckfilter " + deckfilter.__version__

# What the command says of a document that passed the slide model's limits.
CUT_SHORT = ("cut short: the document passes the slide model's limits (1 Mi drawing items, "
             "4 Mi polygon points, 16 MiB of text, 64 Ki patterns or shadings); the output "
             "ends where one was reached")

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


def row(path, to, found=None, slides=0, status="ok", category=None, exit_status=0,
        error=None, outputs=(), warnings=(), started=None, ms=0.0):
    """A report row, with the command's fields in its order. found: the
    file's size, sha256, mime_type, format_name and format as the report
    has them (None: nothing is known of the file)."""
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


def crash_row(path, to, returncode, found=None):
    """The row of a file whose conversion took its process down. found:
    what the conversion told of the file before (its "identified"), as
    batch's row of a crash keeps what its worker told."""
    if returncode < 0:
        error = "the conversion crashed (signal %d)" % -returncode
    else:
        error = "the conversion ended without a result (exit status %d)" % returncode
    return row(path, to, found=found, status="error", category="crashed", exit_status=None,
               error=error)


def convert_file(request, identified=None):
    """Converts one file as `deckfilter batch` does, with the command's own
    code (its outputs staged and renamed into place without following
    links), and answers its report row.

    request: path (as the report names it), open (the path to read, absolute
    where workers run elsewhere), base (the output base), output (the output
    directory), to, dpi, library, earlier (the file's line in an earlier
    run's report, for --resume). identified: None, or a function given the
    file's size, sha256, mime_type, format_name and format (a dict of the
    report's fields) as soon as they are known: the conversion process sends
    them on, so that the row of a conversion that then crashes still names
    the file. A file that fails leaves no output. None: the earlier line
    stands (the same bytes, its outputs in place)."""
    path = request["path"]
    line = _deckfilter.convert_file(
        os.fsencode(path), os.fsencode(request.get("open", path)), request["base"],
        os.fsencode(request["output"]), request["to"], float(request.get("dpi", 96)),
        request.get("library") or "", CUT_SHORT, request.get("earlier") or "",
        identified)
    return json.loads(line) if line else None


def earlier_lines(report):
    """The last line of each path in an earlier run's report (by the path's
    bytes), as --resume reads it; a line cut short at the end is left out
    and cut off the file, so that new lines follow whole ones."""
    lines = {}
    try:
        with open(report, "rb") as file:
            data = file.read()
    except FileNotFoundError:
        return lines
    whole = data[:data.rfind(b"\n") + 1]
    if len(whole) != len(data):
        with open(report, "r+b") as file:
            file.truncate(len(whole))
    for text in whole.decode("utf-8", "surrogateescape").splitlines():
        try:
            line = json.loads(text)
            name = (bytes.fromhex(line["path_bytes"]) if "path_bytes" in line
                    else os.fsencode(line["path"]))
        except (ValueError, KeyError, TypeError):
            continue
        lines[name] = text
    return lines
