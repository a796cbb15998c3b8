// Pieces the shape and text halves of the renderer share.
#pragma once

#include <cairo.h>

#include <array>
#include <optional>
#include <vector>

#include "host/model/model.h"
#include "render.h"

namespace dfhost::render::detail {

void SetColor(cairo_t* cr, const model::Rgb& rgb);

// The matrix of transform items applied in order; nullopt when the result
// cannot be inverted (nothing is drawn under it then).
std::optional<cairo_matrix_t> Compose(const std::vector<model::TransformItem>& items);

// Applies `m` to the current transform when it leaves it invertible.
bool SafeTransform(cairo_t* cr, const cairo_matrix_t& m);

// Whether text of `size` user units can be drawn under the current
// transform: fonts at absurd device sizes make the font engine fail.
bool TextScaleUsable(cairo_t* cr, double size);

// A scale item's ratio; nullopt for a zero denominator.
std::optional<double> Ratio(uint32_t value);

// An 8 x 8 monochrome pattern (bit 7 leftmost) tiled at 1/96 inch a pixel
// in the current user space of `cr`: a clear bit in `clear`, a set bit in
// `set`, or not drawn when `set` is null.
cairo_pattern_t* MonochromePattern(cairo_t* cr, const std::array<uint8_t, 8>& rows,
                                   const model::Rgb& clear, const model::Rgb* set);

struct Vec {
  double x = 0;
  double y = 0;
};

// An arrowhead's width across its base and its length, for a pen of
// `penWidth` slide units.
struct ArrowSize {
  double width = 0;
  double length = 0;
};
ArrowSize ArrowheadSize(double penWidth);

// Arrowheads on an open outline: the outline shortened where a head sits
// (so that the line ends at the head's base), and each head's triangle,
// tip first.
struct PlacedArrowheads {
  std::vector<Vec> outline;
  std::vector<std::array<Vec, 3>> heads;
};
PlacedArrowheads PlaceArrowheads(std::vector<Vec> points, double penWidth, bool atStart,
                                 bool atEnd);

// How far text of this style is raised (above 0) or lowered, in slide
// units: by its percentage when the filter sent one, else a third of the
// size up or a fifth down.
double Rise(const model::CharStyle& style);

void DrawTextFrame(cairo_t* cr, const model::Document& document, const model::Slide& slide,
                   const model::Item& item, const model::TextFrame& frame,
                   const DrawOptions& options);

}  // namespace dfhost::render::detail
