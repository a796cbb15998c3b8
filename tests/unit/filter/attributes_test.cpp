// Pen, brush, pattern fill and orientation records of one object.
#include "drawing_support.h"

namespace {

using drawtest::Attr;
using drawtest::DrawProc;
using drawtest::Gradient;
using drawtest::Obj;

// Checks the exact attribute calls, and their order, that one object record gives rise to. The
// tests build a record, run EmitPenAndBrush or EmitOrientation on it and compare what DrawProc
// recorded with payloads put together by small helpers. Where an attribute has to be undone,
// EndGeometryAttributes and then EndObjectAttributes follow, in the order in which an object is
// drawn. Clearing the recorder between these steps drops the recorded calls but not the state of
// the filter, so a later step can still end what an earlier one began.
constexpr uint32_t Pal(uint32_t i) {
  return 0x01000000u | i;
}
// Explicit colour of scheme entry i of the test scheme: (i, 2i, 3i).
constexpr uint32_t Master(uint32_t i) {
  // The first component sits in the lowest byte, so entry 7, which is (7, 14, 21), gives
  // 0x02150E07. The components are not masked: i must stay at 85 or below for 3 * i to fit its
  // byte.
  return 0x02000000u | (3 * i) << 16 | (2 * i) << 8 | i;
}

// Callers pass style 0 for an object without a line and fill kind 0 for one without a fill.
// Pattern, back colour and flip stay as Shape leaves them, so tests that depend on these set them
// afterwards.
ObjectRecord Lined(uint8_t style, uint8_t weight, uint8_t lineColor, uint8_t fillKind,
                   uint8_t fillColor) {
  ObjectRecord o = drawtest::Shape(0, 0, 100, 100);
  o.LineStyle = style;
  o.LineWeight = weight;
  o.LineColor = lineColor;
  o.FillKind = fillKind;
  o.FillColor = fillColor;
  return o;
}

struct WidthCase {
  uint8_t weight;
  uint32_t width;
};
class PenWidth : public ::testing::TestWithParam<WidthCase> {};

// The width is expected twice in the pen, and the missing fill must still send a brush, {1, 0, 0},
// after it.
TEST_P(PenWidth, FollowsTheLineWeight) {
  DrawProc p;
  ObjectRecord o = Lined(1, GetParam().weight, 3, 0, 0);
  EmitPenAndBrush(&o, p.proc());
  uint32_t w = GetParam().width;
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_PEN, {0, w, w, Pal(3)}), Attr(DF_ATTR_BRUSH, {1, 0, 0}));
}

// Width does not grow steadily with weight: 7 drops back to the 16 of weight 2, and 8 and 9 share
// the 30 of weight 3. Weights 11 and 255 lie past the last distinct entry and get the 2 of weight
// 0.
INSTANTIATE_TEST_SUITE_P(EveryWeight, PenWidth,
                         ::testing::Values(WidthCase{0, 2}, WidthCase{1, 5}, WidthCase{2, 16},
                                           WidthCase{3, 30}, WidthCase{4, 45}, WidthCase{5, 60},
                                           WidthCase{6, 75}, WidthCase{7, 16}, WidthCase{8, 30},
                                           WidthCase{9, 30}, WidthCase{10, 45},
                                           WidthCase{11, 2}, WidthCase{255, 2}));

struct StyleCase {
  uint8_t lineStyle;
  uint32_t penStyle;
};
class PenStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(PenStyle, FollowsTheLineStyle) {
  DrawProc p;
  ObjectRecord o = Lined(GetParam().lineStyle, 4, 3, 0, 0);
  EmitPenAndBrush(&o, p.proc());
  // A fatal check, because the next line indexes the first call and would read out of bounds if
  // nothing had been recorded.
  ASSERT_EQ(p.calls().size(), 2u);
  EXPECT_EQ(p.calls()[0].words[DF_PEN_STYLE], GetParam().penStyle);
}

// Several line styles share a pen style, such as 4 and 5. Styles 7 and 15 fall back to pen style
// 0.
INSTANTIATE_TEST_SUITE_P(EveryStyle, PenStyle,
                         ::testing::Values(StyleCase{1, 0}, StyleCase{2, 0}, StyleCase{3, 2},
                                           StyleCase{4, 1}, StyleCase{5, 1}, StyleCase{6, 3},
                                           StyleCase{7, 0}, StyleCase{15, 0}));

