// The slide model from record streams made by hand: each test plays the
// output routine calls a filter would make and looks at the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "deckfilter/deckfilter.h"
#include "host/model/model_builder.h"
#include "host/model/model_text.h"
#include "host/model/text_json.h"

namespace dfhost::model {
namespace {

// Plays a filter for one test: the constructor opens a builder in the Western character set and
// declares one section, and the helpers turn word lists into records with byte sizes. The tests
// then read the model in place through slide() and frame(), without taking the document from the
// builder.
struct Stream {
  ModelBuilder b;
  Stream() {
    b.OpenedWith(DF_CHARSET_WESTERN);
    // slide() calls back() on the slide list, which is undefined on an empty one, so a section has
    // to be declared before a test looks at the model.
    b.DeclareSection(7);
  }
  // The record size is in bytes, so four words are sent as 16. A record without words goes out as
  // size 0 with a null pointer, as DF_OBJ_TEXT_BEGIN does in Frame().
  void Object(uint32_t code, std::vector<int32_t> words = {}) {
    b.ObjectRecord(code, static_cast<uint32_t>(words.size() * 4),
                   words.empty() ? nullptr : words.data());
  }
  // Unlike Object(), this passes the vector's own pointer whatever its length; the callers here
  // send at least one word.
  void Attribute(uint32_t code, std::vector<int32_t> words) {
    b.AttributeRecord(code, static_cast<uint32_t>(words.size() * 4), words.data());
  }
  // A transform attribute of these items (Item40 each).
  void Transform(const std::vector<std::vector<int32_t>>& items) {
    // The item count goes first, then the ten words of each item: one item makes 11 words, a
    // 44-byte record.
    std::vector<int32_t> words{static_cast<int32_t>(items.size())};
    for (const auto& item : items) words.insert(words.end(), item.begin(), item.end());
    Attribute(DF_ATTR_TRANSFORM, words);
  }
  void Text(std::string_view bytes) {
    // Reading the bytes as unsigned char keeps those above 0x7F positive: 0xE9 reaches the builder
    // as 0x00E9. A signed char would be widened to 0xFFE9, another code.
    for (unsigned char c : bytes) b.Character(c);
  }
  // Opens a frame and its text; EndFrame() has to follow with the matching ends. The first four
  // words come back as the frame's bounds: left 100, top 200, right 500, bottom 400.
  void Frame() {
    Object(DF_OBJ_FRAME_BEGIN, {100, 200, 500, 400, 0x10, 400, 0, 0, 0});
    Object(DF_OBJ_TEXT_BEGIN);
  }
  void EndFrame() {
    // The break closes the paragraph being written. It has to come before the text and frame ends,
    // which close in the reverse order of Frame().
    b.Break(DF_BREAK_PARAGRAPH);
    Object(DF_OBJ_TEXT_END);
    Object(DF_OBJ_FRAME_END);
  }
  // The slide declared last. After another DeclareSection() this names the new slide, so a test
  // that still needs the earlier one must copy what it wants first.
  const Slide& slide() const { return b.document().slides.back(); }
  // The index counts text frames only, from 0, and skips shapes between them. With too few frames
  // it throws, which GoogleTest reports as a failure of the test, rather than returning a
  // reference to nothing.
  const TextFrame& frame(size_t index = 0) const {
    size_t seen = 0;
    for (const Item& item : slide().items) {
      if (const auto* f = std::get_if<TextFrame>(&item.shape)) {
        if (seen++ == index) return *f;
      }
    }
    throw std::out_of_range("no such frame");
  }
};

// One transform item as ten words, 40 bytes: kind, origin x and y, two zeros, the x and y scales,
// two zeros, the angle. The scales are taken unsigned so that a value such as 0xFFFF0001 can be
// written as it is; the cast keeps its bits.
std::vector<int32_t> Item40(int32_t kind, int32_t ox, int32_t oy, uint32_t xs, uint32_t ys,
                            int32_t angle) {
  return {kind, ox, oy, 0, 0, static_cast<int32_t>(xs), static_cast<int32_t>(ys), 0, 0, angle};
}

TEST(ModelGraphicsState, EachItemKeepsThePenBrushAndBackgroundItWasDrawnWith) {
  Stream s;
  // The width is sent twice, and the model's pen holds it once: {0, 16, 16, colour} is expected
  // back as Pen{0, 16, colour}.
  s.Attribute(DF_ATTR_PEN, {0, 16, 16, 0x01000002});
  s.Attribute(DF_ATTR_BRUSH, {0, 0x01000004, 0});
  s.Object(DF_OBJ_RECTANGLE, {0, 0, 100, 100});
  const int32_t bitmap[10] = {0, 8, 8, 2, 1, 1, 0x00AA0055, 0, 0, 0};
  // The pattern has to be registered before the brush that uses it, because the brush's third word
  // is the id returned here. The size, 40, is the ten words of the bitmap in bytes.
  const uint32_t id = s.b.RegisterPattern(40, bitmap);
  s.Attribute(DF_ATTR_BACKGROUND_MODE, {2});
  s.Attribute(DF_ATTR_BACKGROUND_COLOR, {0x02FF0000});
  s.Attribute(DF_ATTR_PATTERN_COLOR, {0x01000003});
  s.Attribute(DF_ATTR_BRUSH, {3, 0x01000003, static_cast<int32_t>(id)});
  s.Object(DF_OBJ_ELLIPSE, {10, 10, 90, 60});
  // Only the background mode changes before the line is drawn. The ellipse must stay opaque and
  // the line become transparent, so the state cannot be one object that all the items share and
  // later records alter.
  s.Attribute(DF_ATTR_BACKGROUND_MODE, {1});
  s.Object(DF_OBJ_LINE, {0, 0, 5, 5});

  const auto& items = s.slide().items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].state->pen, (Pen{0, 16, 0x01000002}));
  EXPECT_EQ(items[0].state->brush, (Brush{0, 0x01000004, 0}));
  EXPECT_EQ(items[1].state->brush, (Brush{3, 0x01000003, id}));
  EXPECT_EQ(items[1].state->backgroundMode, kOpaque);
  EXPECT_EQ(items[1].state->backgroundColor, 0x02FF0000u);
  EXPECT_EQ(items[1].state->patternColor, 0x01000003u);
  EXPECT_EQ(items[2].state->backgroundMode, kTransparent);
  // The first item's state was not changed by what came after it.
  EXPECT_EQ(items[0].state->backgroundMode, kTransparent);
  const PatternBitmap* pattern = s.b.document().Pattern(id);
  ASSERT_NE(pattern, nullptr);
  // Each pattern row takes two bytes, of which the first is kept. The word 0x00AA0055 lies in
  // little-endian memory as 55 00 AA 00, so row 0 is 0x55 and row 1 is 0xAA.
  EXPECT_EQ(pattern->rows[0], 0x55);
  EXPECT_EQ(pattern->rows[1], 0xAA);
}

