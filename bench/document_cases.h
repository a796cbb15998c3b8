// The whole-document runs: one function per way of reading a deck, shared by
// the timed benchmarks and by the child processes that measure peak memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_hosts.h"
#include "host/io/host_file.h"

namespace dfbench {

struct DocumentCase {
  std::string name;   // "raw", "traverse", ...
  std::string title;  // for the table
  // `file` is the whole file, `data` what the filter reads in it.
  RunResult (*run)(const std::shared_ptr<const dfhost::ByteSource>& file,
                   const std::shared_ptr<const dfhost::ByteSource>& data, uint16_t formatId);
  // Seconds rather than milliseconds a run: timed once, and not on decks
  // marked `light` false.
  bool heavy = false;
};

// In table order: (a) raw, (b) traverse, (c) trace, (d) text, (e) svg, pdf and
// png (the last ones when the renderer is built).
const std::vector<DocumentCase>& DocumentCases();
const DocumentCase* FindCase(const std::string& name);

}  // namespace dfbench