// Weight 6 would give a width of 75, but without a line the weight is ignored and the width is 2.
// The fill colour 5 must not show up either, as there is no fill.
TEST(Pen, NoLineAndNoFillIsAnInvisiblePenInTheLineColour) {
  DrawProc p;
  ObjectRecord o = Lined(0, 6, 3, 0, 5);
  EmitPenAndBrush(&o, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_PEN, {5, 2, 2, Pal(3)}), Attr(DF_ATTR_BRUSH, {1, 0, 0}));
}

struct NoLineCase {
  uint8_t fillKind;
  bool newLayout;
  uint32_t penColour, brushColour;
};
class NoLineFilled : public ::testing::TestWithParam<NoLineCase> {};

// Line colour 3 and weight 6 are set only to prove that they are ignored: the pen takes its colour
// from the fill and its width is 2.
TEST_P(NoLineFilled, IsOutlinedSolidInTheFillColour) {
  DrawProc p;
  p.t.data().NewLayout = GetParam().newLayout;
  ObjectRecord o = Lined(0, 6, 3, GetParam().fillKind, 5);
  EmitPenAndBrush(&o, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_PEN, {0, 2, 2, GetParam().penColour}),
               Attr(DF_ATTR_BRUSH, {0, GetParam().brushColour, 0}));
}

// Fill kind 2 is the scheme's first colour for the pen always, for the
// brush only in files with the newer layout.
INSTANTIATE_TEST_SUITE_P(SolidKinds, NoLineFilled,
                         ::testing::Values(NoLineCase{1, true, Pal(5), Pal(5)},
                                           NoLineCase{2, true, Pal(0), Pal(0)},
                                           NoLineCase{2, false, Pal(0), Pal(5)},
                                           NoLineCase{5, true, Pal(5), Pal(5)},
                                           NoLineCase{9, true, Pal(5), Pal(5)}));

// Phase 0 makes the record count as a master object. Entries 7 and 8 lie on either side of the
// limit: the pen gets the explicit colour 0x02150E07, while the brush keeps a palette index.
TEST(Colours, MasterObjectsGetExplicitSchemeColoursUpToThePaletteScheme) {
  DrawProc p;
  p.t.data().Save.Phase = 0;
  ObjectRecord o = Lined(1, 1, 7, 1, 8);
  EmitPenAndBrush(&o, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_PEN, {0, 5, 5, Master(7)}),
               Attr(DF_ATTR_BRUSH, {0, Pal(8), 0}));
}

TEST(Colours, SlideObjectsGetPaletteIndices) {
  DrawProc p;
  ObjectRecord o = Lined(1, 1, 2, 1, 4);
  EmitPenAndBrush(&o, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_PEN, {0, 5, 5, Pal(2)}),
               Attr(DF_ATTR_BRUSH, {0, Pal(4), 0}));
}

// Builds the ten words, 40 bytes, of a pattern's payload. Two rows share a word, the earlier one
// in the low half: 0x7E and 0x3F give 0x003F007E. Only four words are kept for rows, so more than
// eight rows would write past the end.
std::vector<uint32_t> Bitmap(std::initializer_list<uint8_t> rows) {
  std::vector<uint32_t> w = {0, 8, 8, 2, 1, 1, 0, 0, 0, 0};
  int i = 0;
  for (uint8_t r : rows) {
    w[6 + i / 2] |= static_cast<uint32_t>(r) << (16 * (i % 2));  // row byte, then a 0 byte
    i++;
  }
  return w;
}