// Goes from one state to another and back to the first, then adds a transform, then starts a new
// slide. A builder that reuses stored states must neither hand out a stale one nor change one that
// earlier items still point to.
TEST(ModelGraphicsState, AStateMetAgainOrOnALaterSlideHasItsOwnValues) {
  Stream s;
  auto extension = [&](uint32_t code, std::vector<int32_t> words) {
    s.b.ExtensionRecord(code, static_cast<uint32_t>(words.size() * 4), words.data());
  };
  auto penAndBrush = [&](int32_t width) {
    s.Attribute(DF_ATTR_PEN, {0, width, width, 0x01000002});
    s.Attribute(DF_ATTR_BRUSH, {0, 0x01000004, 0});
  };
  penAndBrush(16);
  s.Object(DF_OBJ_RECTANGLE, {0, 0, 100, 100});
  penAndBrush(8);
  extension(DF_EXT_SHADOW, {0x01000006, 96, -48});
  s.Object(DF_OBJ_RECTANGLE, {0, 0, 100, 100});
  // The same pen and brush as for the first rectangle. The new pen record also drops the shadow
  // set in between, so the ellipse's state must equal the first item's in full, not only in its
  // pen.
  penAndBrush(16);
  s.Object(DF_OBJ_ELLIPSE, {0, 0, 100, 100});
  // A transform leaves the pen and brush alone: the next rectangle has the rotation and still the
  // pen of width 16.
  s.Transform({Item40(DF_ITEM_ROTATE, 50, 50, 0, 0, 900)});
  s.Object(DF_OBJ_RECTANGLE, {0, 0, 100, 100});
  // A copy, since slide() names the next slide once the section below is declared. The copied
  // items still point to their states, so the checks at the end can tell whether a state was
  // altered in place.
  const std::vector<Item> first = s.slide().items;
  s.b.DeclareSection(7);
  // Drawn before any pen or brush record on the new slide, so its state must be the default one;
  // neither the pen nor the rotation of the slide before may carry over.
  s.Object(DF_OBJ_LINE, {0, 0, 5, 5});
  penAndBrush(16);
  s.Object(DF_OBJ_LINE, {0, 0, 5, 5});

  ASSERT_EQ(first.size(), 4u);
  GraphicsState drawn;
  drawn.pen = Pen{0, 16, 0x01000002};
  drawn.brush = Brush{0, 0x01000004, 0};
  EXPECT_EQ(*first[0].state, drawn);
  EXPECT_EQ(first[1].state->pen.width, 8);
  EXPECT_TRUE(first[1].state->object.shadow);
  EXPECT_EQ(*first[2].state, drawn);  // the pen ended the shadow
  ASSERT_EQ(first[3].state->transform.size(), 1u);
  EXPECT_EQ(first[3].state->transform[0].angle, 900);
  EXPECT_EQ(first[3].state->pen, drawn.pen);
  // A slide starts from the first state.
  const auto& second = s.slide().items;
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(*second[0].state, GraphicsState{});
  EXPECT_EQ(*second[1].state, drawn);
  // What came later changed nothing of what the first items were drawn with.
  EXPECT_EQ(*first[0].state, drawn);
  EXPECT_TRUE(first[0].state->transform.empty());
}

TEST(ModelExtension, ObjectRecordsGoToTheObjectsGeometryAndEndAtTheNextPen) {
  Stream s;
  auto extension = [&](uint32_t code, std::vector<int32_t> words) {
    s.b.ExtensionRecord(code, static_cast<uint32_t>(words.size() * 4), words.data());
  };
  s.Attribute(DF_ATTR_PEN, {0, 5, 5, 0x01000001});
  s.Attribute(DF_ATTR_BRUSH, {1, 0, 0});
  // The two words are the start and the end of the line in that order: {0, 1} gives an arrowhead
  // at the end only.
  extension(DF_EXT_ARROWHEADS, {0, 1});
  extension(DF_EXT_SHADOW, {0x01000006, 96, -48});
  // The eight pattern rows are packed into two words, lowest byte first: 0x44332211 gives rows
  // 0x11, 0x22, 0x33, 0x44, and 0x08776655 gives 0x55, 0x66, 0x77, 0x08.
  extension(DF_EXT_PEN_PATTERN, {11, static_cast<int32_t>(0x44332211), 0x08776655});
  extension(DF_EXT_LINE_STYLE, {5});
  extension(0x8FF, {1, 2, 3});  // a code this host does not know
  s.Object(DF_OBJ_LINE, {0, 0, 100, 100});
  // The same pen values again. The record itself ends the object's extensions, whether or not its
  // values differ, so the rectangle gets the default object style and line style 0.
  s.Attribute(DF_ATTR_PEN, {0, 5, 5, 0x01000001});
  s.Object(DF_OBJ_RECTANGLE, {0, 0, 100, 100});

  const auto& items = s.slide().items;
  ASSERT_EQ(items.size(), 2u);
  const ObjectStyle& line = items[0].state->object;
  EXPECT_FALSE(line.arrowStart);
  EXPECT_TRUE(line.arrowEnd);
  EXPECT_TRUE(line.shadow);
  EXPECT_EQ(line.shadowColor, 0x01000006u);
  EXPECT_EQ(line.shadowOffset, (Point{96, -48}));
  EXPECT_TRUE(line.penPatterned);
  EXPECT_EQ(line.penRows,
            (std::array<uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 8}));
  EXPECT_EQ(items[0].state->pen.lineStyle, 5u);
  EXPECT_EQ(items[1].state->object, ObjectStyle{});
  EXPECT_EQ(items[1].state->pen.lineStyle, 0u);
}

// The shadow can come from the style record or from the extension, and either is enough. First
// run: record 0, extension 1, so a shadow. Second run: record 1, extension 0, so still a shadow.
// The raise follows the extension's second word, 30 and then 0.
TEST(ModelExtension, RunStyleAddsItsShadowAndThePercentageToTheRun) {
  Stream s;
  s.Frame();
  s.b.TextAttribute(DF_TEXT_STYLE, DF_STYLE_SHADOW, 0, 0);
  s.b.TextAttribute(DF_TEXT_STYLE, DF_STYLE_RAISED, 1, 0);
  const int32_t raised[2] = {1, 30};
  s.b.ExtensionRecord(DF_EXT_RUN_STYLE, sizeof raised, raised);
  s.Text("up");
  s.b.TextAttribute(DF_TEXT_STYLE, DF_STYLE_SHADOW, 1, 0);
  s.b.TextAttribute(DF_TEXT_STYLE, DF_STYLE_RAISED, 0, 0);
  const int32_t plain[2] = {0, 0};
  s.b.ExtensionRecord(DF_EXT_RUN_STYLE, sizeof plain, plain);
  s.Text("on");
  s.EndFrame();
  const auto& runs = s.frame().paragraphs.at(0).runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].style.shadow);
  EXPECT_EQ(runs[0].style.raise, 30);
  EXPECT_TRUE(runs[1].style.shadow) << "the extension adds to the record's shadow";
  EXPECT_EQ(runs[1].style.raise, 0);
}

TEST(ModelGraphicsState, ColoursResolveThroughTheSlidePalette) {
  Stream s;
  s.b.PaletteBegin();
  s.b.PaletteColor(255, 255, 255);
  s.b.PaletteColor(10, 20, 30);
  s.b.PaletteEnd();
  // The top byte tells how to read the rest. With 1 the low part is a palette index, here entry 1
  // of the two sent. With 2 the low three bytes are red, green and blue from the lowest up, so
  // 0x02030201 is (1, 2, 3).
  EXPECT_EQ(s.slide().Resolve(0x01000001), (Rgb{10, 20, 30}));
  EXPECT_EQ(s.slide().Resolve(0x02030201), (Rgb{1, 2, 3}));
  EXPECT_EQ(s.slide().Resolve(0x12FFFFFF), (Rgb{255, 255, 255}));  // bit 28 is only a marker
  EXPECT_EQ(s.slide().Resolve(0x01000009), (Rgb{0, 0, 0}));        // outside the palette
}

