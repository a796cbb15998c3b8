#include "render.h"

#include <cairo-svg.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/pictures/dashes.h"
#include "host/pictures/pictures.h"
#include "host/pictures/pictures_wmf.h"
#include "render_internal.h"

namespace dfhost::render {

namespace detail {

void SetColor(cairo_t* cr, const model::Rgb& rgb) {
  cairo_set_source_rgb(cr, rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0);
}

std::optional<double> Ratio(uint32_t value) {
  const auto numerator = static_cast<int16_t>(value >> 16);
  const auto denominator = static_cast<uint16_t>(value & 0xFFFF);
  if (denominator == 0) return std::nullopt;
  return static_cast<double>(numerator) / denominator;
}

namespace {

bool Invertible(const cairo_matrix_t& m) {
  cairo_matrix_t copy = m;
  const double values[] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  for (double v : values) {
    if (!std::isfinite(v) || std::fabs(v) > 1e12) return false;
  }
  return cairo_matrix_invert(&copy) == CAIRO_STATUS_SUCCESS;
}

// One item: rotation by tenths of a degree, counterclockwise as seen on the
// slide, or a scale about the origin with an optional offset.
cairo_matrix_t ItemMatrix(const model::TransformItem& item) {
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  const double ox = item.origin.x;
  const double oy = item.origin.y;
  if (item.kind == DF_ITEM_ROTATE) {
    const double a = item.angle / 10.0 * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    cairo_matrix_init(&m, c, -s, s, c, ox - ox * c - oy * s, oy + ox * s - oy * c);
    return m;
  }
  if ((item.kind & DF_ITEM_SCALE_XY) == 0) return m;
  double sx = 1;
  double sy = 1;
  if (item.kind & DF_ITEM_SCALE_X) sx = Ratio(item.xScale).value_or(1);
  if (item.kind & DF_ITEM_SCALE_Y) sy = Ratio(item.yScale).value_or(1);
  const double dx = (item.kind & DF_ITEM_MOVE_X) ? item.offset.x : 0;
  const double dy = (item.kind & DF_ITEM_MOVE_Y) ? item.offset.y : 0;
  cairo_matrix_init(&m, sx, 0, 0, sy, ox + dx - sx * ox, oy + dy - sy * oy);
  return m;
}

}  // namespace

std::optional<cairo_matrix_t> Compose(const std::vector<model::TransformItem>& items) {
  cairo_matrix_t total;
  cairo_matrix_init_identity(&total);
  for (const model::TransformItem& item : items) {
    const cairo_matrix_t m = ItemMatrix(item);
    cairo_matrix_t next;
    cairo_matrix_multiply(&next, &total, &m);
    total = next;
  }
  if (!Invertible(total)) return std::nullopt;
  return total;
}

bool TextScaleUsable(cairo_t* cr, double size) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double sx = std::hypot(m.xx, m.yx) * size;
  const double sy = std::hypot(m.xy, m.yy) * size;
  const double area = std::fabs(m.xx * m.yy - m.xy * m.yx) * size * size;
  auto usable = [](double v) { return std::isfinite(v) && v > 0.01 && v < 50000; };
  // A nearly flat transform is as bad as a tiny one.
  return usable(sx) && usable(sy) && std::isfinite(area) && area > 1e-3 * sx * sy;
}

bool SafeTransform(cairo_t* cr, const cairo_matrix_t& m) {
  cairo_matrix_t current;
  cairo_get_matrix(cr, &current);
  cairo_matrix_t next;
  cairo_matrix_multiply(&next, &m, &current);
  if (!Invertible(next)) return false;
  cairo_set_matrix(cr, &next);
  return true;
}

}  // namespace detail

namespace {

using namespace model;
using detail::Compose;
using detail::SafeTransform;
using detail::SetColor;

// Pattern pixels are 1/96 inch, as on the screens the patterns were made for.
constexpr double kPatternPixel = DF_UNITS_PER_INCH / 96.0;
// A point in slide units.
constexpr double kPoint = DF_UNITS_PER_INCH / 72.0;
// Coordinates beyond this are not drawn: cairo's fixed-point space ends near
// 2^23 device units.
constexpr double kMaxCoordinate = 1 << 21;

// Whether `cr` draws pixels (PNG output) rather than a vector page.
bool RasterTarget(cairo_t* cr) {
  return cairo_surface_get_type(cairo_get_group_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE;
}

bool Sane(double v) {
  return std::isfinite(v) && std::fabs(v) < kMaxCoordinate;
}
bool SaneRect(const Rect& r) {
  return Sane(r.left) && Sane(r.top) && Sane(r.right) && Sane(r.bottom);
}

}  // namespace

// The 8 x 8 tile: a bitmap drawn with square pixels, or on PDF pages the
// clear bits as rectangles (in runs along each row), so that a PDF page
// holds no image but the slides' pictures. SVG pages keep the bitmap (an
// 8 x 8 image in a <pattern>): cairo 1.16's SVG surface leaks every
// recording it draws repeated.
cairo_pattern_t* detail::MonochromePattern(cairo_t* cr, const std::array<uint8_t, 8>& rows,
                                           const Rgb& clear, const Rgb* set) {
  auto bit = [&](int x, int y) { return ((rows[static_cast<size_t>(y)] >> (7 - x)) & 1) != 0; };
  cairo_surface_t* tile = nullptr;
  if (cairo_surface_get_type(cairo_get_group_target(cr)) == CAIRO_SURFACE_TYPE_PDF) {
    cairo_rectangle_t extents{0, 0, 8, 8};
    tile = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* t = cairo_create(tile);
    if (set != nullptr) {
      SetColor(t, *set);
      cairo_paint(t);
    }
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8;) {
        int end = x;
        while (end < 8 && !bit(end, y)) ++end;
        if (end > x) cairo_rectangle(t, x, y, end - x, 1);
        x = end + 1;
      }
    }
    SetColor(t, clear);
    cairo_fill(t);
    cairo_destroy(t);
  } else {
    tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(tile);
    unsigned char* data = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    for (int y = 0; y < 8; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
      for (int x = 0; x < 8; ++x) {
        const Rgb* c = bit(x, y) ? set : &clear;
        row[x] = c == nullptr ? 0
                              : (0xFFu << 24 | static_cast<uint32_t>(c->red) << 16 |
                                 static_cast<uint32_t>(c->green) << 8 | c->blue);
      }
    }
    cairo_surface_mark_dirty(tile);
  }
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
  cairo_surface_destroy(tile);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, 1 / kPatternPixel, 1 / kPatternPixel);
  cairo_pattern_set_matrix(pattern, &m);
  return pattern;
}

