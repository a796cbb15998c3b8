// Converting many documents at once: which files a batch takes, where each
// one's output goes, and the worker threads that convert them in parallel
// with a progress display and a JSON Lines report of one line per file.
//
// Nothing here knows what a conversion is: the caller hands in one function
// that converts one input. Each call runs on a worker thread with its own
// filter instance; a failure (an exception, or an outcome with an error) is
// that file's line in the report and never stops the other files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace dfhost::batch {

struct Input {
  std::filesystem::path path;  // as found: the argument, or below a directory argument
  // Where its output goes below the output directory, without an extension:
  // always relative, never with "." or "..", distinct for every input.
  std::filesystem::path outputBase;
};

// The regular files named, and those below the directories named (taken
// recursively, in name order, without following links to directories).
// An argument that names neither is reported in `missing` and left out.
std::vector<Input> CollectInputs(const std::vector<std::string>& arguments,
                                 std::vector<std::string>& missing);

// The safe form of a relative output name: components that are empty, "."
// or a root are dropped, ".." becomes "_", control characters become "_",
// so that the result can only name a place inside the output directory.
// Empty when nothing is left.
std::filesystem::path SafeRelative(const std::filesystem::path& name);

struct Outcome {
  std::optional<uint16_t> formatId;  // once the file was recognised
  uint32_t slides = 0;
  std::string error;                  // empty: converted
  std::vector<std::string> outputs;   // files written, relative to the output directory
  std::vector<std::string> warnings;  // e.g. pictures that could not be decoded
};

using Converter = std::function<Outcome(const Input&)>;

struct Summary {
  size_t converted = 0;
  size_t failed = 0;
  double seconds = 0;
};

struct RunOptions {
  unsigned jobs = 1;
  // Progress on `progress`: a redrawn bar when `terminal`, else one line per file.
  std::ostream* progress = nullptr;
  bool terminal = false;
  // Worker processes instead of threads: for conversions whose libraries
  // are not safe in threads, and so that a crash takes down only the file it
  // happened in (its line then says so) while a new worker goes on.
  bool processes = false;
};

// Converts every input on `jobs` threads (or processes); writes one JSON line per input to
// `report` as each one finishes (path, format, slides, status, error,
// milliseconds, outputs, warnings).
Summary Run(const std::vector<Input>& inputs, const Converter& convert, std::ostream& report,
            const RunOptions& options);

// Writes all of `text` to the descriptor (a worker's pipe), through
// interruptions; false when it cannot.
bool WriteAll(int fd, const std::string& text);

}  // namespace dfhost::batch
