// Which of the filter's format ids a file is, from its first bytes.
//
// The presentation data lies in the file itself, in its "PP40" stream when
// it is a compound file, or either of those 128 bytes in (a MacBinary-style
// prefix). The first byte of the data gives the byte order (0xED:
// little-endian); the u32 at offset 4 of the data, read in that order, is
// the generation: 4 and above use the newer layouts, 3 the older ones, and
// anything lower is not a format the filter reads.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "host_file.h"

namespace dfhost {

enum class DetectFailure {
  NotPresentation,  // no presentation data, or a generation the filter does not read
  NoStream,         // a compound file without a readable "PP40" stream
};

class DetectError : public std::runtime_error {
 public:
  DetectError(DetectFailure failure, const std::string& reason)
      : std::runtime_error(reason), failure_(failure) {}
  DetectFailure failure() const { return failure_; }

 private:
  DetectFailure failure_;
};

struct Detection {
  uint16_t formatId = 0;
  bool prefixed = false;  // the data starts 128 bytes in
  bool compound = false;  // the data is the "PP40" stream
  bool bigEndian = false;
  uint32_t generation = 0;
};

// Throws DetectError with a one-line reason.
Detection DetectFormat(const std::shared_ptr<const ByteSource>& file);

// The application a format id belongs to: "PowerPoint", "Mac PowerPoint",
// or "unknown" for an id that is not one of the eight.
const char* FormatName(uint16_t formatId);

}  // namespace dfhost
