// What batch does with one file, through the document interface: hash and
// identify its bytes, open it, and write the text, the JSON or the drawings
// of the slides chosen into the file's staged outputs. The command's
// workers run it, and so do deckfilter.dask's tasks (through the Python
// module), so that both name files, outputs and failures alike.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch.h"
#include "deckfilter/document.hpp"

namespace dfhost::batch {

// The exit status of the single-file commands for a document cut short at
// the slide model's limits (the command's kCutShort).
inline constexpr int kCutShortStatus = 7;

struct FileOptions {
  std::string to;  // "text", "json", or an output kind of the interface named after its input
  double dpi = 96;
  int pngCompression = -1;  // -1: the interface's default
  std::string library;      // the filter library (empty: the interface's default)
  // The slides to convert of a document of `count` slides, in order (not
  // set: all of them).
  std::function<std::vector<uint32_t>(uint32_t count)> choose;
  std::string cutShortReason;  // the error of a file cut short
};

// The kinds batch takes: text, json, and the interface's output kinds whose
// files are named after their input.
std::vector<std::string> FileKinds();

// Converts `input`, read from `source` when given (a cluster's worker
// reads the client's path made absolute; the report names input.path).
Outcome ConvertFile(const Input& input, Conversion& conversion, const FileOptions& options,
                    const std::filesystem::path& source = {});

// The text of the slides `chosen` (numbers 1..count, in the order wanted),
// or with `json` the document's JSON with only those slides: what `text`
// prints. Throws deckfilter::Error.
std::string ChosenText(const deckfilter::Document& deck, const std::vector<uint32_t>& chosen,
                       bool json);

}  // namespace dfhost::batch
