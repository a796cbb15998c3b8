// How fills and text frames of a model are drawn: small hand-made slides,
// looked at pixel by pixel.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "host/render/render.h"
#include "host/render/render_internal.h"

namespace dfhost::render {
namespace {

using namespace model;

// A slide one inch square (576 units) drawn at 100 pixels to the inch.
struct Canvas {
  Document document;
  Slide* slide = nullptr;
  cairo_surface_t* image = nullptr;

  Canvas() {
    document.slides.emplace_back();
    slide = &document.slides.back();
    slide->hasHeader = true;
    slide->rect = {0, 0, 576, 576};
    slide->background.color = 0x02FFFFFF;
    slide->palette = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}};
  }
  ~Canvas() {
    if (image != nullptr) cairo_surface_destroy(image);
  }
  void Add(const GraphicsState& state, Shape shape) {
    slide->items.push_back({std::make_shared<GraphicsState>(state), std::move(shape)});
  }
  std::vector<TextLine> Draw() {
    image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
    cairo_t* cr = cairo_create(image);
    std::vector<TextLine> lines;
    DrawOptions options;
    options.lines = &lines;
    DrawSlide(cr, document, *slide, 100, options);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    return lines;
  }
  Rgb At(int x, int y) const {
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return Rgb{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
               static_cast<uint8_t>(p)};
  }
};

GraphicsState Filled(uint32_t style, HostColor color, uint32_t id = 0) {
  GraphicsState state;
  state.pen.style = kPenNone;
  state.brush = {style, color, id};
  return state;
}

TEST(RenderFills, PatternsShowTheBrushColourOnClearBitsAndTheBackgroundOnSetBits) {
  Canvas c;
  PatternBitmap stripes;
  stripes.rows = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};  // top half set
  c.document.patterns.push_back(stripes);
  GraphicsState state = Filled(kBrushPattern, 0x01000002, 1);
  state.backgroundMode = kOpaque;
  state.backgroundColor = 0x01000003;
  c.Add(state, RectItem{{0, 0, 576, 576}});
  c.Draw();
  // Pattern pixels are 1/96 inch: rows 0-3 of the tile are the first 4/96 inch.
  EXPECT_EQ(c.At(50, 1), (Rgb{0, 0, 255}));  // set: background colour
  EXPECT_EQ(c.At(50, 6), (Rgb{255, 0, 0}));  // clear: brush colour
  EXPECT_EQ(c.At(50, 9), (Rgb{0, 0, 255}));  // the next tile
}

