// libFuzzer target: the slide model and the renderer, fed with what the
// filter sends for the input (the same input layout and host files as
// fuzz_filter), each slide drawn onto a small in-memory surface. Pictures
// are drawn as placeholders: decoding them is the picture library's
// business, not this system's.
#include <cairo.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"
#include "host/model/model_driver.h"
#include "host/render/render.h"

// Font configuration and the text layout libraries keep process-wide
// caches that live until exit; they are not the document's memory.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libglib\n"
         "leak:libgobject\nleak:libcairo\nleak:libpixman\nleak:libfreetype\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const dffuzz::FuzzInput input = dffuzz::ParseInput(data, size);
  dffuzz::FuzzFiles files(input);
  FilterEntryTable table{};
  VwGetRtns(&table, DF_TABLE_VERSION);
  dfhost::model::LoadOptions options;
  options.formatId = input.formatId;
  options.sectionLimit = 64;
  dfhost::model::LoadResult loaded = dfhost::model::LoadDocument(table, files.root(), options);
  if (files.openSubFiles() != 0) __builtin_trap();

  // A surface of 96 x 72 pixels: 9.6 device units per inch on the default
  // 10 x 7.5 inch page; every item is still transformed and drawn.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 72);
  size_t drawn = 0;
  for (const dfhost::model::Slide &slide : loaded.document.slides) {
    if (drawn++ == 8) break;
    cairo_t *cr = cairo_create(surface);
    dfhost::render::DrawSlide(cr, loaded.document, slide, 9.6, {});
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) __builtin_trap();
    cairo_destroy(cr);
  }
  cairo_surface_destroy(surface);
  return 0;
}
