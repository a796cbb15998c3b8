# deckfilter.dask on a local Dask cluster of several worker processes over
# loopback, against `deckfilter batch` on the same inputs: the same output
# tree and the same report rows, and a file that crashes its conversion
# failing alone.
import json
import os
import pathlib
import re
import subprocess
import sys

import pytest
from distributed import Client, LocalCluster

import deckfilter.dask
from conftest import SAMPLES

HERE = pathlib.Path(__file__).resolve().parent

# Fields that differ by nature between two runs.
UNSTABLE_FIELDS = {"ms", "start", "started", "time"}


@pytest.fixture(scope="module")
def client():
    # The workers' conversion processes import the test's converter too.
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [str(HERE)] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])
    cluster = LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=":0")
    with Client(cluster) as connected:
        assert cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        yield connected
    cluster.close()


@pytest.fixture(scope="module")
def inputs(tmp_path_factory, fixture_tool):
    """A tree of decks with broken files and awkward names among them."""
    root = tmp_path_factory.mktemp("inputs") / "in"
    (root / "sub" / "deeper").mkdir(parents=True)
    (root / "empty-dir").mkdir()
    for name, where in [("le4-plain", "le4.ppt"), ("be3-prefix-compound", "sub/be3.ppt"),
                        ("pictures-le4", "sub/deeper/pictures.ppt"),
                        ("bad-object-block", "sub/damaged.ppt"),
                        ("bad-no-pp40", "no-stream.ppt"), ("le3-plain", "deck.ppt"),
                        ("be4-plain", "deck.pps"), ("le4-compound", "sub/deeper/..dots.ppt"),
                        # What only the headers tell: the later binary format, and data of
                        # a generation the filter does not read.
                        ("bad-newer-format", "sub/newer.ppt"), ("generation-2", "old.ppt")]:
        subprocess.run([fixture_tool, name, str(root / where)], check=True,
                       stdout=subprocess.DEVNULL)
    for name in ("PowerPoint_3.ppt", "PowerPoint_4.ppt"):
        (root / name).write_bytes((SAMPLES / name).read_bytes())
    (root / "notes.txt").write_text("not a presentation at all\n")
    (root / "empty.ppt").write_bytes(b"")
    # A name that is not UTF-8: the report escapes its byte and keeps the
    # name's bytes beside.
    (root / os.fsdecode(b"caf\xe9.ppt")).write_bytes((SAMPLES / "PowerPoint_3.ppt").read_bytes())
    return root


def read_report(path):
    rows = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            row = json.loads(line)
            rows[row["path"]] = {k: v for k, v in row.items() if k not in UNSTABLE_FIELDS}
    return rows


def comparable(path):
    """A file's bytes less what differs between two runs by nature: a PDF's
    dates, and the numbers cairo gives an SVG's images and surfaces, which
    count up through the life of the process that drew it."""
    data = path.read_bytes()
    if path.suffix == ".pdf":
        return re.sub(rb"/(CreationDate|ModDate) \(D:[0-9Z+'-]*\)", b"/\\1 ()", data)
    if path.suffix == ".svg":
        names = {}
        return re.sub(rb"\b(surface|image|pattern|source|clip|mask|glyph)([0-9]+(?:-[0-9]+)?)\b",
                      lambda m: m.group(1) + b"%d" % names.setdefault(m.group(0), len(names)),
                      data)
    return data


def tree(root):
    return {str(p.relative_to(root)): comparable(p) for p in sorted(root.rglob("*"))
            if p.is_file() and p.name != "report.jsonl"}


def batch(cli, inputs, output, to, *options):
    done = subprocess.run([cli, "batch", *map(str, inputs), "-o", str(output), "--to", to,
                           "-j", "3", *options], stderr=subprocess.PIPE)
    return done.returncode


