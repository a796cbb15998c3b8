// The commands written on the document interface (text, info, render,
// pictures): opening FILE with the CLI's options, and output files fed by
// the interface's write routine.
#pragma once

#include <deckfilter/document.hpp>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model_cli.h"

namespace dfcli {

// Opens and reads FILE ("-": standard input), keeping what `keep` says
// (deckfilter_open_options.keep); pictures that cannot be drawn are
// reported on stderr. Throws CommandError with the interface's status and
// reason.
deckfilter::Document OpenDeck(const DeckOptions& options, uint32_t keep = DECKFILTER_KEEP_ALL);
// The same for FILE's bytes, already opened.
deckfilter::Document OpenDeck(const DeckOptions& options, const dfhost::ByteSource& bytes,
                              uint32_t keep = DECKFILTER_KEEP_ALL);

// Throws CommandError (kCutShort, one line naming `file`) when the document
// passed the slide model's limits: called once the output is written, so
// that what was read is kept and the cut is still said.
void CheckWhole(const deckfilter::Document& deck, const std::string& file);

// Runs `produce` with a write routine into the file at `path` (standard
// output for "-"); throws CommandError (status 4) naming the file when it
// cannot be written, or naming `subject` with the interface's reason when
// `produce` fails.
void WriteOutput(
    const std::filesystem::path& path, const std::string& subject,
    const std::function<int(deckfilter_write_fn, void*, deckfilter_error*)>& produce);

// Runs `write(i)` for i = 0 .. count - 1, on up to `jobs` worker processes
// forked from this one when there are enough to share: a large deck's SVG
// and PNG files (cairo's font code is not safe in threads, and each file
// carries its own glyph outlines or its own compression). Each worker takes
// every jobs-th index; the warnings the workers meet are printed once each.
// Throws the first CommandError a worker met, or one of status 4 when a
// worker died; the other workers' files are written all the same.
void ForEachInWorkers(size_t count, unsigned jobs, const std::function<void(size_t)>& write);

}  // namespace dfcli
