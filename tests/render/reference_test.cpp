// Both samples as an independent office suite draws them: the kind, box,
// fill, arrowheads and shadow of every shape that shows, and the text's
// shadow and raising, read from the slide model that the renderer draws.
// The expected values are the suite's list of drawing calls for the same
// files, in points from the slide's top-left corner, turned into slide
// units (8 to the point, the slide's centre at 0).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sample_loader.h"

namespace dfhost::render {
namespace {

using namespace model;

enum class Kind { Line, Rect, Ellipse, Arc, Polygon, Polyline };
enum class Fill { None, Solid, Pattern, Shaded };

struct Drawn {
  Kind kind = Kind::Line;
  std::optional<Rect> box = std::nullopt;  // checked for rectangles and ellipses
  Fill fill = Fill::None;
  std::optional<Rgb> fillColour = std::nullopt;  // checked for solid fills
  bool arrowStart = false;
  bool arrowEnd = false;
  std::optional<Rgb> shadow = std::nullopt;
  Point shadowOffset{};
};

// A box given as the suite gives it: left, top, width, height in points.
Rect Points(double x, double y, double w, double h) {
  auto ux = [](double pt) { return static_cast<int32_t>(pt * 8 - 2880); };
  auto uy = [](double pt) { return static_cast<int32_t>(pt * 8 - 2160); };
  return {ux(x), uy(y), ux(x + w), uy(y + h)};
}

constexpr Rgb kBlue{0x61, 0x8F, 0xFD};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kRed{0xFC, 0x01, 0x28};
constexpr Rgb kGrey{0x91, 0x91, 0x91};
// 0.2117 cm in the suite's calls: 6 points.
constexpr Point kSixPoints{48, 48};

// What shows of each item: shapes with neither a fill nor a line (the text
// placeholders) show nothing, and neither do frames, groups and pictures.
std::optional<Drawn> Showing(const Slide& slide, const Item& item) {
  const GraphicsState& s = *item.state;
  if (s.pen.style == kPenNone && s.brush.style == kBrushNone) return std::nullopt;
  Drawn d{Kind::Line};
  if (const auto* r = std::get_if<RectItem>(&item.shape)) {
    d = {Kind::Rect, r->bounds};
  } else if (const auto* e = std::get_if<EllipseItem>(&item.shape)) {
    d = {Kind::Ellipse, e->bounds};
  } else if (std::holds_alternative<LineItem>(item.shape)) {
    d = {Kind::Line};
  } else if (std::holds_alternative<ArcItem>(item.shape)) {
    d = {Kind::Arc};
  } else if (const auto* p = std::get_if<PolygonItem>(&item.shape)) {
    d = {p->form == kPolyline ? Kind::Polyline : Kind::Polygon};
  } else if (const auto* path = std::get_if<PathItem>(&item.shape)) {
    const bool closed =
        std::find(path->drawModes.begin(), path->drawModes.end(), 3u) != path->drawModes.end();
    d = {closed ? Kind::Polygon : Kind::Polyline};
  } else {
    return std::nullopt;
  }
  // A line has no inside to fill, whatever brush is in force.
  switch (d.kind == Kind::Line ? kBrushNone : s.brush.style) {
    case kBrushSolid:
      d.fill = Fill::Solid;
      d.fillColour = slide.Resolve(s.brush.color);
      break;
    case kBrushPattern:
      d.fill = Fill::Pattern;
      break;
    case kBrushShaded:
      d.fill = Fill::Shaded;
      break;
    default:
      break;
  }
  d.arrowStart = s.object.arrowStart;
  d.arrowEnd = s.object.arrowEnd;
  if (s.object.shadow) {
    d.shadow = slide.Resolve(s.object.shadowColor);
    d.shadowOffset = s.object.shadowOffset;
  }
  return d;
}

void ExpectSlide(const Slide& slide, const std::vector<Drawn>& expected) {
  std::vector<Drawn> shown;
  for (const Item& item : slide.items)
    if (auto d = Showing(slide, item)) shown.push_back(*d);
  ASSERT_EQ(shown.size(), expected.size()) << "slide " << slide.number;
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE("slide " + std::to_string(slide.number) + ", shape " + std::to_string(i + 1));
    const Drawn &got = shown[i], &want = expected[i];
    EXPECT_EQ(got.kind, want.kind);
    if (want.box) {
      EXPECT_EQ(got.box, want.box);
    }
    EXPECT_EQ(got.fill, want.fill);
    if (want.fillColour) {
      EXPECT_EQ(got.fillColour, want.fillColour);
    }
    EXPECT_EQ(got.arrowStart, want.arrowStart);
    EXPECT_EQ(got.arrowEnd, want.arrowEnd);
    EXPECT_EQ(got.shadow, want.shadow);
    if (want.shadow) {
      EXPECT_EQ(got.shadowOffset, want.shadowOffset);
    }
  }
}

Drawn Solid(Kind kind, std::optional<Rect> box, Rgb colour) {
  Drawn d{kind, box, Fill::Solid};
  d.fillColour = colour;
  return d;
}

Drawn Line(bool start = false, bool end = false) {
  Drawn d{Kind::Line};
  d.arrowStart = start;
  d.arrowEnd = end;
  return d;
}

Drawn Shadowed(Drawn d, Rgb colour) {
  d.shadow = colour;
  d.shadowOffset = kSixPoints;
  return d;
}

TEST(RenderReference, PowerPoint4ShapesFillsArrowheadsAndShadows) {
  const test::Loaded loaded = test::LoadSample("PowerPoint_4.ppt", DF_FORMAT_LE4);
  const auto& slides = loaded.document.slides;
  ASSERT_EQ(slides.size(), 3u);
  ExpectSlide(slides[0], {
                             Line(),
                             Solid(Kind::Ellipse, Points(312, 330, 54, 84), kBlue),
                             {Kind::Arc},
                             {Kind::Rect, Points(540, 132, 90, 102)},
                             Solid(Kind::Polygon, std::nullopt, kWhite),  // the cross
                             Solid(Kind::Polygon, std::nullopt, kBlue),   // the arrow
                             {Kind::Polyline},
                         });
  std::vector<Drawn> lines = {Line(), Line(true, false), Line(false, true), Line(true, true),
                              Shadowed(Line(), kRed)};
  lines.resize(12, Line());
  lines.push_back({Kind::Rect, Points(312, 294, 198, 102)});
  lines.push_back(Solid(Kind::Rect, Points(78, 330, 114, 48), kBlue));
  lines.push_back(Solid(Kind::Rect, Points(84, 408, 114, 42), kWhite));
  lines.push_back(Shadowed({Kind::Rect, Points(222, 396, 102, 60), Fill::Shaded}, kGrey));
  lines.push_back({Kind::Rect, Points(360, 414, 138, 54), Fill::Shaded});
  ExpectSlide(slides[1], lines);
  ExpectSlide(slides[2], {});  // the picture and two empty placeholders
}

TEST(RenderReference, PowerPoint3RectangleIsFilledWithTheBrickPattern) {
  const test::Loaded loaded = test::LoadSample("PowerPoint_3.ppt", DF_FORMAT_LE3);
  ASSERT_EQ(loaded.document.slides.size(), 1u);
  const Slide& slide = loaded.document.slides[0];
  ExpectSlide(slide, {{Kind::Rect, Points(42, 132, 132, 114), Fill::Pattern}});
  // The suite's 8 x 8 tile (black mortar on white bricks), as set bits
  // (white) of the tile that the file names, one row and column further on.
  const Item* rect = nullptr;
  for (const Item& item : slide.items)
    if (item.state->brush.style == kBrushPattern) rect = &item;
  ASSERT_NE(rect, nullptr);
  const PatternBitmap* pattern = loaded.document.Pattern(rect->state->brush.id);
  ASSERT_NE(pattern, nullptr);
  const char* tile[8] = {"########", "#.......", "#.......", "#.......",
                         "########", "....#...", "....#...", "....#..."};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool set = pattern->rows[(y + 1) % 8] >> (7 - (x + 1) % 8) & 1;
      EXPECT_EQ(set, tile[y][x] == '.') << x << ", " << y;
    }
  EXPECT_EQ(slide.Resolve(rect->state->brush.color), (Rgb{0, 0, 0}));
  EXPECT_EQ(slide.Resolve(rect->state->backgroundColor), kWhite);
  EXPECT_EQ(rect->state->backgroundMode, kOpaque);
}

