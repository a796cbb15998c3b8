// Drawing records of whole documents: what the slide loop, the attribute
// and geometry emitters and the text output produce together for one
// object of each drawing feature.
#include <algorithm>

#include "deck_run.h"
#include "drawing_support.h"
#include "fixtures/fixture_writer.h"
#include "trace_invariants.h"

namespace {

using dftest::Call;
using dftest::MemoryFile;
using drawtest::Attr;
using drawtest::Obj;

// The calls of each object of the slide: from its stop question up to the
// next one (or the end of the read).
std::vector<std::vector<Call>> PerObject(const std::vector<Call> &calls) {
  // Calls before the first question belong to no object and are dropped, and so is the question
  // itself, so index 0 of a group is the object's first own record. Collection ends at the first
  // section or document end, which limits it to one slide.
  std::vector<std::vector<Call>> objects;
  for (const Call &c : calls) {
    if (c.id == DF_RTN_BREAK && c.args[0] == DF_BREAK_OBJECT) {
      objects.emplace_back();
      continue;
    }
    if (c.id == DF_RTN_BREAK &&
        (c.args[0] == DF_BREAK_DOCUMENT_END || c.args[0] == DF_BREAK_SECTION_END))
      break;
    if (!objects.empty()) objects.back().push_back(c);
  }
  return objects;
}

// Positions of the records with these routine and code.
std::vector<size_t> Where(const std::vector<Call> &calls, int id, int64_t code) {
  // Returns indexes instead of calls so that tests can compare the order of different records
  // within an object. Calls without arguments are passed over before the code is read.
  std::vector<size_t> at;
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].id == id && !calls[i].args.empty() && calls[i].args[0] == code)
      at.push_back(i);
  return at;
}

// Opens the deck and runs one section and one read, so it holds the records of the first slide.
// The id is taken from the deck, which keeps the bytes and the layout in step.
struct Drawn {
  MemoryFile file;
  dftest::TestProc t;
  explicit Drawn(const dffix::Deck &deck) : file(dffix::WriteDeck(deck)) {
    FileInfo info{};
    // Uses EXPECT because GoogleTest's fatal assertions return from the function, which a
    // constructor doesn't allow.
    EXPECT_EQ(VwStreamOpen(file.file(), dffix::FormatIdOf(deck), nullptr, &info, t.proc), 0);
    VwStreamSection(file.file(), t.proc);
    VwStreamRead(file.file(), t.proc);
  }
  // Builds a new list on each call. Tests keep the result in a local variable before taking
  // references to its elements, or those references would dangle.
  std::vector<std::vector<Call>> objects() const { return PerObject(t.rec.calls); }
};

// The tests below pick objects by index: 0 cube, 1 polygon, 2 and 3 arrows, 4 rotated ellipse, 5
// shaded ellipse, 6 arc, 7 balloon. Append new objects at the end and adjust the checks that
// expect exactly 8.
dffix::Deck Features() {
  dffix::Deck deck = dffix::Deck::ForFormat(DF_FORMAT_LE4);
  std::vector<dffix::Object> &objs = deck.slides.emplace_back().objects;

  dffix::Object cube = dffix::PresetShape(dffix::kCube, {0, 0, 100, 60}, 5400);
  cube.fillKind = dffix::kPatternFill;
  cube.fillPattern = 5;
  cube.fillBackColor = 2;
  objs.push_back(cube);

  std::vector<dffix::Point> points;
  // 300 points are more than two records of 128 can carry, so the polygon needs two full records
  // and a shorter third.
  for (int16_t i = 0; i < 300; i++) points.push_back({i, static_cast<int16_t>(i % 7)});
  objs.push_back(dffix::PolygonObject({0, 0, 600, 14}, points, false));

  // The top four bits of the shape code are the orientation and the low twelve the shape kind, so
  // 0x1000 gives the arrow orientation 1, the quarter turn.
  dffix::Object turned = dffix::PresetShape(0x1000 | dffix::kArrow, {100, 200, 400, 300}, 5400);
  turned.text = dffix::TextLines({"Hi"});
  objs.push_back(turned);
  dffix::Object anchored = turned;
  // The sole difference from the object before it, so a change in where the transform ends can be
  // put down to the anchor.
  anchored.textAnchor = 1;
  objs.push_back(anchored);

  dffix::Object rotated = dffix::Ellipse({100, 200, 400, 300});
  rotated.flipped = true;
  dffix::OtherAttrs attrs;
  attrs.rotated = true;
  attrs.rotationAngle = 160;
  // The centre of the bounds: (100 + 400) / 2 and (200 + 300) / 2 are both 250.
  attrs.rotationCenter = {250, 250};
  rotated.otherAttrs = attrs;
  objs.push_back(rotated);

  dffix::Object shaded = dffix::Ellipse({0, 0, 50, 50});
  shaded.fillKind = dffix::kShadedFill;
  shaded.fillPattern = 0x12;
  dffix::OtherAttrs step;
  step.shadeAmount = 8;
  shaded.otherAttrs = step;
  objs.push_back(shaded);

  objs.push_back(dffix::Arc({10, 20, 210, 220}, -24, -1440));
  objs.push_back(dffix::PresetShape(dffix::kBalloon, {0, 0, 70, 70}, 10800));
  return deck;
}

