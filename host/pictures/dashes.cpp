#include "dashes.h"

#include <array>
#include <cmath>

#include "deckfilter/protocol.h"

namespace dfhost::pictures {

namespace {

// Windows draws wide pens' patterns in multiples of the width: dash 3 on
// 1 off, dot 1 on 1 off.
constexpr double kDash[] = {3, 1};
constexpr double kDot[] = {1, 1};
constexpr double kDashDot[] = {3, 1, 1, 1};
constexpr double kDashDotDot[] = {3, 1, 1, 1, 1, 1};
// The file's own line styles, as an independent reader of the samples
// draws them at a 1 pt line: dots 1 pt apart, dashes of 2 and of 4 pt with
// equal gaps, and a 2 pt dash, 1 pt dot with 2 pt gaps.
constexpr double kShortDash[] = {2, 2};
constexpr double kLongDash[] = {4, 4};
constexpr double kFileDashDot[] = {2, 2, 1, 2};

constexpr size_t kMostDashes = 100000;

}  // namespace

std::span<const double> DashPattern(uint32_t penStyle, uint32_t lineStyle) {
  if (penStyle == DF_PEN_SOLID || penStyle >= DF_PEN_NONE) return {};
  switch (lineStyle) {
    case 3:
      return kDot;
    case 4:
      return kShortDash;
    case 5:
      return kLongDash;
    case 6:
      return kFileDashDot;
    default:
      break;
  }
  switch (penStyle) {
    case DF_PEN_DASHED:
      return kDash;
    case DF_PEN_DOTTED:
      return kDot;
    case DF_PEN_DASH_DOT:
      return kDashDot;
    default:  // 4, the Windows dash-dot-dot
      return kDashDotDot;
  }
}

bool SetDash(cairo_t* cr, std::span<const double> pattern, double unit, double extent) {
  if (pattern.empty() || !(unit > 0) || !std::isfinite(unit)) {
    cairo_set_dash(cr, nullptr, 0, 0);
    return false;
  }
  double period = 0;
  for (double length : pattern) period += length;
  if (std::isfinite(extent) && extent / (unit * period) > kMostDashes)
    unit = extent / (period * kMostDashes);
  std::array<double, 8> dashes{};
  const size_t count = std::min(pattern.size(), dashes.size());
  for (size_t i = 0; i < count; ++i) dashes[i] = pattern[i] * unit;
  cairo_set_dash(cr, dashes.data(), static_cast<int>(count), 0);
  return true;
}

}  // namespace dfhost::pictures