namespace {

cairo_pattern_t* PatternSource(cairo_t* cr, const Document& document, const Slide& slide,
                               const GraphicsState& state) {
  const PatternBitmap* bitmap = document.Pattern(state.brush.id);
  if (bitmap == nullptr) return nullptr;
  // A set bit shows the background, as in a monochrome pattern brush.
  const Rgb back = slide.Resolve(state.backgroundColor);
  return detail::MonochromePattern(cr, bitmap->rows, slide.Resolve(state.brush.color),
                                   state.backgroundMode == kOpaque ? &back : nullptr);
}

void AddStop(cairo_pattern_t* p, double at, const Rgb& c) {
  cairo_pattern_add_color_stop_rgb(p, at, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

// A linear shading over the box (x0, y0)-(x1, y1) from `first` to `second`.
// The angle is the direction of the change, counterclockwise from
// left-to-right; a position of 50 makes it axial: `first` on both edges and
// `second` on the middle line, as the files' "from the centre" shadings
// look (the brush colour, the object's fill, stays at the edges).
cairo_pattern_t* LinearShading(const GradientDesc& g, const Rgb& first, const Rgb& second,
                               double x0, double y0, double x1, double y1) {
  const double w = x1 - x0;
  const double h = y1 - y0;
  const double a = g.angle * std::numbers::pi / 180.0;
  const double dx = std::cos(a);
  const double dy = -std::sin(a);
  const double half = std::fabs(w / 2 * dx) + std::fabs(h / 2 * dy);
  const double cx = x0 + w / 2;
  const double cy = y0 + h / 2;
  cairo_pattern_t* linear = cairo_pattern_create_linear(cx - dx * half, cy - dy * half,
                                                        cx + dx * half, cy + dy * half);
  if (g.x == 50 || g.y == 50) {
    AddStop(linear, 0, first);
    AddStop(linear, 0.5, second);
    AddStop(linear, 1, first);
  } else {
    AddStop(linear, 0, first);
    AddStop(linear, 1, second);
  }
  return linear;
}

// Adds the convex polygon of the box (x0, y0)-(x1, y1) cut down to the
// half-planes a·x + b·y + c >= 0 of `cuts` to the path.
struct HalfPlane {
  double a, b, c;
};
void AddCutBox(cairo_t* cr, double x0, double y0, double x1, double y1,
               const std::vector<HalfPlane>& cuts) {
  std::vector<std::array<double, 2>> polygon{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const HalfPlane& cut : cuts) {
    std::vector<std::array<double, 2>> kept;
    for (size_t i = 0; i < polygon.size(); ++i) {
      const auto& p = polygon[i];
      const auto& q = polygon[(i + 1) % polygon.size()];
      const double vp = cut.a * p[0] + cut.b * p[1] + cut.c;
      const double vq = cut.a * q[0] + cut.b * q[1] + cut.c;
      if (vp >= 0) kept.push_back(p);
      if ((vp >= 0) != (vq >= 0)) {
        const double t = vp / (vp - vq);
        kept.push_back({p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])});
      }
    }
    polygon = std::move(kept);
    if (polygon.size() < 3) return;
  }
  cairo_move_to(cr, polygon[0][0], polygon[0][1]);
  for (size_t i = 1; i < polygon.size(); ++i) cairo_line_to(cr, polygon[i][0], polygon[i][1]);
  cairo_close_path(cr);
}

// Fills the current path (kept) with a shading from a point over the box
// (x0, y0)-(x1, y1): `first` at the point, `second` on the box's edges, and
// between them bands that are rectangles around the point. Its share of the
// way to the edges is the largest of the four shares toward each edge
// (s = (x - px) / (x1 - px) toward the right one, and so on), so the
// shading is exact as four linear gradients, one per edge. Each is painted
// where its share is at least the ones painted before it: along the border
// of that region the two agree, so antialiasing leaves no seam, and the
// last word everywhere is the largest share. Linear gradients keep SVG and
// PDF output vector (cairo turns a mesh into a bitmap of the whole page in
// SVG).
void FillFromPoint(cairo_t* cr, const GradientDesc& g, const Rgb& first, const Rgb& second,
                   double x0, double y0, double x1, double y1) {
  const double px = x0 + (x1 - x0) * std::clamp(g.x, 0, 100) / 100.0;
  const double py = y0 + (y1 - y0) * std::clamp(g.y, 0, 100) / 100.0;
  struct Edge {
    double nx, ny;  // unit direction from the point toward the edge
    double distance;
  };
  const Edge edges[] = {{0, -1, py - y0}, {1, 0, x1 - px}, {0, 1, y1 - py}, {-1, 0, px - x0}};
  // The regions reach well past the box, so that their outer borders never
  // meet the filled outline's own antialiased edge.
  const double margin = std::max(x1 - x0, y1 - y0);
  cairo_path_t* outline = cairo_copy_path(cr);
  std::vector<HalfPlane> shares;  // share of edge k as an affine function
  for (const Edge& e : edges) {
    if (!(e.distance > 1e-9 * margin)) continue;
    const HalfPlane share{e.nx / e.distance, e.ny / e.distance,
                          -(e.nx * px + e.ny * py) / e.distance};
    std::vector<HalfPlane> cuts;
    for (const HalfPlane& before : shares)
      cuts.push_back({share.a - before.a, share.b - before.b, share.c - before.c});
    cairo_save(cr);
    if (!cuts.empty()) {
      cairo_new_path(cr);
      AddCutBox(cr, x0 - margin, y0 - margin, x1 + margin, y1 + margin, cuts);
      cairo_clip(cr);
    }
    cairo_pattern_t* p =
        cairo_pattern_create_linear(px, py, px + e.nx * e.distance, py + e.ny * e.distance);
    AddStop(p, 0, first);
    AddStop(p, 1, second);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_new_path(cr);
    cairo_append_path(cr, outline);
    cairo_fill(cr);
    cairo_restore(cr);
    shares.push_back(share);
  }
  cairo_new_path(cr);
  cairo_append_path(cr, outline);
  cairo_path_destroy(outline);
}

// Fills the current path (kept) with the shading over the box.
void FillShading(cairo_t* cr, const GradientDesc& g, const Rgb& first, const Rgb& second,
                 double x0, double y0, double x1, double y1) {
  if (g.style == DF_GRADIENT_FROM_POINT) {
    FillFromPoint(cr, g, first, second, x0, y0, x1, y1);
    return;
  }
  cairo_pattern_t* p = LinearShading(g, first, second, x0, y0, x1, y1);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_fill_preserve(cr);
}

// Whether one pattern cell maps onto a sensible number of device pixels. A
// transform that squeezes or stretches it by orders of magnitude makes the
// rasteriser give up ("out of memory"), and the pattern could not be seen
// anyway: such fills take the brush colour instead.
bool PatternCellDrawable(cairo_t* cr) {
  double ax = 8 * kPatternPixel, ay = 0, bx = 0, by = 8 * kPatternPixel;
  cairo_user_to_device_distance(cr, &ax, &ay);
  cairo_user_to_device_distance(cr, &bx, &by);
  const double a = std::hypot(ax, ay), b = std::hypot(bx, by);
  return std::isfinite(a) && std::isfinite(b) && a > 1e-2 && b > 1e-2 && a < 1e5 && b < 1e5;
}

// Whether a shading over the box can be drawn. No page is drawn with a box
// that a transform stretched to millions of pixels, and the regions and
// gradient ends of such a box leave cairo's fixed-point range (fuzzing found
// minutes of work and out-of-memory failures); such a fill takes the brush
// colour instead.
bool ShadingBoxDrawable(cairo_t* cr, double x0, double y0, double x1, double y1) {
  double wx = x1 - x0, wy = 0, hx = 0, hy = y1 - y0;
  cairo_user_to_device_distance(cr, &wx, &wy);
  cairo_user_to_device_distance(cr, &hx, &hy);
  constexpr double kLargest = 65536;  // device pixels along either side
  const double w = std::hypot(wx, wy), h = std::hypot(hx, hy);
  if (!std::isfinite(w) || !std::isfinite(h) || w >= kLargest || h >= kLargest) return false;
  // Nor can one that a transform squeezes so far that the shading's own
  // coordinates, seen from the device, overflow the rasteriser's fixed
  // point: a unit of the slide must stay above a ten-thousandth of a pixel
  // (a page drawn at 1/17 dot per inch).
  double ax = 1, ay = 0, bx = 0, by = 1;
  cairo_user_to_device_distance(cr, &ax, &ay);
  cairo_user_to_device_distance(cr, &bx, &by);
  constexpr double kSmallestUnit = 1e-4;
  return std::hypot(ax, ay) > kSmallestUnit && std::hypot(bx, by) > kSmallestUnit;
}

// Fills the current path (kept) with the brush.
void Fill(cairo_t* cr, const Document& document, const Slide& slide,
          const GraphicsState& state) {
  switch (state.brush.style) {
    case kBrushSolid:
      SetColor(cr, slide.Resolve(state.brush.color));
      cairo_fill_preserve(cr);
      return;
    case kBrushPattern:
      if (cairo_pattern_t* pattern =
              PatternCellDrawable(cr) ? PatternSource(cr, document, slide, state) : nullptr) {
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
      } else {
        SetColor(cr, slide.Resolve(state.brush.color));
      }
      cairo_fill_preserve(cr);
      return;
    case kBrushShaded: {
      const GradientDesc* g = document.Gradient(state.brush.id);
      double x0, y0, x1, y1;
      // The box of the path's points: unlike the fill's own extents it
      // needs no flattening of curves, which a transform that squeezes the
      // path to nothing makes endless.
      cairo_path_extents(cr, &x0, &y0, &x1, &y1);
      if (g == nullptr || x1 <= x0 || y1 <= y0 || !ShadingBoxDrawable(cr, x0, y0, x1, y1)) {
        SetColor(cr, slide.Resolve(state.brush.color));
        cairo_fill_preserve(cr);
      } else {
        FillShading(cr, *g, slide.Resolve(state.brush.color),
                    slide.Resolve(state.backgroundColor), x0, y0, x1, y1);
      }
      return;
    }
    default:
      return;  // no fill, and styles the host does not know
  }
}

// The width a pen strokes with in the user space of `cr`.
double StrokeWidth(cairo_t* cr, const Pen& pen) {
  const double width = std::clamp<double>(pen.width, 0, DF_UNITS_PER_INCH);
  // A pen thinner than a device pixel still draws one, as on screen.
  double px = 1, py = 1;
  cairo_device_to_user_distance(cr, &px, &py);
  return std::max({width, std::fabs(px), 1e-3});
}

// Strokes the current path (kept) with the pen, in the user space of `cr`:
// in the pen's colour (through its pattern, when the extension gave one),
// or in `colour` when one is given (a shadow).
void Stroke(cairo_t* cr, const Slide& slide, const Pen& pen, const ObjectStyle& object,
            const Rgb* colour) {
  if (pen.style == kPenNone) return;
  const double width = StrokeWidth(cr, pen);
  cairo_set_line_width(cr, width);
  // Dashes and dots grow with the pen, as on screen, but stay at least a
  // point long: shorter ones blur into a grey hairline. They are measured
  // on the slide, not in device pixels, so that every output puts them in
  // the same places.
  const double unit = std::max(std::clamp<double>(pen.width, 0, DF_UNITS_PER_INCH), kPoint);
  double x1, y1, x2, y2;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  const bool dashed = pictures::SetDash(cr, pictures::DashPattern(pen.style, pen.lineStyle),
                                        unit, std::hypot(x2 - x1, y2 - y1));
  cairo_set_line_cap(cr, dashed ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (colour != nullptr) {
    SetColor(cr, *colour);
  } else if (object.penPatterned && PatternCellDrawable(cr)) {
    cairo_pattern_t* pattern =
        detail::MonochromePattern(cr, object.penRows, slide.Resolve(pen.color), nullptr);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
  } else {
    SetColor(cr, slide.Resolve(pen.color));
  }
  cairo_stroke_preserve(cr);
}

// Strokes the current path, an open outline, with arrowheads at the ends
// the extension named: the outline stops at each head's base and the head
// is filled in the stroke's colour.
void StrokeWithArrowheads(cairo_t* cr, const Slide& slide, const Pen& pen,
                          const ObjectStyle& object, const Rgb* colour) {
  if (pen.style == kPenNone) return;
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  std::vector<detail::Vec> points;
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t& d = flat->data[i];
    if (d.header.type == CAIRO_PATH_MOVE_TO || d.header.type == CAIRO_PATH_LINE_TO)
      points.push_back({flat->data[i + 1].point.x, flat->data[i + 1].point.y});
  }
  cairo_path_destroy(flat);
  const detail::PlacedArrowheads placed = detail::PlaceArrowheads(
      std::move(points), StrokeWidth(cr, pen), object.arrowStart, object.arrowEnd);
  cairo_new_path(cr);
  for (size_t i = 0; i < placed.outline.size(); ++i) {
    const detail::Vec& p = placed.outline[i];
    if (i == 0) {
      cairo_move_to(cr, p.x, p.y);
    } else {
      cairo_line_to(cr, p.x, p.y);
    }
  }
  if (placed.outline.size() > 1) Stroke(cr, slide, pen, object, colour);
  cairo_new_path(cr);
  for (const auto& head : placed.heads) {
    cairo_move_to(cr, head[0].x, head[0].y);
    cairo_line_to(cr, head[1].x, head[1].y);
    cairo_line_to(cr, head[2].x, head[2].y);
    cairo_close_path(cr);
  }
  SetColor(cr, colour != nullptr ? *colour : slide.Resolve(pen.color));
  cairo_fill(cr);
}

void AddRect(cairo_t* cr, const Rect& r) {
  const double x = std::min(r.left, r.right);
  const double y = std::min(r.top, r.bottom);
  cairo_rectangle(cr, x, y, std::abs(static_cast<double>(r.right) - r.left),
                  std::abs(static_cast<double>(r.bottom) - r.top));
}

// An elliptic arc from `from` to `to` (radians, counterclockwise as seen),
// going the short way round in the direction asked for.
void AddEllipse(cairo_t* cr, const Rect& r, bool arc, double from, double to, bool negative,
                bool pie) {
  const double w = std::abs(static_cast<double>(r.right) - r.left);
  const double h = std::abs(static_cast<double>(r.bottom) - r.top);
  if (w < 1e-9 || h < 1e-9) return;
  const double cx = (static_cast<double>(r.left) + r.right) / 2;
  const double cy = (static_cast<double>(r.top) + r.bottom) / 2;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, w / 2, h / 2);
  if (!arc) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
  } else {
    if (pie) cairo_move_to(cr, 0, 0);
    // Seen on the slide, counterclockwise is the negative direction of cairo.
    if (negative) {
      cairo_arc(cr, 0, 0, 1, -from, -to);
    } else {
      cairo_arc_negative(cr, 0, 0, 1, -from, -to);
    }
    if (pie) cairo_close_path(cr);
  }
  cairo_restore(cr);
}

