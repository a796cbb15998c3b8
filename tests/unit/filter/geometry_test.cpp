// Geometry records of lines, shapes, polygons and arcs, and the preset
// outlines.
#include <string>

#include "drawing_support.h"

namespace {

using drawtest::Draw;
using drawtest::DrawProc;
using drawtest::Obj;
using drawtest::Points;
using drawtest::Shape;

// --- simple kinds ----------------------------------------------------------

TEST(Line, KeepsTheBoundsInTheirStoredOrder) {
  DrawProc p;
  ObjectRecord o{};
  o.Kind = OBJ_LINE;
  // The right edge lies left of the left edge. A line runs from one corner to the other, so
  // sorting the edges would turn it into the other diagonal.
  o.Bounds = {400, 100, -20, 300};
  Draw(o, p.proc());
  EXPECT_CALLS(p.calls(), Obj(DF_OBJ_LINE, Points({400, 100, -20, 300})));
}

TEST(Shapes, RectangleIs0xFFDAndEllipse0xFFF) {
  DrawProc p;
  ObjectRecord rect = Shape(10, 20, 110, 220, 0xFFD);
  ObjectRecord ellipse = Shape(10, 20, 110, 220, 0xFFF);
  Draw(rect, p.proc());
  Draw(ellipse, p.proc());
  EXPECT_CALLS(p.calls(), Obj(DF_OBJ_RECTANGLE, {10, 20, 110, 220}),
               Obj(DF_OBJ_ELLIPSE, {10, 20, 110, 220}));
}

// With adjust 6480 the extents give 6480 * 1000 / 21600 = 300 across and 6480 * 400 / 21600 = 120
// down. The smaller, 120, is doubled to 240 and used for both axes, which keeps the corners round
// on a wide shape.
TEST(Shapes, RoundedRectangleCornersUseTheSmallerAdjust) {
  DrawProc p;
  ObjectRecord o = Shape(0, 0, 1000, 400, 0xFFE, 6480);
  EmitGeometry(&o, 1000, 400, 300, 120, p.proc());
  EXPECT_CALLS(p.calls(), Obj(DF_OBJ_ROUNDED_RECTANGLE, {0, 0, 1000, 400, 240, 240}));
}

TEST(Shapes, KindsWithoutGeometryEmitNothing) {
  DrawProc p;
  // 15 is the first number after the preset outlines, which end at 14, and 0xFFC the last one
  // before the rectangle's 0xFFD.
  for (uint16_t code : {15, 0xFFC, 0x800}) {
    ObjectRecord o = Shape(0, 0, 100, 60, code, 5400);
    Draw(o, p.proc());
  }
  ObjectRecord group{};
  group.Kind = OBJ_GROUP;
  group.Bounds = {0, 0, 100, 100};
  Draw(group, p.proc());
  // A copy of the group with valid bounds, so that nothing but the kind can be what keeps it from
  // drawing.
  ObjectRecord unknown = group;
  unknown.Kind = 6;
  Draw(unknown, p.proc());
  EXPECT_TRUE(p.calls().empty()) << drawtest::Show(p.calls());
}

TEST(Shapes, ReversedBoundsDrawInTheRectangleTheirCornersSpan) {
  DrawProc p;
  // Draw computes the width as 0 - 100 in unsigned arithmetic, which wraps to a huge number. The
  // expected 25 is 5400 * 100 / 21600, so the outline has to come from the sorted corners and not
  // from the extents as they are handed in.
  ObjectRecord para = Shape(100, 60, 0, 0, 3, 5400);
  Draw(para, p.proc());
  EXPECT_CALLS(p.calls(), Obj(DF_OBJ_POLYGON_BEGIN, {2, 4}),
               Obj(DF_OBJ_POLYGON_POINTS, {25, 0, 100, 0, 75, 60, 0, 60}),
               Obj(DF_OBJ_POLYGON_END));
}

TEST(Shapes, ReversedBoundsStayAsStoredInRectanglesEllipsesAndRoundedRectangles) {
  DrawProc p;
  ObjectRecord rect = Shape(400, 300, 100, 200, 0xFFD);
  ObjectRecord ellipse = Shape(400, 300, 100, 200, 0xFFF);
  // Corners of the rectangle the corners span: 300 x 100 at adjust 6480.
  ObjectRecord round = Shape(400, 300, 100, 200, 0xFFE, 6480);
  // The adjust gives 90 across and 30 down, and the smaller doubled is 60. Only the corner size is
  // taken from the sorted rectangle; the four edges go out in the order the record has them.
  Draw(rect, p.proc());
  Draw(ellipse, p.proc());
  Draw(round, p.proc());
  EXPECT_CALLS(p.calls(), Obj(DF_OBJ_RECTANGLE, {400, 300, 100, 200}),
               Obj(DF_OBJ_ELLIPSE, {400, 300, 100, 200}),
               Obj(DF_OBJ_ROUNDED_RECTANGLE, {400, 300, 100, 200, 60, 60}));
}

TEST(Shapes, AdjustOutsideItsRangeIsHeldAtTheNearerEnd) {
  DrawProc p;
  // -5400 is held at 0, so the slant vanishes and the parallelogram becomes the full rectangle.
  ObjectRecord low = Shape(0, 0, 100, 60, 3, -5400);
  Draw(low, p.proc());
  // 30000 is held at 21600, the whole width: the upper left corner reaches x = 100 and the lower
  // right one x = 0, so the figure folds to a slanted line instead of leaving its bounds.
  ObjectRecord high = Shape(0, 0, 100, 60, 3, 30000);
  Draw(high, p.proc());
  EXPECT_CALLS(p.calls(), Obj(DF_OBJ_POLYGON_BEGIN, {2, 4}),
               Obj(DF_OBJ_POLYGON_POINTS, {0, 0, 100, 0, 100, 60, 0, 60}),
               Obj(DF_OBJ_POLYGON_END), Obj(DF_OBJ_POLYGON_BEGIN, {2, 4}),
               Obj(DF_OBJ_POLYGON_POINTS, {100, 0, 100, 0, 0, 60, 0, 60}),
               Obj(DF_OBJ_POLYGON_END));
}

// --- arcs ------------------------------------------------------------------

struct ArcCase {
  // As stored, 16 units make a degree: 1440 is 90 degrees.
  int16_t start, sweep;
  uint32_t code;
  // Start and end of the arc in tenths, where the end is start plus sweep. Both are cut to whole
  // degrees toward zero before the factor 10: -24 / 16 gives -1 and so -10, and (-24 + 1440) / 16
  // = 88.5 gives 880.
  int32_t s, e;
};
class Arc : public ::testing::TestWithParam<ArcCase> {};

// The sign of the sweep picks the code, and zero counts as positive. For start -8 and sweep -7
// both angles become 0, yet the arc is still the negative one. The extreme cases add up to 65534
// and -65536, so the sum needs more than 16 bits.
TEST_P(Arc, AnglesInTenthsOfADegree) {
  DrawProc p;
  ObjectRecord o{};
  o.Kind = OBJ_ARC;
  o.Bounds = {10, 20, 210, 220};
  // The record's words are unsigned, so a negative angle is stored as its bit pattern, -24 as
  // 0xFFE8, and has to be read back as signed.
  o.Word0 = static_cast<uint16_t>(GetParam().start);
  o.Word1 = static_cast<uint16_t>(GetParam().sweep);
  Draw(o, p.proc());
  EXPECT_CALLS(p.calls(),
               Obj(GetParam().code, Points({10, 20, 210, 220, GetParam().s, GetParam().e})));
}

INSTANTIATE_TEST_SUITE_P(BothSweeps, Arc,
                         ::testing::Values(ArcCase{-24, 1440, DF_OBJ_ARC, -10, 880},
                                           ArcCase{-24, -1440, DF_OBJ_ARC_NEGATIVE, -10, -910},
                                           ArcCase{0, 0, DF_OBJ_ARC, 0, 0},
                                           ArcCase{1440, 1440, DF_OBJ_ARC, 900, 1800},
                                           ArcCase{-8, -7, DF_OBJ_ARC_NEGATIVE, 0, 0},
                                           ArcCase{32767, 32767, DF_OBJ_ARC, 20470, 40950},
                                           ArcCase{-32768, -32768, DF_OBJ_ARC_NEGATIVE, -20480,
                                                   -40960}));

// --- preset outlines -------------------------------------------------------

struct OutlineCase {
  // Becomes part of the test's name through the generator at the end of the list, so it must be
  // unique there and made of letters and digits only.
  std::string name;
  uint16_t kind;
  int32_t l, t, r, b;
  int16_t adjust;
  uint8_t flipped;
  // The points as x, y pairs in drawing order; a different starting corner or direction fails the
  // test.
  std::vector<int32_t> xy;
};
class Outline : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(Outline, IsOnePolygonOfTheExactPoints) {
  const OutlineCase &c = GetParam();
  DrawProc p;
  ObjectRecord o = Shape(c.l, c.t, c.r, c.b, c.kind, c.adjust);
  o.Flipped = c.flipped;
  Draw(o, p.proc());
  std::vector<uint32_t> xy;
  for (int32_t v : c.xy) xy.push_back(static_cast<uint32_t>(v));
  // Stops here if there are fewer than three calls, since the checks below index the first three
  // directly.
  ASSERT_GE(p.calls().size(), 3u) << drawtest::Show(p.calls());
  EXPECT_EQ(p.calls()[0],
            Obj(DF_OBJ_POLYGON_BEGIN, {2, static_cast<uint32_t>(c.xy.size() / 2)}));
  EXPECT_EQ(p.calls()[1], Obj(DF_OBJ_POLYGON_POINTS, xy)) << drawtest::Show(p.calls());
  EXPECT_EQ(p.calls()[2], Obj(DF_OBJ_POLYGON_END));
}

// Bounds (0, 0)-(100, 60) with adjust 5400 give a = 25 and b = 15.
INSTANTIATE_TEST_SUITE_P(
    Presets, Outline,
    ::testing::Values(
        OutlineCase{"Diamond", 0, 0, 0, 100, 60, 5400, 0, {50, 0, 100, 30, 50, 60, 0, 30}},
        OutlineCase{"Triangle", 1, 0, 0, 100, 60, 5400, 0, {0, 60, 25, 0, 100, 60}},
        OutlineCase{"FlippedTriangle", 1, 0, 0, 100, 60, 5400, 1, {0, 60, 75, 0, 100, 60}},
        OutlineCase{"RightTriangle", 2, 0, 0, 100, 60, 5400, 0, {0, 0, 0, 60, 100, 60}},
        OutlineCase{"Parallelogram", 3, 0, 0, 100, 60, 5400, 0, {25, 0, 100, 0, 75, 60, 0, 60}},
        OutlineCase{"Trapezoid", 4, 0, 0, 100, 60, 5400, 0, {100, 60, 0, 60, 25, 0, 75, 0}},
        OutlineCase{"Hexagon",
                    5,
                    0,
                    0,
                    100,
                    60,
                    5400,
                    0,
                    {25, 0, 75, 0, 100, 30, 75, 60, 25, 60, 0, 30}},
        OutlineCase{"Octagon",
                    6,
                    0,
                    0,
                    100,
                    60,
                    5400,
                    0,
                    {15, 0, 85, 0, 100, 15, 100, 45, 85, 60, 15, 60, 0, 45, 0, 15}},
        OutlineCase{"Cross", 7, 0, 0, 100, 60, 5400, 0, {15,  0,  85, 0,  85, 15, 100, 15,
                                                         100, 45, 85, 45, 85, 60, 15,  60,
                                                         15,  45, 0,  45, 0,  15, 15,  15}},
        OutlineCase{"Star", 8, 0, 0, 100, 80, 0, 0, {50, 0,  60, 30, 100, 30, 70, 50, 84, 80,
                                                     50, 60, 16, 80, 30,  50, 0,  30, 40, 30}},
        // Offset, odd extents: every fraction rounds down from its own edge.
        OutlineCase{
            "StarOffset", 8, 10, 20, 113, 97, 0, 0, {61, 20, 71, 49, 113, 49, 83, 69, 96, 97,
                                                     61, 78, 27, 97, 40,  69, 10, 49, 51, 49}},
        OutlineCase{"Arrow",
                    9,
                    0,
                    0,
                    100,
                    60,
                    5400,
                    0,
                    {0, 15, 0, 45, 25, 45, 25, 60, 100, 30, 25, 0, 25, 15}},
        OutlineCase{"WideArrow",
                    10,
                    0,
                    0,
                    100,
                    60,
                    5400,
                    0,
                    {0, 7, 0, 53, 25, 53, 25, 60, 100, 30, 25, 0, 25, 7}},
        OutlineCase{
            "Pentagon", 11, 0, 0, 100, 60, 5400, 0, {0, 0, 25, 0, 100, 30, 25, 60, 0, 60}},
        OutlineCase{
            "ZeroWidthDiamond", 0, 40, 0, 40, 60, 5400, 0, {40, 0, 40, 30, 40, 60, 40, 30}},
        OutlineCase{"Seal", 14, 0, 0, 100, 100, 0, 0, {50, 0,  43, 14,  32, 5,  30, 20, 15,  15,
                                                       20, 30, 5,  32,  14, 43, 0,  50, 14,  57,
                                                       5,  68, 20, 70,  15, 85, 30, 80, 32,  95,
                                                       43, 86, 50, 100, 57, 86, 68, 95, 70,  80,
                                                       85, 85, 80, 70,  95, 68, 86, 57, 100, 50,
                                                       86, 43, 95, 32,  80, 30, 85, 15, 70,  20,
                                                       68, 5,  57, 14}}),
    [](const ::testing::TestParamInfo<OutlineCase> &info) { return info.param.name; });

TEST(Cube, OutlineThenThreeLinesFromTheInnerCorner) {
  DrawProc p;
  // The depth is 5400 * 60 / 21600 = 15 on both axes, although the width alone would give 25. The
  // inner corner is therefore (100 - 15, 15) = (85, 15), and the three lines run from it to the
  // left edge, the bottom edge and the upper right corner.
  ObjectRecord o = Shape(0, 0, 100, 60, 12, 5400);
  Draw(o, p.proc());
  EXPECT_CALLS(p.calls(), Obj(DF_OBJ_POLYGON_BEGIN, {2, 6}),
               Obj(DF_OBJ_POLYGON_POINTS, {15, 0, 100, 0, 100, 45, 85, 60, 0, 60, 0, 15}),
               Obj(DF_OBJ_POLYGON_END), Obj(DF_OBJ_LINE, {85, 15, 0, 15}),
               Obj(DF_OBJ_LINE, {85, 15, 85, 60}), Obj(DF_OBJ_LINE, {85, 15, 100, 0}));
}

TEST(Seal, MirroredOffsetsComeFromTheOppositeEdge) {
  // W = H = 101: a recomputed offset would differ from the mirrored one.
  ShapeBox box{0, 0, 101, 101, 101, 101, 0, 0, 0};
  uint32_t xy[2 * DF_OUTLINE_MAX];
  // The return value counts points, not words, and each point takes two entries of xy.
  ASSERT_EQ(PresetOutline(14, &box, xy), 32u);
  auto at = [&](int k) { return std::make_pair(xy[2 * k], xy[2 * k + 1]); };
  EXPECT_EQ(at(1), std::make_pair(43u, 14u));
  EXPECT_EQ(at(2), std::make_pair(32u, 5u));
  EXPECT_EQ(at(14), std::make_pair(32u, 96u));
  EXPECT_EQ(at(16), std::make_pair(50u, 101u));
  EXPECT_EQ(at(24), std::make_pair(101u, 50u));
  // 69 is 101 - 32, mirrored from the right edge, just as the 96 above is 101 - 5. The 57 below
  // goes by the centre instead: it lies 7 to the right of 50 as 43 lies 7 to the left, where
  // mirroring from the edge would give 58.
  EXPECT_EQ(at(30), std::make_pair(69u, 5u));
  EXPECT_EQ(at(31), std::make_pair(57u, 14u));
}

TEST(Balloon, IsOnePathOfABezierBodyAndAnOpenPointer) {
  DrawProc p;
  // With both extents 70 the corners measure 10 and the body ends at y = 56, which leaves the rest
  // of the height to the pointer. The control points between are midpoints: 65 lies halfway from
  // 60 to 70, and 51 halfway from 46 to 56.
  ObjectRecord o = Shape(0, 0, 70, 70, 13, 10800);
  Draw(o, p.proc());
  EXPECT_CALLS(p.calls(), Obj(DF_OBJ_PATH_BEGIN, {24, 70, 70, 0, 0, 0}),
               Obj(DF_OBJ_POLYGON_BEGIN, {3, 23}),
               Obj(DF_OBJ_POLYGON_POINTS,
                   {60, 56, 65, 56, 70, 51, 70, 46, 70, 46, 70, 10, 70, 10, 70, 5,
                    65, 0,  60, 0,  60, 0,  10, 0,  10, 0,  5,  0,  0,  5,  0,  10,
                    0,  10, 0,  46, 0,  46, 0,  51, 5,  56, 10, 56, 10, 56}),
               Obj(DF_OBJ_POLYGON_END), Obj(DF_OBJ_POLYGON_BEGIN, {1, 3}),
               Obj(DF_OBJ_POLYGON_POINTS, {11, 56, 35, 70, 16, 56}), Obj(DF_OBJ_POLYGON_END),
               Obj(DF_OBJ_PATH_END), Obj(DF_OBJ_PATH_DRAW, {3}));
}

TEST(Balloon, MidpointsTruncateTowardZero) {
  // W = 77: dx = 11, so mid(R - dx, R) = (-14 + -3) / 2 = -8, not -9.
  ShapeBox box{static_cast<uint32_t>(-80), 0, static_cast<uint32_t>(-3), 77, 77, 77, 0, 0, 0};
  uint32_t body[2 * DF_BALLOON_BODY], pointer[2 * DF_BALLOON_POINTER];
  BalloonOutline(&box, body, pointer);
  EXPECT_EQ(static_cast<int32_t>(body[0]), -14);
  EXPECT_EQ(static_cast<int32_t>(body[2]), -8);
  // Point 20 is the midpoint at the lower left corner, the one at (5, 56) in the balloon 70 units
  // wide. It checks the rounding on the left side as well.
  EXPECT_EQ(static_cast<int32_t>(body[2 * 20]), -74) << "mid(-69, -80) of -74.5";
}

// --- polygon objects -------------------------------------------------------

struct PolygonObject {
  // Owns the point block, which is freed along with the object. The record points at the poly
  // member beside it, so the object must stay where it was built: a copy would still refer to the
  // first one's data and free the same block again.
  drawtest::Blocks blocks;
  PolyData poly{};
  ObjectRecord o{};
  PolygonObject(DfRect bounds, DfRect source, uint16_t count, uint16_t closed,
                size_t storedPoints = SIZE_MAX) {
    // Normally the block holds as many points as the count claims; passing storedPoints makes the
    // two disagree.
    std::vector<DfPoint> pts(storedPoints == SIZE_MAX ? count : storedPoints);
    for (size_t i = 0; i < pts.size(); i++)
      pts[i] = {static_cast<int32_t>(i), -static_cast<int32_t>(i) * 2};
    poly = PolyData{count, closed, source, nullptr};
    poly.Points = blocks.Add(pts.data(), pts.size() * sizeof(DfPoint));
    o.Kind = OBJ_POLYGON;
    o.Bounds = bounds;
    o.Poly = &poly;
  }
};

// The words expected for n points of a PolygonObject from index first on; PointRun(128, 1) is 128
// and -256.
std::vector<uint32_t> PointRun(uint32_t first, uint32_t n) {
  std::vector<uint32_t> w;
  for (uint32_t i = first; i < first + n; i++) {
    w.push_back(i);
    w.push_back(static_cast<uint32_t>(-static_cast<int32_t>(i) * 2));
  }
  return w;
}

TEST(Polygon, MapsItsSpaceOntoTheBoundsAndBatchesThePoints) {
  DrawProc p;
  // The offsets are the target's corner less the source's, 100 - 10 = 90 and 200 - 20 = 180. Each
  // ratio has the target extent in its high half and the source extent in its low half, 300 over
  // 100 and 300 over 200. The points go out in batches of at most 128, so 300 make 128, 128 and
  // 44, and an open polygon is drawn in two steps, 2 and then 1.
  PolygonObject poly({100, 200, 400, 500}, {10, 20, 110, 220}, 300, 0);
  Draw(poly.o, p.proc());
  EXPECT_CALLS(p.calls(),
               Obj(DF_OBJ_PATH_BEGIN, {24, 10, 20, 110, 220, 1, 0x3C, 10, 20, 90, 180,
                                       300u << 16 | 100u, 300u << 16 | 200u, 0, 0, 0}),
               Obj(DF_OBJ_POLYGON_BEGIN, {2, 300}),
               Obj(DF_OBJ_POLYGON_POINTS, PointRun(0, 128)),
               Obj(DF_OBJ_POLYGON_POINTS, PointRun(128, 128)),
               Obj(DF_OBJ_POLYGON_POINTS, PointRun(256, 44)), Obj(DF_OBJ_POLYGON_END),
               Obj(DF_OBJ_PATH_END), Obj(DF_OBJ_PATH_DRAW, {2}), Obj(DF_OBJ_PATH_DRAW, {1}));
}

TEST(Polygon, ClosedEndsWithOnePathDraw) {
  DrawProc p;
  // 128 points fill one batch completely, and the end record must follow at once with no empty
  // batch between. The six calls leave room for a single draw, 3, where the open polygon has two.
  PolygonObject poly({0, 0, 10, 10}, {0, 0, 10, 10}, 128, 1);
  Draw(poly.o, p.proc());
  ASSERT_EQ(p.calls().size(), 6u) << drawtest::Show(p.calls());
  EXPECT_EQ(p.calls()[2], Obj(DF_OBJ_POLYGON_POINTS, PointRun(0, 128)));
  EXPECT_EQ(p.calls()[3], Obj(DF_OBJ_POLYGON_END));
  EXPECT_EQ(p.calls()[5], Obj(DF_OBJ_PATH_DRAW, {3}));
}

TEST(Polygon, ZeroExtentsBecomeOne) {
  DrawProc p;
  // The target is 0 wide and 40 high, and the source is 0 wide and -10 high. A source extent of
  // zero or less becomes 1, which keeps zero out of the lower half of the ratio.
  PolygonObject poly({50, 50, 50, 90}, {10, 20, 10, 10}, 2, 1);
  Draw(poly.o, p.proc());
  ASSERT_FALSE(p.calls().empty());
  const std::vector<uint32_t> &head = p.calls()[0].words;
  EXPECT_EQ(head[11], 1u << 16 | 1u) << "zero target width, zero source width";
  EXPECT_EQ(head[12], 40u << 16 | 1u) << "negative source height";
}

TEST(Polygon, WithoutPointsStillDrawsItsPath) {
  DrawProc p;
  PolygonObject poly({0, 0, 10, 10}, {0, 0, 10, 10}, 0, 0);
  Draw(poly.o, p.proc());
  // The path and polygon brackets remain and only the points record is missing; being open, the
  // polygon brings the calls to six with its two draws.
  ASSERT_EQ(p.calls().size(), 6u);
  EXPECT_EQ(p.calls()[1], Obj(DF_OBJ_POLYGON_BEGIN, {2, 0}));
  EXPECT_EQ(p.calls()[2], Obj(DF_OBJ_POLYGON_END));
  EXPECT_EQ(p.calls()[3], Obj(DF_OBJ_PATH_END));
}

TEST(Polygon, NeverSendsMorePointsThanItsBlockHolds) {
  DrawProc p;
  // The count claims 200 points but the block has room for 3. The count has to be cut before the
  // polygon is opened, because the opening record already announces it.
  PolygonObject poly({0, 0, 10, 10}, {0, 0, 10, 10}, 200, 1, 3);
  Draw(poly.o, p.proc());
  ASSERT_GE(p.calls().size(), 3u);
  EXPECT_EQ(p.calls()[1], Obj(DF_OBJ_POLYGON_BEGIN, {2, 3}));
  EXPECT_EQ(p.calls()[2], Obj(DF_OBJ_POLYGON_POINTS, PointRun(0, 3)));
}

TEST(Polygon, WithoutPolygonDataDrawsNothing) {
  DrawProc p;
  // Poly stays null from the zeroed record, and then not even the path may be opened.
  ObjectRecord o{};
  o.Kind = OBJ_POLYGON;
  o.Bounds = {0, 0, 10, 10};
  Draw(o, p.proc());
  EXPECT_TRUE(p.calls().empty());
}

TEST(Polygon, BoundsStoredRightToLeftMirrorIt) {
  DrawProc p;
  PolygonObject poly({400, 200, 100, 500}, {0, 0, 100, 100}, 1, 1);
  Draw(poly.o, p.proc());
  ASSERT_FALSE(p.calls().empty());
  const std::vector<uint32_t> &head = p.calls()[0].words;
  EXPECT_EQ(head[9], 400u);
  // The target width 100 - 400 = -300 keeps its sign, as 0xFED4 in the high half, and that is what
  // mirrors the polygon. The offset before it is the stored left edge, 400, although it is the
  // larger of the two.
  EXPECT_EQ(head[11], 0xFED40064u) << "-300/100";
  EXPECT_EQ(head[12], 300u << 16 | 100u);
}

TEST(Polygon, WideTargetsKeepTheirRatio) {
  DrawProc p;
  // The width of 60000 does not fit a signed 16-bit half. Halving it together with the source
  // width gives 30000 over 500, which is still 60 to 1.
  PolygonObject poly({-30000, 0, 30000, 100}, {0, 0, 1000, 100}, 1, 1);
  Draw(poly.o, p.proc());
  ASSERT_FALSE(p.calls().empty());
  EXPECT_EQ(p.calls()[0].words[DF_HEAD_ITEMS + DF_ITEM_X_RATIO], 30000u << 16 | 500u)
      << "60000/1000 halved once";
}

}  // namespace
