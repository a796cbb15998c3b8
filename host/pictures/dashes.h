// Dash patterns of pens: one table for the slides' pens and the metafiles'
// pens, which both use the Windows logical pen styles.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <span>

namespace dfhost::pictures {

// The pattern of a pen style in dash units, on and off in turn; empty for
// solid pens and styles without a pattern. Styles 1 dashed, 2 dotted,
// 3 dash-dot, 4 dash-dot-dot; a nonzero `lineStyle` (the object's line style
// code as the file stores it, when the host learnt it) selects the author's
// own pattern among 3 dotted, 4 short dashes, 5 long dashes and 6 dash-dot.
std::span<const double> DashPattern(uint32_t penStyle, uint32_t lineStyle = 0);

// Sets the dash of `cr` to the pattern scaled by `unit` (user units), or no
// dash when there is no pattern. The unit grows so that a stroke along
// `extent` never has more than a bounded number of dashes: a transform can
// stretch a line far past the page, and cairo's stroker then runs out of
// memory. Answers whether a dash was set.
bool SetDash(cairo_t* cr, std::span<const double> pattern, double unit, double extent);

}  // namespace dfhost::pictures
