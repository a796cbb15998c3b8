// Text frames through pango: one layout per paragraph, stacked from the
// frame's anchor edge.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "document_info.h"
#include "host/io/charset.h"
#include "render_internal.h"

namespace dfhost::render::detail {

namespace {

using namespace model;

// 18 points, for runs that never got a size.
constexpr int32_t kDefaultSize = 144;
constexpr int32_t kMaxSize = 8 * 1000;
// Face for characters that were mapped from a symbol font.
constexpr const char* kSymbolFace = "DejaVu Sans";
// 1/4320 inch, the unit of absolute spacing, in slide units.
constexpr double kSpacingUnit = DF_UNITS_PER_INCH / 4320.0;

struct LayoutDeleter {
  void operator()(PangoLayout* p) const { g_object_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;
struct ContextDeleter {
  void operator()(PangoContext* p) const { g_object_unref(p); }
};
struct AttrListDeleter {
  void operator()(PangoAttrList* p) const { pango_attr_list_unref(p); }
};
using AttrListPtr = std::unique_ptr<PangoAttrList, AttrListDeleter>;
struct FontDescDeleter {
  void operator()(PangoFontDescription* p) const { pango_font_description_free(p); }
};
using FontDescPtr = std::unique_ptr<PangoFontDescription, FontDescDeleter>;

int32_t SizeOf(const CharStyle& style) {
  return style.size <= 0 ? kDefaultSize : std::min(style.size, kMaxSize);
}

}  // namespace

double Rise(const CharStyle& style) {
  const int32_t size = SizeOf(style);
  // A percentage beyond what any run could use is held to twice the size.
  if (style.raise != 0) return size * std::clamp(style.raise, -200, 200) / 100.0;
  if (style.raised) return size / 3;
  if (style.lowered) return -(size / 5);
  return 0;
}

namespace {

FontDescPtr Describe(const CharStyle& style, bool symbolMapped) {
  FontDescPtr desc(pango_font_description_new());
  std::string family = style.font.empty() ? "Arial" : style.font;
  if (symbolMapped || SymbolFontOf(family) != SymbolFont::None) family = kSymbolFace;
  pango_font_description_set_family(desc.get(), family.c_str());
  // The context runs at 72 dpi, so a point is one slide unit here.
  pango_font_description_set_size(desc.get(), SizeOf(style) * PANGO_SCALE);
  pango_font_description_set_weight(desc.get(),
                                    style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc.get(),
                                   style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

void Insert(PangoAttrList* list, PangoAttribute* attr, size_t start, size_t end) {
  attr->start_index = static_cast<guint>(start);
  attr->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, attr);
}

guint16 Channel(uint8_t c) {
  return static_cast<guint16>(c * 257);
}

// Attributes of the runs; for the shadow pass, every run is grey and the
// runs without shadow invisible.
AttrListPtr Attributes(const Slide& slide, const Paragraph& paragraph, bool shadowPass) {
  AttrListPtr list(pango_attr_list_new());
  size_t at = 0;
  for (const Run& run : paragraph.runs) {
    const size_t end = at + run.text.size();
    if (end == at) continue;
    FontDescPtr desc = Describe(run.style, false);
    Insert(list.get(), pango_attr_font_desc_new(desc.get()), at, end);
    if (run.style.underline) {
      Insert(list.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), at, end);
    }
    if (shadowPass) {
      Insert(list.get(), pango_attr_foreground_new(0x9999, 0x9999, 0x9999), at, end);
      if (!run.style.shadow) Insert(list.get(), pango_attr_foreground_alpha_new(1), at, end);
    } else {
      const Rgb c = slide.Resolve(run.style.color);
      Insert(list.get(),
             pango_attr_foreground_new(Channel(c.red), Channel(c.green), Channel(c.blue)), at,
             end);
    }
    if (run.style.raised || run.style.lowered || run.style.raise != 0) {
      const auto rise = static_cast<int>(std::lround(Rise(run.style) * PANGO_SCALE));
      Insert(list.get(), pango_attr_rise_new(rise), at, end);
      Insert(list.get(), pango_attr_scale_new(0.7), at, end);
    }
    at = end;
  }
  return list;
}

PangoTabAlign TabAlign(uint32_t kind) {
  switch (kind) {
#if PANGO_VERSION_CHECK(1, 50, 0)
    case DF_TAB_RIGHT:
      return PANGO_TAB_RIGHT;
    case DF_TAB_CENTER:
      return PANGO_TAB_CENTER;
    case DF_TAB_ON_CHARACTER:
      return PANGO_TAB_DECIMAL;
#endif
    default:
      return PANGO_TAB_LEFT;
  }
}

// Explicit stops, then the default distance after the last of them;
// `widestStep` is set to the widest step a tab can take between them (pango
// repeats the last step past the last stop).
PangoTabArray* Tabs(const ParagraphFormat& format, double originX, double width,
                    double& widestStep) {
  std::vector<std::pair<double, const TabStop*>> stops;
  double last = 0;
  for (const TabStop& tab : format.tabs) {
    const double at = tab.position - originX;
    if (at <= 0 || stops.size() >= 64) continue;
    stops.emplace_back(at, &tab);
    last = std::max(last, at);
  }
  if (format.defaultTab > 0) {
    const double step = format.defaultTab;
    double at = (std::floor((last + originX) / step) + 1) * step - originX;
    while (stops.size() < 64 && at < std::max(width, 1.0) * 2) {
      if (at > 0) stops.emplace_back(at, nullptr);
      at += step;
    }
  }
  if (stops.empty()) return nullptr;
  std::sort(stops.begin(), stops.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  widestStep = 0;
  for (size_t i = 0; i < stops.size(); ++i)
    widestStep = std::max(widestStep, stops[i].first - (i > 0 ? stops[i - 1].first : 0));
  PangoTabArray* array = pango_tab_array_new(static_cast<gint>(stops.size()), TRUE);
  for (size_t i = 0; i < stops.size(); ++i) {
    const TabStop* tab = stops[i].second;
    pango_tab_array_set_tab(array, static_cast<gint>(i),
                            tab ? TabAlign(tab->kind) : PANGO_TAB_LEFT,
                            static_cast<gint>(stops[i].first));
#if PANGO_VERSION_CHECK(1, 50, 0)
    if (tab != nullptr && tab->kind == DF_TAB_ON_CHARACTER && tab->character != 0 &&
        tab->character < 0x80) {
      pango_tab_array_set_decimal_point(array, static_cast<gint>(i),
                                        static_cast<gunichar>(tab->character));
    }
#endif
  }
  return array;
}

// Pango keeps positions in 32-bit counts of 1/1024 unit: on a line longer
// than 2^21 units they wrap around, and its search for the next tab stop
// then runs for billions of steps. Nothing 2^20 units (1820 inches) along a
// line is on any page, so an unwrapped paragraph whose lines could run that
// far wraps there.
constexpr double kPangoReach = 1 << 20;

// How far a line of `text` can run at most: a character 16 em of the
// largest size, a tab `tabStep`.
double LongestLineBound(const std::string& text, double em, double tabStep) {
  double longest = 0, line = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r' || text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      longest = std::max(longest, line);
      line = 0;
    } else if ((c & 0xC0) != 0x80) {  // not inside a character
      line += c == '\t' ? tabStep : 16 * em;
    }
  }
  return std::max(longest, line);
}

double FirstLineHeight(PangoLayout* layout) {
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (line == nullptr) return 0;
  PangoRectangle logical;
  pango_layout_line_get_extents(line, nullptr, &logical);
  return logical.height / static_cast<double>(PANGO_SCALE);
}

double SpacingOf(const Spacing& s, double lineHeight) {
  switch (s.unit) {
    case DF_SPACE_LINES:
    case DF_LINE_SPACING_LINES:
      return std::clamp(s.value, -2400, 24000) / 240.0 * lineHeight;
    case DF_SPACE_FIXED:
    case DF_LINE_SPACING_FIXED:
      return std::clamp(s.value, -100000, 100000) * kSpacingUnit;
    default:
      return 0;
  }
}

struct Laid {
  const Paragraph* paragraph = nullptr;
  LayoutPtr layout;
  LayoutPtr shadow;
  LayoutPtr bullet;
  double x = 0;
  double bulletX = 0;
  double before = 0;
  double after = 0;
  double height = 0;
  double shadowOffset = 0;
  // What a layout held to pango's reach moved its lines along (centred and
  // right-aligned lines sit in its width): drawn that much further left.
  double reachShift = 0;
};

bool HasVisibleText(const Paragraph& p) {
  for (const Run& run : p.runs) {
    for (char c : run.text) {
      if (c != ' ' && c != '\t') return true;
    }
  }
  return false;
}

// The model run a layout's byte offset falls in (the last run for the
// space an empty paragraph is laid out with).
const Run* RunAt(const Paragraph& paragraph, size_t offset) {
  size_t at = 0;
  for (const Run& run : paragraph.runs) {
    at += run.text.size();
    if (offset < at) return &run;
  }
  return paragraph.runs.empty() ? nullptr : &paragraph.runs.back();
}

bool Blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\xE2\x80\xA8") == std::string_view::npos;
}

// Line breaks are not drawn: neither U+2028 inside a paragraph nor pango's
// own. Spaces stay, since they take up room on the line.
std::string Visible(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 3) == "\xE2\x80\xA8") {
      at += 2;
    } else if (text[at] != '\n' && text[at] != '\r') {
      out += text[at];
    }
  }
  return out;
}

