"""Read old block-structured presentations: their facts, text, pictures and drawings.

    import deckfilter

    with deckfilter.open("deck.ppt") as deck:
        print(deck.format_name, deck.slides, deck.properties.get("title"))
        print(deck.text())
        png = deck.render(1, kind="png", dpi=96)

open() takes a path (str or os.PathLike) or the bytes of a file (bytes,
bytearray, memoryview). Reading, text and drawing release the interpreter's
lock, so threads convert documents in parallel (drawing itself is one slide
at a time per process: the cairo and pango versions the library uses are not
safe for two threads drawing text at once).

Failures raise a subclass of deckfilter.Error, whose .status is the
deckfilter command's exit status for it and .kind the finer kind.
"""

import json as _json
import os as _os
from typing import NamedTuple, Optional

from . import _deckfilter

__all__ = [
    "open", "detect", "identify", "Document", "Picture", "Detection", "Identity", "Error", "UsageError", "NotPresentationError",
    "DamagedError", "TruncatedError", "NoStreamError", "UnreadableError",
    "FilterLibraryError", "OutputError", "OutOfMemoryError", "DrawingModuleError", "__version__",
]

__version__ = _deckfilter.version()

class Error(Exception):
    """A failed call. .status: the deckfilter command's exit status for it
    (1 usage, 2 not a presentation or damaged, 3 no "PP40" stream,
    4 unreadable); .kind: the document interface's error kind."""

    status = 4
    kind = 0

    @property
    def message(self):
        return self.args[0] if self.args else ""


class UsageError(Error, ValueError):
    """A bad argument: a slide number the document lacks, an output kind, a dpi."""

    status, kind = 1, 1


class NotPresentationError(Error):
    """The bytes hold no presentation, or one of a generation the filter does not read."""

    status, kind = 2, 2


class DamagedError(Error):
    """Presentation data that the filter refused or gave up reading."""

    status, kind = 2, 5


class TruncatedError(DamagedError):
    """Damaged, and the reading went past the end of the data: the file was cut short."""

    status, kind = 2, 6


class NoStreamError(Error):
    """A compound file without a readable "PP40" stream."""

    status, kind = 3, 3


class UnreadableError(Error, OSError):
    """The file cannot be read: missing, a directory, not a regular file, too large."""

    status, kind = 4, 4


class FilterLibraryError(Error):
    """The filter library cannot be loaded or lacks an entry point."""

    status, kind = 4, 7


class OutputError(Error):
    """The output could not be made."""

    status, kind = 4, 8


class OutOfMemoryError(Error, MemoryError):
    """Memory ran out."""

    status, kind = 4, 9


class DrawingModuleError(Error):
    """The drawing module (deckfilter/libdeckfilter_draw.so beside the host
    library) cannot be loaded: documents open and give their text, but do
    not draw."""

    status, kind = 4, 10


# The document interface's error kinds (enum deckfilter_error_kind).
_ERROR_CLASSES = {
    "base": Error,
    1: UsageError,
    2: NotPresentationError,
    3: NoStreamError,
    4: UnreadableError,
    5: DamagedError,
    6: TruncatedError,
    7: FilterLibraryError,
    8: OutputError,
    9: OutOfMemoryError,
    10: DrawingModuleError,
}
_deckfilter.register_errors(_ERROR_CLASSES)


class Picture(NamedTuple):
    """An embedded picture. data is None (and error says why) when its bytes
    cannot be read."""

    number: int          # from 1, as `deckfilter pictures` names its files
    kind: str            # "WMF", "PICT", "DIB", "BMP", "EPS" or "unknown"
    extension: str       # "wmf", "pct", "dib", "bmp", "eps" or "bin"
    data: Optional[bytes]
    error: Optional[str] = None


class Detection(NamedTuple):
    """What a file is, as opening it would find."""

    format: int          # the format id, e.g. 0x602
    container: str       # "plain", "compound", "prefixed" or "prefixed compound"
    byte_order: str      # "little" (Windows) or "big" (Macintosh)


