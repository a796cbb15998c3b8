// `deckfilter text` as the command runs it: through the document interface
// in this process, and as whole processes (start-up included) timed by the
// wall clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench_decks.h"
#include "bench_hosts.h"
#include "host/io/host_file.h"

namespace dfbench {

// The file's bytes opened through the document interface (detection, the
// held bound of the open), then its plain text, or the JSON of `text
// --json`, into a write routine that counts the bytes.
RunResult InterfaceText(const std::shared_ptr<const dfhost::ByteSource>& file,
                        const std::shared_ptr<const dfhost::ByteSource>& data,
                        uint16_t formatId);
RunResult InterfaceJson(const std::shared_ptr<const dfhost::ByteSource>& file,
                        const std::shared_ptr<const dfhost::ByteSource>& data,
                        uint16_t formatId);

// Median and least wall time of `deckfilter text`, `text --json` and
// `info` (the command beside this program, output to /dev/null) over the
// 3-slide sample and the 3000 standard slides (compound and plain), each
// command run `runs` times in turns. False when a target was not met.
bool PrintCommandTimes(const std::filesystem::path& binDir, const std::vector<BenchDeck>& decks,
                       int runs);

}  // namespace dfbench