// The paragraph's lines, one span per run of glyphs, as they were drawn at
// (x, y) under the current transform.
void CollectLines(cairo_t* cr, const Laid& one, double x, double y,
                  std::vector<TextLine>& out) {
  PangoLayout* layout = one.layout.get();
  const std::string_view text = pango_layout_get_text(layout);
  const CharStyle* first =
      one.paragraph->runs.empty() ? nullptr : &one.paragraph->runs.front().style;
  // How the transform maps a unit along the baseline and one across it.
  double ax = 1, ay = 0, bx = 0, by = 1;
  cairo_user_to_device_distance(cr, &ax, &ay);
  cairo_user_to_device_distance(cr, &bx, &by);
  const double along = std::hypot(ax, ay);
  const double across = std::hypot(bx, by);
  const double angle = std::atan2(ay, ax) * 180 / std::numbers::pi;
  auto point = [&](double px, double py) {
    double dx = x + px, dy = y + py;
    cairo_user_to_device(cr, &dx, &dy);
    return std::pair{dx, dy};
  };
  constexpr double kPango = PANGO_SCALE;

  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    const auto start = static_cast<size_t>(std::max(line->start_index, 0));
    const auto length = static_cast<size_t>(std::max(line->length, 0));
    if (start >= text.size() || length == 0) continue;
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    const double lineBaseline = pango_layout_iter_get_baseline(iter) / kPango;
    TextLine result;
    result.text = std::string(text.substr(start, std::min(length, text.size() - start)));
    std::tie(result.x, result.baseline) = point(logical.x / kPango, lineBaseline);
    result.width = logical.width / kPango * along;
    result.size = (first ? SizeOf(*first) : kDefaultSize) * across;
    result.angle = angle;
    if (first != nullptr) {
      result.font = first->font;
      result.bold = first->bold;
      result.italic = first->italic;
    }
    for (GSList* runs = line->runs; runs != nullptr; runs = runs->next) {
      const auto* glyphs = static_cast<const PangoGlyphItem*>(runs->data);
      const PangoItem* item = glyphs->item;
      const auto offset = static_cast<size_t>(std::max(item->offset, 0));
      if (offset >= text.size()) continue;
      const std::string_view piece = text.substr(
          offset,
          std::min(static_cast<size_t>(std::max(item->length, 0)), text.size() - offset));
      if (Blank(piece) && runs->next == nullptr) continue;
      TextSpan span;
      span.text = Visible(piece);
      if (span.text.empty()) continue;
      // Where the run starts on the line: the widths of the runs before it.
      double before = 0;
      for (GSList* r = line->runs; r != runs; r = r->next) {
        before += pango_glyph_string_get_width(static_cast<PangoGlyphItem*>(r->data)->glyphs);
      }
      const double width =
          pango_glyph_string_get_width(const_cast<PangoGlyphString*>(glyphs->glyphs)) / kPango;
#if PANGO_VERSION_CHECK(1, 50, 0)
      const double rise = glyphs->y_offset / kPango;
#else
      const double rise = 0;
#endif
      std::tie(span.x, span.baseline) =
          point((logical.x + before) / kPango, lineBaseline - rise);
      span.width = width * along;
      if (PangoFontDescription* drawn =
              pango_font_describe_with_absolute_size(item->analysis.font)) {
        span.size = pango_font_description_get_size(drawn) / kPango * across;
        if (const char* family = pango_font_description_get_family(drawn)) span.face = family;
        span.bold = pango_font_description_get_weight(drawn) >= PANGO_WEIGHT_BOLD;
        span.italic = pango_font_description_get_style(drawn) != PANGO_STYLE_NORMAL;
        pango_font_description_free(drawn);
      }
      if (const Run* run = RunAt(*one.paragraph, offset)) {
        span.font = run->style.font;
        span.language = CodePageLanguage(run->style.charset);
      }
      result.spans.push_back(std::move(span));
    }
    out.push_back(std::move(result));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

}  // namespace

