// A hostile-input host for the filter fuzz targets: file objects over bytes
// in memory (plain, the 128-byte prefix view, compound streams faked from
// the input), output routines that read every byte the filter hands them,
// and a driver that takes the document through the entry table with the
// stop answers, reading positions and AbortRead behaviour the input asks
// for.
//
// Everything here checks the filter's side of the contract and traps when
// it is broken: a payload the filter announces but does not supply, a face
// name without its NUL, a sub-file left open after close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deckfilter/deckfilter.h"
#include "fuzz_input.h"

namespace dffuzz {

// One output routine call as the render target wants it (ids 38 and 39
// with their payloads, and the rest by id and scalar arguments).
struct OutputEvent {
  int id = 0;
  uint32_t code = 0;
  std::vector<int64_t> args;
  std::vector<uint8_t> payload;
};

struct FuzzSession;

// The host's files of one input: the root file (plain, or a compound file
// whose "PP40" and summary streams come from the input) and every view and
// stream the filter opens from it.
class FuzzFiles {
 public:
  explicit FuzzFiles(const FuzzInput &input);
  ~FuzzFiles();
  FuzzFiles(const FuzzFiles &) = delete;
  FuzzFiles &operator=(const FuzzFiles &) = delete;
  HostFile *root();
  size_t openSubFiles() const;

 private:
  std::unique_ptr<FuzzSession> session_;
};

struct DriveLimits {
  uint32_t slides = 64;        // sections at most
  uint32_t readsPerSlide = 4;  // reads of one section without a slide break
};

// Runs one input through the filter. `onEvent`, when set, receives every
// output routine call (the render target builds its model from them).
void DriveFilter(const FuzzInput &input, const DriveLimits &limits,
                 const std::function<void(const OutputEvent &)> &onEvent = {});

}  // namespace dffuzz