void AddRoundRect(cairo_t* cr, const RoundRectItem& item) {
  const Rect& r = item.bounds;
  const double x0 = std::min(r.left, r.right), x1 = std::max(r.left, r.right);
  const double y0 = std::min(r.top, r.bottom), y1 = std::max(r.top, r.bottom);
  const double rx = std::clamp(std::fabs(item.cornerWidth / 2.0), 0.0, (x1 - x0) / 2);
  const double ry = std::clamp(std::fabs(item.cornerHeight / 2.0), 0.0, (y1 - y0) / 2);
  if (rx < 1e-9 || ry < 1e-9) {
    AddRect(cr, r);
    return;
  }
  const double pi = std::numbers::pi;
  auto corner = [&](double cx, double cy, double a0, double a1) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a1);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  corner(x1 - rx, y0 + ry, -pi / 2, 0);
  corner(x1 - rx, y1 - ry, 0, pi / 2);
  corner(x0 + rx, y1 - ry, pi / 2, pi);
  corner(x0 + rx, y0 + ry, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

bool SanePoints(const std::vector<Point>& points) {
  return std::all_of(points.begin(), points.end(),
                     [](const Point& p) { return Sane(p.x) && Sane(p.y); });
}

// Adds a polygon's points to the current path; `join` continues the
// current contour instead of starting a new one.
void AddPolygon(cairo_t* cr, const PolygonItem& polygon, bool join) {
  const std::vector<Point>& p = polygon.points;
  if (p.empty()) return;
  size_t i = 0;
  if (join && cairo_has_current_point(cr)) {
    cairo_line_to(cr, p[0].x, p[0].y);
  } else {
    cairo_move_to(cr, p[0].x, p[0].y);
  }
  ++i;
  if (polygon.form == kBezier) {
    for (; i + 2 < p.size(); i += 3) {
      cairo_curve_to(cr, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
    }
  }
  for (; i < p.size(); ++i) cairo_line_to(cr, p[i].x, p[i].y);
}

// Saves the cairo state and applies the items to it; false (with the state
// restored) when they cannot be drawn under.
bool SaveTransformed(cairo_t* cr, const std::vector<TransformItem>& items) {
  const auto m = Compose(items);
  cairo_save(cr);
  if (m && SafeTransform(cr, *m)) return true;
  cairo_restore(cr);
  return false;
}

struct Painter {
  cairo_t* cr;
  const Document& document;
  const Slide& slide;
  const DrawOptions& options;

  // Builds the path under the item's transform, then fills and strokes it
  // as `modes` say (DF_PATH_ bits; both stroke it closed); a shadowed
  // object first draws the same in its shadow's colour, moved by the
  // shadow's offset on the slide.
  template <typename BuildFn>
  void Shape(const GraphicsState& state, const std::vector<TransformItem>* extra, BuildFn build,
             const std::vector<uint32_t>& modes) {
    if (state.object.shadow) {
      const Rgb colour = slide.Resolve(state.object.shadowColor);
      double dx = state.object.shadowOffset.x, dy = state.object.shadowOffset.y;
      cairo_matrix_transform_distance(&slideMatrix, &dx, &dy);
      const cairo_matrix_t unmoved = base;
      cairo_matrix_t moved;
      cairo_get_matrix(cr, &moved);
      moved.x0 += dx;
      moved.y0 += dy;
      base.x0 += dx;
      base.y0 += dy;
      cairo_save(cr);
      if (Sane(moved.x0) && Sane(moved.y0)) {
        cairo_set_matrix(cr, &moved);
        Paint(state, extra, build, modes, &colour);
      }
      cairo_restore(cr);
      base = unmoved;
    }
    Paint(state, extra, build, modes, nullptr);
  }

  template <typename BuildFn>
  void Paint(const GraphicsState& state, const std::vector<TransformItem>* extra, BuildFn build,
             const std::vector<uint32_t>& modes, const Rgb* shadow) {
    if (!SaveTransformed(cr, state.transform)) return;
    if (extra != nullptr) {
      const auto e = Compose(*extra);
      if (!e || !SafeTransform(cr, *e)) {
        cairo_restore(cr);
        return;
      }
    }
    cairo_new_path(cr);
    build();
    cairo_path_t* path = cairo_copy_path(cr);
    const bool arrowheads = state.object.arrowStart || state.object.arrowEnd;
    for (uint32_t mode : modes) {
      cairo_new_path(cr);
      cairo_append_path(cr, path);
      if (mode & DF_PATH_FILL) {
        if (shadow == nullptr) {
          Fill(cr, document, slide, state);
        } else if (state.brush.style == kBrushSolid || state.brush.style == kBrushPattern ||
                   state.brush.style == kBrushShaded) {
          SetColor(cr, *shadow);
          cairo_fill_preserve(cr);
        }
      }
      if (mode & DF_PATH_STROKE) {
        if (mode == DF_PATH_FILL_STROKE) cairo_close_path(cr);
        // The pen's width is in slide units whatever the transform does.
        cairo_save(cr);
        cairo_set_matrix(cr, &base);
        if (mode == 1 && arrowheads) {
          StrokeWithArrowheads(cr, slide, state.pen, state.object, shadow);
        } else {
          Stroke(cr, slide, state.pen, state.object, shadow);
        }
        cairo_restore(cr);
      }
    }
    cairo_path_destroy(path);
    cairo_new_path(cr);
    cairo_restore(cr);
  }

  void Picture(const PictureItem& item, const GraphicsState& state) {
    const Rect& r = item.placement;
    if (!SaneRect(r) || !SaveTransformed(cr, state.transform)) return;
    const double w = std::abs(static_cast<double>(r.right) - r.left);
    const double h = std::abs(static_cast<double>(r.bottom) - r.top);
    const double x = std::min(r.left, r.right);
    const double y = std::min(r.top, r.bottom);
    if (options.pictureBoxes != nullptr && w > 0 && h > 0) RecordBox(item.number, x, y, w, h);
    const pictures::Decoded picture =
        options.pictures ? options.pictures->Picture(item.number) : pictures::Decoded{};
    const PictureInfo* info = document.Picture(item.number);
    if (picture.surface != nullptr && picture.width > 0 && picture.height > 0 && w > 0 &&
        h > 0) {
      // The whole picture covers the visible part plus the cropped margins.
      double fullW = w, fullH = h, cropX = 0, cropY = 0;
      if (info != nullptr && info->fullWidth > 0 && info->fullHeight > 0 && info->width > 0 &&
          info->height > 0) {
        const double sx = w / info->width;
        const double sy = h / info->height;
        fullW = info->fullWidth * sx;
        fullH = info->fullHeight * sy;
        cropX = std::min<double>(info->cropLeft, info->fullWidth) * sx;
        cropY = std::min<double>(info->cropTop, info->fullHeight) * sy;
      }
      cairo_rectangle(cr, x, y, w, h);
      cairo_clip(cr);
      cairo_translate(cr, x - cropX, y - cropY);
      cairo_scale(cr, fullW / picture.width, fullH / picture.height);
      std::string error;
      if (!picture.metafile.empty() && RasterTarget(cr) &&
          pictures::PlayWmfOnto(cr, picture.metafile.data(), picture.metafile.size(), error)) {
        cairo_restore(cr);
        return;
      }
      cairo_set_source_surface(cr, picture.surface, 0, 0);
      // Bitmaps blown up far keep their pixels square, as a stretched
      // bitmap on screen does; smaller scales are smoothed.
      double px = 1, py = 1;
      cairo_user_to_device_distance(cr, &px, &py);
      const bool blocky = std::fabs(px) > 4 && std::fabs(py) > 4;
      cairo_pattern_set_filter(cairo_get_source(cr),
                               blocky ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
      cairo_paint(cr);
    } else if (w > 0 && h > 0) {
      Placeholder(item, x, y, w, h);
    }
    cairo_restore(cr);
  }

  void RecordBox(uint32_t number, double x, double y, double w, double h) {
    PictureBox box{number, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const double corners[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
    for (const auto& corner : corners) {
      double dx = corner[0], dy = corner[1];
      cairo_user_to_device(cr, &dx, &dy);
      box.left = std::min(box.left, dx);
      box.top = std::min(box.top, dy);
      box.right = std::max(box.right, dx);
      box.bottom = std::max(box.bottom, dy);
    }
    options.pictureBoxes->push_back(box);
  }

  void Placeholder(const PictureItem& item, double x, double y, double w, double h) {
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.92);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y + h);
    cairo_move_to(cr, x + w, y);
    cairo_line_to(cr, x, y + h);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    std::string label = "picture " + std::to_string(item.number + 1);
    if (options.pictures != nullptr) {
      const pictures::Kind kind = options.pictures->KindOf(item.number);
      if (kind != pictures::Kind::Unknown)
        label += std::string(" (") + pictures::KindName(kind) + ")";
    }
    const double size = std::clamp(h / 6, 24.0, 96.0);
    if (!detail::TextScaleUsable(cr, size)) return;
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, label.c_str(), &e);
    cairo_move_to(cr, x + (w - e.width) / 2 - e.x_bearing,
                  y + (h - e.height) / 2 - e.y_bearing);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_show_text(cr, label.c_str());
    cairo_new_path(cr);
  }

  void PaintBackground() {
    const Rect& r = slide.rect;
    cairo_new_path(cr);
    AddRect(cr, r);
    const model::Background& b = slide.background;
    const GradientDesc* g =
        b.kind == DF_BACKGROUND_SHADED ? document.Gradient(b.gradientId) : nullptr;
    if (g != nullptr && r.right > r.left && r.bottom > r.top) {
      FillShading(cr, *g, slide.Resolve(b.color), slide.Resolve(b.secondColor), r.left, r.top,
                  r.right, r.bottom);
    } else {
      SetColor(cr, slide.Resolve(b.color));
      cairo_fill_preserve(cr);
    }
    cairo_new_path(cr);
  }

  void Items() {
    cairo_get_matrix(cr, &base);
    const std::vector<uint32_t> fillAndStroke{DF_PATH_FILL_STROKE};
    const std::vector<uint32_t> strokeOnly{DF_PATH_STROKE};
    struct Group {
      cairo_matrix_t saved;
      bool hidden;  // its transform (or an outer one's) cannot be drawn under
    };
    std::vector<Group> groups;
    for (const Item& item : slide.items) {
      const GraphicsState& state = *item.state;
      const bool hidden = !groups.empty() && groups.back().hidden;
      if (hidden && !std::holds_alternative<GroupBegin>(item.shape) &&
          !std::holds_alternative<GroupEnd>(item.shape)) {
        continue;
      }
      std::visit(
          [&](const auto& shape) {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, RectItem>) {
              if (SaneRect(shape.bounds))
                Shape(
                    state, nullptr, [&] { AddRect(cr, shape.bounds); }, fillAndStroke);
            } else if constexpr (std::is_same_v<T, RoundRectItem>) {
              if (SaneRect(shape.bounds))
                Shape(
                    state, nullptr, [&] { AddRoundRect(cr, shape); }, fillAndStroke);
            } else if constexpr (std::is_same_v<T, EllipseItem>) {
              if (SaneRect(shape.bounds))
                Shape(
                    state, nullptr,
                    [&] { AddEllipse(cr, shape.bounds, false, 0, 0, false, false); },
                    fillAndStroke);
            } else if constexpr (std::is_same_v<T, LineItem>) {
              if (Sane(shape.from.x) && Sane(shape.from.y) && Sane(shape.to.x) &&
                  Sane(shape.to.y))
                Shape(
                    state, nullptr,
                    [&] {
                      cairo_move_to(cr, shape.from.x, shape.from.y);
                      cairo_line_to(cr, shape.to.x, shape.to.y);
                    },
                    strokeOnly);
            } else if constexpr (std::is_same_v<T, ArcItem>) {
              if (!SaneRect(shape.bounds)) return;
              const double from = shape.start / 10.0 * std::numbers::pi / 180.0;
              const double to = shape.end / 10.0 * std::numbers::pi / 180.0;
              if (!std::isfinite(from) || !std::isfinite(to) || std::fabs(to - from) > 1e4)
                return;
              // Filled as a wedge, outlined along the curve only.
              Shape(
                  state, nullptr,
                  [&] {
                    AddEllipse(cr, shape.bounds, true, from, to, shape.negativeSweep, true);
                  },
                  std::vector<uint32_t>{DF_PATH_FILL});
              Shape(
                  state, nullptr,
                  [&] {
                    AddEllipse(cr, shape.bounds, true, from, to, shape.negativeSweep, false);
                  },
                  strokeOnly);
            } else if constexpr (std::is_same_v<T, PolygonItem>) {
              if (!SanePoints(shape.points)) return;
              Shape(
                  state, nullptr,
                  [&] {
                    AddPolygon(cr, shape, false);
                    if (shape.form != kPolyline) cairo_close_path(cr);
                  },
                  shape.form == kPolyline ? strokeOnly : fillAndStroke);
            } else if constexpr (std::is_same_v<T, PathItem>) {
              for (const PolygonItem& p : shape.polygons)
                if (!SanePoints(p.points)) return;
              Shape(
                  state, &shape.header.items,
                  [&] {
                    for (const PolygonItem& p : shape.polygons) AddPolygon(cr, p, true);
                  },
                  shape.drawModes);
            } else if constexpr (std::is_same_v<T, GroupBegin>) {
              Group group{{}, hidden};
              cairo_get_matrix(cr, &group.saved);
              const auto m = Compose(shape.header.items);
              if (!hidden && !(m && SafeTransform(cr, *m))) group.hidden = true;
              groups.push_back(group);
              cairo_get_matrix(cr, &base);
            } else if constexpr (std::is_same_v<T, GroupEnd>) {
              if (groups.empty()) return;
              cairo_set_matrix(cr, &groups.back().saved);
              groups.pop_back();
              cairo_get_matrix(cr, &base);
            } else if constexpr (std::is_same_v<T, TextFrame>) {
              detail::DrawTextFrame(cr, document, slide, item, shape, options);
            } else if constexpr (std::is_same_v<T, PictureItem>) {
              Picture(shape, state);
            }
          },
          item.shape);
    }
  }

  cairo_matrix_t base{};
  // Slide units to the device: shadows are offset on the slide, whatever
  // group or transform their object is drawn in.
  cairo_matrix_t slideMatrix{};
};

}  // namespace