TEST(PatternFill, RegistersThePatternAndSetsTheBackgroundBeforeThePen) {
  DrawProc p;
  ObjectRecord o = Lined(1, 2, 3, 3, 4);
  o.FillPattern = 13;
  o.FillBackColor = 6;
  EmitPenAndBrush(&o, p.proc());
  EXPECT_CALLS(
      p.calls(),
      (dftest::Call{
          91, {1, 40, 1, 1}, Bitmap({0x7E, 0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC}), {}}),
      Attr(DF_ATTR_BACKGROUND_MODE, {2}), Attr(DF_ATTR_BACKGROUND_COLOR, {Pal(6)}),
      Attr(DF_ATTR_PATTERN_COLOR, {Pal(4)}), Attr(DF_ATTR_PEN, {0, 16, 16, Pal(3)}),
      Attr(DF_ATTR_BRUSH, {3, Pal(4), 1}));

  // The pattern fill switched the background mode to 2, and the end of the geometry must put it
  // back to 1. The filter remembers that this is due, which is why the second end call sends
  // nothing.
  p.t.rec.Clear();
  EndGeometryAttributes(&o, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_BACKGROUND_MODE, {1}));
  p.t.rec.Clear();
  EndGeometryAttributes(&o, p.proc());
  EXPECT_TRUE(p.calls().empty()) << "the mode is restored once";
}

// The loop compares the emitted bitmap with the table itself, so it proves the right row set is
// picked but not that the rows are right. The fixed bytes of patterns 7 and 38 after it tie the
// table down.
TEST(PatternFill, EveryPatternNumberHasItsRows) {
  DrawProc p;
  for (uint32_t n = 0; n < 39; n++) {
    const uint8_t *rows = FillPatternRows(n);
    ObjectRecord o = Lined(1, 1, 1, 3, 1);
    o.FillPattern = static_cast<uint8_t>(n);
    p.t.rec.Clear();
    EmitPenAndBrush(&o, p.proc());
    ASSERT_EQ(p.t.rec.Of(DF_RTN_PATTERN).size(), 1u);
    EXPECT_EQ(p.t.rec.Of(DF_RTN_PATTERN)[0].words,
              Bitmap({rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6], rows[7]}));
  }
  const uint8_t *checker = FillPatternRows(7);
  EXPECT_EQ(checker[0], 0x55);
  EXPECT_EQ(checker[1], 0xAA);
  const uint8_t *last = FillPatternRows(38);
  EXPECT_EQ(last[0], 0x7F);
  EXPECT_EQ(last[7], 0xBE);
}

TEST(PatternFill, NumbersBeyondTheTableUseTheUnassignedRowSet) {
  for (uint32_t n : {39u, 40u, 255u}) {
    const uint8_t *rows = FillPatternRows(n);
    const uint8_t *unassigned = FillPatternRows(23);
    EXPECT_TRUE(std::equal(rows, rows + 8, unassigned)) << n;
  }
}

// The background colour goes out as a palette index, but the brush carries the explicit colour,
// 0x020C0804 for entry 4.
TEST(ShadedFill, SendsBackgroundColourAndGradientBeforeThePen) {
  DrawProc p;
  ObjectRecord o = Lined(1, 3, 2, 4, 4);
  o.FillPattern = 0x10;
  EmitPenAndBrush(&o, p.proc());
  // Scheme entry 4 is (4, 8, 12); shade code 0x10 keeps it as the brush.
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_BACKGROUND_COLOR, {Pal(4)}),
               Gradient(1, {0, 0, 0, 90, 0}), Attr(DF_ATTR_PEN, {0, 30, 30, Pal(2)}),
               Attr(DF_ATTR_BRUSH, {6, 0x020C0804, 1}));
  p.t.rec.Clear();
  EndGeometryAttributes(&o, p.proc());
  EXPECT_TRUE(p.calls().empty()) << "a shaded fill leaves the background mode alone";
}

// --- orientation -----------------------------------------------------------

constexpr uint32_t kCx = 250, kCy = 250;  // centre of (100, 200)-(400, 300)

// One transform item of ten words: the kind, the centre, then the x ratio at index 5, the y ratio
// at index 6 and the angle in tenths of a degree at index 9.
std::vector<uint32_t> Item(uint32_t kind, uint32_t xs = 0, uint32_t ys = 0,
                           uint32_t angle = 0) {
  return {kind, kCx, kCy, 0, 0, xs, ys, 0, 0, angle};
}
// The box is 300 wide and 100 high. Scaling x by 100/300 and y by 300/100 makes it 100 by 300
// about its centre, so the quarter turn that follows fills the original bounds again. The ratios
// are sent unreduced.
const std::vector<uint32_t> kSwap =
    Item(DF_ITEM_SCALE_XY, 100u << 16 | 300u, 300u << 16 | 100u);
