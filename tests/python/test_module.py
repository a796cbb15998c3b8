# The deckfilter module as a Python program has it: both samples by path and
# as bytes against what the command prints, every kind of failure as its
# exception class, and documents used from several threads at once.
import copy
import json
import os
import pathlib
import pickle
import re
import shutil
import struct
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

import pytest

import deckfilter
from conftest import SAMPLES, run_cli

SAMPLE_NAMES = ["PowerPoint_3.ppt", "PowerPoint_4.ppt"]
SAMPLE_FORMATS = {"PowerPoint_3.ppt": 0x604, "PowerPoint_4.ppt": 0x602}


def pdf_pages(data):
    assert data.startswith(b"%PDF-")
    return len(re.findall(rb"/Type\s*/Page\b(?!s)", data))


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


@pytest.mark.parametrize("name", SAMPLE_NAMES)
def test_a_sample_reads_as_the_command_prints_it(name, cli, tmp_path):
    path = SAMPLES / name
    status, text = run_cli(cli, "text", path)
    assert status == 0
    status, printed_json = run_cli(cli, "text", "--json", path)
    assert status == 0
    with deckfilter.open(path) as deck:
        assert deck.format == SAMPLE_FORMATS[name]
        assert deck.format_name == "PowerPoint"
        assert deck.byte_order == "little"
        assert deck.text() == text.decode("utf-8")
        assert deck.json_text() == printed_json.decode("utf-8")
        assert deck.json() == json.loads(printed_json)
        assert deck.properties == deck.json()["properties"]
        assert deck.slides == len(deck.json()["slides"])
        for n in range(1, deck.slides + 1):
            assert deck.json(n) == deck.json()["slides"][n - 1]
        # The whole text is the slides' texts one after the other.
        assert "".join(deck.text(n) for n in range(1, deck.slides + 1)) == deck.text()

        status, _ = run_cli(cli, "render", path, "-o", tmp_path, "--to", "png", "--dpi", 48)
        assert status == 0
        drawn = sorted(tmp_path.glob("*.png"))
        assert len(drawn) == deck.slides
        for n, file in enumerate(drawn, 1):
            assert deck.render(n, dpi=48) == file.read_bytes()


def test_the_samples_facts_and_properties():
    with deckfilter.open(SAMPLES / "PowerPoint_4.ppt") as deck:
        assert deck.slides == 3
        assert deck.container == "compound"
        assert deck.properties["title"] == "Titre"
        assert list(deck.properties)[:2] == ["title", "subject"]
        assert deck.page_size(1) == (10.0, 7.5)
        assert [(p.number, p.kind, p.extension, p.data[:4], p.error)
                for p in deck.pictures()] == [(1, "WMF", "wmf", b"\x01\x00\x09\x00", None)]
    with deckfilter.open(SAMPLES / "PowerPoint_3.ppt") as deck:
        assert deck.slides == 1
        assert deck.container == "plain"
        assert deck.pictures() == []


def test_a_document_past_the_models_limits_says_it_is_cut_short(decks):
    with deckfilter.open(decks("amp-patterns")) as deck:
        assert deck.cut_short
        assert deck.slides == 656
    with deckfilter.open(SAMPLES / "PowerPoint_4.ppt") as deck:
        assert not deck.cut_short


def test_each_output_kind_is_a_file_of_that_kind():
    with deckfilter.open(SAMPLES / "PowerPoint_4.ppt") as deck:
        width, height = deck.page_size(2)
        assert png_size(deck.render(2)) == (round(width * 96), round(height * 96))
        assert png_size(deck.render(2, dpi=150)) == (round(width * 150), round(height * 150))
        svg = ElementTree.fromstring(deck.render(2, kind="svg"))
        assert svg.tag == "{http://www.w3.org/2000/svg}svg"
        for every in (None, 0, [1, 2, 3]):
            assert pdf_pages(deck.render(every, kind="pdf")) == 3
        assert pdf_pages(deck.render([3, 1], kind="pdf")) == 2
        assert deck.render(None, kind="html").lstrip().lower().startswith(b"<!doctype html")


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview])
def test_bytes_read_as_the_file_does(kind):
    data = (SAMPLES / "PowerPoint_4.ppt").read_bytes()
    with deckfilter.open(SAMPLES / "PowerPoint_4.ppt") as from_path:
        buffer = kind(bytearray(data))
        with deckfilter.open(buffer) as from_bytes:
            # The bytes are copied: changing them afterwards changes nothing.
            if kind is not bytes:
                buffer[:] = bytes(len(data))
            assert from_bytes.text() == from_path.text()
            assert from_bytes.properties == from_path.properties
            assert from_bytes.render(1) == from_path.render(1)
            assert [p.data for p in from_bytes.pictures()] == [
                p.data for p in from_path.pictures()]