class _IdentityFields(NamedTuple):
    mime_type: str        # "application/vnd.ms-powerpoint", "application/x-zerosize", ...
    name: str             # "PowerPoint 4.0 (Windows)", "PowerPoint 97-2003", "Word", "unknown"
    container: str        # "plain file", 'compound file, "PP40" stream', ...
    format: Optional[int]  # the format id, for a format the filter reads
    error: Optional[Error]  # why opening it would fail (None: it would not, as far as the
                            # headers tell)


class Identity(_IdentityFields):
    """What a file is from its headers alone, as `deckfilter identify` and
    the batch report name it: (mime_type, name, container, format, error).

    The parts of the name are read-only attributes beside the five fields,
    outside the tuple (so its length, unpacking, equality and repr are
    those of the five): .format_name ("PowerPoint", "Word", "Excel",
    "compound file", "empty file" or "unknown"), .version ("4.0", "3.0",
    "97-2003", ...), .platform ("Windows" or "Mac") and .generation (the
    presentation data's generation, an int); each of the last three is None
    when the file does not tell."""

    # Class-level, so that a value made by _make() (which bypasses __new__)
    # reads as telling nothing.
    _format_name = None
    _version = None
    _platform = None
    _generation = None

    def __new__(cls, mime_type, name, container, format, error, *, format_name=None,
                version=None, platform=None, generation=None):
        self = super().__new__(cls, mime_type, name, container, format, error)
        # In the instance's __dict__, which pickle and copy carry along.
        self._format_name, self._version = format_name, version
        self._platform, self._generation = platform, generation
        return self

    @property
    def format_name(self) -> Optional[str]:
        return self._format_name

    @property
    def version(self) -> Optional[str]:
        return self._version

    @property
    def platform(self) -> Optional[str]:
        return self._platform

    @property
    def generation(self) -> Optional[int]:
        return self._generation

    def _replace(self, **fields):
        replaced = super()._replace(**fields)
        replaced.__dict__.update(self.__dict__)
        return replaced


_CONTAINERS = {-1: "unknown", 0: "plain", 1: "compound", 2: "prefixed", 3: "prefixed compound"}
_BYTE_ORDERS = {0: "unknown", 1: "little", 2: "big"}


def _format_id(format):
    if format is None:
        return 0
    if isinstance(format, str):
        try:
            format = int(format, 0) if format.lower().startswith("0x") else int(format, 16)
        except ValueError:
            raise UsageError("not a format id: %r" % format) from None
    if isinstance(format, bool) or not isinstance(format, int) or not 0 < format <= 0xFFFF:
        raise UsageError("not a format id: %r" % (format,))
    return format