const std::vector<uint32_t> kTurn90 = Item(DF_ITEM_ROTATE, 0, 0, 900);
const std::vector<uint32_t> kTurn270 = Item(DF_ITEM_ROTATE, 0, 0, 2700);
const std::vector<uint32_t> kMirrorX = Item(DF_ITEM_SCALE_X, DF_RATIO_MIRROR);
const std::vector<uint32_t> kMirrorY = Item(DF_ITEM_SCALE_Y, 0, DF_RATIO_MIRROR);
const std::vector<uint32_t> kMirrorXY =
    Item(DF_ITEM_SCALE_XY, DF_RATIO_MIRROR, DF_RATIO_MIRROR);

// The item count comes first, so two items make 21 words and the first item's x ratio is word 6 of
// the payload.
std::vector<uint32_t> Transform(std::initializer_list<std::vector<uint32_t>> items) {
  std::vector<uint32_t> w = {static_cast<uint32_t>(items.size())};
  for (const auto &i : items) w.insert(w.end(), i.begin(), i.end());
  return w;
}
const std::vector<uint32_t> kEnd = Transform({{DF_ITEM_RESET, 0, 0, 0, 0, 0, 0, 0, 0, 0}});

// Odd codes are quarter turns and need the swap first. Bit 4 adds a mirror, but 5 is not simply 1
// with a mirror: it turns by 270 degrees where 1 turns by 90. Code 0 and codes from 8 up give an
// empty list, meaning that no transform may be sent.
std::vector<uint32_t> Expected(uint32_t n) {
  switch (n) {
    case 1:
      return Transform({kSwap, kTurn90});
    case 2:
      return Transform({kMirrorXY});
    case 3:
      return Transform({kSwap, kTurn270});
    case 4:
      return Transform({kMirrorX});
    case 5:
      return Transform({kSwap, kTurn270, kMirrorY});
    case 6:
      return Transform({kMirrorY});
    case 7:
      return Transform({kSwap, kTurn90, kMirrorY});
    default:
      return {};
  }
}

struct OrientationCase {
  uint32_t code;
  bool flipped;
};
class Orientation : public ::testing::TestWithParam<OrientationCase> {};

// Where the transform ends: after the geometry ("early") or at the
// object's end, for a shape without anchored text.
TEST_P(Orientation, EmitsTheItemsOfTheCodeAndEndsTheTransform) {
  DrawProc p;
  uint32_t code = GetParam().code;
  ObjectRecord o = drawtest::Shape(100, 200, 400, 300, static_cast<uint16_t>(code << 12 | 5));
  o.Flipped = GetParam().flipped;
  // The flip is merged in with OR: code 1 becomes 5, while code 4 stays 4, so a flip does not
  // cancel a mirror that is already there.
  uint32_t n = GetParam().flipped ? (code | 4) : code;

  EmitOrientation(&o, p.proc());
  std::vector<uint32_t> expected = Expected(n);
  if (expected.empty()) {
    EXPECT_TRUE(p.calls().empty());
  } else {
    EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, expected));
  }
  EXPECT_EQ(o.Word0 & 0xFFF, 5) << "the shape kind is kept";
  EXPECT_EQ(o.Word0 >> 12, n) << "a flip is stored in the orientation";

  p.t.rec.Clear();
  EndGeometryAttributes(&o, p.proc());
  // Codes without a quarter turn end their transform with the geometry. Quarter turns last until
  // the end of the object, and the two checks together demand exactly one end.
  bool early = n == 2 || n == 4 || n == 6;
  if (!expected.empty() && early) {
    EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, kEnd));
  } else {
    EXPECT_TRUE(p.calls().empty());
  }
  p.t.rec.Clear();
  EndObjectAttributes(&o, p.proc());
  if (!expected.empty() && !early) {
    EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, kEnd));
  } else {
    EXPECT_TRUE(p.calls().empty());
  }
}

