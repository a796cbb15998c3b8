# A conversion that kills its process on files named crash-*, as a reader
# fault would, and converts the others as batch does.
import os
import signal

from deckfilter._batch import convert_file


def convert(request):
    if os.path.basename(request["path"]).startswith("crash-"):
        os.kill(os.getpid(), signal.SIGSEGV)
    return convert_file(request)
