/*
 * Turns a Windows metafile into cairo drawing calls: libwmf parses the records and calls back into
 * the drawing functions here. Functions installs those callbacks and a Device, through which they
 * reach the cairo context, the frame's origin and the bitmap budget. A Player scans the data for
 * its frame when it is made; Play then sets the context and origin and runs the records. PlayWmf
 * records the drawing on a surface for the caller, while PlayWmfOnto draws on a given context
 * clipped to the frame. MetafileRecords walks the record headers by itself, without the player.
 */
#include "pictures_wmf.h"

// libwmf's headers are C and define the GDI constants as macros.
extern "C" {
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/ipa.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "dashes.h"
#include "pictures_dib.h"

namespace dfhost::pictures {

namespace {

// The state the callbacks share, reached through device_data. It is built in the player's own
// memory and no destructor is run for it, so it must hold nothing that needs one.
struct Device {
  // Borrowed from Play for one playing and null outside it, so nothing may draw while the metafile
  // is scanned.
  cairo_t* cr = nullptr;
  double x0 = 0;  // the bounding box's top left, moved to (0, 0)
  double y0 = 0;
  // A pen of width 0 is one pixel wide on a screen; the recording has no
  // pixels, so it gets a small share of the picture's size.
  double hairline = 1;
  // What the bitmaps of the records may still hold, and what they hold.
  uint64_t pixelsLeft = kMaxBitmapPixels;
  // A running total of width times height over the bitmaps read; BmpFree takes nothing off.
  uint64_t pixels = 0;
};

// Needs a device_data that is not null, which Api::get checks before it hands out the player.
Device& D(wmfAPI* api) {
  return *static_cast<Device*>(api->device_data);
}

// Takes a position, not a length: with x0 at 100, a point at 130 lands at 30. The difference of
// two results is still a true width, as the origin cancels out.
double X(wmfAPI* api, const wmfD_Coord& p) {
  return p.x - D(api).x0;
}
double Y(wmfAPI* api, const wmfD_Coord& p) {
  return p.y - D(api).y0;
}

void Rgb(cairo_t* cr, const wmfRGB& c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// An 8x8 hatch in the brush colour over the background (or nothing).
cairo_pattern_t* Hatch(const wmfDC* dc) {
  // The tile starts transparent, so without an opaque background the gaps between the lines show
  // what lies below.
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* t = cairo_create(tile);
  if (dc->bgmode == OPAQUE) {
    Rgb(t, dc->bgcolor);
    cairo_paint(t);
  }
  Rgb(t, dc->brush->lbColor);
  cairo_set_line_width(t, 1);
  const int h = dc->brush->lbHatch;
  // At 3.5 a line one unit wide covers exactly the pixels from 3 to 4; at a whole number it would
  // blur over two rows.
  if (h == HS_HORIZONTAL || h == HS_CROSS) cairo_move_to(t, 0, 3.5), cairo_line_to(t, 8, 3.5);
  if (h == HS_VERTICAL || h == HS_CROSS) cairo_move_to(t, 3.5, 0), cairo_line_to(t, 3.5, 8);
  // The diagonals run from corner to corner so that they carry on unbroken from one repeated tile
  // to the next.
  if (h == HS_FDIAGONAL || h == HS_DIAGCROSS) cairo_move_to(t, 0, 0), cairo_line_to(t, 8, 8);
  if (h == HS_BDIAGONAL || h == HS_DIAGCROSS) cairo_move_to(t, 8, 0), cairo_line_to(t, 0, 8);
  cairo_stroke(t);
  cairo_destroy(t);
  // The pattern keeps its own reference to the tile, so the tile can be let go here; the caller
  // owns the pattern.
  cairo_pattern_t* p = cairo_pattern_create_for_surface(tile);
  cairo_surface_destroy(tile);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  return p;
}

// Fills the current path (kept) with the DC's brush.
void Fill(wmfAPI* api, const wmfDC* dc) {
  cairo_t* cr = D(api).cr;
  const wmfBrush* brush = dc->brush;
  if (brush == nullptr || brush->lbStyle == BS_NULL) return;
  // The rule decides what nested outlines do: a point inside two of them is left empty by
  // even-odd, but filled by winding when both run the same way.
  cairo_set_fill_rule(
      cr, dc->polyfillmode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  if (brush->lbStyle == BS_HATCHED) {
    cairo_pattern_t* p = Hatch(dc);
    cairo_set_source(cr, p);
    // The context holds its own reference by now, so the pattern lives on until the source is
    // replaced.
    cairo_pattern_destroy(p);
  } else if ((brush->lbStyle == BS_PATTERN || brush->lbStyle == BS_DIBPATTERN) &&
             brush->bmp.data) {
    // The surface is the one BmpRead stored, and it stays the brush's; the pattern only adds a
    // reference.
    cairo_pattern_t* p =
        cairo_pattern_create_for_surface(static_cast<cairo_surface_t*>(brush->bmp.data));
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
  } else {
    // Solid brushes end here, and so do pattern brushes whose bitmap could not be read: they fall
    // back to the brush colour.
    Rgb(cr, brush->lbColor);
  }
  cairo_fill_preserve(cr);
}

// Strokes the current path (kept) with the DC's pen.
void Stroke(wmfAPI* api, const wmfDC* dc) {
  cairo_t* cr = D(api).cr;
  const wmfPen* pen = dc->pen;
  if (pen == nullptr || (pen->lopnStyle & PS_STYLE_MASK) == PS_NULL) return;
  // Pens thinner than the hairline are widened to it. In a picture 1200 by 900 the hairline is
  // 1200 / 600 = 2, so pens of 0 and 1 draw 2 wide and a pen of 5 stays 5.
  const double width = std::max(pen->width, D(api).hairline);
  cairo_set_line_width(cr, width);
  // Metafile pens are mostly a device pixel wide; their patterns are drawn
  // at the screen's scale of three pixels to the unit.
  double x1, y1, x2, y2;
  // The diagonal of the path's box stands for the size of the path: a box of 300 by 400 passes 500
  // to SetDash.
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  SetDash(cr, DashPattern(pen->lopnStyle & PS_STYLE_MASK), 3 * width,
          std::hypot(x2 - x1, y2 - y1));
  // Round is the default for caps and joins alike because a plain pen carries no flag for either,
  // and GDI's round styles are the zero values.
  switch (pen->lopnStyle & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
      break;
    case PS_ENDCAP_FLAT:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      break;
    default:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      break;
  }
  switch (pen->lopnStyle & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
      break;
    case PS_JOIN_MITER:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      break;
    default:
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      break;
  }
  Rgb(cr, pen->lopnColor);
  cairo_stroke_preserve(cr);
}

// The common end of the shape callbacks. The fill goes first so that the outline lies over it, and
// the path, which both steps keep, is cleared so that the next record does not add to it.
void Paint(wmfAPI* api, const wmfDC* dc, bool fill) {
  if (fill) Fill(api, dc);
  Stroke(api, dc);
  cairo_new_path(D(api).cr);
}

// Adds one open outline to the current path without clearing it, so DrawPolyPolygon can gather
// several; a count of 0 adds nothing.
void Points(wmfAPI* api, const wmfD_Coord* pt, unsigned count) {
  cairo_t* cr = D(api).cr;
  for (unsigned i = 0; i < count; ++i) {
    if (i == 0) {
      cairo_move_to(cr, X(api, pt[i]), Y(api, pt[i]));
    } else {
      cairo_line_to(cr, X(api, pt[i]), Y(api, pt[i]));
    }
  }
}

// Open is neither closed nor filled, Pie is closed through the centre, Chord by a straight line,
// and Ellipse ignores the start and end points.
enum class ArcKind { Open, Pie, Chord, Ellipse };

// Draws on a unit circle under a transform that stretches it to the box, so one routine serves
// circles and ellipses. Swapped corners do no harm, as the radii are absolute.
void Arc(wmfAPI* api, const wmfDrawArc_t* a, ArcKind kind) {
  cairo_t* cr = D(api).cr;
  const double l = X(api, a->TL), t = Y(api, a->TL), r = X(api, a->BR), b = Y(api, a->BR);
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2,
               ry = std::fabs(b - t) / 2;
  // A scale of zero would put the context in an error state, and cairo would then ignore
  // everything drawn after it.
  if (rx < 1e-9 || ry < 1e-9) return;
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  if (kind == ArcKind::Ellipse) {
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
  } else {
    // The player gives the ends as points; on the unit circle they are angles.
    const double s = std::atan2((Y(api, a->start) - cy) / ry, (X(api, a->start) - cx) / rx);
    // Dividing by the radii undoes the stretch before the angle is taken. The end must lie past
    // the start: from pi/2 to -pi/2 becomes pi/2 to 3pi/2, and equal angles give a full turn.
    double e = std::atan2((Y(api, a->end) - cy) / ry, (X(api, a->end) - cx) / rx);
    if (e <= s) e += 2 * std::numbers::pi;
    // With a current point at the centre, cairo_arc first draws a line to the start of the arc,
    // which makes the pie's first side.
    if (kind == ArcKind::Pie) cairo_move_to(cr, 0, 0);
    cairo_arc(cr, 0, 0, 1, s, e);
    if (kind != ArcKind::Open) cairo_close_path(cr);
  }
  // The transform is undone before painting, or the pen would be stretched with the circle. The
  // path keeps its shape, since cairo has already transformed its points.
  cairo_restore(cr);
  Paint(api, a->dc, kind != ArcKind::Open);
}

extern "C" {

void DeviceNothing(wmfAPI*) {}
// Flood records leave no mark: filling up to a colour would need pixels to read back, and a
// recording has none.
void FloodNothing(wmfAPI*, wmfFlood_t*) {}
void UserDataNothing(wmfAPI*, wmfUserData_t*) {}

// A metafile's pixel has a size in drawing units, so it becomes a small filled rectangle.
void DrawPixel(wmfAPI* api, wmfDrawPixel_t* p) {
  cairo_t* cr = D(api).cr;
  cairo_rectangle(cr, X(api, p->pt), Y(api, p->pt), p->pixel_width, p->pixel_height);
  Rgb(cr, p->color);
  cairo_fill(cr);
}

void DrawPie(wmfAPI* api, wmfDrawArc_t* a) {
  Arc(api, a, ArcKind::Pie);
}
void DrawChord(wmfAPI* api, wmfDrawArc_t* a) {
  Arc(api, a, ArcKind::Chord);
}
void DrawArc(wmfAPI* api, wmfDrawArc_t* a) {
  Arc(api, a, ArcKind::Open);
}
void DrawEllipse(wmfAPI* api, wmfDrawArc_t* a) {
  Arc(api, a, ArcKind::Ellipse);
}

void DrawLine(wmfAPI* api, wmfDrawLine_t* l) {
  cairo_t* cr = D(api).cr;
  cairo_move_to(cr, X(api, l->from), Y(api, l->from));
  cairo_line_to(cr, X(api, l->to), Y(api, l->to));
  Paint(api, l->dc, false);
}

// A single point makes no line. The outline stays open and is never filled.
void PolyLine(wmfAPI* api, wmfPolyLine_t* p) {
  if (p->count < 2) return;
  Points(api, p->pt, p->count);
  Paint(api, p->dc, false);
}

void DrawPolygon(wmfAPI* api, wmfPolyLine_t* p) {
  if (p->count < 2) return;
  Points(api, p->pt, p->count);
  cairo_close_path(D(api).cr);
  Paint(api, p->dc, true);
}

// All outlines go into one path before it is painted, so the fill rule sees them together and an
// inner ring can cut a hole. Parts without points, or with fewer than two, are skipped.
void DrawPolyPolygon(wmfAPI* api, wmfPolyPoly_t* p) {
  for (unsigned i = 0; i < p->npoly; ++i) {
    if (p->pt[i] == nullptr || p->count[i] < 2) continue;
    Points(api, p->pt[i], p->count[i]);
    cairo_close_path(D(api).cr);
  }
  Paint(api, p->dc, true);
}

// The corners may come in either order, so the top left and the size are worked out first.
void DrawRectangle(wmfAPI* api, wmfDrawRectangle_t* r) {
  cairo_t* cr = D(api).cr;
  const double l = std::min(X(api, r->TL), X(api, r->BR)),
               t = std::min(Y(api, r->TL), Y(api, r->BR));
  const double w = std::fabs(X(api, r->BR) - X(api, r->TL)),
               h = std::fabs(Y(api, r->BR) - Y(api, r->TL));
  // The record gives the corner ellipse's full width and height. Half of each is held to half the
  // side: corners of 30 by 30 on a rectangle of 100 by 20 get radii of 15 and 10.
  const double rx = std::min<double>(std::fabs(r->width) / 2, w / 2);
  const double ry = std::min<double>(std::fabs(r->height) / 2, h / 2);
  if (rx > 1e-9 && ry > 1e-9) {
    const double pi = std::numbers::pi;
    // Adds a quarter turn around (x, y) starting at a0. The scale is undone each time, so it
    // affects neither the next corner nor the pen.
    auto corner = [&](double x, double y, double a0) {
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_scale(cr, rx, ry);
      cairo_arc(cr, 0, 0, 1, a0, a0 + pi / 2);
      cairo_restore(cr);
    };
    // Keeps the first arc from being joined by a line to a point left over from earlier drawing.
    cairo_new_sub_path(cr);
    // Top right, bottom right, bottom left, top left: cairo_arc joins each corner to the one
    // before with a straight line, which draws the sides, so the order matters.
    corner(l + w - rx, t + ry, -pi / 2);
    corner(l + w - rx, t + h - ry, 0);
    corner(l + rx, t + h - ry, pi / 2);
    corner(l + rx, t + ry, pi);
    cairo_close_path(cr);
  } else {
    cairo_rectangle(cr, l, t, w, h);
  }
  Paint(api, r->dc, true);
}

void RopDraw(wmfAPI* api, wmfROP_Draw_t* r) {
  cairo_t* cr = D(api).cr;
  cairo_rectangle(cr, X(api, r->TL), Y(api, r->TL), X(api, r->BR) - X(api, r->TL),
                  Y(api, r->BR) - Y(api, r->TL));
  switch (r->ROP) {
    case PATCOPY:
      Fill(api, r->dc);
      break;
    case BLACKNESS:
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_fill_preserve(cr);
      break;
    case WHITENESS:
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill_preserve(cr);
      break;
    default:
      break;  // operations that combine with what is below have no vector form
  }
  // Every case above leaves the rectangle in the path, and it must not leak into the next record's
  // shape.
  cairo_new_path(cr);
}

// Decodes a record's bitmap into a cairo surface kept in bmp.data. That is cleared first, so a
// bitmap that cannot be read stays null, which BmpDraw, BmpFree and Fill all check for.
void BmpRead(wmfAPI* api, wmfBMP_Read_t* r) {
  r->bmp.data = nullptr;
  if (r->buffer == nullptr || r->length <= 0) return;
  std::string error;
  Device& device = D(api);
  cairo_surface_t* image =
      DecodeDib(r->buffer, static_cast<size_t>(r->length), error, device.pixelsLeft);
  if (image == nullptr) return;
  const auto held = static_cast<uint64_t>(cairo_image_surface_get_width(image)) *
                    static_cast<uint64_t>(cairo_image_surface_get_height(image));
  // A bitmap of 200 by 100 takes 20,000 from the budget. The subtraction is unsigned, so it relies
  // on DecodeDib keeping the image within the pixelsLeft it was given.
  device.pixelsLeft -= held;
  device.pixels += held;
  r->bmp.data = image;
  r->bmp.width = static_cast<U16>(cairo_image_surface_get_width(image));
  r->bmp.height = static_cast<U16>(cairo_image_surface_get_height(image));
}

// Drops the bitmap's own reference; a source pattern still using the surface holds another.
// Clearing the pointer makes a second call do nothing.
void BmpFree(wmfAPI*, wmfBMP* bmp) {
  if (bmp->data != nullptr) cairo_surface_destroy(static_cast<cairo_surface_t*>(bmp->data));
  bmp->data = nullptr;
}

void BmpDraw(wmfAPI* api, wmfBMP_Draw_t* b) {
  auto* image = static_cast<cairo_surface_t*>(b->bmp.data);
  if (image == nullptr || b->crop.w == 0 || b->crop.h == 0) return;
  cairo_t* cr = D(api).cr;
  // The size on the page: a crop 40 pixels wide with a pixel_width of 0.5 covers 20 units.
  const double w = b->crop.w * b->pixel_width, h = b->crop.h * b->pixel_height;
  cairo_save(cr);
  cairo_rectangle(cr, X(api, b->pt), Y(api, b->pt), w, h);
  cairo_clip(cr);
  cairo_translate(cr, X(api, b->pt), Y(api, b->pt));
  cairo_scale(cr, b->pixel_width, b->pixel_height);
  // Shifting the image back by the crop's corner puts that corner on the target point; the clip
  // set above hides the rest of the image.
  cairo_set_source_surface(cr, image, -static_cast<double>(b->crop.x),
                           -static_cast<double>(b->crop.y));
  cairo_paint(cr);
  cairo_restore(cr);
}

void DrawText(wmfAPI* api, wmfDrawText_t* t) {
  if (t->str == nullptr || t->font_height <= 0) return;
  cairo_t* cr = D(api).cr;
  const wmfFont* font = t->dc->font;
  cairo_save(cr);
  cairo_translate(cr, X(api, t->pt), Y(api, t->pt));
  // The escapement counts tenths of a degree counter-clockwise, while cairo turns clockwise with y
  // pointing down, hence the minus: 900 becomes -90 degrees and the text runs upwards.
  if (font != nullptr) cairo_rotate(cr, -font->lfEscapement / 10.0 * std::numbers::pi / 180.0);
  const char* face =
      font != nullptr && font->lfFaceName != nullptr ? font->lfFaceName : "sans-serif";
  // Cairo's simple font call knows two weights, so the font's scale is split at 550: 400 is normal
  // and 700 is bold.
  cairo_select_font_face(
      cr, face,
      font != nullptr && font->lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
      font != nullptr && font->lfWeight > 550 ? CAIRO_FONT_WEIGHT_BOLD
                                              : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_matrix_t m;
  // The ratio stretches only the width: a height of 12 with a ratio of 0.8 gives 9.6 by 12. A
  // ratio of zero or less counts as 1.
  cairo_matrix_init_scale(&m, t->font_height * (t->font_ratio > 0 ? t->font_ratio : 1),
                          t->font_height);
  cairo_set_font_matrix(cr, &m);
  // Metafile strings are in the Windows code page; keep ASCII and show the
  // rest as the Latin-1 characters of the same bytes.
  std::string utf8;
  // Bytes from 0x80 up become two UTF-8 bytes: 0xE9 turns into 0xC3 0xA9. Passed on as they are,
  // they would not be valid UTF-8, which cairo_show_text needs.
  for (const char* c = t->str; *c != 0; ++c) {
    const auto u = static_cast<unsigned char>(*c);
    if (u < 0x80) {
      utf8 += static_cast<char>(u);
    } else {
      utf8 += static_cast<char>(0xC0 | (u >> 6));
      utf8 += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  Rgb(cr, t->dc->textcolor);
  cairo_move_to(cr, 0, 0);
  cairo_show_text(cr, utf8.c_str());
  cairo_restore(cr);
}

void RegionFrame(wmfAPI* api, wmfPolyRectangle_t* r) {
  cairo_t* cr = D(api).cr;
  for (unsigned i = 0; i < r->count; ++i) {
    cairo_rectangle(cr, X(api, r->TL[i]), Y(api, r->TL[i]), X(api, r->BR[i]) - X(api, r->TL[i]),
                    Y(api, r->BR[i]) - Y(api, r->TL[i]));
  }
  if (r->dc->brush != nullptr) Rgb(cr, r->dc->brush->lbColor);
  // A frame is at least one unit wide, so a width of 0 still shows.
  cairo_set_line_width(cr, std::max<double>(r->width, 1));
  cairo_stroke(cr);
}

// The rectangles are filled as one path under the DC's fill mode, and no outline is drawn.
void RegionPaint(wmfAPI* api, wmfPolyRectangle_t* r) {
  cairo_t* cr = D(api).cr;
  for (unsigned i = 0; i < r->count; ++i) {
    cairo_rectangle(cr, X(api, r->TL[i]), Y(api, r->TL[i]), X(api, r->BR[i]) - X(api, r->TL[i]),
                    Y(api, r->BR[i]) - Y(api, r->TL[i]));
  }
  Fill(api, r->dc);
  cairo_new_path(cr);
}

// Clip regions are not applied: drawing a little outside beats losing what
// a wrongly combined region would hide.
void RegionClip(wmfAPI*, wmfPolyRectangle_t*) {}

// No font file is looked up here; DrawText picks the font by its face name.
void FontMap(wmfAPI*, wmfFont* font) {
  font->user_data = nullptr;
}

// Widths in points at 1 point; an average glyph is half as wide as high.
float StringWidth(wmfAPI*, wmfFont*, char* str) {
  // Metafile strings hold one byte to the character here, so ten characters measure 5.
  return str ? 0.5f * static_cast<float>(std::strlen(str)) : 0;
}

// Runs inside wmf_lite_create, which gets it through the options, so the device exists before the
// Api constructor continues.
void Functions(wmfAPI* api) {
  auto* f = static_cast<wmfFunctionReference*>(api->function_reference);
  f->device_open = DeviceNothing;
  f->device_close = DeviceNothing;
  f->device_begin = DeviceNothing;
  f->device_end = DeviceNothing;
  f->flood_interior = FloodNothing;
  f->flood_exterior = FloodNothing;
  f->draw_pixel = DrawPixel;
  f->draw_pie = DrawPie;
  f->draw_chord = DrawChord;
  f->draw_arc = DrawArc;
  f->draw_ellipse = DrawEllipse;
  f->draw_line = DrawLine;
  f->poly_line = PolyLine;
  f->draw_polygon = DrawPolygon;
  f->draw_polypolygon = DrawPolyPolygon;
  f->draw_rectangle = DrawRectangle;
  f->rop_draw = RopDraw;
  f->bmp_draw = BmpDraw;
  f->bmp_read = BmpRead;
  f->bmp_free = BmpFree;
  f->draw_text = DrawText;
  f->udata_init = UserDataNothing;
  f->udata_copy = UserDataNothing;
  f->udata_set = UserDataNothing;
  f->udata_free = UserDataNothing;
  f->region_frame = RegionFrame;
  f->region_paint = RegionPaint;
  f->region_clip = RegionClip;
  // The memory belongs to the player and goes with it. When there is none, device_data stays null
  // and Api::get answers null.
  api->device_data = wmf_malloc(api, sizeof(Device));
  if (api->device_data != nullptr) new (api->device_data) Device{};
}

}  // extern "C"

// Reads four bytes, lowest first, without asking for alignment; the caller checks that they are
// there. The top byte is made unsigned before its shift so that 0x80 and above cannot run into an
// int's sign.
uint32_t Le32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3])
                                                                    << 24;
}

// Stored lowest byte first, so a placeable file begins with D7 CD C6 9A.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr size_t kPlaceableHeader = 22, kHeaderSize = 18;

// Answers how many bytes precede the standard header, so callers can add it to an offset with no
// case of their own; data too short for the key counts as plain.
size_t PlaceableHeaderSize(const uint8_t* data, size_t size) {
  return size >= 4 && Le32At(data) == kPlaceableKey ? kPlaceableHeader : 0;
}

// The player sizes its record buffer from the header's largest record (in
// 16-bit words) before it reads one, so a few bytes claiming 2^32 words
// would have it allocate gigabytes. No record is longer than the metafile:
// a larger claim is held to the metafile's length, which every record of
// the file still fits.
void HoldLargestRecordToTheData(std::vector<unsigned char>& bytes) {
  constexpr size_t kLargestRecordAt = 12;
  const size_t header = PlaceableHeaderSize(bytes.data(), bytes.size());
  // Data too short to hold the field is left alone, for the player to judge when it opens it.
  if (bytes.size() < header + kHeaderSize) return;
  // The length in 16-bit words without the placeable header: 1,000 plain bytes allow a largest
  // record of 500.
  const auto words =
      static_cast<uint32_t>(std::min<size_t>((bytes.size() - header) / 2, UINT32_MAX));
  unsigned char* field = bytes.data() + header + kLargestRecordAt;
  if (Le32At(field) <= words) return;
  for (int i = 0; i < 4; ++i) field[i] = static_cast<unsigned char>(words >> (8 * i));
}

// Owns one libwmf player together with its font functions. The constructor reports no failure
// itself; get answers null unless the player, the font data and the device are all there.
class Api {
 public:
  Api() {
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = Functions;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    // A failed creation may still leave a player behind, which has to be destroyed here.
    if (wmf_lite_create(&api_, flags, &options) != wmf_E_None) {
      if (api_ != nullptr) wmf_lite_destroy(api_);
      api_ = nullptr;
      return;
    }
    api_->font_data = wmf_malloc(api_, sizeof(wmfFontData));
    if (api_->font_data == nullptr) return;
    auto* fonts = static_cast<wmfFontData*>(api_->font_data);
    fonts->map = FontMap;
    fonts->stringwidth = StringWidth;
    fonts->user_data = nullptr;
  }
  ~Api() {
    if (api_ != nullptr) wmf_lite_destroy(api_);
  }
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;
  wmfAPI* get() const {
    return api_ != nullptr && api_->font_data != nullptr && api_->device_data ? api_ : nullptr;
  }

 private:
  wmfAPI* api_ = nullptr;
};

// One playing of a metafile: opened and scanned for its frame, then drawn.
class Player {
 public:
  // Each failure sets the error and clears api_, which is what ok reports; holder_ still frees the
  // player. No other method may be used unless ok is true.
  Player(const uint8_t* data, size_t size, std::string& error, uint64_t maxPixels)
      : error_(error) {
    api_ = holder_.get();
    if (api_ == nullptr) {
      error_ = "the metafile player could not start";
      return;
    }
    maxPixels_ = std::min(maxPixels, kMaxBitmapPixels);
    // Set before the scan, since the scan may already read bitmaps and must be held to the same
    // budget.
    D(api_).pixelsLeft = maxPixels_;
    // The player reads the bytes in place and does not change them.
    bytes_.assign(data, data + size);
    HoldLargestRecordToTheData(bytes_);
    // The player goes on reading from this buffer during Play, so bytes_ must not change or move
    // from here on.
    if (wmf_mem_open(api_, bytes_.data(), static_cast<long>(bytes_.size())) != wmf_E_None ||
        wmf_scan(api_, 0, &box_) != wmf_E_None) {
      error_ = "not a metafile the player reads";
      api_ = nullptr;
      return;
    }
    // A placeable metafile names its picture's frame; the player puts the
    // frame's corner at the device origin, one device unit to the point. The
    // drawn area (what the scan finds) may be smaller than the frame.
    x0_ = box_.TL.x;
    y0_ = box_.TL.y;
    width_ = box_.BR.x - box_.TL.x;
    height_ = box_.BR.y - box_.TL.y;
    if (PlaceableHeaderSize(data, size) == kPlaceableHeader) {
      // The frame's coordinates are signed 16-bit numbers, lowest byte first: left at 6, top at 8,
      // right at 10, bottom at 12.
      const auto s16 = [&](size_t at) {
        return static_cast<int16_t>(data[at] | data[at + 1] << 8);
      };
      const unsigned inch = static_cast<unsigned>(data[14] | data[15] << 8);
      const double w = std::abs(s16(10) - s16(6)), h = std::abs(s16(12) - s16(8));
      // A frame without extent or scale is passed over, and the box from the scan stays in use.
      if (inch > 0 && w > 0 && h > 0) {
        x0_ = 0;
        y0_ = 0;
        // Units to points: a frame 2880 wide at 1440 units to the inch is 2 inches, or 144 points.
        width_ = w * 72.0 / inch;
        height_ = h * 72.0 / inch;
      }
    }
    // Written as a negated test so that a NaN fails it too.
    if (!(width_ > 0 && height_ > 0 && width_ < 1e7 && height_ < 1e7)) {
      error_ = "metafile without a drawing area";
      api_ = nullptr;
    }
  }

  bool ok() const { return api_ != nullptr; }
  uint64_t pixels() const { return D(api_).pixels; }
  double width() const { return width_; }
  double height() const { return height_; }

  // Draws the picture onto `cr`, its frame at (0, 0)-(width, height).
  bool Play(cairo_t* cr) {
    Device& device = D(api_);
    device.cr = cr;
    device.x0 = x0_;
    device.y0 = y0_;
    device.hairline = std::max(width_, height_) / 600;
    // The scan may have read the bitmaps already; what the drawing keeps
    // are those of the playing.
    device.pixelsLeft = maxPixels_;
    device.pixels = 0;
    // A glitch is accepted, and what was drawn up to the end of the playing is kept.
    const wmf_error_t played = wmf_play(api_, 0, &box_);
    // The context is the caller's and may be destroyed next, so no pointer to it stays behind.
    device.cr = nullptr;
    if (played != wmf_E_None && played != wmf_E_Glitch) {
      error_ = "the metafile could not be played";
      return false;
    }
    return true;
  }

 private:
  std::string& error_;
  // Owns the player; api_ below only borrows it and is cleared to mark a failure.
  Api holder_;
  wmfAPI* api_ = nullptr;
  std::vector<unsigned char> bytes_;
  wmfD_Rect box_{};
  double x0_ = 0, y0_ = 0, width_ = 0, height_ = 0;
  uint64_t maxPixels_ = 0;
};

}  // namespace

// Answers a recording surface that the caller must destroy, or null with the error set. The width
// and height may already be written when the playing fails, but pixels only on success, and it may
// be null.
cairo_surface_t* PlayWmf(const uint8_t* data, size_t size, double& width, double& height,
                         std::string& error, uint64_t maxPixels, uint64_t* pixels) {
  Player player(data, size, error, maxPixels);
  if (!player.ok()) return nullptr;
  width = player.width();
  height = player.height();
  cairo_rectangle_t extents{0, 0, width, height};
  cairo_surface_t* surface =
      cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cairo_t* cr = cairo_create(surface);
  const bool played = player.Play(cr);
  cairo_destroy(cr);
  if (!played) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  if (pixels != nullptr) *pixels = player.pixels();
  return surface;
}

// Draws directly, so a playing that fails part way can leave its first records on the context.
bool PlayWmfOnto(cairo_t* cr, const uint8_t* data, size_t size, std::string& error) {
  Player player(data, size, error, kMaxBitmapPixels);
  if (!player.ok()) return false;
  // The callbacks change the source, line and fill settings as they go; with the clip, these are
  // all undone by the restore.
  cairo_save(cr);
  // What a recording of the picture would keep: its frame.
  cairo_rectangle(cr, 0, 0, player.width(), player.height());
  cairo_clip(cr);
  cairo_new_path(cr);
  const bool played = player.Play(cr);
  cairo_restore(cr);
  return played;
}

// Counts the records by hopping from header to header: a 32-bit length in words that includes the
// header, then a 16-bit function number. After the 18-byte header, a record of 5 words moves from
// 18 to 28, and an end record there makes the answer 2.
uint64_t MetafileRecords(const uint8_t* data, size_t size) {
  constexpr size_t kRecordHeader = 6;
  uint64_t records = 0;
  for (size_t at = PlaceableHeaderSize(data, size) + kHeaderSize; at + kRecordHeader <= size;
       ++records) {
    const uint64_t words = Le32At(data + at);
    const unsigned function = data[at + 4] | data[at + 5] << 8;
    // Function 0 ends the metafile. It, or a length that is impossible, counts as one last record.
    // Refusing lengths under 3 words means each step moves forward, so the loop must end, and
    // dividing the bytes left avoids overflow.
    if (function == 0 || words < kRecordHeader / 2 || words > (size - at) / 2)
      return records + 1;
    at += 2 * words;
  }
  return records;
}

}  // namespace dfhost::pictures