void DrawSlide(cairo_t* cr, const model::Document& document, const model::Slide& slide,
               double deviceUnitsPerInch, const DrawOptions& options) {
  const PageGeometry page = PageOf(slide);
  cairo_save(cr);
  cairo_scale(cr, deviceUnitsPerInch / page.unitsPerInchX,
              deviceUnitsPerInch / page.unitsPerInchY);
  cairo_translate(cr, -page.rect.left, -page.rect.top);
  cairo_rectangle(cr, page.rect.left, page.rect.top, page.rect.right - page.rect.left,
                  page.rect.bottom - page.rect.top);
  cairo_clip(cr);
  if (options.pictures != nullptr) options.pictures->BeginDrawing();
  Painter painter{cr, document, slide, options};
  cairo_get_matrix(cr, &painter.base);
  painter.slideMatrix = painter.base;
  if (slide.hasHeader) painter.PaintBackground();
  painter.Items();
  cairo_restore(cr);
}

void PngSize(const model::Slide& slide, double dpi, int& width, int& height) {
  const PageGeometry page = PageOf(slide);
  constexpr double kMaxSide = 16384;
  width = static_cast<int>(std::clamp(std::ceil(page.WidthInches() * dpi), 1.0, kMaxSide));
  height = static_cast<int>(std::clamp(std::ceil(page.HeightInches() * dpi), 1.0, kMaxSide));
}

