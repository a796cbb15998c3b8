"""The process that converts files for a deckfilter.dask task, one at a time:
a request as a JSON line on standard input, its report row as a JSON line on
the protocol descriptor (the original standard output), after a line
{"identified": {...}} with what the conversion found the file to be as soon
as it knows (so that the row of a file that then crashes still names it). A file that crashes
the reader or the renderer takes down this process only; the task that sent
it reports the file and starts another.

    python3 -m deckfilter._worker [MODULE:FUNCTION]

MODULE:FUNCTION converts a request in place of deckfilter._batch.convert_file.
It is given the request alone, as before, unless it takes a parameter named
`identified`: then it gets the function that sends the identification on.
"""

import importlib
import inspect
import json
import os
import sys


def main(argv):
    # Whatever the libraries print (a decoder's complaint) goes to standard
    # error, never into the protocol.
    protocol = os.fdopen(os.dup(1), "w", encoding="utf-8", errors="surrogateescape")
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    if len(argv) > 1:
        module, _, function = argv[1].partition(":")
        convert = getattr(importlib.import_module(module), function)
    else:
        from deckfilter._batch import convert_file as convert
    # A converter written before the identification was sent on is called
    # as it was: its request holds only what can be written as JSON.
    tells = "identified" in inspect.signature(convert).parameters

    def send(message):
        protocol.write(json.dumps(message, ensure_ascii=False) + "\n")
        protocol.flush()

    def identified(found):
        send({"identified": found})

    for line in sys.stdin:
        if not line.strip():
            continue
        request = json.loads(line)
        send(convert(request, identified=identified) if tells else convert(request))


if __name__ == "__main__":
    main(sys.argv)
