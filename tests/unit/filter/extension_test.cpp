// The extension routine: what the object and run records carry beyond the
// drawing records, sent only to a host that installed the routine.
#include <gtest/gtest.h>

#include <algorithm>

#include "deck_run.h"

namespace {

using dftest::Call;
using dftest::DeckRun;

constexpr int kExt = DF_RTN_EXTENSION;

// An expected extension call, whose second argument is the length in bytes: two words give 8. The
// braces evaluate left to right, so the size is read before the words are moved away.
Call Ext(uint32_t code, std::vector<uint32_t> words) {
  return Call{kExt, {code, static_cast<int64_t>(4 * words.size())}, std::move(words), {}};
}

// The calls of the deck's first slide, with the extension routine installed.
std::vector<Call> WithExtensions(const dffix::Deck &deck) {
  // The routine goes in after the deck is opened and before NextSlide, so that it is already there
  // when the slide's records are sent.
  DeckRun run(deck);
  EXPECT_EQ(run.opened, 0);
  run.t.rec.InstallExtension(run.t.proc);
  return run.NextSlide();
}

// Keeps the order of the calls, so comparing the result also checks which record comes first.
std::vector<Call> ExtensionCalls(const std::vector<Call> &calls) {
  std::vector<Call> out;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
               [](const Call &c) { return c.id == kExt; });
  return out;
}

dffix::Deck OneObject(dffix::Object o, uint16_t format = DF_FORMAT_LE4) {
  return dftest::OneSlideDeck({std::move(o)}, format);
}

// Runs the same deck twice and takes the extension calls out of the second run; what remains must
// match the first call for call.
TEST(Extension, AHostWithoutTheRoutineGetsExactlyTheSameCalls) {
  const dffix::Deck deck = dffix::MakeFixture("extensions");
  DeckRun plain(deck);
  const std::vector<Call> without = plain.NextSlide();
  std::vector<Call> with = WithExtensions(deck);
  // Without this check the comparison would also pass for a fixture that sends no extension at
  // all.
  EXPECT_FALSE(ExtensionCalls(with).empty());
  with.erase(
      std::remove_if(with.begin(), with.end(), [](const Call &c) { return c.id == kExt; }),
      with.end());
  EXPECT_EQ(with, without);
}

TEST(Extension, ObjectRecordsComeBetweenTheAttributesAndTheGeometry) {
  dffix::Object o = dffix::Line(0, 0, 100, 100);
  // Each of the first three settings calls for one extension record, so the order among the three
  // can be seen in a single run.
  o.arrowheads = 2;
  o.shadowed = true;
  o.linePattern = 7;
  o.flipped = true;
  const std::vector<Call> calls = WithExtensions(OneObject(o));
  std::vector<int64_t> order;
  // The id is tested first, so args[0] is read only from the kinds of call that carry a code
  // there. The background mode and the read marker are dropped because they are not part of this
  // object's own sequence.
  for (const Call &c : calls)
    if ((c.id == DF_RTN_OBJECT || c.id == DF_RTN_ATTRIBUTE || c.id == kExt) &&
        c.args[0] != DF_ATTR_BACKGROUND_MODE && c.args[0] != DF_OBJ_READ_BEGIN)
      order.push_back(c.args[0]);
  // A transform is expected on both sides: one before the extension records and one after the line
  // has been drawn.
  EXPECT_EQ(order, (std::vector<int64_t>{DF_ATTR_PEN, DF_ATTR_BRUSH, DF_ATTR_TRANSFORM,
                                         DF_EXT_ARROWHEADS, DF_EXT_SHADOW, DF_EXT_PEN_PATTERN,
                                         DF_OBJ_LINE, DF_ATTR_TRANSFORM}));
}

struct ArrowCase {
  const char *name;
  dffix::Object object;
  std::vector<Call> expected;
};
class Arrowheads : public testing::TestWithParam<ArrowCase> {};

// Compares the whole list of extension calls, so an empty expectation means that no extension
// record of whatever code may go out.
TEST_P(Arrowheads, OnTheOpenOutlinesThatCarryThem) {
  EXPECT_EQ(ExtensionCalls(WithExtensions(OneObject(GetParam().object))), GetParam().expected)
      << GetParam().name;
}

// Bit 0 is the arrowhead at the start and bit 1 the one at the end, so 1 becomes the words {1, 0}
// and 2 becomes {0, 1}.
dffix::Object WithArrows(dffix::Object o, uint8_t bits) {
  o.arrowheads = bits;
  return o;
}