TEST(DrawingDocument, EveryObjectKeepsTheStructuralRules) {
  Drawn d(Features());
  std::vector<std::string> faults = traceinv::Check(traceinv::FromCalls(d.t.rec.calls));
  EXPECT_TRUE(faults.empty()) << traceinv::Join(faults);
  EXPECT_EQ(d.objects().size(), 8u);
}

// Every named fixture, malformed ones among them, that opens from plain
// bytes (the memory file serves no compound streams).
TEST(DrawingDocument, EveryNamedFixtureKeepsTheStructuralRules) {
  // Counts the fixtures that opened. Those that fail to open are skipped, so without the check at
  // the end the test would pass even if none had been walked.
  int walked = 0;
  for (const dffix::NamedFixture &f : dffix::NamedFixtures()) {
    MemoryFile file(dffix::WriteDeck(f.make()));
    dftest::TestProc t;
    FileInfo info{};
    if (VwStreamOpen(file.file(), f.formatId, nullptr, &info, t.proc) != 0) continue;
    walked++;
    for (int section = 0; section < 64; section++) {
      VwStreamSection(file.file(), t.proc);
      // Taken before the read so that the search for the document end looks at this read's calls
      // alone.
      size_t before = t.rec.calls.size();
      VwStreamRead(file.file(), t.proc);
      bool last = false;
      for (size_t i = before; i < t.rec.calls.size(); i++)
        last = last || (t.rec.calls[i].id == DF_RTN_BREAK &&
                        t.rec.calls[i].args[0] == DF_BREAK_DOCUMENT_END);
      if (last) break;
    }
    std::vector<std::string> faults = traceinv::Check(traceinv::FromCalls(t.rec.calls));
    EXPECT_TRUE(faults.empty()) << f.name << ":\n" << traceinv::Join(faults);
  }
  EXPECT_GT(walked, 0);
}

TEST(DrawingDocument, ShadedBackgroundInTheSectionHeader) {
  dffix::Deck deck = dffix::Deck::ForFormat(DF_FORMAT_LE4);
  deck.slides.emplace_back();
  deck.schemes[0].shadeStyle = 0xFA;  // variant 0: type 4, no swap, base 48000
  deck.schemes[0].shadeLevel = 120;
  deck.schemes[0].shadeDarken = 1;
  MemoryFile file(dffix::WriteDeck(deck));
  dftest::TestProc t;
  FileInfo info{};
  ASSERT_EQ(VwStreamOpen(file.file(), DF_FORMAT_LE4, nullptr, &info, t.proc), 0);
  VwStreamSection(file.file(), t.proc);
  // The gradient has to be sent once, for the background: the slide has no objects that could add
  // another.
  auto gradients = t.rec.Of(DF_RTN_GRADIENT);
  ASSERT_EQ(gradients.size(), 1u);
  EXPECT_EQ(gradients[0].words, (std::vector<uint32_t>{0, 50, 0, 45, 0}));
  // Comparing from the ninth word on leaves the page geometry out and checks just the background.
  // Grey 73 is 0x49, which gives the three equal bytes in 0xFF494949.
  auto headers = t.rec.Of(DF_RTN_SECTION_HEADER);
  ASSERT_EQ(headers.size(), 1u);
  // White at lightness 289 is grey 73; the given colour stays first.
  EXPECT_EQ(std::vector<uint32_t>(headers[0].words.begin() + 8, headers[0].words.end()),
            (std::vector<uint32_t>{0xFF494949u, 6, 0x00FFFFFFu, 1}));
}