def test_pictures_are_the_files_the_command_writes(decks, cli, tmp_path):
    path = decks("pictures-le4")
    status, _ = run_cli(cli, "pictures", path, "-o", tmp_path)
    assert status == 0
    written = {file.name: file.read_bytes() for file in tmp_path.iterdir()}
    with deckfilter.open(path) as deck:
        pictures = deck.pictures()
    assert len(pictures) == len(written) > 1
    width = len(str(pictures[-1].number))
    for picture in pictures:
        name = "picture-%0*d.%s" % (width, picture.number, picture.extension)
        assert written[name] == picture.data


def test_a_format_can_be_forced(decks):
    path = decks("le4-latest")
    with deckfilter.open(path) as detected:
        assert detected.format == 0x602
        text = detected.text()
    for given in (0x61A, "0x61A", "61a"):
        with deckfilter.open(path, format=given) as forced:
            assert forced.format == 0x61A
            assert forced.text() == text
    with pytest.raises(deckfilter.UsageError):
        deckfilter.open(path, format="PowerPoint")


# What identify says of a file is what `deckfilter identify` prints, and
# its error what opening the file raises.
IDENTITIES = [
    ("le4-plain", "application/vnd.ms-powerpoint", "PowerPoint 4.0 (Windows)", 0x602, None),
    ("be3-prefix", "application/vnd.ms-powerpoint", "PowerPoint 3.0 (Mac)", 0x61E, None),
    ("bad-newer-format", "application/vnd.ms-powerpoint", "PowerPoint 97-2003", None,
     deckfilter.NoStreamError),
    ("bad-no-pp40", "application/x-ole-storage", "compound file", None,
     deckfilter.NoStreamError),
]


@pytest.mark.parametrize("name,mime,format_name,format,error", IDENTITIES)
def test_identify_names_a_file_as_identify_does(name, mime, format_name, format, error, decks,
                                                cli):
    path = decks(name)
    found = deckfilter.identify(path)
    assert (found.mime_type, found.name, found.format) == (mime, format_name, format)
    status, printed = run_cli(cli, "identify", path)
    assert status == 0
    assert printed.decode().split("\t")[1:3] == [mime, format_name]
    with open(path, "rb") as file:
        assert deckfilter.identify(file.read())[:4] == found[:4]
    if error is None:
        assert found.error is None
        return
    assert isinstance(found.error, error)
    with pytest.raises(error) as raised:
        deckfilter.open(path)
    assert (found.error.status, found.error.message) == (raised.value.status,
                                                         raised.value.message)


def test_identify_of_bytes_and_of_what_cannot_be_read(tmp_path):
    for data, name in [(b"", "empty file"), (b"not a presentation\n", "unknown")]:
        found = deckfilter.identify(data)
        assert found.name == name
        assert isinstance(found.error, deckfilter.NotPresentationError)
        assert found.error.status == 2
        assert (found.format_name, found.version, found.platform, found.generation) == (
            name, None, None, None)
    for unreadable in (tmp_path / "missing.ppt", tmp_path):
        with pytest.raises(deckfilter.UnreadableError) as raised:
            deckfilter.identify(unreadable)
        assert raised.value.status == 4