TEST(ModelTransforms, OrientationItemsStackUntilTheResetItem) {
  Stream s;
  // All three items go in one attribute record, whose leading word is their count, and they must
  // come back in the order sent, since the order of a scale and a rotation matters to the result.
  std::vector<int32_t> three{3};
  for (const auto& item : {Item40(DF_ITEM_SCALE_XY, 50, 50, 0x00500120, 0x01200050, 0),
                           Item40(DF_ITEM_ROTATE, 50, 50, 0, 0, 900),
                           Item40(DF_ITEM_SCALE_Y, 50, 50, 0, 0xFFFF0001, 0)}) {
    three.insert(three.end(), item.begin(), item.end());
  }
  s.Attribute(DF_ATTR_TRANSFORM, three);
  s.Object(DF_OBJ_RECTANGLE, {0, 0, 100, 100});
  // The reset item empties the list and is not stored itself, so the second rectangle has no
  // transform at all, while the first keeps its three.
  s.Transform({Item40(DF_ITEM_RESET, 0, 0, 0, 0, 0)});
  s.Object(DF_OBJ_RECTANGLE, {0, 0, 100, 100});

  const auto& items = s.slide().items;
  ASSERT_EQ(items.size(), 2u);
  ASSERT_EQ(items[0].state->transform.size(), 3u);
  EXPECT_EQ(items[0].state->transform[1].kind, 2u);
  EXPECT_EQ(items[0].state->transform[1].angle, 900);
  EXPECT_EQ(items[0].state->transform[2].yScale, 0xFFFF0001u);
  EXPECT_TRUE(items[1].state->transform.empty());
}

TEST(ModelTransforms, GroupsNestAndAStrayGroupEndIsDropped) {
  Stream s;
  std::vector<int32_t> group{24, 0, 0, 100, 100, 1};
  const auto rotation = Item40(DF_ITEM_ROTATE, 50, 50, 0, 0, 450);
  group.insert(group.end(), rotation.begin(), rotation.end());
  s.Object(DF_OBJ_GROUP_BEGIN, group);
  s.Object(DF_OBJ_RECTANGLE, {0, 0, 10, 10});
  s.Object(DF_OBJ_GROUP_END);
  // No group is open any more, so this end must add nothing. The slide holds three items: the
  // group's begin, the rectangle and one end. A stray end that was kept would leave begins and
  // ends unpaired.
  s.Object(DF_OBJ_GROUP_END);
  const auto& items = s.slide().items;
  ASSERT_EQ(items.size(), 3u);
  const auto& begin = std::get<GroupBegin>(items[0].shape);
  ASSERT_EQ(begin.header.items.size(), 1u);
  EXPECT_EQ(begin.header.items[0].angle, 450);
  EXPECT_EQ(begin.header.items[0].origin, (Point{50, 50}));
  EXPECT_TRUE(std::holds_alternative<GroupEnd>(items[2].shape));
}

