// The document properties of a compound file, every one of them, under the
// names that archives' and indexers' tools give them (Dublin Core and the
// office-document terms: dc:title, dcterms:created, meta:page-count, ...).
//
// libgsf reads both property streams ("\005SummaryInformation" and
// "\005DocumentSummaryInformation") and converts their strings from the
// file's code page. Times are read from the stream here: libgsf keeps them
// as 32-bit Unix times, which turns an unset time (0) into a day in 2009 and
// the editing time (a span, not a moment) into a date.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_file.h"

namespace dfhost {

struct MetadataEntry {
  std::string key;    // "dc:title", "dcterms:created", ...
  std::string label;  // the same in words: "title", "created", ...
  // Times are ISO 8601 in UTC ("1995-02-28T17:45:30Z"), the editing time an
  // ISO 8601 duration ("PT2H5M7S").
  std::variant<std::string, int64_t, bool, std::vector<std::string>> value;
  std::optional<int64_t> seconds;  // moments: the same as seconds since 1970, UTC
};

// The stored thumbnail: a picture the application drew of the first slide.
struct Thumbnail {
  enum class Kind { Metafile, EnhancedMetafile, Bitmap, MacPicture, Other };
  Kind kind = Kind::Other;
  std::vector<uint8_t> data;  // the picture alone (a metafile, a bitmap without file header)
  // Metafiles: the picture's size in 0.01 mm from the clipboard header, when
  // it gives one (0 otherwise).
  uint32_t width = 0;
  uint32_t height = 0;
};

// "Windows metafile", "bitmap", ...
const char* ThumbnailKindName(Thumbnail::Kind kind);

struct Metadata {
  std::vector<MetadataEntry> entries;  // summary information first, in a fixed order
  std::optional<Thumbnail> thumbnail;
};

// Property streams larger than this are not read.
constexpr uint64_t kMaxPropertyStreamBytes = 16u << 20;

// The properties of a compound file (after a 128-byte prefix too); empty
// for any other file and for streams that cannot be read.
Metadata ReadMetadata(const std::shared_ptr<const ByteSource>& file);

}  // namespace dfhost