# The parts of the name beside the five fields: what `info --json` says of
# the format, with None where the file does not tell.
IDENTITY_PARTS = [
    ("sample:PowerPoint_4.ppt", 'compound file, "PP40" stream', "PowerPoint", "4.0", "Windows",
     4),
    ("sample:PowerPoint_3.ppt", "plain file", "PowerPoint", "3.0", "Windows", 3),
    ("be3-plain", "plain file", "PowerPoint", "3.0", "Mac", 3),
    ("be4-prefix-compound", 'compound file, "PP40" stream after a 128-byte prefix',
     "PowerPoint", "4.0", "Mac", 4),
    ("generation-2", "plain file", "PowerPoint", "2.0", "Windows", 2),
    ("bad-newer-format", 'compound file, "PowerPoint Document" stream', "PowerPoint",
     "97-2003", None, None),
    ("bad-no-pp40", "compound file", "compound file", None, None, None),
]


@pytest.mark.parametrize("name,container,format_name,version,platform,generation",
                         IDENTITY_PARTS, ids=[case[0] for case in IDENTITY_PARTS])
def test_identify_tells_the_parts_of_the_name(name, container, format_name, version, platform,
                                              generation, decks, cli):
    path = SAMPLES / name[len("sample:"):] if name.startswith("sample:") else decks(name)
    parts = (format_name, version, platform, generation)
    for source in (path, path.read_bytes()):
        found = deckfilter.identify(source)
        assert (found.container, found.format_name, found.version, found.platform,
                found.generation) == (container, *parts)
    # The five fields are the value, as they were before the parts.
    mime_type, full_name, container_name, format, error = found
    assert len(found) == 5 and tuple(found) == (mime_type, full_name, container_name, format,
                                                error)
    assert repr(found) == (
        "Identity(mime_type=%r, name=%r, container=%r, format=%r, error=%r)" % tuple(found))
    assert found._asdict().keys() == {"mime_type", "name", "container", "format", "error"}
    _, printed = run_cli(cli, "info", "--json", path)
    told = json.loads(printed)["format"]
    assert (told["version"], told["platform"], told["generation"]) == parts[1:]
    if format is not None:
        with deckfilter.open(path) as deck:
            assert deck.identity == found
            assert (deck.identity.format_name, deck.identity.version, deck.identity.platform,
                    deck.identity.generation) == parts


def test_an_identitys_parts_are_read_only_and_travel_with_it():
    found = deckfilter.identify(SAMPLES / "PowerPoint_4.ppt")
    with pytest.raises(AttributeError):
        found.version = "3.0"
    for copied in (pickle.loads(pickle.dumps(found)), copy.deepcopy(found),
                   found._replace(name="renamed")):
        assert (copied.format_name, copied.version, copied.platform, copied.generation) == (
            "PowerPoint", "4.0", "Windows", 4)
    # Made from the five fields alone, it tells nothing of the parts; and
    # the parts take no part in equality.
    alone = deckfilter.Identity(*found)
    assert alone == found
    assert (alone.format_name, alone.version, alone.platform, alone.generation) == (
        None, None, None, None)


def test_a_document_opened_with_its_format_forced_has_its_bytes_identity(decks):
    path = decks("generation-2")
    with deckfilter.open(path, format=0x604) as deck:
        found = deck.identity
    assert found[:4] == deckfilter.identify(path)[:4]
    assert found.format is None
    assert isinstance(found.error, deckfilter.NotPresentationError)
    assert found.error.status == 2 and "generation-2" in found.error.message
    assert (found.format_name, found.version, found.platform, found.generation) == (
        "PowerPoint", "2.0", "Windows", 2)
    with pytest.raises(ValueError, match="closed"):
        deck.identity


# Every way an open fails: the exception class, its status (that of the
# command on the same file) and a word of its message.
BAD_INPUTS = [
    ("missing", deckfilter.UnreadableError, 4, "No such file"),
    ("directory", deckfilter.UnreadableError, 4, "directory"),
    ("empty", deckfilter.NotPresentationError, 2, "empty"),
    ("text", deckfilter.NotPresentationError, 2, "not a presentation"),
    ("bad-magic", deckfilter.NotPresentationError, 2, "not a presentation"),
    ("bad-no-pp40", deckfilter.NoStreamError, 3, '"PP40"'),
    ("bad-document-block", deckfilter.DamagedError, 2, "answered -2"),
    ("bad-object-block", deckfilter.DamagedError, 2, "abandoned"),
    ("truncated-header", deckfilter.TruncatedError, 2, "truncated"),
    ("truncated-sample", deckfilter.TruncatedError, 2, "truncated"),
    ("truncated-be3", deckfilter.TruncatedError, 2, "truncated"),
]