// The closed polygon and the rectangle have both bits set and still send nothing, so it is the
// kind of outline that decides there, while the last line shows that an open one without bits is
// silent too.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Arrowheads,
    testing::Values(
        ArrowCase{"line start",
                  WithArrows(dffix::Line(0, 0, 90, 10), 1),
                  {Ext(DF_EXT_ARROWHEADS, {1, 0})}},
        ArrowCase{"line end",
                  WithArrows(dffix::Line(0, 0, 90, 10), 2),
                  {Ext(DF_EXT_ARROWHEADS, {0, 1})}},
        ArrowCase{"line both",
                  WithArrows(dffix::Line(0, 0, 90, 10), 3),
                  {Ext(DF_EXT_ARROWHEADS, {1, 1})}},
        ArrowCase{"arc",
                  WithArrows(dffix::Arc({0, 0, 100, 100}, 0, 1440), 2),
                  {Ext(DF_EXT_ARROWHEADS, {0, 1})}},
        ArrowCase{
            "open polygon",
            WithArrows(dffix::PolygonObject({0, 0, 100, 100}, {{0, 0}, {9, 9}}, false), 1),
            {Ext(DF_EXT_ARROWHEADS, {1, 0})}},
        ArrowCase{"closed polygon",
                  WithArrows(dffix::PolygonObject({0, 0, 100, 100}, {{0, 0}, {9, 9}}, true), 3),
                  {}},
        ArrowCase{"rectangle", WithArrows(dffix::Rectangle({0, 0, 100, 100}), 3), {}},
        ArrowCase{"line without", dffix::Line(0, 0, 90, 10), {}}));

TEST(Extension, ShadowInItsColourAtTheObjectsOffsetOrTheApplicationsOwn) {
  // Three objects part the two conditions: this one has the shadow flag and an offset, the next
  // the flag alone, and the last an offset without the flag, which must send nothing.
  dffix::Object own = dffix::Rectangle({0, 0, 100, 100});
  own.shadowed = true;
  own.shadowColor = 6;
  dffix::OtherAttrs attrs;
  attrs.shadowOffset = {96, -48};
  own.otherAttrs = attrs;
  dffix::Object plain = dffix::Line(0, 0, 100, 100);
  plain.shadowed = true;
  dffix::Object none = dffix::Rectangle({0, 0, 100, 100});
  none.otherAttrs = attrs;
  dffix::Deck deck = dftest::OneSlideDeck({own, plain, none});
  // The low byte of the first word is the colour number, 6 as set above and 2 where the object
  // keeps its default. The offsets are signed and travel as unsigned words, so -48 arrives as
  // 0xFFFFFFD0. Without an offset of its own the object gets 48, 48.
  EXPECT_EQ(ExtensionCalls(WithExtensions(deck)),
            (std::vector<Call>{Ext(DF_EXT_SHADOW, {0x01000006, 96, static_cast<uint32_t>(-48)}),
                               Ext(DF_EXT_SHADOW, {0x01000002, 48, 48})}));
}

// Master objects keep the master's colours, the shadow's among them.
TEST(Extension, ShadowColoursOfMasterObjectsAreExplicit) {
  dffix::Deck deck = dffix::Deck::ForFormat(DF_FORMAT_LE4);
  dffix::Object o = dffix::Rectangle({0, 0, 100, 100});
  o.shadowed = true;
  o.shadowColor = 1;
  // The object sits on the master and the slide stays empty, so the one shadow record counted
  // below can come only from the master.
  deck.master.objects.push_back(o);
  deck.slides.emplace_back();
  const std::vector<Call> ext = ExtensionCalls(WithExtensions(deck));
  ASSERT_EQ(ext.size(), 1u);
  // Only the top byte, which marks the kind of colour, is compared; the colour itself is left out
  // of the check.
  EXPECT_EQ(ext[0].words[DF_SHADOW_COLOR] >> 24, DF_COLOR_EXPLICIT >> 24);
}

