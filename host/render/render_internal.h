// Pieces the shape and text halves of the renderer share.
#pragma once

#include <cairo.h>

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

void DrawTextFrame(cairo_t* cr, const model::Document& document, const model::Slide& slide,
                   const model::Item& item, const model::TextFrame& frame,
                   const DrawOptions& options);

}  // namespace dfhost::render::detail