namespace {

void Check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("cannot write: ") + cairo_status_to_string(status));
  }
}

extern "C" cairo_status_t WriteToSink(void* closure, const unsigned char* data,
                                      unsigned int length) {
  try {
    return (*static_cast<const ByteSink*>(closure))(data, length) ? CAIRO_STATUS_SUCCESS
                                                                  : CAIRO_STATUS_WRITE_ERROR;
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

// The file's bytes through a sink; the one-line error names the file.
template <class Write>
void WriteFile(const std::filesystem::path& path, Write write) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  try {
    if (!out) throw std::runtime_error("cannot write: cannot create the file");
    write([&out](const unsigned char* data, size_t size) {
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
      return static_cast<bool>(out);
    });
    out.close();
    if (!out) throw std::runtime_error("cannot write: cannot finish the file");
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(path.string() + ": " + error.what());
  }
}

}  // namespace

namespace {

struct PngOutput {
  const ByteSink* sink;
  std::string failure;  // why libpng gave up, or the sink stopped
};

extern "C" void PngError(png_structp png, png_const_charp message) {
  auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
  if (out->failure.empty()) out->failure = message;
  png_longjmp(png, 1);
}
extern "C" void PngWarning(png_structp, png_const_charp) {}
extern "C" void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  bool written = false;
  try {
    written = (*out->sink)(data, size);
  } catch (...) {
  }
  if (!written) png_error(png, "the output stopped");
}
extern "C" void PngFlush(png_structp) {}