// The older layout keeps the line style where the newer one has the shadow
// flag; no older file shows where its shadow flag lies.
TEST(Extension, OlderLayoutsSendNoShadow) {
  dffix::Object o = dffix::Rectangle({0, 0, 100, 100});
  o.lineStyle = 4;  // bit 10 of the older word
  // Only its line style (short dashes) goes out, no shadow.
  EXPECT_EQ(ExtensionCalls(WithExtensions(OneObject(o, DF_FORMAT_LE3))),
            (std::vector<Call>{Ext(DF_EXT_LINE_STYLE, {4})}));
}

struct PenCase {
  uint8_t lineStyle, linePattern;
  std::vector<Call> expected;
};
class PenPattern : public testing::TestWithParam<PenCase> {};

// The pattern number must be one that has a pattern to send, and the line must have a style: the
// cases below with number 0, 1 or 39, or with style 0, expect nothing.
TEST_P(PenPattern, NumbersOfTheFillTableDrawTheLine) {
  dffix::Object o = dffix::Line(0, 0, 100, 100);
  o.lineStyle = GetParam().lineStyle;
  o.linePattern = GetParam().linePattern;
  EXPECT_EQ(ExtensionCalls(WithExtensions(OneObject(o))), GetParam().expected);
}

// In a passing case the two words after the number are the pattern's own bits. With style 3 the
// same line sends a second record, and the pattern comes before the style.
INSTANTIATE_TEST_SUITE_P(
    Numbers, PenPattern,
    testing::Values(PenCase{1, 11, {Ext(DF_EXT_PEN_PATTERN, {11, 0xAAAAAAAA, 0xAAAAAAAA})}},
                    PenCase{1, 21, {Ext(DF_EXT_PEN_PATTERN, {21, 0xBFBF00FB, 0xFBFB00BF})}},
                    PenCase{3,
                            38,
                            {Ext(DF_EXT_PEN_PATTERN, {38, 0xEBDDBE7F, 0xBEDDEBF7}),
                             Ext(DF_EXT_LINE_STYLE, {3})}},
                    PenCase{1, 0, {}}, PenCase{1, 1, {}}, PenCase{1, 39, {}},
                    PenCase{0, 11, {}}));

// Line styles 3 to 6 (dots, short dashes, long dashes, dash and dot) are
// sent as they are: the pen record folds 4 and 5 into one pen style.
TEST(Extension, DashedLineStylesAreSentAsTheFileHasThem) {
  // Running from 0 to 8 crosses both ends of the range, so 2 and 7 are checked as the nearest
  // styles that send nothing.
  for (uint8_t style = 0; style <= 8; ++style) {
    dffix::Object o = dffix::Line(0, 0, 100, 100);
    o.lineStyle = style;
    const std::vector<Call> expected = style >= 3 && style <= 6
                                           ? std::vector<Call>{Ext(DF_EXT_LINE_STYLE, {style})}
                                           : std::vector<Call>{};
    // A uint8_t would be printed as a character, so the style is widened to int for the message.
    EXPECT_EQ(ExtensionCalls(WithExtensions(OneObject(o))), expected) << int{style};
  }
}

TEST(Extension, RunStyleCarriesTheTextShadowAndThePercentageRaisedOrLowered) {
  dffix::Text t;
  t.chars = "abcdef\r";
  // The runs follow one another through the text: the first covers "ab" and the second "cd", and
  // the last, whose count is left at its default, comes after them.
  dffix::Run shadow, raised, lowered;
  shadow.count = 2;
  shadow.style = 0x10;
  raised.count = 2;
  raised.baseline = 30;
  lowered.baseline = -25;
  t.runs = {shadow, raised, lowered};
  const std::vector<Call> calls =
      WithExtensions(OneObject(dffix::TextBox({0, 0, 1000, 500}, t)));
  // Style bit 0x10 becomes a 1 in the first word, and the percentage goes into the second with its
  // sign, so -25 arrives in two's complement. Each run sends one record even though it sets only
  // one of the two.
  EXPECT_EQ(ExtensionCalls(calls),
            (std::vector<Call>{Ext(DF_EXT_RUN_STYLE, {1, 0}), Ext(DF_EXT_RUN_STYLE, {0, 30}),
                               Ext(DF_EXT_RUN_STYLE, {0, static_cast<uint32_t>(-25)})}));
  // Each follows its segment's colour, before the segment's characters.
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].id == kExt) {
      // Keeps the look back at i - 1 inside the list.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(calls[i - 1].id, DF_RTN_TEXT_COLOR);
      EXPECT_EQ(calls[i + 1].id, DF_RTN_CHARACTER);
    }
}

}  // namespace
