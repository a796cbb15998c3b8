// The synthetic decks of the benchmarks, made by the fixture writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/io/host_file.h"

namespace dfbench {

struct BenchDeck {
  std::string name;
  std::string description;
  uint16_t formatId = DF_FORMAT_LE4;
  bool compound = false;
  std::filesystem::path path;                      // where the deck was written
  std::shared_ptr<const dfhost::ByteSource> file;  // the whole file, in memory
  std::shared_ptr<const dfhost::ByteSource> data;  // what the filter reads (PP40 of a compound)
  uint64_t objects = 0;
  uint64_t texts = 0;
  uint64_t slides = 0;
  uint64_t records = 0;  // output routine calls of one traversal
  bool light = true;     // small enough to render within the time of a bench run
};

// Writes every deck into `dir` (made when missing) and loads it.
std::vector<BenchDeck> MakeDecks(const std::filesystem::path& dir);

// The deck of `name` written to `path`; false for an unknown name.
bool WriteNamedDeck(const std::string& name, const std::filesystem::path& path);

}  // namespace dfbench
