// Converting many documents at once: which files a batch takes, where each
// one's output goes, and the worker processes that convert them in
// parallel with a progress display and a JSON Lines report of one line per
// file.
//
// Nothing here knows what a conversion is: the caller hands in one function
// that converts one input. It runs in a worker process, one input at a
// time: a failure (an exception, an outcome with an error, a crash, a
// conversion past the time or memory limit) is that file's line in the
// report and never stops the other files. Workers end with the batch, even
// when it is killed.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "output_tree.h"
#include "report_file.h"

namespace dfhost::batch {

// One input of a batch, its texts kept in one block behind one pointer: a
// collection may hold millions of inputs, and two paths each with its list
// of components took about 800 bytes an input in the parent and in every
// worker's copy of its page tables.
class Input {
 public:
  Input() = default;
  // `path`: as found: the argument, or below a directory argument.
  // `outputBase`: where its output goes below the output directory,
  // without an extension: always relative, never with "." or "..", valid
  // UTF-8, distinct for every input. `skipped`: why the input is left out,
  // for those that are not regular files (a FIFO, a link to a directory or
  // to nothing, a missing argument); empty for the inputs converted.
  Input(std::string_view path, std::string_view outputBase, std::string_view skipped = {});
  Input(const Input& other) { *this = other; }
  Input& operator=(const Input& other);
  Input(Input&&) noexcept = default;
  Input& operator=(Input&&) noexcept = default;

  std::string_view pathText() const { return Part(0); }
  std::filesystem::path path() const { return std::string(pathText()); }
  std::string_view outputBaseText() const { return Part(1); }
  std::filesystem::path outputBase() const { return std::string(outputBaseText()); }
  // The output base's directory ("" for one at the top).
  std::string_view outputDirectory() const;
  std::string_view skipped() const { return Part(2); }

  void setOutputBase(std::string_view base);

 private:
  // The sizes of the three texts, then the texts one after another.
  using Sizes = std::array<uint32_t, 3>;
  std::string_view Part(size_t part) const {
    if (!block_) return {};
    Sizes sizes;
    std::memcpy(sizes.data(), block_.get(), sizeof sizes);
    const char* at = block_.get() + sizeof sizes;
    for (size_t k = 0; k < part; ++k) at += sizes[k];
    return {at, sizes[part]};
  }
  size_t BlockSize() const;

  std::unique_ptr<char[]> block_;
};

// The regular files named, and those below the directories named (taken
// recursively, in name order, without following links to directories),
// with an input for every other entry met saying why it is skipped.
std::vector<Input> CollectInputs(const std::vector<std::string>& arguments);

// Why an entry that is not a regular file is left out: `type` is what it
// is, or what it leads to when it is a symbolic link.
std::string SkipReason(std::filesystem::file_type type, bool link);

// The safe form of a relative output name: components that are empty, "."
// or a root are dropped, ".." becomes "_", control characters and bytes
// that are not UTF-8 become "_", so that the result can only name a place
// inside the output directory. Empty when nothing is left.
std::filesystem::path SafeRelative(const std::filesystem::path& name);

// What a file is, as far as it could be read.
struct Identity {
  std::optional<uint64_t> size;
  std::string sha256;  // lower-case hex; empty when the bytes could not be read
  std::string mimeType;
  std::string formatName;
  std::optional<uint16_t> formatId;  // the filter's id, once the file was recognised
};

enum class Result { Ok, Truncated, Failed };

struct Outcome {
  Result result = Result::Ok;
  // Truncated: "truncated". Failed: what failed, among the categories of
  // the exit statuses (not-presentation, no-stream, unreadable, output).
  std::string category;
  int exitStatus = 0;  // what the single-file commands exit with for this file
  std::string error;   // Failed: why; Truncated: what was cut off
  uint32_t slides = 0;
  std::vector<std::string> warnings;  // e.g. pictures that could not be decoded
};

// What a conversion sees of its run besides its input.
class Conversion {
 public:
  virtual ~Conversion() = default;
  // Says what the file is as soon as that is known, so that the line of a
  // conversion that is then ended still names it. False: an earlier run's
  // result for these very bytes stands (see RunOptions::earlier) and the
  // conversion returns at once.
  virtual bool Identified(const Identity& identity) = 0;
  // Where the input's files go: staged in the directory of its output
  // base, and renamed into place only when the conversion returns Ok or
  // Truncated.
  virtual StagedOutputs& Outputs() = 0;
};

using Converter = std::function<Outcome(const Input&, Conversion&)>;

struct Summary {
  size_t converted = 0;  // ok
  size_t truncated = 0;
  size_t failed = 0;  // errors, crashes, timeouts, out of memory, skipped inputs
  size_t kept = 0;    // the earlier run's result stands
  // Set when a report line could not be written: the run stopped there.
  std::string reportError;
  int interruptedBy = 0;  // the signal that stopped the run; 0: it ran to its end
  double seconds = 0;
};

struct RunOptions {
  unsigned jobs = 1;  // worker processes
  // Progress on `progress`: a redrawn bar when `terminal`, else one line per file.
  std::ostream* progress = nullptr;
  bool terminal = false;
  // A conversion that runs longer, or a worker whose resident memory grows
  // larger, is ended and its input reported "timeout" or "out-of-memory".
  // 0: no limit.
  double timeoutSeconds = 0;
  uint64_t maxMemoryBytes = 0;
  std::string tool;  // the program and its version, in every line
  std::string kind;  // the output kind, in every line
  // The lines of an earlier run's report (--resume): an input whose last
  // line there says ok or truncated, for the same kind and the same bytes
  // (size and SHA-256), with all its outputs still in place, is not
  // converted again.
  const std::vector<std::string>* earlier = nullptr;
};

// Converts every input on `jobs` worker processes into `tree`; writes one
// JSON line per input to `report` as each one finishes. Stops early, with
// nothing half written, when a line cannot be written or on SIGINT, SIGTERM
// or SIGHUP (the Summary says which). The workers are tied to the thread
// that calls this (the kernel signals them when that thread ends), so call
// it from one that outlives the run, such as the main thread.
Summary Run(const std::vector<Input>& inputs, const Converter& convert, const OutputTree& tree,
            ReportFile& report, const RunOptions& options);

// Converts one input in this process as a worker of Run does (its outputs
// staged and renamed into place, an earlier line that stands keeping it)
// and answers its report line, or an empty string when the earlier run's
// result stands. A crash takes this process down: for a caller that runs
// it in a process of its own (deckfilter.dask's conversion processes).
std::string ConvertHere(const Input& input, const Converter& convert, const OutputTree& tree,
                        const RunOptions& options);

// For a process just forked from `parent`: the kernel sends it SIGTERM
// when the thread that forked it ends (a killed parent too), and it ends
// at once when the parent died before the tie was made. Batch's workers
// and render's per-slide workers call it first thing.
void TieToParent(pid_t parent);

// Writes all of `text` to the descriptor (a worker's pipe), through
// interruptions; false when it cannot.
bool WriteAll(int fd, const std::string& text);

}  // namespace dfhost::batch