// Compresses the RGB24 image into `out`; false with out.failure set when
// libpng gives up. libpng leaves by longjmp: nothing with a destructor
// lives in this frame.
bool CompressPng(cairo_surface_t* image, int compression, PngOutput& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, PngError, PngWarning);
  if (png == nullptr) {
    out.failure = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    if (out.failure.empty()) out.failure = "out of memory";
    return false;
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  const auto width = static_cast<png_uint_32>(cairo_image_surface_get_width(image));
  const auto height = static_cast<png_uint_32>(cairo_image_surface_get_height(image));
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, std::clamp(compression, 0, 9));
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 compression <= 3 ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
  png_set_compression_buffer_size(png, 1 << 16);
  png_write_info(png, info);
  // Cairo's pixels are 32-bit words, 0xXXRRGGBB in the machine's order.
  if constexpr (std::endian::native == std::endian::little) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  } else {
    png_set_filler(png, 0, PNG_FILLER_BEFORE);
  }
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const auto stride = static_cast<size_t>(cairo_image_surface_get_stride(image));
  for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, data + y * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePng(const ByteSink& sink, const model::Document& document, const model::Slide& slide,
              double dpi, const DrawOptions& options, int compression) {
  int width = 0, height = 0;
  PngSize(slide, dpi, width, height);
  const PageGeometry page = PageOf(slide);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // The page may not fill the last pixel exactly; scale per axis.
  cairo_scale(cr, width / (page.WidthInches() * dpi), height / (page.HeightInches() * dpi));
  DrawSlide(cr, document, slide, dpi, options);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_status(surface);
  PngOutput out{&sink, {}};
  const bool written = status == CAIRO_STATUS_SUCCESS && CompressPng(surface, compression, out);
  cairo_surface_destroy(surface);
  Check(status);
  if (!written) throw std::runtime_error("cannot write: " + out.failure);
}

