#include <string>

#include "draw_module.h"
#include "host/io/installed.h"

namespace dfapi {

const dfapi_draw_table* DrawModule(const char*& problem) {
  struct Loaded {
    const dfapi_draw_table* table = nullptr;
    std::string problem;
  };
  // Loaded by the first thread that draws; the others wait for it.
  static const Loaded loaded = [] {
    Loaded result;
    result.table = dfhost::ModuleTable<dfapi_draw_table>(
        "the drawing module", "libdeckfilter_draw.so", "DECKFILTER_DRAW_MODULE",
        kDrawModuleEntry, kDrawTableVersion, result.problem);
    return result;
  }();
  problem = loaded.problem.c_str();
  return loaded.table;
}

}  // namespace dfapi
