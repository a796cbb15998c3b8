// Windows metafiles played onto cairo through libwmf's player (libwmflite),
// so that they stay vector drawings in SVG and PDF output.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dfhost::pictures {

// The metafile (placeable or not) as a recording surface whose drawing
// fills (0, 0) to (width, height). Null with `error` set when it cannot be
// played.
cairo_surface_t* PlayWmf(const uint8_t* data, size_t size, double& width, double& height,
                         std::string& error);

}  // namespace dfhost::pictures