void WriteSvg(const ByteSink& sink, const model::Document& document, const model::Slide& slide,
              const DrawOptions& options) {
  const PageGeometry page = PageOf(slide);
  cairo_surface_t* surface =
      cairo_svg_surface_create_for_stream(WriteToSink, const_cast<ByteSink*>(&sink),
                                          page.WidthInches() * 72, page.HeightInches() * 72);
  cairo_t* cr = cairo_create(surface);
  DrawSlide(cr, document, slide, 72, options);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  Check(status);
}

void WritePng(const std::filesystem::path& path, const model::Document& document,
              const model::Slide& slide, double dpi, const DrawOptions& options,
              int compression) {
  WriteFile(path, [&](const ByteSink& sink) {
    WritePng(sink, document, slide, dpi, options, compression);
  });
}

void WriteSvg(const std::filesystem::path& path, const model::Document& document,
              const model::Slide& slide, const DrawOptions& options) {
  WriteFile(path, [&](const ByteSink& sink) { WriteSvg(sink, document, slide, options); });
}

std::string SvgString(const model::Document& document, const model::Slide& slide,
                      const DrawOptions& options) {
  std::string out;
  WriteSvg(
      [&out](const unsigned char* data, size_t size) {
        out.append(reinterpret_cast<const char*>(data), size);
        return true;
      },
      document, slide, options);
  return out;
}

void WritePdf(const std::filesystem::path& path, const model::Document& document,
              const std::vector<const model::Slide*>& slides, const DrawOptions& options) {
  WriteFile(path, [&](const ByteSink& sink) { WritePdf(sink, document, slides, options); });
}

void WriteToFile(const std::filesystem::path& path,
                 const std::function<void(const ByteSink& sink)>& write) {
  WriteFile(path, write);
}

}  // namespace dfhost::render
