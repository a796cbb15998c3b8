// Loads the filter library and fills its entry table. Only VwGetRtns is
// looked up by name; everything else is reached through the table.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "deckfilter/deckfilter.h"

namespace dfhost {

class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FilterLibrary {
 public:
  // Throws LibraryError with a one-line reason.
  explicit FilterLibrary(const std::filesystem::path& path);
  ~FilterLibrary();
  FilterLibrary(const FilterLibrary&) = delete;
  FilterLibrary& operator=(const FilterLibrary&) = delete;

  const FilterEntryTable& table() const { return table_; }
  const std::filesystem::path& path() const { return path_; }

  // The version the host announces to VwGetRtns.
  static constexpr uint16_t kHostVersion = DF_TABLE_VERSION;

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
  FilterEntryTable table_{};
};

// The filter's file as installed: its SONAME.
constexpr const char* kFilterFileName = "libdeckfilter.so.0";

// The library to load: `option` when not empty, else $DECKFILTER_LIBRARY
// when set, else the installed filter (InstalledFile).
std::filesystem::path FilterLibraryPath(const std::string& option);

}  // namespace dfhost