TEST(RenderFills, TransparentPatternsLeaveSetBitsToWhatIsBelow) {
  Canvas c;
  PatternBitmap stripes;
  stripes.rows = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  c.document.patterns.push_back(stripes);
  c.Add(Filled(kBrushSolid, 0x01000001), RectItem{{0, 0, 576, 576}});
  GraphicsState state = Filled(kBrushPattern, 0x01000002, 1);
  state.backgroundMode = kTransparent;
  c.Add(state, RectItem{{0, 0, 576, 576}});
  c.Draw();
  EXPECT_EQ(c.At(50, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(c.At(50, 6), (Rgb{255, 0, 0}));
}

TEST(RenderFills, LinearShadingsRunAlongTheirAngleFromTheBrushColour) {
  Canvas c;
  c.document.gradients.push_back({0, 0, 0, 90, 0});  // upwards
  c.document.gradients.push_back({0, 50, 0, 0, 0});  // from the middle, sideways
  GraphicsState up = Filled(kBrushShaded, 0x01000002, 1);
  up.backgroundColor = 0x01000003;
  c.Add(up, RectItem{{0, 0, 576, 288}});
  GraphicsState middle = Filled(kBrushShaded, 0x01000002, 2);
  middle.backgroundColor = 0x01000003;
  c.Add(middle, RectItem{{0, 288, 576, 576}});
  c.Draw();
  EXPECT_GT(c.At(50, 48).red, 230);  // bottom edge of the upper box: the brush colour
  EXPECT_GT(c.At(50, 1).blue, 230);  // top edge: the background colour
  // From the middle: the brush colour on the left and right edges, the
  // background colour on the middle line.
  EXPECT_GT(c.At(50, 75).blue, 230);
  EXPECT_GT(c.At(1, 75).red, 230);
  EXPECT_GT(c.At(98, 75).red, 230);
}

TEST(RenderFills, ShadingsFromAPointStartThere) {
  Canvas c;
  c.document.gradients.push_back({2, 100, 100, 0, 0});  // the bottom right corner
  GraphicsState state = Filled(kBrushShaded, 0x01000002, 1);
  state.backgroundColor = 0x01000003;
  c.Add(state, RectItem{{0, 0, 576, 576}});
  c.Draw();
  EXPECT_GT(c.At(98, 98).red, 230);
  EXPECT_GT(c.At(1, 1).blue, 230);
  // Bands are rectangles around the point: equal along a row and a column.
  EXPECT_EQ(c.At(10, 60), c.At(60, 10));
}

TEST(RenderFills, AGroupWhoseTransformCannotBeInvertedHidesItsMembers) {
  Canvas c;
  GroupBegin flat;
  flat.header.items.push_back(
      {DF_ITEM_SCALE_XY, {288, 288}, {}, 0x00000001, 0x00010001, 0, 0, 0});  // x scale 0/1
  c.Add(GraphicsState{}, flat);
  c.Add(Filled(kBrushSolid, 0x01000002), RectItem{{0, 0, 576, 576}});
  c.Add(GraphicsState{}, GroupEnd{});
  c.Add(Filled(kBrushSolid, 0x01000003), RectItem{{0, 0, 288, 288}});
  c.Draw();
  EXPECT_EQ(c.At(75, 75), (Rgb{255, 255, 255}));  // the hidden red rectangle
  EXPECT_EQ(c.At(25, 25), (Rgb{0, 0, 255}));      // drawn after the group
}

TEST(RenderFills, PatternsAndDashesSqueezedByATransformStillDraw) {
  // Found by fuzzing: under a transform that squeezes x by 1/8192, a
  // pattern-filled rectangle spanning the whole coordinate range and a
  // dashed line made the rasteriser give up and the slide stop drawing.
  Canvas c;
  PatternBitmap stripes;
  stripes.rows = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  c.document.patterns.push_back(stripes);
  GroupBegin squeeze;
  squeeze.header.items.push_back(
      {DF_ITEM_SCALE_XY, {0, 0}, {}, 0x00012000, 0x00010001, 0, 0, 0});
  c.Add(GraphicsState{}, squeeze);
  GraphicsState state = Filled(kBrushPattern, 0x01000002, 1);
  state.backgroundMode = kOpaque;
  state.backgroundColor = 0x01000003;
  state.pen = {kPenDash, 2, 0x01000001};
  c.Add(state, RectItem{{-32640, -32224, 30720, 30308}});
  c.Add(state, LineItem{{-32640, 0}, {32767, 576}});
  c.Add(GraphicsState{}, GroupEnd{});
  c.Add(Filled(kBrushSolid, 0x01000003), RectItem{{288, 288, 576, 576}});
  // At the 9.6 pixels to the inch of a thumbnail, where the fuzzer found it.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 96, 72);
  cairo_t* cr = cairo_create(image);
  DrawSlide(cr, c.document, *c.slide, 9.6, {});
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  c.Draw();
  EXPECT_EQ(c.At(75, 75), (Rgb{0, 0, 255}));  // what follows is still drawn
}

// --- What the extension records add --------------------------------------

GraphicsState Lined(int32_t width) {
  GraphicsState state;
  state.brush.style = kBrushNone;
  state.pen = {kPenSolid, width, 0x01000001};
  return state;
}

// Canvas pixels are 5.76 slide units. A 2-point line ends in a head 10
// points (80 units, 14 pixels) across and 15 points (120 units) long.
TEST(RenderMarks, ArrowheadsSitAtTheEndsTheyAreAskedFor) {
  Canvas c;
  GraphicsState state = Lined(16);
  state.object.arrowEnd = true;
  c.Add(state, LineItem{{58, 288}, {518, 288}});
  c.Draw();
  EXPECT_EQ(c.At(80, 47), (Rgb{0, 0, 0}));  // inside the head, beside the line
  EXPECT_EQ(c.At(80, 52), (Rgb{0, 0, 0}));
  EXPECT_EQ(c.At(13, 47), (Rgb{255, 255, 255}));  // the start has none
  EXPECT_EQ(c.At(13, 50), (Rgb{0, 0, 0}));        // but the line
  EXPECT_EQ(c.At(93, 50), (Rgb{255, 255, 255}));  // nothing beyond the tip
}

TEST(RenderMarks, ArrowheadsFollowTheOutlineAndGrowWithThePen) {
  Canvas c;
  GraphicsState thick = Lined(45);
  thick.object.arrowStart = true;
  c.Add(thick, PolygonItem{kPolyline, 3, {{560, 100}, {100, 100}, {100, 500}}});
  c.Draw();
  // A 45-unit pen's head is 225 units across and 337.5 long, pointing to
  // the right from the polyline's first point.
  EXPECT_EQ(c.At(60, 7), (Rgb{0, 0, 0}));
  EXPECT_EQ(c.At(60, 27), (Rgb{0, 0, 0}));
  EXPECT_EQ(c.At(30, 7), (Rgb{255, 255, 255}));  // past its base the line alone is narrower
}

TEST(RenderMarks, ShadowsAreTheShapeInTheShadowColourAtTheOffset) {
  Canvas c;
  GraphicsState state = Filled(kBrushSolid, 0x01000002);
  state.object.shadow = true;
  state.object.shadowColor = 0x01000003;
  state.object.shadowOffset = {96, 48};
  c.Add(state, RectItem{{100, 100, 300, 300}});
  GraphicsState line = Lined(30);
  line.object.shadow = true;
  line.object.shadowColor = 0x01000003;
  line.object.shadowOffset = {0, 58};
  c.Add(line, LineItem{{100, 450}, {500, 450}});
  c.Draw();
  EXPECT_EQ(c.At(30, 30), (Rgb{255, 0, 0}));      // the shape
  EXPECT_EQ(c.At(60, 30), (Rgb{0, 0, 255}));      // its shadow, 96 units to the right
  EXPECT_EQ(c.At(30, 58), (Rgb{255, 255, 255}));  // 48 units down: less than the shadow's row
  EXPECT_EQ(c.At(40, 56), (Rgb{0, 0, 255}));
  EXPECT_EQ(c.At(12, 12), (Rgb{255, 255, 255}));  // nothing up or left of the shape
  EXPECT_EQ(c.At(50, 78), (Rgb{0, 0, 0}));        // the line
  EXPECT_EQ(c.At(50, 88), (Rgb{0, 0, 255}));      // and its shadow below it
}

TEST(RenderMarks, PatternedPensDrawOnlyTheirClearBits) {
  auto darkShare = [](bool patterned) {
    Canvas c;
    GraphicsState state = Lined(120);
    state.object.penPatterned = patterned;
    state.object.penRows = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
    c.Add(state, LineItem{{0, 288}, {576, 288}});
    c.Draw();
    int dark = 0;
    for (int y = 42; y < 58; ++y) dark += c.At(50, y) == Rgb{0, 0, 0};
    return dark / 16.0;
  };
  EXPECT_EQ(darkShare(false), 1.0);
  EXPECT_NEAR(darkShare(true), 0.5, 0.15);
}

TEST(RenderMarks, ArrowheadGeometry) {
  const detail::ArrowSize thin = detail::ArrowheadSize(5);
  EXPECT_EQ(thin.width, 40);
  EXPECT_EQ(thin.length, 60);
  const detail::ArrowSize thick = detail::ArrowheadSize(45);
  EXPECT_EQ(thick.width, 225);
  EXPECT_EQ(thick.length, 337.5);
  const detail::PlacedArrowheads both =
      detail::PlaceArrowheads({{0, 0}, {1000, 0}}, 5, true, true);
  ASSERT_EQ(both.heads.size(), 2u);
  EXPECT_EQ(both.heads[0][0].x, 1000);  // tips first
  EXPECT_EQ(both.heads[1][0].x, 0);
  EXPECT_EQ(std::fabs(both.heads[1][1].y - both.heads[1][2].y), 40);
  EXPECT_NEAR(both.heads[1][1].x, 60, 1e-9);
  ASSERT_EQ(both.outline.size(), 2u);
  EXPECT_NEAR(both.outline[0].x, 60, 1e-9);  // the line ends at the heads' bases
  EXPECT_NEAR(both.outline[1].x, 940, 1e-9);
  // A head takes no more than its share of a short line.
  const detail::PlacedArrowheads shortLine =
      detail::PlaceArrowheads({{0, 0}, {50, 0}, {50, 0}}, 5, true, true);
  EXPECT_NEAR(shortLine.outline.front().x, 25, 1e-9);
  EXPECT_NEAR(shortLine.outline.back().x, 25, 1e-9);
}

TEST(RenderText, RaisedAndLoweredTextMovesByItsPercentage) {
  CharStyle style;
  style.size = 256;
  style.raised = true;
  EXPECT_EQ(detail::Rise(style), 85);  // a third without a percentage
  style.raise = 30;
  EXPECT_NEAR(detail::Rise(style), 76.8, 1e-9);
  style.raised = false;
  style.lowered = true;
  style.raise = -25;
  EXPECT_EQ(detail::Rise(style), -64);
  style.raise = 0;
  EXPECT_EQ(detail::Rise(style), -51);  // a fifth
}

TEST(RenderText, FramesAnchorTheirTextAtTheTopMiddleOrBottom) {
  auto baselineFor = [](uint32_t anchor) {
    Canvas c;
    TextFrame frame;
    frame.bounds = {0, 0, 576, 576};
    frame.flags = anchor;
    Paragraph p;
    CharStyle style;
    style.font = "Arial";
    style.size = 96;
    p.runs.push_back({style, "Anchor"});
    frame.paragraphs.push_back(p);
    c.Add(GraphicsState{}, frame);
    const auto lines = c.Draw();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? 0.0 : lines[0].baseline;
  };
  const double top = baselineFor(kAnchorTop);
  const double middle = baselineFor(kAnchorMiddle);
  const double bottom = baselineFor(kAnchorBottom);
  EXPECT_LT(top, 30);
  EXPECT_NEAR(middle, 50, 10);
  EXPECT_GT(bottom, 80);
}

TEST(RenderText, TextWrapsAtTheFrameWidthUnlessTheFrameSaysNot) {
  auto linesFor = [](uint32_t flags) {
    Canvas c;
    TextFrame frame;
    frame.bounds = {0, 0, 288, 576};
    frame.flags = kAnchorTop | flags;
    Paragraph p;
    CharStyle style;
    style.font = "Arial";
    style.size = 48;
    p.runs.push_back({style, "one two three four five six seven eight"});
    frame.paragraphs.push_back(p);
    c.Add(GraphicsState{}, frame);
    return c.Draw().size();
  };
  EXPECT_GT(linesFor(0), 1u);
  EXPECT_EQ(linesFor(kFrameNoWrap), 1u);
}

}  // namespace
}  // namespace dfhost::render
