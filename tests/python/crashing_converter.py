# A conversion that kills its process on files named crash-*, as a reader
# fault would, and on files named late-crash-* once the file is identified
# (as a fault in reading the presentation would), and converts the others as
# batch does.
import json
import os
import signal

from deckfilter._batch import convert_file


def _crash():
    os.kill(os.getpid(), signal.SIGSEGV)


def convert(request, identified=None):
    name = os.path.basename(request["path"])
    if name.startswith("crash-"):
        _crash()
    if name.startswith("late-crash-"):
        tell = identified
        identified = lambda found: (tell(found), _crash())
    return convert_file(request, identified)


def request_alone(request):
    """A converter of the request alone, as they were written before the
    identification was sent on: what it is given is still plain JSON."""
    json.dumps(request)
    return convert_file(request)