// The runs of a slide by their text.
const model::Run* RunWith(const Slide& slide, const std::string& text) {
  for (const Item& item : slide.items)
    if (const auto* frame = std::get_if<TextFrame>(&item.shape))
      for (const Paragraph& p : frame->paragraphs)
        for (const model::Run& run : p.runs)
          if (run.text.find(text) != std::string::npos) return &run;
  return nullptr;
}

TEST(RenderReference, TextIsRaisedLoweredAndShadowedAsTheSuiteShowsIt) {
  const test::Loaded pp4 = test::LoadSample("PowerPoint_4.ppt", DF_FORMAT_LE4);
  struct Case {
    const char* text;
    int32_t raise;  // the suite's text-position
  };
  for (const Case c :
       {Case{"exp30%", 30}, Case{"exp20%", 20}, Case{"indice25%", -25}, Case{"rouge", 0}}) {
    const model::Run* run = RunWith(pp4.document.slides.at(0), c.text);
    ASSERT_NE(run, nullptr) << c.text;
    EXPECT_EQ(run->style.raise, c.raise) << c.text;
  }
  const test::Loaded pp3 = test::LoadSample("PowerPoint_3.ppt", DF_FORMAT_LE3);
  const model::Run* shadow = RunWith(pp3.document.slides.at(0), "shadow");
  const model::Run* underline = RunWith(pp3.document.slides.at(0), "underline");
  ASSERT_NE(shadow, nullptr);
  ASSERT_NE(underline, nullptr);
  EXPECT_TRUE(shadow->style.shadow);
  EXPECT_FALSE(underline->style.shadow);
}

}  // namespace
}  // namespace dfhost::render