// The orientation is the top four bits of the word, so 16 codes, with and without a flip, cover
// the whole range in 32 cases.
std::vector<OrientationCase> AllOrientations() {
  std::vector<OrientationCase> v;
  for (uint32_t c = 0; c < 16; c++) {
    v.push_back({c, false});
    v.push_back({c, true});
  }
  return v;
}
INSTANTIATE_TEST_SUITE_P(EveryCode, Orientation, ::testing::ValuesIn(AllOrientations()));

// The first draw turns 0x1005 into 0x5005 while Flipped stays set. The second must find code 5 and
// leave it; toggling the bit instead would bring back code 1.
TEST(OrientationFlip, TakesEffectOnceHoweverOftenTheObjectIsDrawn) {
  DrawProc p;
  ObjectRecord o = drawtest::Shape(100, 200, 400, 300, 0x1005);
  o.Flipped = 1;
  EmitOrientation(&o, p.proc());
  EndObjectAttributes(&o, p.proc());
  p.t.rec.Clear();
  EmitOrientation(&o, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, Expected(5)));
}

TEST(OrientationText, AnchoredShapeTextEndsTheQuarterTurnBeforeTheText) {
  for (uint8_t anchor : {0, 1, 2}) {
    DrawProc p;
    ObjectRecord o = drawtest::Shape(100, 200, 400, 300, 0x1005);
    o.TextAnchor = anchor;
    EmitOrientation(&o, p.proc());
    p.t.rec.Clear();
    EndGeometryAttributes(&o, p.proc());
    if (anchor) {
      EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, kEnd));
    } else {
      EXPECT_TRUE(p.calls().empty()) << "kept while the text is drawn";
    }
    p.t.rec.Clear();
    EndObjectAttributes(&o, p.proc());
    // With an anchor the transform has already ended with the geometry, so nothing is left to
    // send; without one its single end comes here.
    EXPECT_EQ(p.calls().size(), anchor ? 0u : 1u);
  }
}

TEST(OrientationText, AnchorCountsOnlyForShapes) {
  DrawProc p;
  ObjectRecord group{};
  group.Kind = OBJ_GROUP;
  group.Bounds = {100, 200, 400, 300};
  group.Word0 = 0x1003;  // first member 0x1003: its top bits are the orientation
  group.TextAnchor = 1;
  EmitOrientation(&group, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, Expected(1)));
  p.t.rec.Clear();
  // Code 1 is a quarter turn, which anchor 1 would end at this point if the record were a shape.
  EndGeometryAttributes(&group, p.proc());
  EXPECT_TRUE(p.calls().empty());
}

TEST(OrientationKinds, AFlippedLineIsMirroredByOneItem) {
  DrawProc p;
  ObjectRecord line{};
  line.Kind = OBJ_LINE;
  line.Bounds = {100, 200, 400, 300};
  line.Flipped = 1;
  EmitOrientation(&line, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, Transform({kMirrorX})));
  p.t.rec.Clear();
  EndGeometryAttributes(&line, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, kEnd));
}

TEST(OrientationKinds, PolygonsTakeNoOrientationAndKeepTheirWord) {
  DrawProc p;
  ObjectRecord poly{};
  poly.Kind = OBJ_POLYGON;
  poly.Bounds = {100, 200, 400, 300};
  // The top bits would read as code 1 and the flip would make it 5, so an unchanged word shows
  // that neither was applied.
  poly.Word0 = 0x1234;
  poly.Flipped = 1;
  EmitOrientation(&poly, p.proc());
  EndGeometryAttributes(&poly, p.proc());
  EndObjectAttributes(&poly, p.proc());
  EXPECT_TRUE(p.calls().empty());
  EXPECT_EQ(poly.Word0, 0x1234);
}

TEST(OrientationKinds, ArcsTakeOnlyTheirFlipAndKeepTheirStartAngle) {
  DrawProc p;
  ObjectRecord arc{};
  arc.Kind = OBJ_ARC;
  arc.Bounds = {100, 200, 400, 300};
  // The angle is in sixteenths of a degree: 0x1400 is 5120, or 320 * 16. Storing the flip here, as
  // shapes do, would corrupt it to 0x5400.
  arc.Word0 = 0x1400;  // start angle 320 degrees: not an orientation
  EmitOrientation(&arc, p.proc());
  EXPECT_TRUE(p.calls().empty());
  arc.Flipped = 1;
  EmitOrientation(&arc, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, Transform({kMirrorX})));
  EXPECT_EQ(arc.Word0, 0x1400);
}