void DrawTextFrame(cairo_t* cr, const Document& /*document*/, const Slide& slide,
                   const Item& item, const TextFrame& frame, const DrawOptions& options) {
  if (frame.paragraphs.empty()) return;
  double l = std::min(frame.bounds.left, frame.bounds.right);
  double r = std::max(frame.bounds.left, frame.bounds.right);
  double t = std::min(frame.bounds.top, frame.bounds.bottom);
  double b = std::max(frame.bounds.top, frame.bounds.bottom);
  if (!(std::fabs(l) < 1e7 && std::fabs(r) < 1e7 && std::fabs(t) < 1e7 && std::fabs(b) < 1e7))
    return;

  // Scales that reshape the frame (the quarter-turn swap) change where the
  // text flows, not the shape of its letters; what follows them (rotations,
  // mirrors) is applied to the drawing.
  const std::vector<TransformItem>& items = item.state->transform;
  size_t first = 0;
  for (; first < items.size(); ++first) {
    const TransformItem& it = items[first];
    if ((it.kind & ~uint32_t{DF_ITEM_SCALE_XY}) != 0 || (it.kind & DF_ITEM_SCALE_XY) == 0)
      break;
    const double sx = (it.kind & DF_ITEM_SCALE_X) ? Ratio(it.xScale).value_or(1) : 1;
    const double sy = (it.kind & DF_ITEM_SCALE_Y) ? Ratio(it.yScale).value_or(1) : 1;
    if (sx <= 0 || sy <= 0) break;
    const double ox = it.origin.x, oy = it.origin.y;
    const double nl = ox + (l - ox) * sx, nr = ox + (r - ox) * sx;
    const double nt = oy + (t - oy) * sy, nb = oy + (b - oy) * sy;
    l = std::min(nl, nr), r = std::max(nl, nr), t = std::min(nt, nb), b = std::max(nt, nb);
  }
  const std::vector<TransformItem> rest(items.begin() + static_cast<std::ptrdiff_t>(first),
                                        items.end());
  const auto m = Compose(rest);
  if (!m) return;
  cairo_save(cr);
  if (!SafeTransform(cr, *m)) {
    cairo_restore(cr);
    return;
  }

  int32_t largest = 0;
  for (const Paragraph& p : frame.paragraphs) {
    for (const Run& run : p.runs) largest = std::max(largest, SizeOf(run.style));
    if (p.bullet) largest = std::max(largest, SizeOf(p.bullet->style));
  }
  if (!TextScaleUsable(cr, std::max(largest, kDefaultSize))) {
    cairo_restore(cr);
    return;
  }

  // Layout happens in slide units, unaware of the device transform: pango
  // takes some metrics (underlines, empty lines) in device space otherwise,
  // and the layout would change with the output's resolution.
  std::unique_ptr<PangoContext, ContextDeleter> context(
      pango_font_map_create_context(pango_cairo_font_map_get_default()));
  cairo_font_options_t* fontOptions = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context.get(), fontOptions);
  pango_cairo_context_set_resolution(context.get(), 72);
  cairo_font_options_destroy(fontOptions);

  const double width = r - l;
  const bool wrap = !(frame.flags & kFrameNoWrap) && width > 0;
  std::vector<Laid> laid;
  CharStyle lastStyle;
  for (const Paragraph& p : frame.paragraphs) {
    Laid one;
    one.paragraph = &p;
    const bool bullet = p.bullet.has_value() && HasVisibleText(p);
    const double leftIndent = std::min<double>(p.format.leftIndent, std::max(width, 0.0));
    const double firstIndent = std::min<double>(p.format.firstLineIndent, std::max(width, 0.0));
    double indent = 0;
    if (bullet) {
      one.x = leftIndent;
    } else {
      one.x = std::min(leftIndent, firstIndent);
      indent = firstIndent - leftIndent;
    }
    const std::string text = [&] {
      std::string s;
      for (const Run& run : p.runs) s += run.text;
      // An empty line gets its height from font metrics that pango takes in
      // device space; a space gives it the metrics of the paragraph's font.
      if (s.empty()) s = " ";
      return s;
    }();
    if (!p.runs.empty()) lastStyle = p.runs.front().style;

    double tabStep = 0;
    PangoTabArray* tabs = Tabs(p.format, one.x, width, tabStep);
    // Without stops of its own pango steps 8 spaces.
    const double em = std::max(largest, kDefaultSize);
    const bool reach =
        !wrap && LongestLineBound(text, em, tabs ? tabStep : 8 * 16 * em) > kPangoReach;
    auto make = [&](bool shadowPass) {
      LayoutPtr layout(pango_layout_new(context.get()));
      FontDescPtr desc = Describe(lastStyle, false);
      pango_layout_set_font_description(layout.get(), desc.get());
      pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
      AttrListPtr attrs = Attributes(slide, p, shadowPass);
      pango_layout_set_attributes(layout.get(), attrs.get());
      if (wrap || reach) {
        const double along = reach ? kPangoReach : std::max(width - one.x, 1.0);
        pango_layout_set_width(layout.get(), static_cast<int>(along * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
      }
      pango_layout_set_indent(layout.get(), static_cast<int>(indent * PANGO_SCALE));
      switch (p.format.alignment) {
        case kAlignCenter:
          pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
          break;
        case kAlignRight:
          pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
          break;
        case kAlignJustify:
          // Unwrapped lines are not justified.
          if (!reach) pango_layout_set_justify(layout.get(), TRUE);
          break;
        default:
          pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
          break;
      }
      if (tabs != nullptr) pango_layout_set_tabs(layout.get(), tabs);
      const double natural = FirstLineHeight(layout.get());
      const Spacing& ls = p.format.lineSpacing;
      double factor = 0;
      const bool lines = ls.unit == DF_LINE_SPACING_LINES || ls.unit == DF_SPACE_LINES;
      const bool fixed = ls.unit == DF_LINE_SPACING_FIXED || ls.unit == DF_SPACE_FIXED;
      if (lines && ls.value > 0) factor = ls.value / 240.0;
      if (fixed && ls.value > 0 && natural > 0) {
        factor = ls.value * kSpacingUnit / natural;
      }
      if (factor > 0 && std::fabs(factor - 1) > 1e-3) {
        pango_layout_set_line_spacing(layout.get(),
                                      static_cast<float>(std::clamp(factor, 0.1, 10.0)));
      }
      return layout;
    };
    one.layout = make(false);
    const bool anyShadow = std::any_of(p.runs.begin(), p.runs.end(),
                                       [](const Run& run) { return run.style.shadow; });
    if (anyShadow) {
      one.shadow = make(true);
      one.shadowOffset = std::max(2.0, SizeOf(lastStyle) * 0.06);
    }
    if (tabs != nullptr) pango_tab_array_free(tabs);
    const double lineHeight = FirstLineHeight(one.layout.get());
    one.before = laid.empty() ? 0 : std::max(0.0, SpacingOf(p.format.spaceBefore, lineHeight));
    one.after = std::max(0.0, SpacingOf(p.format.spaceAfter, lineHeight));
    PangoRectangle logical;
    pango_layout_get_extents(one.layout.get(), nullptr, &logical);
    one.height = logical.height / static_cast<double>(PANGO_SCALE);
    if (reach && (p.format.alignment == kAlignCenter || p.format.alignment == kAlignRight))
      one.reachShift = logical.x / static_cast<double>(PANGO_SCALE);

    if (bullet) {
      const Bullet& bu = *p.bullet;
      CharStyle style = bu.style;
      if (style.size <= 0) style.size = SizeOf(lastStyle);
      one.bullet.reset(pango_layout_new(context.get()));
      FontDescPtr desc = Describe(style, bu.symbolMapped);
      pango_layout_set_font_description(one.bullet.get(), desc.get());
      pango_layout_set_text(one.bullet.get(), bu.text.c_str(),
                            static_cast<int>(bu.text.size()));
      AttrListPtr attrs(pango_attr_list_new());
      const Rgb c = slide.Resolve(style.color);
      pango_attr_list_insert(
          attrs.get(),
          pango_attr_foreground_new(Channel(c.red), Channel(c.green), Channel(c.blue)));
      pango_layout_set_attributes(one.bullet.get(), attrs.get());
      one.bulletX = firstIndent;
    }
    laid.push_back(std::move(one));
  }

  double total = 0;
  for (const Laid& one : laid) total += one.before + one.height + one.after;
  double y = t;
  if (frame.flags & kAnchorMiddle) {
    y = t + (b - t - total) / 2;
  } else if (frame.flags & kAnchorBottom) {
    y = b - total;
  }

  for (const Laid& one : laid) {
    y += one.before;
    const double x = l + one.x - one.reachShift;
    if (one.shadow) {
      cairo_move_to(cr, x + one.shadowOffset, y + one.shadowOffset);
      pango_cairo_show_layout(cr, one.shadow.get());
    }
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, one.layout.get());
    const double baseline =
        pango_layout_get_baseline(one.layout.get()) / static_cast<double>(PANGO_SCALE);
    if (one.bullet) {
      const double bulletBaseline =
          pango_layout_get_baseline(one.bullet.get()) / static_cast<double>(PANGO_SCALE);
      cairo_move_to(cr, l + one.bulletX, y + baseline - bulletBaseline);
      pango_cairo_show_layout(cr, one.bullet.get());
    }
    if (options.lines != nullptr) CollectLines(cr, one, x, y, *options.lines);
    y += one.height + one.after;
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

}  // namespace dfhost::render::detail
