# A conversion that kills its process on files named crash-*, as a reader
# fault would, and on files named late-crash-* once the file is identified
# (as a fault in reading the presentation would), and converts the others as
# batch does.
import os
import signal

from deckfilter._batch import convert_file


def _crash():
    os.kill(os.getpid(), signal.SIGSEGV)


def convert(request):
    name = os.path.basename(request["path"])
    if name.startswith("crash-"):
        _crash()
    if name.startswith("late-crash-"):
        tell = request["identified"]
        request["identified"] = lambda found: (tell(found), _crash())
    return convert_file(request)