TEST(DrawingDocument, PatternFilledCubeWithItsLinesAndTheModeRestored) {
  Drawn d(Features());
  auto objects = d.objects();
  ASSERT_GE(objects.size(), 1u);
  const std::vector<Call> &cube = objects[0];
  // The exact count is asserted first because the checks below index up to 12 and would otherwise
  // read past the end.
  ASSERT_EQ(cube.size(), 13u) << drawtest::Show(cube);
  EXPECT_EQ(cube[0].id, DF_RTN_PATTERN);
  EXPECT_EQ(cube[1], Attr(DF_ATTR_BACKGROUND_MODE, {2}));
  EXPECT_EQ(cube[2], Attr(DF_ATTR_BACKGROUND_COLOR, {0x01000002}));
  EXPECT_EQ(cube[3], Attr(DF_ATTR_PATTERN_COLOR, {0x01000004}));
  EXPECT_EQ(cube[4].args[0], DF_ATTR_PEN);
  // The brush's last word must equal the fourth argument of the pattern call. That ties the brush
  // to the pattern just sent, whatever number it was given.
  EXPECT_EQ(cube[5],
            Attr(DF_ATTR_BRUSH, {3, 0x01000004, static_cast<uint32_t>(cube[0].args[3])}));
  EXPECT_EQ(cube[6], Obj(DF_OBJ_POLYGON_BEGIN, {2, 6}));
  // The cube is 100 by 60 and its front face is set back by 15, so the inner edges meet at (85,
  // 15), where 85 is 100 - 15. Both lines start there: one runs to the left side, the other to the
  // top right corner.
  EXPECT_EQ(cube[9], Obj(DF_OBJ_LINE, {85, 15, 0, 15}));
  EXPECT_EQ(cube[11], Obj(DF_OBJ_LINE, {85, 15, 100, 0}));
  // The pattern fill changed the background mode to 2. It must go back to 1, the mode with which a
  // read begins, or the objects that follow would be drawn with the wrong one.
  EXPECT_EQ(cube[12], Attr(DF_ATTR_BACKGROUND_MODE, {1}));
}

TEST(DrawingDocument, LongPolygonIsSentInRecordsOf128Points) {
  Drawn d(Features());
  auto objects = d.objects();
  ASSERT_GE(objects.size(), 2u);
  const std::vector<Call> &poly = objects[1];
  std::vector<int64_t> sizes;
  // The second argument is the size of the record's data in bytes, at eight bytes a point. 300
  // points give 128, 128 and 44, so 1024, 1024 and 352 bytes.
  for (size_t i : Where(poly, DF_RTN_OBJECT, DF_OBJ_POLYGON_POINTS))
    sizes.push_back(poly[i].args[1]);
  EXPECT_EQ(sizes, (std::vector<int64_t>{128 * 8, 128 * 8, 44 * 8}));
  // size() is unsigned, so with fewer than two records size() - 2 would wrap round to a huge
  // index.
  ASSERT_GE(poly.size(), 2u);
  EXPECT_EQ(poly[poly.size() - 2], Obj(DF_OBJ_PATH_DRAW, {2}));
  EXPECT_EQ(poly.back(), Obj(DF_OBJ_PATH_DRAW, {1}));
}

