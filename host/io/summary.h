// The summary properties the drawings carry (the PDF's document
// information, the HTML page): the dates and the application that wrote the
// file, which the filter does not send, and its language. A view of the
// document properties (metadata.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host_file.h"

namespace dfhost {

struct Summary {
  std::optional<int64_t> created;   // seconds since 1970, UTC
  std::optional<int64_t> modified;  // when last saved
  std::string application;          // "Microsoft PowerPoint 4.0"
  std::string language;             // BCP 47 tag, when the file names a locale
};

// Empty for plain files and for compound files without a readable summary
// stream (after a 128-byte prefix too); a damaged stream gives what could
// be read of it.
Summary ReadSummary(const std::shared_ptr<const ByteSource>& file);

}  // namespace dfhost
