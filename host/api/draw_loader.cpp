#include <dlfcn.h>

#include <string>

#include "draw_module.h"
#include "host/drive/installed.h"

namespace dfapi {

const dfapi_draw_table* DrawModule(const char*& problem) {
  struct Loaded {
    const dfapi_draw_table* table = nullptr;
    std::string problem;
  };
  // Loaded by the first thread that draws; the others wait for it.
  static const Loaded loaded = [] {
    Loaded result;
    const std::string relative = std::string(dfhost::kModuleFolder) + "/libdeckfilter_draw.so";
    void* handle = dfhost::OpenModule(relative, "DECKFILTER_DRAW_MODULE");
    const auto entry =
        handle != nullptr
            ? reinterpret_cast<dfapi_draw_module_fn>(dlsym(handle, kDrawModuleEntry))
            : nullptr;
    result.table = entry != nullptr ? entry(kDrawTableVersion) : nullptr;
    if (handle == nullptr) {
      const char* why = dlerror();
      result.problem = "the drawing module (" + relative +
                       " in the library directory) cannot be loaded" +
                       (why != nullptr ? std::string(": ") + why : std::string());
    } else if (result.table == nullptr) {
      result.problem =
          "the drawing module (libdeckfilter_draw.so) answers no table of version " +
          std::to_string(kDrawTableVersion);
    }
    return result;
  }();
  problem = loaded.problem.c_str();
  return loaded.table;
}

}  // namespace dfapi
