// Helpers of the host tests: in-memory documents, compound files written
// with libgsf, the real filter run in-process, and the CLI run as a process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/trace/trace_driver.h"

namespace dfhost::test {

using Bytes = std::vector<uint8_t>;

// A compound file holding the named streams (top level).
Bytes CompoundFile(const std::vector<std::pair<std::string, Bytes>>& streams);

// The first bytes of presentation data: magic in the given byte order, then
// the generation word, then `padding` zero bytes.
Bytes DataHeader(bool bigEndian, uint32_t generation, size_t padding = 24);

// `prefix` bytes of 0x55 followed by `data`.
Bytes WithPrefix(const Bytes& data, size_t prefix = 128);

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// A directory that is removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct TraceRun {
  std::string trace;
  DriveResult result;
  size_t subFilesLeftOpen = 0;
};

// Traces `bytes` with the real filter library, in this process.
TraceRun TraceWithFilter(const Bytes& bytes, uint16_t formatId, RecorderOptions recorder = {},
                         bool saveRestore = false);

struct ProcessRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the deckfilter command with `arguments` (each passed as one word),
// standard input read from `input` when given.
ProcessRun RunCli(const std::vector<std::string>& arguments,
                  const std::filesystem::path& input = {});
// The same with standard output going to `output` (e.g. /dev/full); `out`
// then stays empty unless `output` is a regular file.
ProcessRun RunCliTo(const std::vector<std::string>& arguments,
                    const std::filesystem::path& output,
                    const std::filesystem::path& input = {});

std::filesystem::path SamplePath(const std::string& name);

// Whether `err` is one line, "deckfilter: ...", as every command's error is.
bool OneErrorLine(const std::string& err);

}  // namespace dfhost::test