class Document(_deckfilter.Document):
    """An open presentation, read whole into memory. Use open() to make one;
    close() (or a with block) lets go of it at once.

    .warnings lists a line for each picture that could not be read or
    decoded (drawn as a labelled placeholder), as drawing meets them.
    .cut_short is True when the document passed the slide model's limits
    (1 Mi drawing items, 4 Mi polygon points, 16 MiB of text, 64 Ki patterns
    or shadings): what it holds, and every output, ends where the first was
    reached (the deckfilter command exits 7 for it)."""

    def __init__(self, source, format=None, library=None, label=None):
        format = _format_id(format)
        if library is not None:
            library = _os.fsencode(library)
        path, data = _source(source)
        if label is None:
            label = path
        elif isinstance(label, str):
            label = label.encode("utf-8", "surrogateescape")
        super().__init__(path=path, data=data, format=format, library=library, label=label)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        if self.closed:
            return "<deckfilter.Document closed>"
        return "<deckfilter.Document 0x%X %s, %d slides>" % (self.format, self.format_name,
                                                            self.slides)

    @property
    def container(self):
        """Where the data was found: "plain", "compound", "prefixed",
        "prefixed compound", or "unknown" (the format was forced)."""
        return _CONTAINERS.get(self.container_flags, "unknown")

    @property
    def byte_order(self):
        """"little" (Windows), "big" (Macintosh) or "unknown"."""
        return _BYTE_ORDERS.get(self.byte_order_code, "unknown")

    @property
    def identity(self):
        """What identify() answers for the bytes the document was opened
        from, without reading them again. A document opened with its format
        forced may have an .error and no .format here."""
        return _identity(self._identity())

    @property
    def properties(self):
        """The document properties the file has (title, subject, comments,
        author, keywords, lastSavedBy, revision), in the file's order."""
        return dict(self._properties())

    def text(self, slide=None):
        """The plain text of the whole document (slide None), or of one slide
        (1..slides): one paragraph per line, a blank line between frames, a form
        feed after each slide: what `deckfilter text` prints."""
        return self._text(_slide_number(slide))

    def json(self, slide=None):
        """The text's structure as `deckfilter text --json` has it: for the
        whole document {"properties": ..., "slides": [...]}, for slide N the
        element of "slides" for it."""
        return _json.loads(self._json(_slide_number(slide)))

    def json_text(self, slide=None):
        """json() as the JSON text itself, as `deckfilter text --json` prints it."""
        return self._json(_slide_number(slide))

    def pictures(self):
        """The embedded pictures, in the order of their numbers."""
        pictures = []
        for index in range(self._picture_count()):
            try:
                pictures.append(Picture(*self._picture(index)))
            except DamagedError as error:
                pictures.append(Picture(index + 1, "unknown", "bin", None, error.message))
        return pictures

    def render(self, slide, kind="png", dpi=96):
        """Slide 1..slides as the bytes of a "png" (at dpi), "svg" or "pdf"
        file. slide None (or 0) is every slide, and a list of numbers those
        slides, for the kinds that hold several: "pdf" and "html"."""
        if slide is None or (isinstance(slide, int) and slide == 0):
            return self._render_all(kind, float(dpi))
        if isinstance(slide, int):
            return self._render([_slide_number(slide)], kind, float(dpi))
        return self._render([_slide_number(n) for n in slide], kind, float(dpi))


def _slide_number(slide):
    if slide is None:
        return 0
    if isinstance(slide, bool) or not isinstance(slide, int):
        raise TypeError("a slide number is an int, not %s" % type(slide).__name__)
    if not 0 < slide <= 0xFFFFFFFF:
        raise UsageError("no slide %d" % slide)
    return slide


def _source(source):
    """(path, data): a path as bytes in the file system's encoding, or bytes."""
    if isinstance(source, (str, _os.PathLike)):
        return _os.fsencode(source), None
    if isinstance(source, (bytes, bytearray, memoryview)):
        return None, source
    raise TypeError("a path or bytes, not %s" % type(source).__name__)


def detect(source):
    """What a path or bytes hold, without reading the presentation: its
    format id, container and byte order. Fails as open() would for bytes
    that hold no presentation or a compound file without a "PP40" stream;
    a detected file may still be damaged."""
    path, data = _source(source)
    format, container, byte_order = _deckfilter.detect(path=path, data=data)
    return Detection(format, _CONTAINERS.get(container, "unknown"),
                     _BYTE_ORDERS.get(byte_order, "unknown"))


def _identity(found):
    """An Identity from what the module answers."""
    (mime, name, container, format, status, kind, message, format_name, version, platform,
     generation) = found
    error = None
    if status != 0:
        error = _ERROR_CLASSES.get(kind, Error)(message)
        error.status, error.kind = status, kind
    return Identity(mime, name, container, format if status == 0 else None, error,
                    format_name=format_name, version=version, platform=platform,
                    generation=generation)


def identify(source):
    """What a path or bytes are, from their headers alone (the first bytes,
    and of a compound file its directory and the one stream that tells).
    For bytes the filter does not read, .error is the NotPresentationError
    or NoStreamError that opening them raises; a file that cannot be read
    at all raises UnreadableError. See Identity for the attributes beside
    the five fields."""
    path, data = _source(source)
    return _identity(_deckfilter.identify(path=path, data=data))


def open(source, format=None, library=None, label=None):
    """Opens a presentation from a path or from bytes and reads it whole.

    format forces the format id (an int such as 0x602, or "0x602"); None
    detects it. library names the filter library to load (default:
    $DECKFILTER_LIBRARY, else the one installed beside this module's
    library). label names the document in the lines of .warnings (default:
    the path, or "bytes"). Raises a subclass of deckfilter.Error."""
    return Document(source, format=format, library=library, label=label)
