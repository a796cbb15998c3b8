// The document interface's output kinds and the names `render` gives their
// files, so that a caller writing many documents names them the same way.
#include <string>
#include <vector>

#include "document_internal.h"
#include "host/render/output_kinds.h"

namespace dfapi {

namespace {

// The list is built on the first call and never changed afterwards, so addresses of its elements
// stay valid until the process exits. If building it throws, the static stays uninitialised and
// the next call tries again.
const std::vector<deckfilter_output_kind>& Kinds() {
  static const std::vector<deckfilter_output_kind> kinds = [] {
    std::vector<deckfilter_output_kind> all;
    for (const dfhost::render::OutputKind* kind : dfhost::render::OutputKinds()) {
      all.push_back({sizeof(deckfilter_output_kind), kind->name, kind->extension,
                     kind->perSlide ? 1 : 0, kind->pixels ? 1 : 0, kind->fileName});
    }
    return all;
  }();
  return kinds;
}

}  // namespace

}  // namespace dfapi

using dfapi::Barrier;
using dfapi::Failure;

extern "C" {

// Callers can count up from 0 until they get null. A failure while the list is being built gives
// null as well, because no exception may leave a C function.
const deckfilter_output_kind* deckfilter_output_kind_at(size_t index) {
  try {
    const auto& kinds = dfapi::Kinds();
    return index < kinds.size() ? &kinds[index] : nullptr;
  } catch (...) {
    return nullptr;
  }
}

int deckfilter_output_file_name(const char* kind, const char* stem, uint32_t slide,
                                uint32_t count, deckfilter_write_fn write, void* context,
                                deckfilter_error* error) {
  return Barrier(error, [&] {
    const dfhost::render::OutputKind* found =
        dfhost::render::FindOutputKind(kind != nullptr ? kind : "");
    if (found == nullptr)
      throw Failure(DECKFILTER_ERROR_USAGE,
                    std::string("not an output kind: ") + (kind ? kind : ""));
    if (stem == nullptr || write == nullptr)
      throw Failure(DECKFILTER_ERROR_USAGE, "no stem or no write routine");
    // Only a kind that holds one slide has its number checked; with a count of 0 every number is
    // refused, since none is both at least 1 and at most 0.
    if (found->perSlide && (slide < 1 || slide > count)) {
      throw Failure(DECKFILTER_ERROR_USAGE,
                    "no slide " + std::to_string(slide) + " of " + std::to_string(count));
    }
    // For a kind that holds the whole document the slide argument is ignored and 1 stands in. One
    // number goes in, and the first file's name is the answer.
    const std::vector<dfhost::render::OutputFile> files =
        dfhost::render::OutputFiles(*found, stem, {found->perSlide ? slide : 1}, count);
    dfapi::CallerSink(write, context).Send(files.front().name);
    return DECKFILTER_OK;
  });
}

}  // extern "C"
