// Arrowheads: where they sit on an open outline and how large they are.
#include <algorithm>
#include <cmath>

#include "render_internal.h"

namespace dfhost::render::detail {

namespace {

// An arrowhead of an 8-unit (1 point) pen is 5 points across and 7.5 long,
// as the application's arrows on its thinnest lines; thicker pens get
// proportionally larger heads.
constexpr double kThinnestPen = 8;
constexpr double kWidthPerPen = 5;
constexpr double kLengthPerWidth = 1.5;

double Distance(const Vec& a, const Vec& b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

// Removes `length` from the start of the polyline, which then starts where
// the arrowhead's base meets it.
void CutFromStart(std::vector<Vec>& points, double length) {
  double left = length;
  size_t i = 0;
  while (i + 1 < points.size()) {
    const double d = Distance(points[i], points[i + 1]);
    if (d >= left && d > 0) {
      const double t = left / d;
      const Vec at{points[i].x + (points[i + 1].x - points[i].x) * t,
                   points[i].y + (points[i + 1].y - points[i].y) * t};
      points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(i));
      points.front() = at;
      return;
    }
    left -= d;
    ++i;
  }
  points.erase(points.begin(), points.end() - 1);
}

// A head at `tip` pointing away from `toward` (the outline's next point),
// so that it lies along the outline's last stretch however short that is.
std::array<Vec, 3> Head(const Vec& tip, const Vec& toward, double length, double width) {
  const double d = Distance(tip, toward);
  const double ux = d > 0 ? (toward.x - tip.x) / d : 0;
  const double uy = d > 0 ? (toward.y - tip.y) / d : 0;
  const Vec base{tip.x + ux * length, tip.y + uy * length};
  const double h = width / 2;
  return {tip, Vec{base.x - uy * h, base.y + ux * h}, Vec{base.x + uy * h, base.y - ux * h}};
}

}  // namespace

ArrowSize ArrowheadSize(double penWidth) {
  const double width = kWidthPerPen * std::max(penWidth, kThinnestPen);
  return {width, width * kLengthPerWidth};
}

PlacedArrowheads PlaceArrowheads(std::vector<Vec> points, double penWidth, bool atStart,
                                 bool atEnd) {
  PlacedArrowheads placed;
  // Repeated points give no direction.
  points.erase(std::unique(points.begin(), points.end(),
                           [](const Vec& a, const Vec& b) { return a.x == b.x && a.y == b.y; }),
               points.end());
  if (points.size() < 2 || (!atStart && !atEnd)) {
    placed.outline = std::move(points);
    return placed;
  }
  double total = 0;
  for (size_t i = 0; i + 1 < points.size(); ++i) total += Distance(points[i], points[i + 1]);
  const ArrowSize size = ArrowheadSize(penWidth);
  // A head never takes more than its share of a short outline.
  const double length = std::min(size.length, total / ((atStart && atEnd) ? 2 : 1));
  const double width = size.width * (size.length > 0 ? length / size.length : 0);
  auto headAtFront = [&] {
    placed.heads.push_back(Head(points[0], points[1], length, width));
    CutFromStart(points, length);
  };
  if (atEnd) {
    std::reverse(points.begin(), points.end());
    headAtFront();
    std::reverse(points.begin(), points.end());
  }
  if (atStart && points.size() >= 2) headAtFront();
  placed.outline = std::move(points);
  return placed;
}

}  // namespace dfhost::render::detail
