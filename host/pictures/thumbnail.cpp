/*
 * Draws a document's stored thumbnail into a new cairo image and returns it as PNG bytes. The
 * picture is decoded to a cairo surface first; whether that is an image surface or a drawing
 * decides how the output size is chosen and how edges are treated. The decoded surface belongs to
 * this code, so each return after decoding releases it.
 */
#include "thumbnail.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "pictures.h"

namespace dfhost::pictures {

// cairo hands over the PNG in pieces, so each is appended to the string behind `closure`.
// Exceptions become a status because they must not unwind through cairo's C code.
extern "C" cairo_status_t AppendToString(void* closure, const unsigned char* data,
                                         unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
}

std::optional<std::string> ThumbnailPng(const Thumbnail& thumbnail, int size,
                                        std::string& error) {
  if (thumbnail.kind == Thumbnail::Kind::EnhancedMetafile ||
      thumbnail.kind == Thumbnail::Kind::Other) {
    error = std::string("the thumbnail is a ") + ThumbnailKindName(thumbnail.kind) +
            ", which this program does not draw";
    return std::nullopt;
  }
  Kind kind = Kind::Unknown;
  const Decoded picture = Decode(thumbnail.data, kind, error);
  if (picture.surface == nullptr) {
    // Decode's own message is kept as the tail; with no known kind it stands alone.
    if (kind != Kind::Unknown)
      error = std::string("cannot decode the ") + KindName(kind) + " thumbnail: " + error;
    return std::nullopt;
  }
  const bool drawing = cairo_surface_get_type(picture.surface) != CAIRO_SURFACE_TYPE_IMAGE;
  // The shape: the metafile's extent when it gives one, else the picture's.
  double shapeW = picture.width, shapeH = picture.height;
  if (drawing && thumbnail.width > 0 && thumbnail.height > 0) {
    shapeW = thumbnail.width;
    shapeH = thumbnail.height;
  }
  // Comes before the divisions below; the negated form also rejects NaN.
  if (!(picture.width > 0 && picture.height > 0 && shapeW > 0 && shapeH > 0)) {
    cairo_surface_destroy(picture.surface);
    error = "the thumbnail has no size";
    return std::nullopt;
  }
  double width = shapeW, height = shapeH;
  if (drawing || size > 0) {
    const double side = std::clamp(size > 0 ? size : kThumbnailSize, 1, kMaxThumbnailSize);
    // A 400 by 300 extent with no size asked gives 256 / 400 = 0.64, so 256 by 192 pixels.
    const double scale = side / std::max(shapeW, shapeH);
    width = shapeW * scale;
    height = shapeH * scale;
  }
  // A very flat shape can round to 0, which the lower bound lifts to one pixel.
  const int w = std::clamp(static_cast<int>(std::lround(width)), 1, kMaxThumbnailSize);
  const int h = std::clamp(static_cast<int>(std::lround(height)), 1, kMaxThumbnailSize);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(image);
  // RGB24 has no alpha, so transparent parts show this white.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, w / picture.width, h / picture.height);
  cairo_set_source_surface(cr, picture.surface, 0, 0);
  // A bitmap's edge pixels run to the image's edge instead of fading into
  // what lies beyond them.
  if (!drawing) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(picture.surface);
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(image, AppendToString, &png);
  cairo_surface_destroy(image);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = std::string("cannot write the image: ") + cairo_status_to_string(status);
    return std::nullopt;
  }
  return png;
}

}  // namespace dfhost::pictures
