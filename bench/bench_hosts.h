// The hosts that the whole-document benchmarks drive the filter with: a raw
// byte pass, a sink whose output routines do nothing, a sink that only keeps
// the text, and the host toolkit's trace recorder. All of them read the
// document through the host toolkit's file objects and its drive loop, so
// every run pays the same host costs and their ratios compare the filter's
// work alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "deckfilter/deckfilter.h"
#include "host/io/host_file.h"

namespace dfbench {

// The filter's entry table, linked in (no library to load).
const FilterEntryTable& FilterTable();

struct RunResult {
  bool completed = false;  // the last slide reported its end
  uint64_t records = 0;    // output routine calls
  uint64_t slides = 0;
  uint64_t checksum = 0;  // keeps the optimiser from dropping the work
};

// Every byte of the presentation data through the buffered reader, nothing
// else (the data is the file for plain decks).
RunResult RawPass(const std::shared_ptr<const dfhost::ByteSource>& bytes);

// The whole document, every slide, into output routines that return at once
// (counted in `records`).
RunResult NullTraversal(const std::shared_ptr<const dfhost::ByteSource>& bytes,
                        uint16_t formatId);

// The whole document into a host that keeps only its characters, one line per
// paragraph; answers the text's size in `checksum`.
RunResult CollectText(const std::shared_ptr<const dfhost::ByteSource>& bytes, uint16_t formatId,
                      std::string* text = nullptr);

// `deckfilter trace` of the document into /dev/null.
RunResult TraceToNull(const std::shared_ptr<const dfhost::ByteSource>& bytes,
                      uint16_t formatId);

}  // namespace dfbench
