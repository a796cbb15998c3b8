#include "filter_library.h"

#include <dlfcn.h>

#include <cstdlib>

#include "host/io/installed.h"

namespace dfhost {

FilterLibrary::FilterLibrary(const std::filesystem::path& path) : path_(path) {
  // A bare name would make dlopen search the library path; the user named a
  // file, so look for exactly that file.
  std::string file = path.string();
  if (file.find('/') == std::string::npos) file = "./" + file;
  handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    throw LibraryError("cannot load the filter: " + std::string(reason ? reason : file));
  }
  void* symbol = ::dlsym(handle_, "VwGetRtns");
  if (symbol == nullptr) {
    ::dlclose(handle_);
    throw LibraryError("cannot load the filter: " + file + " has no VwGetRtns");
  }
  auto getRoutines = reinterpret_cast<VwGetRtnsFn>(symbol);
  getRoutines(&table_, kHostVersion);
}

FilterLibrary::~FilterLibrary() {
  ::dlclose(handle_);
}

std::filesystem::path FilterLibraryPath(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("DECKFILTER_LIBRARY"); env != nullptr && *env != '\0') {
    return env;
  }
  return InstalledFile(kFilterFileName);
}

}  // namespace dfhost