@pytest.fixture
def bad_input(request, decks, tmp_path):
    name = request.param
    if name == "missing":
        return tmp_path / "missing.ppt"
    if name == "directory":
        return tmp_path
    if name.startswith("bad-"):
        return decks(name)
    data = {
        "empty": b"",
        "text": b"not a presentation at all\n",
        "truncated-header": (SAMPLES / "PowerPoint_3.ppt").read_bytes()[:100],
        "truncated-sample": (SAMPLES / "PowerPoint_3.ppt").read_bytes()[:-100],
        "truncated-be3": decks("be3-plain").read_bytes()[:decks("be3-plain").stat().st_size // 2],
    }[name]
    path = tmp_path / (name + ".ppt")
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("bad_input,error,status,words", BAD_INPUTS, indirect=["bad_input"],
                         ids=[case[0] for case in BAD_INPUTS])
def test_each_failure_raises_its_class(bad_input, error, status, words, cli):
    sources = [bad_input]
    if bad_input.is_file():
        sources.append(bad_input.read_bytes())
    for source in sources:
        with pytest.raises(error) as raised:
            deckfilter.open(source)
        assert isinstance(raised.value, deckfilter.Error)
        assert raised.value.status == status
        assert words in str(raised.value)
        assert "\n" not in str(raised.value)
    assert run_cli(cli, "text", bad_input)[0] == status


def test_truncated_is_damaged_and_errors_are_one_family():
    assert issubclass(deckfilter.TruncatedError, deckfilter.DamagedError)
    for name in ("UsageError", "NotPresentationError", "DamagedError", "TruncatedError",
                 "NoStreamError", "UnreadableError", "FilterLibraryError", "OutputError",
                 "OutOfMemoryError", "DrawingModuleError"):
        assert issubclass(getattr(deckfilter, name), deckfilter.Error), name


def test_a_missing_filter_library(tmp_path):
    with pytest.raises(deckfilter.FilterLibraryError) as raised:
        deckfilter.open(SAMPLES / "PowerPoint_3.ppt", library=tmp_path / "libnone.so")
    assert raised.value.status == 4


def test_without_the_drawing_module_documents_read_but_do_not_draw(tmp_path):
    # The package and the host library copied without the module beside
    # them (the copied library is found first); the compound-file module,
    # which reading the sample needs, is there.
    package = pathlib.Path(deckfilter.__file__).parent
    shutil.copytree(package, tmp_path / "deckfilter")
    lib = tmp_path / "lib"
    (lib / "deckfilter").mkdir(parents=True)
    built = pathlib.Path(os.environ["DF_CLI"]).parent.parent / "lib"
    for name in ("libdeckfilter-host.so.0", "libdeckfilter.so.0",
                 "deckfilter/libdeckfilter_compound.so"):
        shutil.copy(built / name, lib / name)
    program = (
        "import deckfilter, sys\n"
        "deck = deckfilter.open(sys.argv[1])\n"
        "print(deck.text().splitlines()[0])\n"
        "try:\n"
        "    deck.render(1)\n"
        "except deckfilter.DrawingModuleError as error:\n"
        "    print(error.status, 'libdeckfilter_draw.so' in str(error))\n")
    env = dict(os.environ, PYTHONPATH=str(tmp_path), LD_LIBRARY_PATH=str(lib))
    env.pop("DECKFILTER_DRAW_MODULE", None)
    done = subprocess.run([sys.executable, "-c", program, str(SAMPLES / "PowerPoint_4.ppt")],
                          env=env, capture_output=True, text=True, check=True)
    assert done.stdout.splitlines() == ["Titre", "4 True"], done.stderr


@pytest.mark.parametrize("call", [
    lambda deck: deck.render(4),
    lambda deck: deck.render(1, kind="gif"),
    lambda deck: deck.render(1, dpi=0),
    lambda deck: deck.render(1, dpi=5000),
    lambda deck: deck.render([1, 2], kind="png"),
    lambda deck: deck.render(None, kind="svg"),
    lambda deck: deck.text(4),
    lambda deck: deck.json(-1),
    lambda deck: deck.page_size(0),
], ids=["slide", "kind", "dpi0", "dpi5000", "two-png", "all-svg", "text", "json", "page"])
def test_bad_arguments_raise_usage_errors(call):
    with deckfilter.open(SAMPLES / "PowerPoint_4.ppt") as deck:
        with pytest.raises(deckfilter.UsageError) as raised:
            call(deck)
        assert isinstance(raised.value, ValueError)
        assert raised.value.status == 1


def test_a_closed_document_refuses_calls():
    with deckfilter.open(SAMPLES / "PowerPoint_3.ppt") as deck:
        assert not deck.closed
    assert deck.closed
    assert "closed" in repr(deck)
    with pytest.raises(ValueError, match="closed"):
        deck.text()
    deck.close()
    with pytest.raises(TypeError):
        deckfilter.open(3)


def test_the_version_is_the_commands(cli):
    status, printed = run_cli(cli, "--version")
    assert status == 0
    assert deckfilter.__version__ in printed.decode()
    assert deckfilter.__version__.count(".") == 2


# Threads: many documents at once, and one document shared, give what one
# thread gets.
def test_threads_convert_documents_at_once(decks):
    paths = [SAMPLES / name for name in SAMPLE_NAMES] + [
        decks(name) for name in ("le4-plain", "be3-plain", "be4-prefix-compound", "pictures-le4")]

    def convert(path):
        with deckfilter.open(path.read_bytes()) as deck:
            return deck.text(), deck.json(), deck.render(deck.slides, dpi=24)

    expected = {path: convert(path) for path in paths}
    results, failures = [], []

    def work(offset):
        try:
            for round in range(3):
                for path in paths[offset:] + paths[:offset]:
                    results.append((path, convert(path)))
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(error)

    threads = [threading.Thread(target=work, args=(i % len(paths),)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert len(results) == 8 * 3 * len(paths)
    for path, result in results:
        assert result == expected[path], path


def test_threads_share_one_document():
    with deckfilter.open(SAMPLES / "PowerPoint_4.ppt") as deck:
        expected = [(deck.text(n), deck.render(n, dpi=24)) for n in range(1, 4)]
        seen, failures = [], []

        def work():
            try:
                for _ in range(5):
                    seen.append([(deck.text(n), deck.render(n, dpi=24)) for n in range(1, 4)])
            except Exception as error:  # noqa: BLE001 - reported below
                failures.append(error)

        threads = [threading.Thread(target=work) for _ in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert failures == []
    assert seen == [expected] * 30


def runs_meanwhile(long_call):
    """Whether another Python thread got through calls while long_call ran.
    With the interpreter's lock held for the whole call, nothing else runs
    in its middle half: the other thread's marks could only lie at its ends."""
    marks, stop = [], threading.Event()

    def other():
        with deckfilter.open(SAMPLES / "PowerPoint_3.ppt") as small:
            while not stop.is_set():
                small.text()
                marks.append(time.monotonic())

    thread = threading.Thread(target=other)
    thread.start()
    while not marks:
        time.sleep(0.001)
    begin = time.monotonic()
    long_call()
    end = time.monotonic()
    stop.set()
    thread.join()
    quarter = (end - begin) / 4
    return any(begin + quarter < mark < end - quarter for mark in marks)


def test_reading_and_drawing_let_other_threads_run(decks):
    large = decks("large", "--slides", "200", "--objects", "500")
    assert runs_meanwhile(lambda: deckfilter.open(large).close())
    with deckfilter.open(large) as deck:
        assert runs_meanwhile(lambda: deck.render(1, dpi=300))
