// libFuzzer target: the host's own picture decoding, fed with the bytes of
// a picture block as the cache reads them: the kind recognised, bitmaps
// through our bitmap reader, metafiles through the player onto cairo, and
// the result drawn scaled onto a small surface as the renderer draws it
// (metafiles played again onto it, as raster output does). Mac pictures
// go to GraphicsMagick in a module of its own and are left out; of EPS,
// which Ghostscript draws, only the reading of its page's size is fed.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/pictures/pictures.h"
#include "host/pictures/pictures_wmf.h"

extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo\nleak:libpixman\nleak:libfreetype\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using dfhost::pictures::Kind;
  const std::span<const uint8_t> bytes(data, size);
  const dfhost::pictures::Recognised recognised = dfhost::pictures::Recognise(bytes);
  if (recognised.kind == Kind::Eps || recognised.kind == Kind::DosEps) {
    const dfhost::pictures::EpsPage page =
        dfhost::pictures::EpsPageOf(bytes.subspan(recognised.start));
    if (!(page.width > 0 && page.height > 0)) __builtin_trap();
    return 0;
  }
  if (recognised.kind == Kind::Pict || recognised.kind == Kind::Unknown) return 0;
  Kind kind = Kind::Unknown;
  std::string error;
  const dfhost::pictures::Decoded picture = dfhost::pictures::Decode(bytes, kind, error);
  if (picture.surface == nullptr) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  cairo_surface_t *target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 48);
  cairo_t *cr = cairo_create(target);
  if (picture.width > 0 && picture.height > 0) {
    cairo_scale(cr, 64 / picture.width, 48 / picture.height);
    if (!picture.metafile.empty()) {
      dfhost::pictures::PlayWmfOnto(cr, picture.metafile.data(), picture.metafile.size(),
                                    error);
    }
    cairo_set_source_surface(cr, picture.surface, 0, 0);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  cairo_surface_destroy(picture.surface);
  return 0;
}
