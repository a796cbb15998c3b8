/*
 * Derives a slide's page from its header, replacing unusable values with defaults.
 */
#include "page.h"

namespace dfhost::render {

using model::Rect;

PageGeometry PageOf(const model::Slide& slide) {
  PageGeometry page;
  const Rect& r = slide.rect;
  // Widened before subtracting, so that extreme coordinates cannot overflow.
  const double w = static_cast<double>(r.right) - r.left;
  const double h = static_cast<double>(r.bottom) - r.top;
  if (!slide.hasHeader || w <= 0 || h <= 0 || w > 1e6 || h > 1e6) {
    page.rect = Rect{0, 0, 10 * DF_UNITS_PER_INCH, 15 * DF_UNITS_PER_INCH / 2};
  } else {
    page.rect = r;
  }
  // Otherwise the default stays, which keeps zero out of PageGeometry's divisions.
  if (slide.resolutionX >= 1 && slide.resolutionX <= 1000000)
    page.unitsPerInchX = slide.resolutionX;
  if (slide.resolutionY >= 1 && slide.resolutionY <= 1000000)
    page.unitsPerInchY = slide.resolutionY;
  return page;
}

}  // namespace dfhost::render