@pytest.mark.parametrize("to", ["text", "json", "svg", "png", "pdf"])
def test_the_cluster_writes_what_batch_writes(to, client, inputs, cli, tmp_path):
    arguments = [inputs, SAMPLES / "PowerPoint_4.ppt"]
    assert batch(cli, arguments, tmp_path / "batch", to, "--dpi", "40") == 5
    result = deckfilter.dask.convert(arguments, tmp_path / "dask", to, dpi=40, client=client)

    expected = read_report(tmp_path / "batch" / "report.jsonl")
    assert read_report(tmp_path / "dask" / "report.jsonl") == expected
    assert {row["path"]: {k: v for k, v in row.items() if k not in UNSTABLE_FIELDS}
            for row in result.rows} == expected
    assert tree(tmp_path / "dask") == tree(tmp_path / "batch")

    assert len(expected) == 16
    assert (result.converted, result.failed) == (10, 6)
    assert expected[str(inputs / "sub" / "newer.ppt")]["format_name"] == "PowerPoint 97-2003"
    assert not result.ok
    # deck.pps comes first, so deck.ppt takes "deck~2"; so does the sample named twice.
    assert expected[str(inputs / "deck.ppt")]["outputs"][0].startswith("deck~2")
    assert expected[str(SAMPLES / "PowerPoint_4.ppt")]["outputs"][0].startswith("PowerPoint_4~2")
    cafe = expected[str(inputs / "caf\\xE9.ppt")]
    assert bytes.fromhex(cafe["path_bytes"]) == os.fsencode(inputs / os.fsdecode(b"caf\xe9.ppt"))
    assert cafe["outputs"][0].startswith("caf_")


def test_a_file_that_crashes_its_conversion_fails_alone(client, inputs, tmp_path):
    crashing = tmp_path / "crashing"
    crashing.mkdir()
    names = {1: "crash-%d.ppt", 4: "crash-%d.ppt", 5: "late-crash-%d.ppt"}
    for n in range(7):
        name = names.get(n, "deck-%d.ppt") % n
        (crashing / name).write_bytes((SAMPLES / "PowerPoint_4.ppt").read_bytes())
    # Three files a task: a crash ends the process, not the task's other files.
    result = deckfilter.dask.convert([crashing], tmp_path / "out", "text", client=client,
                                     converter="crashing_converter:convert", files_per_task=3)
    rows = {pathlib.Path(row["path"]).name: row for row in result.rows}
    assert len(rows) == 7
    identity = ("size", "sha256", "mime_type", "format_name", "format")
    converted = {key: rows["deck-0.ppt"][key] for key in identity}
    assert converted["format"] == "0x602" and len(converted["sha256"]) == 64
    for name, row in rows.items():
        if "crash-" in name:
            assert row["status"] == "error"
            assert row["error"] == "the conversion crashed (signal 11)"
            assert row["outputs"] == []
            # What the conversion had found of the file before it crashed,
            # as batch's line of a crash keeps it: nothing, or all of it.
            told = converted if name.startswith("late-") else dict.fromkeys(identity)
            assert {key: row[key] for key in identity} == told, name
        else:
            assert row["status"] == "ok", row
            assert (tmp_path / "out" / row["outputs"][0]).read_text() == \
                deckfilter.open(SAMPLES / "PowerPoint_4.ppt").text()
    # The workers are all still there, and convert on.
    assert len(client.nthreads()) == 3
    again = deckfilter.dask.convert([crashing / "deck-0.ppt"], tmp_path / "again", "text",
                                    client=client)
    assert again.ok


def test_a_converter_of_the_request_alone_is_called_as_before(client, tmp_path):
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "deck.ppt").write_bytes((SAMPLES / "PowerPoint_4.ppt").read_bytes())
    result = deckfilter.dask.convert([tmp_path / "in"], tmp_path / "out", "text", client=client,
                                     converter="crashing_converter:request_alone")
    assert result.ok and [row["status"] for row in result.rows] == ["ok"]


def test_links_in_the_output_tree_are_never_followed(client, tmp_path):
    # The tasks write as batch does: a link at an output's name is replaced,
    # a link on the way to one fails that file, and nothing is written
    # through either.
    (tmp_path / "in" / "sub").mkdir(parents=True)
    for where in ("one.ppt", "sub/two.ppt"):
        (tmp_path / "in" / where).write_bytes((SAMPLES / "PowerPoint_4.ppt").read_bytes())
    victim, out = tmp_path / "victim", tmp_path / "out"
    victim.mkdir()
    out.mkdir()
    (victim / "keep.txt").write_text("keep")
    (out / "one.txt").symlink_to("../victim/keep.txt")
    (out / "sub").symlink_to("../victim", target_is_directory=True)
    result = deckfilter.dask.convert([tmp_path / "in"], out, "text", client=client)
    assert (victim / "keep.txt").read_text() == "keep"
    assert [p.name for p in victim.iterdir()] == ["keep.txt"]
    assert not (out / "one.txt").is_symlink()
    rows = {pathlib.Path(row["path"]).name: row for row in result.rows}
    assert rows["one.ppt"]["status"] == "ok"
    assert rows["two.ppt"]["category"] == "output"
    assert "symbolic link" in rows["two.ppt"]["error"]


