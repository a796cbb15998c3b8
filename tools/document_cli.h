// The commands written on the document interface (text, info, render,
// pictures): opening FILE with the CLI's options, and output files fed by
// the interface's write routine.
#pragma once

#include <deckfilter/document.hpp>
#include <filesystem>
#include <functional>
#include <string>

#include "model_cli.h"

namespace dfcli {

// Opens and reads FILE ("-": standard input); pictures that cannot be drawn
// are reported on stderr. Throws CommandError with the interface's status
// and reason.
deckfilter::Document OpenDeck(const DeckOptions& options);
// The same for FILE's bytes, already opened.
deckfilter::Document OpenDeck(const DeckOptions& options, const dfhost::ByteSource& bytes);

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

}  // namespace dfcli
