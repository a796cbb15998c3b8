// What a file is, from its first bytes: which of the filter's format ids it
// opens with, and how a person or a registry of formats names it.
//
// The presentation data lies in the file itself, in its "PP40" stream when
// it is a compound file, or either of those 128 bytes in (a MacBinary-style
// prefix). The first byte of the data gives the byte order (0xED:
// little-endian); the u32 at offset 4 of the data, read in that order, is
// the generation: 4 and above use the newer layouts, 3 the older ones, and
// anything lower is not a format the filter reads. A compound file whose
// presentation is a "PowerPoint Document" stream holds the later binary
// format, which the filter does not read either.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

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
  uint16_t formatId = 0;  // 0 when the filter reads no format of this data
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

enum class FileKind {
  Presentation,         // presentation data of a generation the filter reads
  OlderPresentation,    // presentation data of generation 2 or below
  DamagedPresentation,  // the presentation magic or stream, but no usable header
  NewerPresentation,    // a compound file with a "PowerPoint Document" stream
  OtherCompound,        // a compound file of another application
  DamagedCompound,      // the compound-file signature without a readable directory
  Empty,
  Unknown,
};

// The file as an archive's report names it, from its headers: the first
// bytes, and of a compound file its directory and then only its "PP40"
// stream (which the filter reads next, from the same source) or the later
// format's short "Current User" stream; no other stream is read.
struct Identification {
  FileKind kind = FileKind::Unknown;
  std::string mimeType = "application/octet-stream";
  std::string format = "unknown";  // "PowerPoint", "Word", "Excel", "compound file", ...
  std::string version;             // "4.0", "3.0", "97-2003", ... (empty when unknown)
  std::string platform;            // "Windows" or "Mac" (empty when it does not say)
  std::string container = "unknown";
  bool readable = false;   // a format the filter reads; `detection` names its id
  bool dataFound = false;  // the presentation data was found: its byte order is known
  Detection detection;     // as far as the data was found
  // When not readable: what DetectFormat throws.
  DetectFailure failure = DetectFailure::NotPresentation;
  std::string reason;

  // "PowerPoint 4.0 (Windows)", "PowerPoint 97-2003", "Word", "unknown".
  std::string Name() const;
};

// Never throws for what the file holds; answers Unknown for a file that
// cannot be read at all.
Identification Identify(const std::shared_ptr<const ByteSource>& file);

// Whether the filter reads a format id in Macintosh byte order.
bool IsMacFormat(uint16_t formatId);

// The top-level stream `name` of the compound file that `file` is, or that
// follows its 128-byte prefix; null when there is none.
std::shared_ptr<const ByteSource> OpenCompoundStream(
    const std::shared_ptr<const ByteSource>& file, std::string_view name);

}  // namespace dfhost