TEST(DrawingDocument, QuarterTurnStaysForTheTextUnlessTheTextIsAnchored) {
  Drawn d(Features());
  auto objects = d.objects();
  ASSERT_GE(objects.size(), 4u);
  for (int anchored = 0; anchored < 2; anchored++) {
    const std::vector<Call> &o = objects[2 + anchored];
    std::vector<size_t> transforms = Where(o, DF_RTN_ATTRIBUTE, DF_ATTR_TRANSFORM);
    std::vector<size_t> frame = Where(o, DF_RTN_OBJECT, DF_OBJ_FRAME_BEGIN),
                        frameEnd = Where(o, DF_RTN_OBJECT, DF_OBJ_FRAME_END);
    // Two transforms are needed, one that sets the turn and one that ends it. The checks below
    // compare their places with the frame, so there must be exactly one frame begin and one frame
    // end as well.
    ASSERT_EQ(transforms.size(), 2u) << drawtest::Show(o);
    ASSERT_EQ(frame.size(), 1u) << drawtest::Show(o);
    ASSERT_EQ(frameEnd.size(), 1u);
    // The turn has to be in force before the outline starts, or the arrow would be drawn upright.
    EXPECT_LT(transforms[0], Where(o, DF_RTN_OBJECT, DF_OBJ_POLYGON_BEGIN)[0]);
    if (anchored) {
      EXPECT_LT(transforms[1], frame[0]) << "ended before the text";
    } else {
      EXPECT_GT(transforms[1], frameEnd[0]) << "kept through the text";
    }
  }
}