def test_resume_goes_on_from_the_report_as_batch_does(client, inputs, cli, tmp_path):
    for tool in ("batch", "dask"):
        out = tmp_path / tool
        if tool == "batch":
            assert batch(cli, [inputs], out, "text") == 5
        else:
            deckfilter.dask.convert([inputs], out, "text", client=client)
        # One output gone, and the last line cut by a run that was killed.
        (out / "le4.txt").unlink()
        with open(out / "report.jsonl", "a") as report:
            report.write('{"path": "cut sh')
        if tool == "batch":
            assert batch(cli, [inputs], out, "text", "--resume") == 5
        else:
            again = deckfilter.dask.convert([inputs], out, "text", client=client, resume=True)
    # The files kept have no new row; the one whose output is gone and the
    # failures are converted again.
    rows = {pathlib.Path(row["path"]).name for row in again.rows}
    assert "le4.ppt" in rows and "notes.txt" in rows and "PowerPoint_3.ppt" not in rows
    assert again.kept == 8  # the nine converted less le4.ppt
    assert read_report(tmp_path / "dask" / "report.jsonl") == read_report(
        tmp_path / "batch" / "report.jsonl")
    for tool in ("batch", "dask"):
        lines = (tmp_path / tool / "report.jsonl").read_text().splitlines()
        assert all(json.loads(line) for line in lines)
    assert tree(tmp_path / "dask") == tree(tmp_path / "batch")


def run_module(*arguments):
    return subprocess.run([sys.executable, "-m", "deckfilter.dask", *map(str, arguments)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, encoding="utf-8")


def test_the_command_on_a_scheduler_and_on_its_own_cluster(client, inputs, cli, tmp_path):
    assert batch(cli, [inputs], tmp_path / "batch", "json") == 5
    expected = read_report(tmp_path / "batch" / "report.jsonl")
    listing = tmp_path / "listing.txt"
    listing.write_text(str(inputs) + "\n")

    on_scheduler = run_module("--files-from", listing, "-o", tmp_path / "scheduler", "--to",
                              "json", "--scheduler", client.scheduler.address)
    assert on_scheduler.returncode == 5, on_scheduler.stderr
    assert "6 inputs failed" in on_scheduler.stderr
    assert read_report(tmp_path / "scheduler" / "report.jsonl") == expected
    assert tree(tmp_path / "scheduler") == tree(tmp_path / "batch")

    local = run_module(inputs, "-o", tmp_path / "local", "--to", "json", "-j", "2",
                       "--report", tmp_path / "local.jsonl")
    assert local.returncode == 5, local.stderr
    assert "on 2 workers" in local.stderr
    assert read_report(tmp_path / "local.jsonl") == expected


def test_the_command_refuses_what_batch_refuses(tmp_path):
    for arguments in (["-o", tmp_path, "--to", "gif", tmp_path],
                      ["-o", tmp_path, "--to", "png", "--dpi", "0", tmp_path],
                      ["--to", "text", tmp_path],
                      ["-o", tmp_path, "--to", "text"]):
        done = run_module(*arguments)
        assert done.returncode == 1, arguments
        assert "deckfilter:" in done.stderr
    every_file_fine = run_module(SAMPLES / "PowerPoint_3.ppt", "-o", tmp_path / "o", "--to",
                                 "text", "-j", "1")
    assert every_file_fine.returncode == 0, every_file_fine.stderr
    missing = run_module(tmp_path / "nothing-here", "-o", tmp_path / "m", "--to", "text", "-j",
                         "1")
    assert missing.returncode == 5
    assert "no such file or directory, left out" in missing.stderr
