// The batch report: JSON Lines, one line per input, each written whole or
// not at all, so that a reader (or a run that goes on from it) never meets
// half a line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "output_tree.h"

namespace dfhost::batch {

class ReportFile {
 public:
  // The report `name` in the tree's root. A new one is made under a
  // temporary name (O_EXCL|O_NOFOLLOW) and renamed over whatever stood
  // there, so a link at the name is replaced, not written through. With
  // `earlier`, the report of an earlier run is kept instead: its whole
  // lines are handed back, a line cut short at its end is removed, and new
  // lines follow (a link at the name is refused). Throws OutputError.
  static ReportFile InTree(const OutputTree& tree, const std::string& name,
                           std::vector<std::string>* earlier);
  // The report at `path` as named (the caller's file, /dev/stdout, ...),
  // emptied, or with `earlier` kept as above.
  static ReportFile AtPath(const std::filesystem::path& path,
                           std::vector<std::string>* earlier);

  const std::filesystem::path& path() const { return path_; }

  // Appends `line` and its newline. When they cannot be written whole,
  // what was written of them is cut off again (where the file can be cut:
  // not on a pipe) and the answer is false, `error` saying why.
  bool WriteLine(std::string_view line, std::string& error);

 private:
  ReportFile(std::filesystem::path path, Fd fd);
  static void KeepEarlier(const std::filesystem::path& path, int fd,
                          std::vector<std::string>& earlier);

  std::filesystem::path path_;
  Fd fd_;
  // Where the next line starts (-1: a pipe, which cannot be cut), kept
  // here rather than asked of the kernel for every line.
  int64_t end_ = -1;
  std::string text_;  // the line being written with its newline, kept for the next
};

}  // namespace dfhost::batch