TEST(DrawingDocument, RotatedFlippedEllipseMirrorsInsideItsRotationGroup) {
  Drawn d(Features());
  auto objects = d.objects();
  ASSERT_GE(objects.size(), 5u);
  const std::vector<Call> &o = objects[4];
  ASSERT_EQ(o.size(), 7u) << drawtest::Show(o);
  EXPECT_EQ(o[0].args[0], DF_OBJ_GROUP_BEGIN);
  // The file stores the angle in sixteenths of a degree and the record holds tenths: 160 / 16 is
  // 10 degrees, which is 100.
  EXPECT_EQ(o[0].words[DF_HEAD_ITEMS + DF_ITEM_ANGLE], 100u) << "160 sixteenths are 100 tenths";
  // The mirror is placed at (250, 250), the middle of the ellipse, so the shape keeps its place
  // and its bounds are sent unchanged. The transform begins and ends inside the group, so the two
  // stay properly nested.
  EXPECT_EQ(o[3], Attr(DF_ATTR_TRANSFORM, {1, 0x10, 250, 250, 0, 0, 0xFFFF0001u, 0, 0, 0, 0}));
  EXPECT_EQ(o[4], Obj(DF_OBJ_ELLIPSE, {100, 200, 400, 300}));
  EXPECT_EQ(o[5], Attr(DF_ATTR_TRANSFORM, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(o[6], Obj(DF_OBJ_GROUP_END));
}

TEST(DrawingDocument, ShadedFillSendsItsColoursBeforeThePen) {
  Drawn d(Features());
  auto objects = d.objects();
  ASSERT_GE(objects.size(), 6u);
  const std::vector<Call> &o = objects[5];
  // An exact count, so an additional colour or gradient record fails the test. The last of the
  // five is the shape itself and isn't compared here.
  ASSERT_EQ(o.size(), 5u) << drawtest::Show(o);
  EXPECT_EQ(o[0], Attr(DF_ATTR_BACKGROUND_COLOR, {0x02FFFFFFu})) << "step +8 is white";
  EXPECT_EQ(o[1], drawtest::Gradient(1, {0, 50, 0, 90, 0}));
  EXPECT_EQ(o[2].args[0], DF_ATTR_PEN);
  EXPECT_EQ(o[3], Attr(DF_ATTR_BRUSH, {6, 0x01000004, 1}));
}

TEST(DrawingDocument, ArcAndBalloon) {
  Drawn d(Features());
  auto objects = d.objects();
  ASSERT_EQ(objects.size(), 8u);
  // The start of -24 sixteenths is -1.5 degrees and is cut to -1, sent as -10 tenths. The sweep of
  // -1440 is -90 degrees, so the end is -91 degrees, sent as -910. Unrounded angles would give -15
  // and -915.
  EXPECT_EQ(objects[6].back(),
            Obj(DF_OBJ_ARC_NEGATIVE, drawtest::Points({10, 20, 210, 220, -10, -910})));
  const std::vector<Call> &balloon = objects[7];
  std::vector<size_t> begins = Where(balloon, DF_RTN_OBJECT, DF_OBJ_POLYGON_BEGIN);
  // The balloon consists of two polygons, one of 23 points and one of 3, closed by a single draw
  // record at the very end.
  ASSERT_EQ(begins.size(), 2u);
  EXPECT_EQ(balloon[begins[0]], Obj(DF_OBJ_POLYGON_BEGIN, {3, 23}));
  EXPECT_EQ(balloon[begins[1]], Obj(DF_OBJ_POLYGON_BEGIN, {1, 3}));
  EXPECT_EQ(balloon.back(), Obj(DF_OBJ_PATH_DRAW, {3}));
}

// What the application writes: every title and body placeholder carries
// 0xFFFD (orientation bits 15 and shape kind 0xFFD), ellipses 0xFFFF.
TEST(DrawingDocument, ShapeKind0xFFDIsARectangleAnd0xFFFAnEllipse) {
  dffix::Deck deck = dffix::Deck::ForFormat(DF_FORMAT_LE4);
  std::vector<dffix::Object> &objs = deck.slides.emplace_back().objects;
  dffix::Object placeholder =
      dffix::TextBox({-2448, -1680, 2448, -960}, dffix::TextLines({"T"}));
  placeholder.shapeCode = 0xFFFD;
  objs.push_back(placeholder);
  // Starts as a rectangle on purpose: just the shape code can turn it into an ellipse.
  dffix::Object ellipse = dffix::Rectangle({-384, 480, 48, 1152});
  ellipse.shapeCode = 0xFFFF;
  objs.push_back(ellipse);
  Drawn d(deck);
  auto objects = d.objects();
  ASSERT_EQ(objects.size(), 2u);
  // Index 2 follows the pen and the brush. back() wouldn't do here because the placeholder has
  // text, whose records come after the shape; the ellipse has none, so its shape comes last.
  EXPECT_EQ(objects[0][2], Obj(DF_OBJ_RECTANGLE, drawtest::Points({-2448, -1680, 2448, -960})))
      << drawtest::Show(objects[0]);
  EXPECT_EQ(objects[1].back(), Obj(DF_OBJ_ELLIPSE, drawtest::Points({-384, 480, 48, 1152})));
}

// Stored right to left and bottom to top, a rectangle keeps its corners as
// stored; the rounded rectangle's corners are measured on the rectangle the
// corners span.
TEST(DrawingDocument, ReversedBoundsStayAsStored) {
  dffix::Object rect = dffix::Rectangle({400, 300, 100, 200});
  dffix::Object round = dffix::RoundRect({400, 300, 100, 200}, 6480);
  Drawn d(dftest::OneSlideDeck({rect, round}));
  auto objects = d.objects();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].back(), Obj(DF_OBJ_RECTANGLE, {400, 300, 100, 200}));
  // The stored corners run backwards, yet the corner size is positive and equal in both
  // directions: it comes from the 300 by 100 area that they span, not from the negative
  // differences.
  EXPECT_EQ(objects[1].back(), Obj(DF_OBJ_ROUNDED_RECTANGLE, {400, 300, 100, 200, 60, 60}));
}

