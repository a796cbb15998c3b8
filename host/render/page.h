// The page a slide is drawn on, from its header alone (no drawing: the
// document interface answers page sizes without loading cairo).
#pragma once

#include "host/model/model.h"

namespace dfhost::render {

// The page of a slide: its rectangle in slide units and its size in inches.
struct PageGeometry {
  model::Rect rect;
  double unitsPerInchX = DF_UNITS_PER_INCH;
  double unitsPerInchY = DF_UNITS_PER_INCH;
  double WidthInches() const { return (rect.right - rect.left) / unitsPerInchX; }
  double HeightInches() const { return (rect.bottom - rect.top) / unitsPerInchY; }
};
// A usable page even for a missing or absurd header (10 x 7.5 inches then).
PageGeometry PageOf(const model::Slide& slide);

}  // namespace dfhost::render
