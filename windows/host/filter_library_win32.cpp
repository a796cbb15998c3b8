// host/drive/filter_library.h on Windows: the DLL is loaded like any Windows host
// loads it, by LoadLibrary, and only VwGetRtns is looked up by name.
#include "host/drive/filter_library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <vector>

namespace dfhost {

FilterLibrary::FilterLibrary(const std::filesystem::path& path) : path_(path) {
  // An explicit directory keeps LoadLibrary from searching for a bare name
  // on the system path: the user named a file.
  std::filesystem::path file =
      path.has_parent_path() ? path : std::filesystem::path(".") / path;
  HMODULE module = LoadLibraryW(file.c_str());
  if (module == nullptr) {
    throw LibraryError("cannot load the filter: " + file.string() + " (error " +
                       std::to_string(GetLastError()) + ")");
  }
  // Through the generic routine type: GetProcAddress knows no signatures.
  auto getRoutines = reinterpret_cast<VwGetRtnsFn>(
      reinterpret_cast<DfRoutine>(GetProcAddress(module, "VwGetRtns")));
  if (getRoutines == nullptr) {
    FreeLibrary(module);
    throw LibraryError("cannot load the filter: " + file.string() + " has no VwGetRtns");
  }
  handle_ = module;
  getRoutines(&table_, kHostVersion);
}

FilterLibrary::~FilterLibrary() {
  FreeLibrary(static_cast<HMODULE>(handle_));
}

std::filesystem::path FilterLibraryPath(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("DECKFILTER_LIBRARY"); env != nullptr && *env != '\0') {
    return env;
  }
  std::vector<wchar_t> self(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return "deckfilter.dll";
    if (n < self.size()) break;
    self.resize(self.size() * 2);
  }
  return std::filesystem::path(self.data()).parent_path() / "deckfilter.dll";
}

}  // namespace dfhost