// The patterned rectangle of a real older file: flag word 0x0131 (kind 1,
// fill kind 3, line style 1 in nibbles), pattern 21 in colour 1 on 0.
TEST(DrawingDocument, OlderLayoutPatternFillIsDrawnAsAPattern) {
  for (uint16_t format : {DF_FORMAT_LE3, DF_FORMAT_BE3}) {
    dffix::Deck deck = dffix::Deck::ForFormat(format);
    dffix::Object o = dffix::Rectangle({-2544, -1104, -1488, -192});
    o.fillKind = dffix::kPatternFill;
    o.fillPattern = 21;
    o.fillColor = 1;
    o.fillBackColor = 0;
    deck.slides.emplace_back().objects.push_back(o);
    // The two bytes are put together low byte first, which fits the little-endian file alone. It
    // proves that the writer produces the flag word of the real file, so the drawing checks below
    // rest on the right input.
    if (format == DF_FORMAT_LE3) {
      const auto written = dffix::WriteDeckDetailed(deck);
      const uint32_t at = written.layout.Record("slide[0].object[0]");
      EXPECT_EQ(written.data[at] | written.data[at + 1] << 8, 0x0131);
    }
    Drawn d(deck);
    auto objects = d.objects();
    ASSERT_EQ(objects.size(), 1u);
    const std::vector<Call> &c = objects[0];
    ASSERT_EQ(c.size(), 8u) << drawtest::Show(c);
    EXPECT_EQ(c[0].id, DF_RTN_PATTERN);
    EXPECT_EQ(c[0].words,
              (std::vector<uint32_t>{0, 8, 8, 2, 1, 1, 0xFB, 0x00BF00BF, 0xBF, 0x00FB00FB}));
    EXPECT_EQ(c[1], Attr(DF_ATTR_BACKGROUND_MODE, {2}));
    EXPECT_EQ(c[2], Attr(DF_ATTR_BACKGROUND_COLOR, {0x01000000}));
    EXPECT_EQ(c[3], Attr(DF_ATTR_PATTERN_COLOR, {0x01000001}));
    EXPECT_EQ(c[4], Attr(DF_ATTR_PEN, {0, 5, 5, 0x01000001}));
    EXPECT_EQ(c[5], Attr(DF_ATTR_BRUSH, {3, 0x01000001, static_cast<uint32_t>(c[0].args[3])}));
  }
}

// pen and brush hold the expected words of the first two records. These fills send no pattern or
// gradient ahead of them, so the pen comes at index 0 and the brush at index 1.
struct OlderFillCase {
  uint16_t format;
  uint8_t fillKind, lineStyle;
  std::vector<uint32_t> pen, brush;
};
class OlderFill : public testing::TestWithParam<OlderFillCase> {};

// Fill kinds of the older layout above the shaded fill have no meaning that
// a file shows: they fill nothing, and a shape without a line keeps its
// outline in the fill colour. The newer layout's codes stay solid fills.
TEST_P(OlderFill, UnknownKindsHideNothing) {
  const OlderFillCase &c = GetParam();
  dffix::Deck deck = dffix::Deck::ForFormat(c.format);
  dffix::Object o = dffix::Rectangle({0, 0, 100, 100});
  o.fillKind = c.fillKind;
  o.lineStyle = c.lineStyle;
  deck.slides.emplace_back().objects.push_back(o);
  Drawn d(deck);
  auto objects = d.objects();
  ASSERT_EQ(objects.size(), 1u);
  ASSERT_GE(objects[0].size(), 2u);
  EXPECT_EQ(objects[0][0], Attr(DF_ATTR_PEN, c.pen)) << drawtest::Show(objects[0]);
  EXPECT_EQ(objects[0][1], Attr(DF_ATTR_BRUSH, c.brush));
}

// Kinds 5, 9 and 15 of the older layout expect the empty brush {1, 0, 0}. With line style 0 the
// pen takes the fill colour 0x01000004, so the shape stays visible. The last two cases are the
// counterpart: the older kind 1 and the newer layout's kind 5 both give a solid brush.
INSTANTIATE_TEST_SUITE_P(
    Layouts, OlderFill,
    testing::Values(
        OlderFillCase{DF_FORMAT_LE3, 5, 1, {0, 5, 5, 0x01000001}, {1, 0, 0}},
        OlderFillCase{DF_FORMAT_LE3, 15, 0, {0, 2, 2, 0x01000004}, {1, 0, 0}},
        OlderFillCase{DF_FORMAT_BE3, 9, 1, {0, 5, 5, 0x01000001}, {1, 0, 0}},
        OlderFillCase{DF_FORMAT_LE3, 1, 1, {0, 5, 5, 0x01000001}, {0, 0x01000004, 0}},
        OlderFillCase{DF_FORMAT_LE4, 5, 1, {0, 5, 5, 0x01000001}, {0, 0x01000004, 0}}));

}  // namespace
