// The drawing module (lib/deckfilter/libdeckfilter_draw.so): the renderer,
// the pictures and the libraries they need (cairo, pango, libpng, libwmf),
// loaded by the host library the first time something is drawn, so that
// opening documents and reading their text never load them.
//
// The module exports one C routine, deckfilter_draw_module, answering the
// table of its routines for the version asked. Every routine is an
// exception barrier: it answers a status and fills *error. Both sides are
// built from the same tree: documents cross as the host library's own
// handle, whose drawing state belongs to the module and whose slides the
// host library reads (the routine it lends, `slide`). The module links its
// own copy of the lower layers' code it calls (the summary and picture
// streams of host/io); their state lives in the document's byte source,
// which the host library made and whose own routines serve both sides, and
// the little process-wide state of those layers is made to exist once per
// copy (host/io/host_file.cpp). The drawing lock and the fonts are the
// module's alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "deckfilter/document.h"

namespace dfhost {
struct Thumbnail;
namespace model {
struct Slide;
}
}  // namespace dfhost

extern "C" {

// What the host library lends the module for one call.
struct dfapi_draw_host {
  // Slide 1..count of the document, valid until the next call (the caller
  // of the module's routine holds the document's slideMutex); null with
  // *error filled for another number or a slide that cannot be read again.
  const dfhost::model::Slide* (*slide)(const deckfilter_document* document, uint32_t number,
                                       deckfilter_error* error);
};

struct dfapi_draw_table {
  uint32_t version;  // kDrawTableVersion
  // deckfilter_render_slides, with the arguments checked and the
  // document's slideMutex held.
  int (*render)(const deckfilter_document* document, const uint32_t* slides, size_t slideCount,
                const char* kind, double dpi, deckfilter_write_fn write, void* context,
                const dfapi_draw_host* host, deckfilter_error* error);
  // deckfilter_draw, with the document's slideMutex held.
  int (*draw)(const deckfilter_document* document, uint32_t slide, struct _cairo* cr,
              double unitsPerInch, const dfapi_draw_host* host, deckfilter_error* error);
  // A stored thumbnail as PNG (dfhost::pictures::ThumbnailPng): status
  // DECKFILTER_NOT_PRESENTATION with the reason when it cannot be drawn.
  int (*thumbnailPng)(const dfhost::Thumbnail* thumbnail, int size, deckfilter_write_fn write,
                      void* context, deckfilter_error* error);
};

using dfapi_draw_module_fn = const dfapi_draw_table* (*)(uint32_t version);

}  // extern "C"

namespace dfapi {

constexpr uint32_t kDrawTableVersion = 1;
constexpr const char* kDrawModuleEntry = "deckfilter_draw_module";

// The module's table, loaded once per process on first use, from
// $DECKFILTER_DRAW_MODULE or else the folder of the host's modules in the
// library directory; null with `problem` (one line) when it cannot be
// loaded or is of another version.
const dfapi_draw_table* DrawModule(const char*& problem);

}  // namespace dfapi