TEST(ModelPaths, PointsRecordsJoinAndDrawModesFollowThePathEnd) {
  Stream s;
  std::vector<int32_t> header{24, 0, 0, 10, 10, 1};
  const auto map = Item40(DF_ITEM_MOVE_SCALE, 0, 0, 0x00640001, 0x00640001, 0);
  header.insert(header.end(), map.begin(), map.end());
  // The item after the six header words comes back as header.items[0]; here it is a
  // DF_ITEM_MOVE_SCALE, kind 0x3C.
  s.Object(DF_OBJ_PATH_BEGIN, header);
  s.Object(DF_OBJ_POLYGON_BEGIN, {2, 3});
  s.Object(DF_OBJ_POLYGON_POINTS, {0, 0, 10, 0});
  // The second points record continues the first: two points and one point make a polygon of
  // three, the count declared in the begin record.
  s.Object(DF_OBJ_POLYGON_POINTS, {10, 10});
  s.Object(DF_OBJ_POLYGON_END);
  s.Object(DF_OBJ_PATH_END);
  // The draw records arrive after the path has ended and still belong to it. They make no items of
  // their own but are appended to the path's draw modes in the order sent, 2 and then 1.
  s.Object(DF_OBJ_PATH_DRAW, {2});
  s.Object(DF_OBJ_PATH_DRAW, {1});
  // With the path closed, a polygon becomes an item of the slide instead of joining the path. Its
  // first word, 1, makes it an open polyline.
  s.Object(DF_OBJ_POLYGON_BEGIN, {1, 2});
  s.Object(DF_OBJ_POLYGON_POINTS, {1, 1, 2, 2});
  s.Object(DF_OBJ_POLYGON_END);

  const auto& items = s.slide().items;
  ASSERT_EQ(items.size(), 2u);
  const auto& path = std::get<PathItem>(items[0].shape);
  ASSERT_EQ(path.polygons.size(), 1u);
  EXPECT_EQ(path.polygons[0].points, (std::vector<Point>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(path.drawModes, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(path.header.items.at(0).kind, 0x3Cu);
  const auto& polyline = std::get<PolygonItem>(items[1].shape);
  EXPECT_EQ(polyline.form, kPolyline);
}

struct PointsCase {
  const char* name;
  // Goes into the polygon's begin record as sent. It may be larger or smaller than the number of
  // points in the records, and the model must keep it as declaredCount either way.
  int32_t declared;
  std::vector<std::vector<int32_t>> records;
  size_t points;
};

class ModelPolygonPoints : public ::testing::TestWithParam<PointsCase> {};

// The declared count says how many points to expect; the polygon has the
// points that came, whatever it said.
TEST_P(ModelPolygonPoints, ThePointsSentAreThePolygons) {
  const PointsCase& c = GetParam();
  Stream s;
  s.Object(DF_OBJ_POLYGON_BEGIN, {2, c.declared});
  std::vector<Point> sent;
  for (const auto& record : c.records) {
    s.Object(DF_OBJ_POLYGON_POINTS, record);
    // A point is two words, so the loop takes whole pairs only. Writing the test as i + 1 < size
    // also avoids subtracting from the size, which would wrap around for an empty record.
    for (size_t i = 0; i + 1 < record.size(); i += 2)
      sent.push_back({record[i], record[i + 1]});
  }
  s.Object(DF_OBJ_POLYGON_END);
  // The polygon is an item even when no points came for it, as in the case NoneOfMany.
  ASSERT_EQ(s.slide().items.size(), 1u);
  const auto& polygon = std::get<PolygonItem>(s.slide().items[0].shape);
  EXPECT_EQ(polygon.declaredCount, static_cast<uint32_t>(c.declared));
  EXPECT_EQ(polygon.points.size(), c.points);
  EXPECT_EQ(polygon.points, sent);
}

// Makes x run upwards from the start value, with y 0 where x is even and 100 where it is odd.
// Records cut from one zigzag therefore join without a seam: Zigzag(3, 0) ends at x = 2 and
// Zigzag(2, 3) goes on with (3, 100), (4, 0). A lost, repeated or swapped point shows up in the
// comparison.
std::vector<int32_t> Zigzag(int32_t pairs, int32_t from) {
  std::vector<int32_t> words;
  for (int32_t i = 0; i < pairs; ++i) {
    words.push_back(from + i);
    words.push_back((from + i) % 2 == 0 ? 0 : 100);
  }
  return words;
}

// The cases put the declared count equal to, below and far above the points sent. In
// InSeveralRecords 128, 128 and 44 points add up to the 300 declared; with 60000 declared and two
// sent, the polygon must hold two, not 60000 mostly empty ones.
INSTANTIATE_TEST_SUITE_P(
    Counts, ModelPolygonPoints,
    ::testing::Values(PointsCase{"AsDeclared", 3, {{0, 0, 10, 0, 10, 10}}, 3},
                      PointsCase{"InSeveralRecords",
                                 300,
                                 {Zigzag(128, 0), Zigzag(128, 128), Zigzag(44, 256)},
                                 300},
                      PointsCase{"MoreThanDeclared", 2, {Zigzag(3, 0), Zigzag(2, 3)}, 5},
                      PointsCase{"FarFewerThanDeclared", 60000, {Zigzag(2, 0)}, 2},
                      PointsCase{"NoneOfMany", 60000, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelText, BreaksMakeParagraphsAndLinesAndSettingsGoToTheNextParagraph) {
  Stream s;
  s.Frame();
  s.b.TextAttribute(DF_TEXT_ALIGNMENT, 3, 0, 0);
  s.b.FontName("Arial");
  s.b.TextAttribute(DF_TEXT_SIZE, 192, 0, 0);
  s.Text("one");
  s.b.SpecialCharacter(DF_SPECIAL_TAB);
  s.Text("two");
  // A line break stays inside the paragraph as a newline in its text, just as the tab becomes a
  // tab character. Only Break() with DF_BREAK_PARAGRAPH starts another paragraph.
  s.b.SpecialCharacter(DF_SPECIAL_LINE_BREAK);
  s.Text("three");
  s.b.Break(DF_BREAK_PARAGRAPH);
  s.b.TextAttribute(DF_TEXT_PARAGRAPH_END, DF_PARAGRAPH_KIND, 0, 0);
  // Settings sent after the break apply to the paragraph that follows: the first one must stay
  // centred (3) while this makes the second right-aligned (2).
  s.b.TextAttribute(DF_TEXT_ALIGNMENT, 2, 0, 0);
  s.b.TextAttribute(DF_TEXT_SPACE_BEFORE, 2, 48, 0);
  s.b.TextAttribute(DF_TEXT_STYLE, DF_STYLE_BOLD, 1, 0);
  s.Text("bold");
  // Turning bold off splits the paragraph into two runs, "bold" and " plain", because a run has a
  // single style.
  s.b.TextAttribute(DF_TEXT_STYLE, DF_STYLE_BOLD, 0, 0);
  s.Text(" plain");
  s.b.Break(DF_BREAK_PARAGRAPH);
  // A second break straight after the first makes an empty paragraph. The text end that follows
  // must not add another, so the frame has three.
  s.b.Break(DF_BREAK_PARAGRAPH);
  s.Object(DF_OBJ_TEXT_END);
  s.Object(DF_OBJ_FRAME_END);

  const TextFrame& frame = s.frame();
  EXPECT_EQ(frame.bounds, (Rect{100, 200, 500, 400}));
  EXPECT_EQ(frame.flags, static_cast<uint32_t>(kAnchorTop));
  ASSERT_EQ(frame.paragraphs.size(), 3u);
  EXPECT_EQ(frame.paragraphs[0].Text(), "one\ttwo\nthree");
  EXPECT_EQ(frame.paragraphs[0].format.alignment, kAlignCenter);
  EXPECT_EQ(frame.paragraphs[0].runs.at(0).style.font, "Arial");
  EXPECT_EQ(frame.paragraphs[0].runs.at(0).style.size, 192);
  const Paragraph& second = frame.paragraphs[1];
  EXPECT_EQ(second.format.alignment, kAlignRight);
  EXPECT_EQ(second.format.spaceBefore, (Spacing{2, 48}));
  ASSERT_EQ(second.runs.size(), 2u);
  EXPECT_TRUE(second.runs[0].style.bold);
  EXPECT_FALSE(second.runs[1].style.bold);
  EXPECT_EQ(frame.paragraphs[2].Text(), "");
}

// Character runs (routine 101) build what their characters build one by
// one: each scenario is played with its characters one at a time, in whole
// runs and in runs of two, into builders of the whole model and of the
// plain text.
struct RunScenario {
  // Names the test instance, so it may hold only letters, digits and underscores, as GoogleTest
  // asks of parameter names.
  const char* name;
  BuilderLimits limits;
  // Plays the scenario; `text` sends the codes as the player does.
  std::function<void(ModelBuilder&, const std::function<void(std::vector<uint16_t>)>& text)>
      play;
};

// GoogleTest finds this function by its name and prints a failing parameter with it; without it
// the output would be a dump of the struct's bytes.
void PrintTo(const RunScenario& c, std::ostream* os) {
  *os << c.name;
}

class ModelCharacterRuns : public ::testing::TestWithParam<RunScenario> {};

// The first document, built character by character, is the reference for the other two. Text, text
// JSON, the truncation mark and the property values must all match, for both kinds of builder.
TEST_P(ModelCharacterRuns, BuildWhatTheirCharactersBuild) {
  const RunScenario& c = GetParam();
  for (const Keep keep : {Keep::Everything, Keep::PlainText}) {
    std::vector<Document> documents;
    for (const size_t piece : {size_t{1}, size_t{0}, size_t{2}}) {  // 0: whole runs
      ModelBuilder b(c.limits, keep);
      b.OpenedWith(DF_CHARSET_WESTERN);
      b.DeclareSection(7);
      c.play(b, [&](std::vector<uint16_t> codes) {
        if (piece == 1) {
          for (const uint16_t code : codes) b.Character(code);
          return;
        }
        // Piece 0 steps by the whole length, so the run goes out in one call; piece 2 sends the
        // seven codes of "one two" as 2, 2, 2 and 1. An empty list never enters the loop, so a
        // step of 0 cannot keep it going.
        for (size_t at = 0; at < codes.size(); at += piece == 0 ? codes.size() : piece)
          b.Characters(codes.data() + at,
                       std::min(codes.size() - at, piece ? piece : codes.size()));
      });
      documents.push_back(b.Take());
    }
    for (size_t i = 1; i < documents.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(PlainText(documents[i]), PlainText(documents[0]));
      EXPECT_EQ(TextJson(documents[i]), TextJson(documents[0]));
      EXPECT_EQ(documents[i].truncated, documents[0].truncated);
      // Stops the test when the counts differ, because the loop below indexes both lists by the
      // reference's length.
      ASSERT_EQ(documents[i].properties.size(), documents[0].properties.size());
      for (size_t k = 0; k < documents[0].properties.size(); ++k)
        EXPECT_EQ(documents[i].properties[k].value, documents[0].properties[k].value);
    }
    // Guards against a scenario that builds nothing: two empty documents would compare equal and
    // prove nothing about the runs.
    EXPECT_FALSE(PlainText(documents[0]).empty() && documents[0].properties.empty());
  }
}

std::vector<uint16_t> Codes(std::string_view bytes) {
  return {bytes.begin(), bytes.end()};
}

// Does for a bare builder what Stream::Frame() does; CloseFrame() is its counterpart. The
// scenarios get the builder itself, since their text has to go through the callback that cuts it
// up.
void OpenFrame(ModelBuilder& b) {
  const int32_t frame[9] = {100, 200, 500, 400, 0x10, 400, 0, 0, 0};
  b.ObjectRecord(DF_OBJ_FRAME_BEGIN, sizeof frame, frame);
  b.ObjectRecord(DF_OBJ_TEXT_BEGIN, 0, nullptr);
}

void CloseFrame(ModelBuilder& b) {
  b.Break(DF_BREAK_PARAGRAPH);
  b.ObjectRecord(DF_OBJ_TEXT_END, 0, nullptr);
  b.ObjectRecord(DF_OBJ_FRAME_END, 0, nullptr);
}

BuilderLimits SmallText() {
  BuilderLimits limits;
  // One byte more than "twelve bytes" takes, so the cap is reached inside the next run rather than
  // between two runs. That is where whole runs and single characters could be cut at different
  // places.
  limits.maxTextBytes = 13;
  return limits;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ModelCharacterRuns,
    ::testing::Values(
        RunScenario{"StylesBreaksAndTabs",
                    {},
                    [](ModelBuilder& b, const auto& text) {
                      OpenFrame(b);
                      b.FontName("Arial");
                      text(Codes("one two"));
                      b.SpecialCharacter(DF_SPECIAL_TAB);
                      text(Codes("three"));
                      b.TextAttribute(DF_TEXT_STYLE, DF_STYLE_BOLD, 1, 0);
                      text(Codes("bold"));
                      b.SpecialCharacter(DF_SPECIAL_LINE_BREAK);
                      text(Codes("x"));
                      b.Break(DF_BREAK_PARAGRAPH);
                      b.TextAttribute(DF_TEXT_STYLE, DF_STYLE_BOLD, 0, 0);
                      text(Codes("next paragraph"));
                      CloseFrame(b);
                      // Text sent when no frame is open. Wherever it goes, a run must be treated
                      // as its single characters are.
                      text(Codes("outside any frame"));
                    }},
        RunScenario{"OtherCodesAmongASCII",
                    {},
                    [](ModelBuilder& b, const auto& text) {
                      OpenFrame(b);
                      // Printable ASCII with control codes, a zero, 0x7F and high bytes in
                      // between, so a run cannot be copied as plain bytes from end to end. Each
                      // exception has to be handled in its place and the ASCII after it still
                      // kept.
                      text({'a', 0xE9, 'b', 0x01, 0x7F, 0x80, 0, 'c', 0x1F, ' ', 0xFF, 'd'});
                      b.CharacterSet(DF_CHARSET_SHIFT_JIS);
                      // In this character set one code can stand for two bytes, 0x82A0 being a
                      // single character, so runs are cut between codes and never inside a
                      // character.
                      text({'k', 0x82A0, 0x82A2, 'n'});
                      CloseFrame(b);
                    }},
        RunScenario{"SymbolFont",
                    {},
                    [](ModelBuilder& b, const auto& text) {
                      OpenFrame(b);
                      b.FontName("Symbol");
                      text(Codes("abc\xB7"));
                      // The same three letters are sent again in an ordinary font, so that the
                      // treatment of a symbol font must end with the font change.
                      b.FontName("Arial");
                      text(Codes("abc"));
                      CloseFrame(b);
                    }},
        RunScenario{"Properties",
                    {},
                    [](ModelBuilder& b, const auto& text) {
                      const uint32_t title = 6;
                      b.TagBegin(DF_TAG_PROPERTY, 120, &title);
                      // Inside the property tag a run goes to the property's value, not to a
                      // frame. The final zero is sent as part of the run and must be handled as it
                      // is when sent alone.
                      text({'T', 'i', 't', 'r', 0xE9, 0});
                      b.TagEnd(DF_TAG_PROPERTY, DF_TAG_ANY_INSTANCE);
                      OpenFrame(b);
                      text(Codes("after"));
                      CloseFrame(b);
                    }},
        RunScenario{"PastTheTextCap", SmallText(),
                    [](ModelBuilder& b, const auto& text) {
                      OpenFrame(b);
                      text(Codes("twelve bytes"));
                      text(Codes("and more"));
                      text({0xE9, 'x'});
                      CloseFrame(b);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelText, ABulletBelongsToItsParagraphWithItsOwnFontSizeAndColour) {
  Stream s;
  s.Frame();
  s.b.TextAttribute(DF_TEXT_INDENTS, 216, 0, 0);
  // Between the tag's begin and end, the font, size and colour belong to the bullet. Those sent
  // after the tag belong to the text, so the two styles must not mix: the bullet stays in Times
  // New Roman at 144 while the run is in Arial.
  s.b.TagBegin(DF_TAG_BULLET, 0, nullptr);
  s.b.FontName("Times New Roman");
  s.b.TextAttribute(DF_TEXT_SIZE, 144, 0, 0);
  s.b.TextColor(0x01000006);
  s.b.TextAttribute(DF_TEXT_BULLET_END, DF_PARAGRAPH_KIND, 0, 0);
  s.b.TagEnd(DF_TAG_BULLET, DF_TAG_ANY_INSTANCE);
  // Word 1 is the bullet's character code and word 6 its number, 7. The code is read in the
  // document's Western code page, where 0x95 is the round bullet.
  const int32_t record[9] = {0, 0x95, 0, 0, 216, 0, 7, 0, 8};
  s.b.BulletDefinition(DF_PARAGRAPH_KIND, record);
  // Despite its name this attribute does not close the paragraph: the text sent after it still
  // lands in paragraph 0, next to the bullet.
  s.b.TextAttribute(DF_TEXT_PARAGRAPH_END, DF_PARAGRAPH_KIND, 0, 1);
  s.b.FontName("Arial");
  s.b.TextAttribute(DF_TEXT_SIZE, 256, 0, 0);
  s.b.TextColor(0x01000001);
  s.Text("puce");
  s.EndFrame();

  const Paragraph& p = s.frame().paragraphs.at(0);
  ASSERT_TRUE(p.bullet.has_value());
  EXPECT_EQ(p.bullet->text, "\xE2\x80\xA2");  // 0x95 in the Windows code page
  EXPECT_EQ(p.bullet->number, 7u);
  EXPECT_EQ(p.bullet->offset, 216);
  EXPECT_EQ(p.bullet->style.font, "Times New Roman");
  EXPECT_EQ(p.bullet->style.size, 144);
  EXPECT_EQ(p.bullet->style.color, 0x01000006u);
  EXPECT_EQ(p.format.leftIndent, 216u);
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(p.runs[0].style.font, "Arial");
  EXPECT_EQ(p.runs[0].style.color, 0x01000001u);
}

TEST(ModelText, TabStopsOutliveTheirFrameUntilAnEmptyListArrives) {
  Stream s;
  s.Frame();
  s.b.TextAttribute(DF_TEXT_TABS_BEGIN, 0, 0, 0);
  // The stop in the model has three of the four words: {4, 0x2E, 0, 300} becomes TabStop{4, 0x2E,
  // 300}.
  const int32_t tab[4] = {4, 0x2E, 0, 300};
  s.b.TabStopRecord(tab);
  s.b.TextAttribute(DF_TEXT_TABS_END, 0, 0, 0);
  s.Text("a");
  s.EndFrame();
  // No tab list is sent for this frame, so its paragraph must take over the stop of the frame
  // before.
  s.Frame();
  s.Text("b");
  s.EndFrame();
  s.Frame();
  // A list that begins and ends without a record counts as a list, an empty one, and clears the
  // stops. This differs from sending no list, as in the second frame, which keeps them.
  s.b.TextAttribute(DF_TEXT_TABS_BEGIN, 0, 0, 0);
  s.b.TextAttribute(DF_TEXT_TABS_END, 0, 0, 0);
  s.Text("c");
  s.EndFrame();

  const TabStop decimal{4, 0x2E, 300};
  EXPECT_EQ(s.frame(0).paragraphs.at(0).format.tabs, std::vector<TabStop>{decimal});
  EXPECT_EQ(s.frame(1).paragraphs.at(0).format.tabs, std::vector<TabStop>{decimal});
  EXPECT_TRUE(s.frame(2).paragraphs.at(0).format.tabs.empty());
}

struct CodePageCase {
  const char* name;
  uint32_t charset;
  std::vector<uint16_t> codes;
  const char* utf8;
};

class ModelCodePages : public ::testing::TestWithParam<CodePageCase> {};

// The character set is changed after the frame is opened and must hold for the codes that follow.
// A two-byte character comes as one code with its first byte high: 0x82A0 is the bytes 82 A0.
TEST_P(ModelCodePages, CharactersBecomeUnicode) {
  const CodePageCase& c = GetParam();
  Stream s;
  s.Frame();
  s.b.CharacterSet(c.charset);
  for (uint16_t code : c.codes) s.b.Character(code);
  s.EndFrame();
  EXPECT_EQ(s.frame().paragraphs.at(0).Text(), c.utf8);
}

// The code 0xB0A1 appears twice with different results, in GB2312 and in Hangul, which shows that
// the set in force decides. 0x81 has no character in the Western page and becomes U+FFFD, the
// replacement character, rather than disappearing.
INSTANTIATE_TEST_SUITE_P(
    Charsets, ModelCodePages,
    ::testing::Values(CodePageCase{"Western",
                                   DF_CHARSET_WESTERN,
                                   {'s', 'o', 'u', 'l', 'i', 'g', 'n', 0xE9, 0x80},
                                   "soulign\xC3\xA9\xE2\x82\xAC"},
                      CodePageCase{
                          "WesternUndefined", DF_CHARSET_WESTERN, {0x81}, "\xEF\xBF\xBD"},
                      CodePageCase{"ShiftJis", DF_CHARSET_SHIFT_JIS, {0x82A0}, "\xE3\x81\x82"},
                      CodePageCase{"Gb2312", DF_CHARSET_GB2312, {0xB0A1}, "\xE5\x95\x8A"},
                      CodePageCase{"Hangul", DF_CHARSET_HANGUL, {0xB0A1}, "\xEA\xB0\x80"},
                      CodePageCase{"Big5", DF_CHARSET_BIG5, {0xA440}, "\xE4\xB8\x80"},
                      CodePageCase{"MacRoman",
                                   DF_CHARSET_MAC_ROMAN,
                                   {'c', 'a', 'f', 0x8E, 0xA5},
                                   "caf\xC3\xA9\xE2\x80\xA2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelCodePages, MacOrderIsNotedForTheDocument) {
  Stream s;
  s.Frame();
  // Choosing the Mac set is enough to mark the document; no character has to follow.
  s.b.CharacterSet(DF_CHARSET_MAC_ROMAN);
  s.EndFrame();
  EXPECT_TRUE(s.b.document().macOrder);
}

TEST(ModelCodePages, TwoByteBulletsCarryTheirFirstByteLow) {
  Stream s;
  s.Frame();
  s.b.CharacterSet(DF_CHARSET_SHIFT_JIS);
  s.b.TagBegin(DF_TAG_BULLET, 0, nullptr);
  s.b.FontName("MS Mincho");
  s.b.TagEnd(DF_TAG_BULLET, DF_TAG_ANY_INSTANCE);
  // The bullet record has the two bytes the other way round from a text character. 0xA082 holds
  // 0x82 in its low byte, which is the first byte, so it means the character that Character() gets
  // as 0x82A0, U+3042.
  const int32_t record[9] = {0, 0xA082, 0, 0, 0, 0, 0, 0, 8};
  s.b.BulletDefinition(DF_PARAGRAPH_KIND, record);
  s.Text("x");
  s.EndFrame();
  EXPECT_EQ(s.frame().paragraphs.at(0).bullet->text, "\xE3\x81\x82");
}

struct SymbolCase {
  const char* font;
  uint32_t code;
  const char* utf8;
};

class ModelSymbolBullets : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(ModelSymbolBullets, MapToLookAlikes) {
  const SymbolCase& c = GetParam();
  Stream s;
  s.Frame();
  s.b.TagBegin(DF_TAG_BULLET, 0, nullptr);
  // The font has to be named inside the bullet tag: the same code gives another character in
  // another font, and the definition that follows is read with the bullet's font.
  s.b.FontName(c.font);
  s.b.TagEnd(DF_TAG_BULLET, DF_TAG_ANY_INSTANCE);
  const int32_t record[9] = {0, static_cast<int32_t>(c.code), 0, 0, 0, 0, 0, 0, 8};
  s.b.BulletDefinition(DF_PARAGRAPH_KIND, record);
  s.Text("x");
  s.EndFrame();
  const Bullet& bullet = *s.frame().paragraphs.at(0).bullet;
  EXPECT_EQ(bullet.text, c.utf8);
  EXPECT_TRUE(bullet.symbolMapped);
}

// The expected texts are ordinary Unicode characters that look like the font's glyphs. Symbol 0xB7
// is a round bullet, Wingdings 0x6C a black circle, 0xD8 an arrowhead, and Monotype Sorts 0x6E a
// black square and 0x33 a check mark.
INSTANTIATE_TEST_SUITE_P(Fonts, ModelSymbolBullets,
                         ::testing::Values(SymbolCase{"Symbol", 0xB7, "\xE2\x80\xA2"},
                                           SymbolCase{"Wingdings", 0x6C, "\xE2\x97\x8F"},
                                           SymbolCase{"Wingdings", 0xD8, "\xE2\x9E\xA2"},
                                           SymbolCase{"Monotype Sorts", 0x6E, "\xE2\x96\xA0"},
                                           SymbolCase{"Monotype Sorts", 0x33, "\xE2\x9C\x93"}));

TEST(ModelText, ABulletTagNamingNoFontDrawsInTheTextsFont) {
  Stream s;
  s.Frame();
  s.b.FontName("Wingdings");
  // An empty tag leaves the bullet without a font of its own, so the text's Wingdings applies and
  // code 0x6C becomes the black circle.
  s.b.TagBegin(DF_TAG_BULLET, 0, nullptr);
  s.b.TagEnd(DF_TAG_BULLET, DF_TAG_ANY_INSTANCE);
  const int32_t record[9] = {0, 0x6C, 0, 0, 0, 0, 0, 0, 8};
  s.b.BulletDefinition(DF_PARAGRAPH_KIND, record);
  s.Text("x");
  s.b.Break(DF_BREAK_PARAGRAPH);
  s.b.FontName("Arial");
  // Empty again, but the text is now in Arial, so the same record gives the plain letter "l",
  // which is 0x6C in ASCII. The Wingdings of the first bullet must not linger.
  s.b.TagBegin(DF_TAG_BULLET, 1, nullptr);
  s.b.TagEnd(DF_TAG_BULLET, DF_TAG_ANY_INSTANCE);
  s.b.BulletDefinition(DF_PARAGRAPH_KIND, record);
  s.Text("y");
  // This tag comes after the paragraph's text and has no definition of its own. Its two fonts
  // change nothing in paragraph 1, and the second one, Arial, is what the next frame's bullet gets
  // without any tag.
  s.b.TagBegin(DF_TAG_BULLET, 2, nullptr);
  s.b.FontName("Wingdings");
  s.b.FontName("Arial");
  s.b.TagEnd(DF_TAG_BULLET, DF_TAG_ANY_INSTANCE);
  s.EndFrame();
  s.Frame();
  s.b.BulletDefinition(DF_PARAGRAPH_KIND, record);
  s.Text("z");
  s.EndFrame();

  const auto& paragraphs = s.frame(0).paragraphs;
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[0].bullet->text, "\xE2\x97\x8F");
  EXPECT_EQ(paragraphs[0].bullet->style.font, "Wingdings");
  EXPECT_TRUE(paragraphs[0].bullet->symbolMapped);
  EXPECT_EQ(paragraphs[1].bullet->text, "l");
  EXPECT_FALSE(paragraphs[1].bullet->symbolMapped);
  // The bullet font named last in a tag holds for the bullets after it.
  const Bullet& last = *s.frame(1).paragraphs.at(0).bullet;
  EXPECT_EQ(last.style.font, "Arial");
  EXPECT_EQ(last.text, "l");
}

TEST(ModelProperties, TaggedCharactersBecomeNamedProperties) {
  Stream s;
  // Subject and comments send the same word, 5, and yet get different names, so it is the tag's
  // number, 136 or 188, that tells them apart.
  const uint32_t title = 6, subject = 5, comments = 5;
  s.b.TagBegin(DF_TAG_PROPERTY, 120, &title);
  s.Text("Titr\xE9");
  // The closing zero ends the string and must not become part of the value.
  s.b.Character(0);
  s.b.TagEnd(DF_TAG_PROPERTY, DF_TAG_ANY_INSTANCE);
  s.b.TagBegin(DF_TAG_PROPERTY, 136, &subject);
  s.Text("subjet");
  s.b.TagEnd(DF_TAG_PROPERTY, DF_TAG_ANY_INSTANCE);
  s.b.TagBegin(DF_TAG_PROPERTY, 188, &comments);
  // No characters came between begin and end. The property is still recorded, with an empty value,
  // instead of being left out.
  s.b.TagEnd(DF_TAG_PROPERTY, DF_TAG_ANY_INSTANCE);
  const auto& p = s.b.document().properties;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].name, "title");
  EXPECT_EQ(p[0].value, "Titr\xC3\xA9");
  EXPECT_EQ(p[1].name, "subject");
  EXPECT_EQ(p[2].name, "comments");
  EXPECT_EQ(p[2].value, "");
  EXPECT_TRUE(s.slide().items.empty());
}

TEST(ModelPictures, DescriptionAndPlacementMeetByNumber) {
  Stream s;
  std::vector<uint32_t> info(DF_PICTURE_WORDS, 0);
  info[DF_PICTURE_SIZE] = DF_PICTURE_BYTES;
  info[DF_PICTURE_HEIGHT] = 300;
  info[DF_PICTURE_WIDTH] = 400;
  info[DF_PICTURE_CROP_LEFT] = 10;
  info[DF_PICTURE_FULL_WIDTH] = 440;
  info[DF_PICTURE_SOURCE] = DF_SOURCE_STREAM;
  // Copied as bytes, so the name reads "PP40" in memory whatever the machine's byte order.
  std::memcpy(&info[DF_PICTURE_STREAM_NAME], "PP40", 4);
  info[DF_PICTURE_DATA_OFFSET] = 5000;
  info[DF_PICTURE_DATA_LENGTH] = 1234;
  s.b.TagBegin(DF_TAG_PICTURE, 3, nullptr);
  s.b.PictureInfoRecord(info.data());
  s.b.TagEnd(DF_TAG_PICTURE, 3);
  std::vector<int32_t> placement(DF_PLACEMENT_WORDS, 0);
  placement[DF_PLACEMENT_ONE] = 1;
  placement[DF_PLACEMENT_TWO] = 2;
  placement[DF_PLACEMENT_LEFT] = -100;
  placement[DF_PLACEMENT_TOP] = 50;
  placement[DF_PLACEMENT_WIDTH] = 400;
  placement[DF_PLACEMENT_HEIGHT] = 300;
  // The number 3 is all that links this placement to the description sent inside the tag; the item
  // on the slide holds the number, and the document holds the picture.
  s.b.PlacePicture(3, placement.data());

  const PictureInfo* picture = s.b.document().Picture(3);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->sourceFlags, static_cast<uint32_t>(kSourceStream));
  EXPECT_EQ(picture->streamName, "PP40");
  EXPECT_EQ(picture->offset, 5000u);
  EXPECT_EQ(picture->length, 1234u);
  EXPECT_EQ(picture->cropLeft, 10u);
  EXPECT_EQ(picture->fullWidth, 440u);
  const auto& item = std::get<PictureItem>(s.slide().items.at(0).shape);
  EXPECT_EQ(item.number, 3u);
  // The record gives a corner and a size, the model a rectangle of edges: the right is -100 + 400
  // = 300 and the bottom 50 + 300 = 350.
  EXPECT_EQ(item.placement, (Rect{-100, 50, 300, 350}));
}

TEST(ModelPictures, ADescriptionGoesToItsNumberInWhateverOrder) {
  Stream s;
  auto describe = [&](uint32_t number, uint32_t height) {
    std::vector<uint32_t> info(DF_PICTURE_WORDS, 0);
    info[DF_PICTURE_SIZE] = DF_PICTURE_BYTES;
    info[DF_PICTURE_HEIGHT] = height;
    s.b.TagBegin(DF_TAG_PICTURE, number, nullptr);
    s.b.PictureInfoRecord(info.data());
    s.b.TagEnd(DF_TAG_PICTURE, static_cast<int32_t>(number));
  };
  describe(7, 70);
  describe(2, 20);
  describe(9, 90);
  // A second description of number 7 replaces the first: three pictures remain, not four, and
  // number 7 has height 77. Numbers come neither in order nor without gaps, so they cannot serve
  // as positions in a list.
  describe(7, 77);
  ASSERT_EQ(s.b.document().PictureCount(), 3u);
  EXPECT_EQ(s.b.document().Picture(2)->height, 20u);
  EXPECT_EQ(s.b.document().Picture(7)->height, 77u);
  EXPECT_EQ(s.b.document().Picture(9)->height, 90u);
  EXPECT_EQ(s.b.document().Picture(9)->number, 9u);
}

TEST(ModelLimits, ADocumentPastTheItemCapIsCutOff) {
  BuilderLimits limits;
  limits.maxItems = 2;
  ModelBuilder b(limits);
  b.DeclareSection(7);
  const int32_t rect[4] = {0, 0, 1, 1};
  // Five rectangles against a cap of two: the first two stay, the other three are dropped, and the
  // document is marked truncated instead of the call failing.
  for (int i = 0; i < 5; ++i) b.ObjectRecord(DF_OBJ_RECTANGLE, 16, rect);
  EXPECT_EQ(b.document().slides[0].items.size(), 2u);
  EXPECT_TRUE(b.document().truncated);
}

// A slide's JSON as the document's is written, straight: that of the JSON
// library, indented into the document's, whatever the strings and sizes.
std::string LibraryJson(const Slide& slide, const std::string& indent) {
  std::string json = JsonString(SlideJson(slide));
  json.pop_back();  // its newline
  std::string out;
  for (const char c : json) {
    out += c;
    // Line ends inside strings are escaped in JSON, so each newline met here is layout, and
    // indenting after it cannot alter a string's value. The first line gets no indent, because the
    // caller has already written what stands before it.
    if (c == '\n') out += indent;
  }
  return out;
}

TEST(ModelJson, ASlideWrittenStraightIsTheLibrarysJson) {
  // Besides the characters JSON has to escape, these hold malformed UTF-8: a byte that never
  // occurs in it, sequences cut short, an overlong form, a surrogate and a value above U+10FFFF.
  // The string starting with a zero byte is given its length, since it would otherwise end at
  // once.
  const std::vector<std::string> strings = {"",
                                            "plain",
                                            "a \"quote\" and \\",
                                            "\b\t\n\f\r",
                                            std::string("\x00\x01\x1f\x7f", 4),
                                            "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80",
                                            "\xFF",
                                            "\xE2\x80",
                                            "\xC0\x80",
                                            "\xED\xA0\x80",
                                            "\xF4\x90\x80\x80",
                                            "ok\xC3"};
  Slide slide;
  slide.number = 12;
  // A frame without paragraphs. Like the other items here it has a null state, so neither writer
  // may look at the state when it writes the text.
  TextFrame empty;
  empty.bounds = {-1, 2, 300, 4000};
  slide.items.push_back(Item{nullptr, empty});
  TextFrame frame;
  for (size_t i = 0; i < strings.size(); ++i) {
    Paragraph paragraph;
    paragraph.format.alignment = static_cast<uint32_t>(i % 5);
    if (i % 3 == 0) paragraph.bullet = Bullet{0, 0, strings[i], false, {}, 0};
    // The sizes include zero, odd values, a negative one and some at and beyond 16 bits. The flags
    // below are derived from them: 13 is bold and italic, -8 only underlined, 8 none of the three.
    for (const int32_t size : {0, 1, 7, 8, 13, 65535, -8, 70000}) {
      if (i % 4 == 3) break;  // a paragraph of no runs
      // Qualified because the test body is a member of a class derived from testing::Test, which
      // has a member function called Run that would hide the type.
      model::Run run;
      // Takes the string after the run's own, wrapping round at the end, so the font and the text
      // differ and a writer that mixed them up would be noticed.
      run.style.font = strings[(i + 1) % strings.size()];
      run.style.size = size;
      run.style.bold = size % 2 != 0;
      run.style.italic = size > 8;
      run.style.underline = size < 0;
      run.text = strings[i];
      paragraph.runs.push_back(run);
    }
    frame.paragraphs.push_back(paragraph);
  }
  slide.items.push_back(Item{nullptr, frame});
  // An item without text, after the frames, to check that both writers treat it alike, separators
  // included.
  slide.items.push_back(Item{nullptr, RectItem{}});
  for (const std::string indent : {"", "    "}) {
    // Starts with a character already in the output: the writer must append to the string and not
    // replace it.
    std::string out = "[";
    AppendSlideJson(slide, indent, out);
    EXPECT_EQ(out, "[" + LibraryJson(slide, indent));
  }
  Slide none;
  std::string out;
  AppendSlideJson(none, "  ", out);
  EXPECT_EQ(out, LibraryJson(none, "  "));
}

// Any sequence of calls with any payload leaves a usable model: this plays
// random streams of the record vocabulary (the sanitizer build checks the
// memory side). Builders that keep the text frames or the plain text only,
// played the same streams, keep the text and its JSON of the whole model,
// cut where it is cut (small caps in every other round).
TEST(ModelRobustness, RandomRecordStreamsBuildAModel) {
  // 32-bit draws, so that the values fit the record fields as they are.
  struct {
    // A fixed seed makes the streams the same on each run of a build, so the round number in a
    // failure message is enough to find the stream again.
    std::mt19937 engine{12345};
    uint32_t operator()() { return static_cast<uint32_t>(engine()); }
  } random;
  const uint32_t objectCodes[] = {
      DF_OBJ_READ_BEGIN,     DF_OBJ_RECTANGLE,   DF_OBJ_LINE,         DF_OBJ_POLYGON_BEGIN,
      DF_OBJ_POLYGON_END,    DF_OBJ_ELLIPSE,     DF_OBJ_PATH_BEGIN,   DF_OBJ_PATH_END,
      DF_OBJ_PATH_DRAW,      DF_OBJ_GROUP_BEGIN, DF_OBJ_GROUP_END,    DF_OBJ_ROUNDED_RECTANGLE,
      DF_OBJ_POLYGON_POINTS, DF_OBJ_ARC,         DF_OBJ_ARC_NEGATIVE, DF_OBJ_FRAME_BEGIN,
      DF_OBJ_FRAME_END,      DF_OBJ_TEXT_BEGIN,  DF_OBJ_TEXT_END};
  const uint32_t attributeCodes[] = {DF_ATTR_PEN,
                                     DF_ATTR_BRUSH,
                                     DF_ATTR_PATTERN_COLOR,
                                     DF_ATTR_BACKGROUND_MODE,
                                     DF_ATTR_BACKGROUND_COLOR,
                                     DF_ATTR_TRANSFORM};
  const uint32_t tags[] = {DF_TAG_PROPERTY, DF_TAG_PICTURE, DF_TAG_BULLET, 7};
  // 400 words are 1600 bytes, and the sizes drawn below reach 1599 at most, so a record never
  // claims more bytes than the payload holds.
  std::vector<uint32_t> payload(400);
  for (int round = 0; round < 200; ++round) {
    BuilderLimits limits;
    if (round % 2 == 1) {
      limits.maxItems = 20;
      limits.maxPoints = 300;
      limits.maxTextBytes = 60;
    }
    ModelBuilder whole(limits);
    ModelBuilder frames(limits, Keep::TextFrames);
    ModelBuilder text(limits, Keep::PlainText);
    for (int call = 0; call < 300; ++call) {
      // The builders hear every call with the same draws.
      const std::mt19937 before = random.engine;
      for (ModelBuilder* builder : {&whole, &frames, &text}) {
        // Puts the engine back to where it was before the call, so each builder gets the same
        // payload, size and kind of call. No draw depends on the builder, so after the third one
        // the engine stands where any of them would have left it.
        random.engine = before;
        ModelBuilder& b = *builder;
        // About a quarter of the words are full 32-bit values; the rest lie between 0 and 7. Small
        // words make plausible counts, kinds and modes, so that a stream gets past the first
        // checks, while the large ones try the limits.
        for (uint32_t& w : payload) w = random() % 4 == 0 ? random() : random() % 8;
        // Half the sizes are any number of bytes, so a record may end in the middle of a word; the
        // others are whole words, up to 19 of them.
        const uint32_t size =
            random() % 2 ? static_cast<uint32_t>(random() % 1600) : 4 * (random() % 20);
        switch (random() % 12) {
          case 0:
            b.ObjectRecord(objectCodes[random() % std::size(objectCodes)], size,
                           payload.data());
            break;
          case 1:
            b.AttributeRecord(attributeCodes[random() % std::size(attributeCodes)], size,
                              payload.data());
            break;
          case 2:
            b.Character(static_cast<uint16_t>(random()));
            break;
          case 3:
            b.Break(static_cast<uint16_t>(random() % 12));
            break;
          case 4:
            // The order in which the arguments draw is left to the compiler. All three builders
            // pass through the same compiled call, so they agree, but another compiler may play
            // another stream in the same round.
            b.TextAttribute(random() % 0x70, static_cast<int32_t>(random()),
                            static_cast<int32_t>(random()), 0);
            break;
          case 5:
            b.TagBegin(tags[random() % 4], random() % 4,
                       random() % 2 ? payload.data() : nullptr);
            break;
          case 6:
            // Ends are drawn independently of begins, so a tag may be closed without having been
            // opened, or closed while another is open.
            b.TagEnd(tags[random() % 4], -1);
            break;
          case 7:
            b.BulletDefinition(DF_PARAGRAPH_KIND, payload.data());
            break;
          case 8:
            b.CharacterSet(random() % 2 ? DF_CHARSET_SHIFT_JIS : DF_CHARSET_MAC_ROMAN);
            break;
          case 9:
            b.PictureInfoRecord(payload.data());
            // Placements use the numbers 0 to 2 and tags 0 to 3, so a picture can be placed before
            // it is described, or never described at all.
            b.PlacePicture(random() % 3, payload.data());
            break;
          case 10:
            b.RegisterPattern(size, payload.data());
            b.RegisterGradient(payload.data());
            break;
          default:
            // New sections are rare, one in twenty of these calls, so that slides have time to
            // fill. Nothing declares a section before the first call, so records can arrive before
            // there is one.
            if (random() % 20 == 0) b.DeclareSection(7);
            b.SectionHeader(payload.data());
            b.SpecialCharacter(static_cast<uint16_t>(random() % 6));
            break;
        }
      }
    }
    const Document document = whole.Take();
    EXPECT_FALSE(document.slides.empty());
    for (const Slide& slide : document.slides) {
      std::string json;
      AppendSlideJson(slide, "    ", json);
      EXPECT_EQ(json, LibraryJson(slide, "    ")) << "round " << round;
    }
    const Document plain = text.Take();
    // The slides must match in number even though the plain-text builder keeps no items; the
    // comparison of the texts would be hard to read if they did not.
    ASSERT_EQ(plain.slides.size(), document.slides.size()) << "round " << round;
    EXPECT_EQ(PlainText(plain), PlainText(document)) << "round " << round;
    // For the marks to agree in the capped rounds, the reduced builders have to reach the caps
    // where the whole one does, including for items and points they do not keep.
    EXPECT_EQ(plain.truncated, document.truncated) << "round " << round;
    EXPECT_EQ(plain.properties.size(), document.properties.size()) << "round " << round;
    for (const Slide& slide : plain.slides) EXPECT_TRUE(slide.items.empty());
    const Document framed = frames.Take();
    EXPECT_EQ(TextJson(framed), TextJson(document)) << "round " << round;
    EXPECT_EQ(PlainText(framed), PlainText(document)) << "round " << round;
    EXPECT_EQ(framed.truncated, document.truncated) << "round " << round;
    for (const Slide& slide : framed.slides) {
      for (const Item& item : slide.items)
        EXPECT_TRUE(std::holds_alternative<TextFrame>(item.shape));
    }
  }
}

}  // namespace
}  // namespace dfhost::model
