// EPS pictures drawn by Ghostscript, run by the host itself under bounds of
// its own: the page fixed to the picture's box, the time, the memory and the
// files it may write held, and what it sends read no further than the page.
#pragma once

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "pictures_dib.h"

namespace dfhost::pictures {

// The page Ghostscript draws an EPS onto at 144 dots per inch, as the
// GraphicsMagick reader the host used before sized it: the widest and
// tallest of the box comments (%%BoundingBox:, %%PageBoundingBox:,
// %%DocumentMedia:) at the start of a line, whole points rounded, the last
// such box's corner moved to the page's; a US letter page when none has
// an extent.
struct EpsPage {
  double width = 0;  // pixels
  double height = 0;
  double left = 0;  // the corner moved to the page's, in points
  double bottom = 0;
};
EpsPage EpsPageOf(std::span<const uint8_t> eps);

// The time Ghostscript may still take: for one picture, and what is left of
// the document's (each drawing takes what it spent).
struct GhostscriptTime {
  std::chrono::milliseconds perPicture = kMaxGhostscriptPictureTime;
  std::chrono::milliseconds perDocument = kMaxGhostscriptDocumentTime;
  std::chrono::milliseconds left = kMaxGhostscriptDocumentTime;
};

// The EPS program `eps` drawn by the "gs" found on PATH into an opaque
// image. A page past `maxPixels` (at most kMaxBitmapPixels) or 16384
// pixels a side is refused before Ghostscript runs. Safe in a host of many
// threads: nothing is allocated, locked or printed between fork and exec,
// no signal handler of the process changes, and only the child started
// here is waited for. Answers null with a one-line `error` when it cannot.
cairo_surface_t* DecodeEps(std::span<const uint8_t> eps, uint64_t maxPixels,
                           GhostscriptTime& time, std::string& error);

}  // namespace dfhost::pictures
