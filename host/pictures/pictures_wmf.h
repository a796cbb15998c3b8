// Windows metafiles played onto cairo through libwmf's player (libwmflite),
// so that they stay vector drawings in SVG and PDF output.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pictures_dib.h"

namespace dfhost::pictures {

// The metafile (placeable or not) as a recording surface whose drawing
// fills (0, 0) to (width, height). Null with `error` set when it cannot be
// played. The bitmaps of its records hold at most `maxPixels` together
// (later ones are left out); `pixels`, when given, is set to what they hold.
cairo_surface_t* PlayWmf(const uint8_t* data, size_t size, double& width, double& height,
                         std::string& error, uint64_t maxPixels = kMaxBitmapPixels,
                         uint64_t* pixels = nullptr);

// Plays the metafile straight onto `cr`, its frame at (0, 0)-(width, height)
// of the current user space, width and height as PlayWmf gives them. Image
// surfaces draw a recording that is scaled down smaller than it is (cairo
// 1.16 misses a few pixels at a fifth of its size), so raster output plays
// the metafile again instead. False with `error` set when it cannot be
// played.
bool PlayWmfOnto(cairo_t* cr, const uint8_t* data, size_t size, std::string& error);

// The records one playing of the metafile (placeable or not) goes through:
// up to its end record, or to the first record that does not fit in it.
uint64_t MetafileRecords(const uint8_t* data, size_t size);

}  // namespace dfhost::pictures