// The same box with its corners exchanged: the extents must come out as 300 and 100, not negative,
// and the centre as (250, 250).
TEST(OrientationBounds, ReversedBoundsTurnAboutTheirTrueCentre) {
  DrawProc p;
  ObjectRecord o = drawtest::Shape(400, 300, 100, 200, 0x1005);
  EmitOrientation(&o, p.proc());
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, Expected(1)));
}

// Half the extent is truncated and then added to the low edge, giving -7 + 3 = -4. Averaging the
// corners with truncation toward zero would give -3 instead.
TEST(OrientationBounds, OddExtentsTruncateTheCentre) {
  DrawProc p;
  ObjectRecord o = drawtest::Shape(-7, 10, 0, 13, 0x6005);
  EmitOrientation(&o, p.proc());
  // W 7, H 3: centre (-7 + 3, 10 + 1)
  std::vector<uint32_t> mirror = {
      0x20, static_cast<uint32_t>(-4), 11, 0, 0, 0, 0xFFFF0001u, 0, 0, 0};
  EXPECT_CALLS(p.calls(), Attr(DF_ATTR_TRANSFORM, Transform({mirror})));
}

// The numerator is a signed 16-bit half and the denominator an unsigned one. So 35000 may stay as
// a denominator, while 70000 as a numerator has to be halved twice, to 17500.
TEST(OrientationBounds, WideExtentsKeepTheirRatioInTheSwap) {
  DrawProc p;
  ObjectRecord o = drawtest::Shape(0, 0, 70000, 100, 0x1005);
  EmitOrientation(&o, p.proc());
  ASSERT_EQ(p.calls().size(), 1u);
  const std::vector<uint32_t> &w = p.calls()[0].words;
  EXPECT_EQ(w[6], 50u << 16 | 35000u) << "100/70000 halved once";
  EXPECT_EQ(w[7], 17500u << 16 | 25u) << "70000/100 halved until it fits a signed half";
}

// The width is 0, so the swap's x ratio would be 100/0; the denominator is raised to 1. The y
// ratio 0/100 is valid and stays.
TEST(OrientationBounds, AZeroExtentIsNoZeroDenominator) {
  DrawProc p;
  ObjectRecord o = drawtest::Shape(50, 0, 50, 100, 0x3005);
  EmitOrientation(&o, p.proc());
  ASSERT_EQ(p.calls().size(), 1u);
  const uint32_t *item = &p.calls()[0].words[DF_TRANSFORM_ITEMS];
  EXPECT_EQ(item[DF_ITEM_X_RATIO], 100u << 16 | 1u);
  EXPECT_EQ(item[DF_ITEM_Y_RATIO], 0u << 16 | 100u);
}

struct RatioCase {
  int64_t num, den;
  uint32_t word;
};
class Ratio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(Ratio, PacksSignedNumeratorOverDenominator) {
  EXPECT_EQ(ScaleRatio(GetParam().num, GetParam().den), GetParam().word);
}

// Both parts are halved together until they fit, so 32768/2 becomes 16384/1. A nonzero numerator
// does not vanish on the way: 1/131072 ends as 1/32768, not 0/32768. The limits 32767/65535 and
// -32768 fit without halving.
INSTANTIATE_TEST_SUITE_P(
    Cases, Ratio,
    ::testing::Values(RatioCase{-1, 1, 0xFFFF0001u}, RatioCase{300, 100, 0x012C0064u},
                      RatioCase{32767, 65535, 0x7FFFFFFFu}, RatioCase{-32768, 5, 0x80000005u},
                      RatioCase{-300, 100, 0xFED40064u}, RatioCase{32768, 2, 0x40000001u},
                      // 40000 << 16 would read as -25536: a mirror, not a stretch.
                      RatioCase{40000, 100, 0x4E200032u}, RatioCase{1, 131072, 0x00018000u},
                      RatioCase{0, 0, 0x00000001u}, RatioCase{7, 0, 0x00070001u}));

}  // namespace
