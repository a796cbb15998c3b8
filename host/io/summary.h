// The summary properties a compound file keeps beside its presentation
// stream ("\005SummaryInformation", read through libgsf): what the filter
// does not send, the dates and the application that wrote the file.
#pragma once

#include <cstdint>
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
// stream; a damaged stream gives what could be read of it.
Summary ReadSummary(const ByteSource& file);

}  // namespace dfhost
