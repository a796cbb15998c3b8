// Text frames: frame rectangle and flags, ruler and tab stops, paragraph
// settings, bullets, runs, characters and breaks, over synthetic decks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "deck_run.h"

extern "C" {
#include "render/render.h"
}

namespace {

using dftest::Call;
using dftest::DeckRun;
using dftest::Describe;
using dftest::TextFrame;

constexpr uint32_t kBulletTag = DF_TAG_BULLET;

// Builds the expected record of one text attribute call. Call compares by all its fields, so the
// empty payload and text are part of the expectation: a call with the right arguments but an
// unexpected payload does not match.
Call Attr(int64_t code, int64_t a, int64_t b, int64_t c) {
  return {DF_RTN_TEXT_ATTRIBUTE, {code, a, b, c}, {}, {}};
}
Call Char(int64_t code) {
  return {DF_RTN_CHARACTER, {code}, {}, {}};
}
Call Special(int64_t code) {
  return {DF_RTN_SPECIAL_CHARACTER, {code}, {}, {}};
}
// The 0 is the payload size, so this serves for object calls that carry none. The frame's opening
// call has a payload and is written out in full in FrameTest.
Call Object(int64_t code) {
  return {DF_RTN_OBJECT, {code, 0}, {}, {}};
}

// The calls of the text frame of one text box on slide 1.
std::vector<Call> Frame(dffix::Text text, const std::function<void(dffix::Deck &)> &tweak = {},
                        uint16_t format = DF_FORMAT_LE4) {
  // The box {100, 200, 500, 400} is also the one FrameTest uses, but here its position does not
  // matter: the tests that go through this helper look at the calls after the frame's opening one.
  dffix::Deck deck =
      dftest::OneSlideDeck({dffix::TextBox({100, 200, 500, 400}, std::move(text))}, format);
  // The tweak must run before the DeckRun is made from the deck, so that its edits to fonts,
  // rulers or the format variant are in what the filter reads.
  if (tweak) tweak(deck);
  DeckRun run(deck);
  // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and does not
  // compile in a function that returns a vector. After a failed open the test therefore still goes
  // on to read the slide.
  EXPECT_EQ(run.opened, 0);
  return TextFrame(run.NextSlide());
}

// Sets the characters and nothing else. The closing "\r" is left to the caller, because several
// tests depend on a text that is empty, or that ends in a letter or a line break.
dffix::Text Plain(const std::string &chars) {
  dffix::Text t;
  t.chars = chars;
  return t;
}

std::vector<Call> Only(const std::vector<Call> &calls, int id) {
  std::vector<Call> out;
  for (const Call &c : calls)
    if (c.id == id) out.push_back(c);
  return out;
}

// Calls of the text attribute routine with one attribute code. The id is compared before args[0]
// is read, since other calls, such as tab stops, are recorded with no scalar arguments at all.
std::vector<Call> Attrs(const std::vector<Call> &calls, int64_t code) {
  std::vector<Call> out;
  for (const Call &c : calls)
    if (c.id == DF_RTN_TEXT_ATTRIBUTE && c.args[0] == code) out.push_back(c);
  return out;
}

// Characters and special characters only, in order.
std::vector<Call> Characters(const std::vector<Call> &calls) {
  // Paragraph breaks go through a routine of their own and are dropped here, as are font and
  // attribute calls. A test that compares this list says nothing about where the breaks fall;
  // those that care collect DF_RTN_BREAK too.
  std::vector<Call> out;
  for (const Call &c : calls)
    if (c.id == DF_RTN_CHARACTER || c.id == DF_RTN_SPECIAL_CHARACTER) out.push_back(c);
  return out;
}

std::vector<std::string> FontNames(const std::vector<Call> &calls) {
  std::vector<std::string> out;
  for (const Call &c : Only(calls, DF_RTN_FONT_NAME)) out.push_back(c.text);
  return out;
}

std::vector<Call> Tail(const std::vector<Call> &calls, size_t n) {
  // The count is clamped to the list's size, because an iterator before begin() would be
  // undefined. A list that is too short comes back whole and fails the comparison with a readable
  // difference.
  return {calls.end() - static_cast<std::ptrdiff_t>(std::min(n, calls.size())), calls.end()};
}

// ---- frame --------------------------------------------------------------

struct FrameCase {
  uint8_t anchor;
  bool frameFlag;
  // Without a value the object has no further attributes and the default margins apply. That
  // differs from attributes that are present but have no inset, which give no margins.
  std::optional<dffix::OtherAttrs> attrs;
  // The nine words expected in the frame's opening call: left, top, right and bottom after the
  // margins, then the flags, then 400 and three zeros, which stay the same whichever margins,
  // anchor or flag a case sets.
  std::vector<uint32_t> payload;
};

class FrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, RectangleAndFlags) {
  const FrameCase &c = GetParam();
  dffix::Deck deck = dftest::OneSlideDeck({dffix::TextBox({100, 200, 500, 400}, Plain("A\r"))});
  // A reference into the deck, so the anchor, the flag and the attributes are changed in place.
  // This has to be done before the DeckRun below is made.
  dffix::Object &o = deck.slides[0].objects[0];
  o.textAnchor = c.anchor;
  o.text->frameFlag = c.frameFlag;
  o.otherAttrs = c.attrs;
  DeckRun run(deck);
  std::vector<Call> frame = TextFrame(run.NextSlide());
  // Guards the two indexed reads below: with fewer calls they would run past the end of the
  // vector.
  ASSERT_GE(frame.size(), 2u);
  EXPECT_EQ(frame[0],
            (Call{DF_RTN_OBJECT, {DF_OBJ_FRAME_BEGIN, DF_FRAME_WORDS * 4}, c.payload, {}}));
  EXPECT_EQ(frame[1], Object(DF_OBJ_TEXT_BEGIN));
}

dffix::OtherAttrs Inset(int16_t x, int16_t y, bool has) {
  // The inset values are stored even when `has` is false. That lets the case of (10, 20, false)
  // show that the flag decides: using the values regardless would give 110, 220 instead of 100,
  // 200.
  dffix::OtherAttrs a;
  a.hasTextInset = has;
  a.textInset = {x, y};
  return a;
}

// Default margins are 58 at left and right and 29 at top and bottom: 100 + 58 = 158, 500 - 58 =
// 442, 200 + 29 = 229, 400 - 29 = 371. Anchors 0, 1 and 2 give the flags 0x10, 0x40 and 0x20, and
// anchor 3 gives none. A false frameFlag adds 0x04, so anchor 0 without it is 0x14. In the last
// case the inset of -1 counts as 65535, and the right edge wraps below zero without being clamped;
// the cast is needed because a negative constant may not narrow inside braces.
INSTANTIATE_TEST_SUITE_P(
    Text, FrameTest,
    testing::Values(
        // The default margins of an object without further attributes.
        FrameCase{0, true, std::nullopt, {158, 229, 442, 371, 0x10, 400, 0, 0, 0}},
        FrameCase{1, true, std::nullopt, {158, 229, 442, 371, 0x40, 400, 0, 0, 0}},
        FrameCase{2, true, std::nullopt, {158, 229, 442, 371, 0x20, 400, 0, 0, 0}},
        FrameCase{3, false, std::nullopt, {158, 229, 442, 371, 0x04, 400, 0, 0, 0}},
        FrameCase{0, false, std::nullopt, {158, 229, 442, 371, 0x14, 400, 0, 0, 0}},
        // Further attributes without an inset: no margins at all.
        FrameCase{0, true, Inset(10, 20, false), {100, 200, 500, 400, 0x10, 400, 0, 0, 0}},
        FrameCase{0, true, Inset(10, 20, true), {110, 220, 490, 380, 0x10, 400, 0, 0, 0}},
        // Only the low 16 bits count, unsigned.
        FrameCase{
            0,
            true,
            Inset(-1, 0, true),
            {100 + 65535, 200, static_cast<uint32_t>(500 - 65535), 400, 0x10, 400, 0, 0, 0}}));

TEST(Text, FrameOpensWithSetupAndCharacterSetOnlyInMacOrder) {
  // Calls 0 and 1 are the frame and text openings. In big-endian order the character set call
  // comes next and moves the setup to index 3; in little-endian order the setup follows directly
  // at index 2.
  std::vector<Call> win = Frame(Plain(""));
  std::vector<Call> mac = Frame(Plain(""), {}, DF_FORMAT_BE4);
  ASSERT_GE(win.size(), 3u);
  EXPECT_EQ(win[2], Attr(DF_TEXT_SETUP, DF_TEXT_SETUP_VALUE, 0, 0));
  ASSERT_GE(mac.size(), 4u);
  EXPECT_EQ(mac[2], (Call{DF_RTN_CHARSET, {DF_CHARSET_MAC_ROMAN}, {}, {}}));
  EXPECT_EQ(mac[3], Attr(DF_TEXT_SETUP, DF_TEXT_SETUP_VALUE, 0, 0));
}

TEST(Text, ZeroLengthTextSendsFrameRulerAndEndWithoutBreak) {
  std::vector<Call> frame = Frame(Plain(""));
  ASSERT_FALSE(frame.empty());
  // Drops the frame's opening call, whose payload FrameTest covers. The rest is compared as a
  // complete list, so a stray font, break or tab list call fails the test as well. An empty tab
  // list sends nothing here because no earlier text had tabs.
  std::vector<Call> rest(frame.begin() + 1, frame.end());
  EXPECT_EQ(rest, (std::vector<Call>{Object(DF_OBJ_TEXT_BEGIN),
                                     Attr(DF_TEXT_SETUP, DF_TEXT_SETUP_VALUE, 0, 0),
                                     Attr(DF_TEXT_DEFAULT_TAB, 576, 0, 0),
                                     Object(DF_OBJ_TEXT_END), Object(DF_OBJ_FRAME_END)}))
      << Describe(frame);
}

// ---- paragraph settings ------------------------------------------------------

struct SpacingCase {
  // `code` picks the setting that `value` goes into. `unit` and `sent` are the two arguments
  // expected after the code in the attribute call.
  int64_t code;
  int16_t value;
  int64_t unit, sent;
};

class SpacingTest : public testing::TestWithParam<SpacingCase> {};

TEST_P(SpacingTest, Converted) {
  const SpacingCase &c = GetParam();
  dffix::Text t = Plain("A\r");
  dffix::Paragraph p;
  // The two settings not under test keep 7. By the factor the cases show, 7 percent would be sent
  // as 7 * 240 / 100 = 16, a value no case expects, so reading the wrong field is noticed.
  p.lineSpacing = p.spaceBefore = p.spaceAfter = 7;
  if (c.code == DF_TEXT_LINE_SPACING) p.lineSpacing = c.value;
  if (c.code == DF_TEXT_SPACE_BEFORE) p.spaceBefore = c.value;
  if (c.code == DF_TEXT_SPACE_AFTER) p.spaceAfter = c.value;
  t.paragraphs = {p};
  std::vector<Call> sent = Attrs(Frame(t), c.code);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Attr(c.code, c.unit, c.sent, 0));
}

// Positive values are percentages of 240: 33 gives 7920 / 100 = 79, rounded down. Negative ones
// are scaled by 7.5 with the sign dropped: -12 gives 90, -1 gives 7 and -3 gives 22. Zero goes
// with the negative values. The unit is 4 or 3 for line spacing, and 2 or 1 for the space before
// and after.
INSTANTIATE_TEST_SUITE_P(Text, SpacingTest,
                         testing::Values(SpacingCase{DF_TEXT_LINE_SPACING, 100, 4, 240},
                                         SpacingCase{DF_TEXT_LINE_SPACING, -12, 3, 90},
                                         SpacingCase{DF_TEXT_LINE_SPACING, 0, 3, 0},
                                         SpacingCase{DF_TEXT_SPACE_BEFORE, 0, 1, 0},
                                         SpacingCase{DF_TEXT_SPACE_BEFORE, 50, 2, 120},
                                         SpacingCase{DF_TEXT_SPACE_BEFORE, -1, 1, 7},
                                         SpacingCase{DF_TEXT_SPACE_AFTER, -3, 1, 22},
                                         SpacingCase{DF_TEXT_SPACE_AFTER, 33, 2, 79}));

class AlignmentTest : public testing::TestWithParam<std::pair<uint16_t, int64_t>> {};

TEST_P(AlignmentTest, Coded) {
  dffix::Text t = Plain("A\r");
  dffix::Paragraph p;
  p.alignment = GetParam().first;
  t.paragraphs = {p};
  EXPECT_EQ(Attrs(Frame(t), DF_TEXT_ALIGNMENT),
            (std::vector<Call>{Attr(DF_TEXT_ALIGNMENT, GetParam().second, 0, 0)}));
}

// Each pair is the value in the file and the value sent. 0 is sent as 1, and so is a value outside
// the known range, here 4 and 0xFFFF.
INSTANTIATE_TEST_SUITE_P(Text, AlignmentTest,
                         testing::Values(std::pair<uint16_t, int64_t>{1, 3},
                                         std::pair<uint16_t, int64_t>{2, 2},
                                         std::pair<uint16_t, int64_t>{3, 4},
                                         std::pair<uint16_t, int64_t>{0, 1},
                                         std::pair<uint16_t, int64_t>{4, 1},
                                         std::pair<uint16_t, int64_t>{0xFFFF, 1}));

TEST(Text, FirstParagraphSendsIndentsFirstLaterOnesSpacingFirst) {
  dffix::Text t = Plain("A\rB\r");
  dffix::Paragraph p1, p2;
  p1.outlineLevel = 1;
  p1.lineSpacing = 100;
  p1.alignment = 2;
  p2.outlineLevel = 2;
  p2.spaceAfter = 33;
  p2.alignment = 3;
  t.paragraphs = {p1, p2};
  std::vector<Call> frame = Frame(t);
  // Keeps the five paragraph settings in the order they came. Font, tab, character and break calls
  // in between are left out, so the test fixes only the order of the settings among themselves.
  std::vector<Call> settings;
  for (const Call &c : frame)
    if (c.id == DF_RTN_TEXT_ATTRIBUTE &&
        (c.args[0] == DF_TEXT_ALIGNMENT || c.args[0] == DF_TEXT_INDENTS ||
         c.args[0] == DF_TEXT_LINE_SPACING || c.args[0] == DF_TEXT_SPACE_BEFORE ||
         c.args[0] == DF_TEXT_SPACE_AFTER))
      settings.push_back(c);
  // The alignment closes both groups; what moves is the indents, from first place to just before
  // the alignment. Level 1 gives 576 and 576 - 288 = 288, level 2 gives 1152 and 1152 - 288 = 864.
  // The second paragraph's 33 is sent as 79, as in SpacingTest, while values left unset are sent
  // too: each paragraph sends its full set.
  EXPECT_EQ(settings,
            (std::vector<Call>{
                Attr(DF_TEXT_INDENTS, 576, 0, 288), Attr(DF_TEXT_LINE_SPACING, 4, 240, 0),
                Attr(DF_TEXT_SPACE_BEFORE, 1, 0, 0), Attr(DF_TEXT_SPACE_AFTER, 1, 0, 0),
                Attr(DF_TEXT_ALIGNMENT, 2, 0, 0), Attr(DF_TEXT_LINE_SPACING, 4, 240, 0),
                Attr(DF_TEXT_SPACE_BEFORE, 1, 0, 0), Attr(DF_TEXT_SPACE_AFTER, 2, 79, 0),
                Attr(DF_TEXT_INDENTS, 1152, 0, 864), Attr(DF_TEXT_ALIGNMENT, 4, 0, 0)}))
      << Describe(frame);
}

TEST(Text, OutlineLevelsAboveFourTakeTheDeepestIndents) {
  // The deepest level's indents are 4 * 576 = 2304 and 2304 - 288 = 2016, following the steps of
  // the levels below it.
  for (uint16_t level : {4, 5, 200, 0x0104}) {
    dffix::Text t = Plain("A\r");
    dffix::Paragraph p;
    p.outlineLevel = level;
    t.paragraphs = {p};
    // 0x0104: only the low byte selects the level.
    EXPECT_EQ(Attrs(Frame(t), DF_TEXT_INDENTS),
              (std::vector<Call>{Attr(DF_TEXT_INDENTS, 2304, 0, 2016)}))
        << level;
  }
}

// ---- ruler and tabs -----------------------------------------------------------

TEST(Text, TabKindsAreMapped) {
  dffix::Text t = Plain("A\r");
  std::vector<Call> frame = Frame(t, [](dffix::Deck &d) {
    d.rulers[0].defaultTab = 288;
    // Each entry is a position and a kind. Kinds 0 to 3 are sent as 4, 2, 3 and 1, and the unknown
    // kind 0xFFFF as 1. The position -5 checks that a negative stop is passed on and not dropped.
    d.rulers[0].tabs = {{300, 0}, {400, 1}, {500, 2}, {600, 3}, {-5, 0xFFFF}};
  });
  std::vector<Call> ruler;
  for (const Call &c : frame)
    if (c.id == DF_RTN_TAB_STOP ||
        (c.id == DF_RTN_TEXT_ATTRIBUTE &&
         (c.args[0] == DF_TEXT_DEFAULT_TAB || c.args[0] == DF_TEXT_TABS_BEGIN ||
          c.args[0] == DF_TEXT_TABS_END)))
      ruler.push_back(c);
  // A tab stop call has no scalar arguments; everything is in its four payload words: kind,
  // character, 0 and position. The recorder keeps words unsigned, so -5 is expected as its 32-bit
  // two's complement value. The character 0x2E, a full stop, is expected for kind 4 alone.
  auto tab = [](int32_t kind, int32_t ch, int32_t pos) {
    return Call{
        4,
        {},
        {static_cast<uint32_t>(kind), static_cast<uint32_t>(ch), 0, static_cast<uint32_t>(pos)},
        {}};
  };
  EXPECT_EQ(ruler, (std::vector<Call>{Attr(DF_TEXT_DEFAULT_TAB, 288, 0, 0),
                                      Attr(DF_TEXT_TABS_BEGIN, 0, 0, 0), tab(4, 0x2E, 300),
                                      tab(2, 0, 400), tab(3, 0, 500), tab(1, 0, 600),
                                      tab(1, 0, -5), Attr(DF_TEXT_TABS_END, 0, 0, 0)}))
      << Describe(frame);
}

TEST(Text, EmptyTabListIsSentOnceAfterAListWithTabs) {
  dffix::Deck deck =
      dftest::OneSlideDeck({dffix::TextBox({0, 0, 100, 100}, dffix::TextLines({"a"}, 0)),
                            dffix::TextBox({0, 0, 100, 100}, dffix::TextLines({"b"}, 1)),
                            dffix::TextBox({0, 0, 100, 100}, dffix::TextLines({"c"}, 1)),
                            dffix::TextBox({0, 0, 100, 100}, dffix::TextLines({"d"}, 0))});
  // Ruler 1 is added with no tab stops. The texts use rulers 0, 1, 1 and 0 in turn.
  deck.rulers.resize(2);
  deck.rulers[0].tabs = {{300, 1}};
  DeckRun run(deck);
  std::vector<Call> calls = run.NextSlide();
  std::vector<size_t> tabsBegun;
  for (int n = 0; n < 4; n++)
    tabsBegun.push_back(Attrs(TextFrame(calls, n), DF_TEXT_TABS_BEGIN).size());
  // The first text sends its tab stop. The second sends an empty list, which clears that stop. The
  // third has nothing left to clear and sends no list. The fourth must send its stop again, since
  // the cleared list is now in force.
  EXPECT_EQ(tabsBegun, (std::vector<size_t>{1, 1, 0, 1}));
  EXPECT_EQ(Only(TextFrame(calls, 1), DF_RTN_TAB_STOP).size(), 0u);
  EXPECT_EQ(Attrs(TextFrame(calls, 1), DF_TEXT_TABS_END).size(), 1u);
}

// What texts keep of the font list and the rulers is the open document's:
// a document opened next in the same instance, with its fonts and rulers
// in the same places, reads its own.
TEST(Text, KeptFontsAndRulersBelongToTheirDocument) {
  // Both decks put their font and ruler at index 0, so an index alone cannot tell them apart. The
  // name, the default tab and the tab stop all differ, and any value kept from the first document
  // would show.
  auto deckWith = [](const char *font, int16_t defaultTab, dffix::Tab tab) {
    dffix::Deck deck = dftest::OneSlideDeck({dffix::TextBox({0, 0, 100, 100}, Plain("a\r"))});
    deck.fonts[0].name = font;
    deck.rulers[0].defaultTab = defaultTab;
    deck.rulers[0].tabs = {tab};
    return deck;
  };
  const dffix::Deck first = deckWith("First", 123, {300, 1});
  const dffix::Deck second = deckWith("Second", 456, {700, 2});
  DeckRun run(first);
  ASSERT_EQ(FontNames(TextFrame(run.NextSlide())), (std::vector<std::string>{"First"}));
  // The second document is opened on the same FilterProc while the first one's state is still
  // there. That is the situation under test; a new DeckRun would start from a fresh instance.
  auto next = std::make_unique<dftest::MemoryFile>(dffix::WriteDeck(second));
  ASSERT_EQ(VwStreamOpen(next->file(), dffix::FormatIdOf(second), nullptr, nullptr, run.t.proc),
            0);
  // The run takes over the new file and lets go of the first one. This happens after the second
  // open has returned, so the first file is still there during that call.
  run.file = std::move(next);
  const std::vector<Call> frame = TextFrame(run.NextSlide());
  // The reference is the same deck read by an instance that has seen no other document. Comparing
  // whole frames catches leftovers in any call, not just in the font name checked below.
  EXPECT_EQ(frame, TextFrame(DeckRun(second).NextSlide())) << Describe(frame);
  EXPECT_EQ(FontNames(frame), (std::vector<std::string>{"Second"}));
}

// A ruler of more tab stops than the filter keeps is read in full for each
// text.
TEST(Text, RulersOfManyTabStopsGiveEveryTextAllOfThem) {
  dffix::Deck deck =
      dftest::OneSlideDeck({dffix::TextBox({0, 0, 100, 100}, dffix::TextLines({"a"}, 0)),
                            dffix::TextBox({0, 0, 100, 100}, dffix::TextLines({"b"}, 0))});
  // The positions run from 0 to 990 and all differ, so comparing the two lists below also catches
  // stops that are repeated, left out or out of order. All of them fit into int16_t.
  for (int16_t i = 0; i < 100; i++) deck.rulers[0].tabs.push_back({int16_t(10 * i), 1});
  DeckRun run(deck);
  std::vector<Call> calls = run.NextSlide();
  EXPECT_EQ(Only(TextFrame(calls, 0), DF_RTN_TAB_STOP).size(), 100u);
  EXPECT_EQ(Only(TextFrame(calls, 1), DF_RTN_TAB_STOP),
            Only(TextFrame(calls, 0), DF_RTN_TAB_STOP));
}

TEST(Text, RulerIndexBeyondTheListReadsTheFirstRuler) {
  std::vector<Call> frame = Frame(dffix::TextLines({"a"}, 7), [](dffix::Deck &d) {
    // Two rulers with different default tabs: index 7 must give 123. A result of 456 would mean
    // the index was cut back to the last ruler instead.
    d.rulers.resize(2);
    d.rulers[0].defaultTab = 123;
    d.rulers[1].defaultTab = 456;
  });
  EXPECT_EQ(Attrs(frame, DF_TEXT_DEFAULT_TAB),
            (std::vector<Call>{Attr(DF_TEXT_DEFAULT_TAB, 123, 0, 0)}));
  EXPECT_EQ(Characters(frame), (std::vector<Call>{Char('a')}));
}

TEST(Text, NegativeRulerIndexBailsOut) {
  dffix::Deck deck =
      dftest::OneSlideDeck({dffix::TextBox({0, 0, 100, 100}, dffix::TextLines({"a"}, -1))});
  DeckRun run(deck);
  // Takes every call of the slide instead of going through Frame, because the abort call and the
  // missing end of document must be looked for outside the text frame too.
  std::vector<Call> calls = run.NextSlide();
  std::vector<Call> aborts = Only(calls, DF_RTN_ABORT);
  ASSERT_EQ(aborts.size(), 1u);
  EXPECT_EQ(aborts[0].args, (std::vector<int64_t>{0}));
  // The read was left at the bail-out: no character, no end of slide.
  EXPECT_TRUE(Characters(calls).empty());
  for (const Call &c : Only(calls, DF_RTN_BREAK)) EXPECT_NE(c.args[0], DF_BREAK_DOCUMENT_END);
  // The text never reached its normal end, where WorkingStorageIsReleasedAfterEachText checks this
  // slot. It must be null after a bail-out as well.
  EXPECT_EQ(run.t.data().Scratch[SCRATCH_TEXT_INFO], nullptr);
}

// ---- characters and breaks ---------------------------------------------------------

TEST(Text, ClosingBreakIsNotSentAsACharacterBreak) {
  std::vector<Call> frame = Frame(Plain("AB\r"));
  EXPECT_EQ(Characters(frame), (std::vector<Call>{Char(0x41), Char(0x42)}));
  // The closing "\r" shows up as a paragraph break followed by the paragraph end attribute, both
  // before the text and the frame are closed. The last 0 of that attribute marks the end of a
  // paragraph; the end of a bullet has 1 there.
  EXPECT_EQ(Tail(frame, 5),
            (std::vector<Call>{Char(0x42), Call{DF_RTN_BREAK, {DF_BREAK_PARAGRAPH, 0}, {}, {}},
                               Attr(DF_TEXT_PARAGRAPH_END, DF_PARAGRAPH_KIND, 0, 0),
                               Object(DF_OBJ_TEXT_END), Object(DF_OBJ_FRAME_END)}))
      << Describe(frame);
}

TEST(Text, TabsLineBreaksAndParagraphBreaks) {
  std::vector<Call> frame = Frame(Plain("A\tB\vC\rD\r"));
  std::vector<Call> seen;
  for (const Call &c : frame)
    if (c.id == DF_RTN_CHARACTER || c.id == DF_RTN_SPECIAL_CHARACTER || c.id == DF_RTN_BREAK ||
        (c.id == DF_RTN_TEXT_ATTRIBUTE && c.args[0] == DF_TEXT_PARAGRAPH_END) ||
        c.id == DF_RTN_FONT_NAME)
      seen.push_back(c);
  Call font{DF_RTN_FONT_NAME, {1}, {}, "Arial"};
  Call paragraph{DF_RTN_BREAK, {DF_BREAK_PARAGRAPH, 0}, {}, {}};
  // The font is sent again after the line break and after the paragraph break, but not after the
  // tab. "\v" is a special character within the paragraph, so it brings neither a paragraph break
  // nor a paragraph end.
  EXPECT_EQ(seen, (std::vector<Call>{font, Char('A'), Special(DF_SPECIAL_TAB), Char('B'),
                                     Special(DF_SPECIAL_LINE_BREAK), font, Char('C'), paragraph,
                                     Attr(DF_TEXT_PARAGRAPH_END, DF_PARAGRAPH_KIND, 0, 0), font,
                                     Char('D'), paragraph,
                                     Attr(DF_TEXT_PARAGRAPH_END, DF_PARAGRAPH_KIND, 0, 0)}))
      << Describe(frame);
}

TEST(Text, CharacterAttributesOfARun) {
  dffix::Text t = Plain("x\r");
  dffix::Run r;
  r.size = 20;
  r.style = 0x0105;  // bold, underline, bit 8
  r.color = 6;
  r.baseline = 30;
  r.extra = -7;
  t.runs = {r};
  std::vector<Call> frame = Frame(t);
  std::vector<Call> run;
  // Collection starts at the font name and stops before the first character, so what is left is
  // exactly what one run sends. Paragraph settings and a character set call that come before the
  // font name stay out.
  bool on = false;
  for (const Call &c : frame) {
    if (c.id == DF_RTN_FONT_NAME) on = true;
    if (c.id == DF_RTN_CHARACTER) break;
    if (on) run.push_back(c);
  }
  // The size is sent in eighths: 20 * 8 = 160. Bit 8 of the style turns on the shadow. The
  // baseline of 30 turns on "raised" by its sign, and its amount is in none of these calls. The
  // extra value keeps its sign, and colour 6 is sent with 0x01000000 added.
  EXPECT_EQ(
      run,
      (std::vector<Call>{
          Call{DF_RTN_FONT_NAME, {1}, {}, "Arial"}, Attr(DF_TEXT_SIZE, 160, 0, 0),
          Attr(DF_TEXT_STYLE, DF_STYLE_BOLD, 1, 0), Attr(DF_TEXT_STYLE, DF_STYLE_ITALIC, 0, 0),
          Attr(DF_TEXT_STYLE, DF_STYLE_UNDERLINE, 1, 0),
          Attr(DF_TEXT_STYLE, DF_STYLE_SHADOW, 1, 0),
          Attr(DF_TEXT_STYLE, DF_STYLE_RAISED, 1, 0),
          Attr(DF_TEXT_STYLE, DF_STYLE_LOWERED, 0, 0), Attr(DF_TEXT_RUN_EXTRA, 1, -7, 0),
          Call{DF_RTN_TEXT_COLOR, {0, 0x01000006}, {}, {}}}))
      << Describe(frame);
}

TEST(Text, LoweredRunAndRunBoundaries) {
  dffix::Text t = Plain("ab\r");
  dffix::Run r1, r2;
  r1.count = 1;
  r2.baseline = -25;
  t.runs = {r1, r2};
  std::vector<Call> frame = Frame(t);
  std::vector<Call> lowered = Attrs(frame, DF_TEXT_STYLE);
  // Each run sends six style calls, and "lowered" is the last of them. Index 5 therefore belongs
  // to the first run, which has no baseline shift, and index 11 to the second, whose baseline is
  // negative.
  ASSERT_EQ(lowered.size(), 12u);
  EXPECT_EQ(lowered[5], Attr(DF_TEXT_STYLE, DF_STYLE_LOWERED, 0, 0));
  EXPECT_EQ(lowered[11], Attr(DF_TEXT_STYLE, DF_STYLE_LOWERED, 1, 0));
  EXPECT_EQ(Characters(frame), (std::vector<Call>{Char('a'), Char('b')}));
}

// Lead bytes of each character set, and none in Macintosh byte order.
struct LeadCase {
  uint8_t charSet;
  uint8_t lead, trail;
};

class LeadByteText : public testing::TestWithParam<LeadCase> {};

TEST_P(LeadByteText, TwoBytesAreOneCharacter) {
  const LeadCase &c = GetParam();
  // The 'z' after the pair shows that reading is in step again once the trail byte has been taken.
  // The casts are needed because these byte values may not narrow to char inside braces.
  std::string chars{static_cast<char>(c.lead), static_cast<char>(c.trail), 'z', '\r'};
  auto tweak = [&](dffix::Deck &d) { d.fonts[0].charSet = c.charSet; };
  std::vector<Call> win = Frame(Plain(chars), tweak);
  // The lead byte is the high one: 0x82 and 0xA0 make 0x82A0. In big-endian order the same bytes
  // with the same charSet come out as single characters.
  EXPECT_EQ(Characters(win), (std::vector<Call>{Char(c.lead << 8 | c.trail), Char('z')}));
  std::vector<Call> mac = Frame(Plain(chars), tweak, DF_FORMAT_BE4);
  EXPECT_EQ(Characters(mac), (std::vector<Call>{Char(c.lead), Char(c.trail), Char('z')}));
}

// The trail byte 0x40 would be a plain '@' by itself. Those cases show that the byte after a lead
// byte is taken without being judged on its own.
INSTANTIATE_TEST_SUITE_P(Text, LeadByteText,
                         testing::Values(LeadCase{128, 0x82, 0xA0}, LeadCase{128, 0xFC, 0x40},
                                         LeadCase{134, 0xA1, 0xA1}, LeadCase{134, 0xF7, 0xFE},
                                         LeadCase{129, 0xCA, 0xA1}, LeadCase{129, 0xB0, 0xA1},
                                         LeadCase{136, 0xC9, 0x40}, LeadCase{136, 0xF9, 0xD5}));

TEST(Text, LeadByteTable) {
  dftest::TestProc t;
  struct Row {
    uint32_t charSet;
    std::vector<uint8_t> leads, others;
  };
  // The values sit at the edges of each range and just outside them. For Shift JIS that is 0x81 to
  // 0x9F and 0xE0 to 0xFC, with 0xA0 and 0xDF in the gap; Hangul has a gap of one byte at 0xC9.
  // The Western row has no lead bytes at all.
  const Row rows[] = {
      {DF_CHARSET_SHIFT_JIS, {0x81, 0x9F, 0xE0, 0xFC}, {0x80, 0xA0, 0xDF, 0xFD, 0x41}},
      {DF_CHARSET_GB2312, {0xA1, 0xA9, 0xB0, 0xF7}, {0xA0, 0xAA, 0xAF, 0xF8}},
      {DF_CHARSET_HANGUL, {0xA1, 0xAC, 0xB0, 0xC8, 0xCA, 0xFD}, {0xA0, 0xAD, 0xAF, 0xC9, 0xFE}},
      {DF_CHARSET_BIG5, {0xA1, 0xC6, 0xC9, 0xF9}, {0xA0, 0xC7, 0xC8, 0xFA}},
      {DF_CHARSET_WESTERN, {}, {0x81, 0xA1, 0xE0}},
  };
  for (const Row &r : rows) {
    // The plus in the message turns the byte into an int, so that a failure prints its number and
    // not a raw character.
    for (uint8_t b : r.leads)
      EXPECT_EQ(LeadByte(r.charSet, b, t.proc), 1) << r.charSet << " " << +b;
    for (uint8_t b : r.others)
      EXPECT_EQ(LeadByte(r.charSet, b, t.proc), 0) << r.charSet << " " << +b;
  }
  // The flag stays set in this FilterProc, so this check has to come after the table. 0x81 was a
  // lead byte for the same character set a moment before.
  t.data().ReversedOrder = 1;
  EXPECT_EQ(LeadByte(DF_CHARSET_SHIFT_JIS, 0x81, t.proc), 0);
}

TEST(Text, PendingLeadByteCarriesOverABreak) {
  std::vector<Call> frame =
      Frame(Plain("\x82\r\xA0\r"), [](dffix::Deck &d) { d.fonts[0].charSet = 128; });
  // 0x82 waits for its trail byte, the "\r" passes without ending the wait, and 0xA0 then
  // completes 0x82A0. Neither half is sent alone.
  EXPECT_EQ(Characters(frame), (std::vector<Call>{Char(0x82A0)}));
}

TEST(Text, CharacterSetOfEachFontIsSentInWindowsOrder) {
  dffix::Text t = Plain("ab\r");
  dffix::Run r1, r2;
  r1.count = 1;
  r2.font = 1;
  t.runs = {r1, r2};
  std::vector<Call> frame = Frame(t, [](dffix::Deck &d) {
    // The added font gets index 1, the one the second run names. Its character set must be
    // announced when that run starts, not just once for the frame.
    d.fonts.push_back(dffix::Font{"MS Mincho", 128});
  });
  EXPECT_EQ(Only(frame, DF_RTN_CHARSET),
            (std::vector<Call>{Call{DF_RTN_CHARSET, {DF_CHARSET_WESTERN}, {}, {}},
                               Call{DF_RTN_CHARSET, {DF_CHARSET_SHIFT_JIS}, {}, {}}}));
  EXPECT_EQ(FontNames(frame), (std::vector<std::string>{"Arial", "MS Mincho"}));
}

// ---- bullets --------------------------------------------------------------------

struct BulletSizeCase {
  // The size of the bullet itself counts when this is 1 or 3. With 0 the bullet takes the size of
  // the text, whatever bulletSize holds.
  uint8_t hasSize;
  int16_t bulletSize;
  int16_t fontSize;
  int64_t sent;
};

class BulletSizeTest : public testing::TestWithParam<BulletSizeCase> {};

TEST_P(BulletSizeTest, Sized) {
  const BulletSizeCase &c = GetParam();
  dffix::Text t = Plain("A\r");
  dffix::Paragraph p;
  p.bulletOn = 1;
  p.bulletHasSize = c.hasSize;
  p.bulletSize = c.bulletSize;
  t.paragraphs = {p};
  dffix::Run r;
  r.size = c.fontSize;
  t.runs = {r};
  std::vector<Call> sizes = Attrs(Frame(t), DF_TEXT_SIZE);
  // Two sizes are sent for the paragraph: first the bullet's, then that of the run that follows.
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], Attr(DF_TEXT_SIZE, c.sent, 0, 0));
  // The run's size is cut to 16 bits as well: 32767 * 8 = 262136 is sent as 65528.
  EXPECT_EQ(sizes[1], Attr(DF_TEXT_SIZE, (c.fontSize * 8) & 0xFFFF, 0, 0));
}

// A positive size is a percentage of the font size in eighths: 24 * 8 * 75 / 100 = 144. The
// multiplication comes first: 10 * 8 * 33 / 100 = 26, where dividing early would lose more. For
// the two 32767s the product is 8589410312, more than 32 bits hold; its quotient 85894103 leaves
// 41943 in the low 16 bits. -18 is 18 * 8 = 144, independent of the font size.
INSTANTIATE_TEST_SUITE_P(
    Text, BulletSizeTest,
    testing::Values(BulletSizeCase{1, 75, 24, 144}, BulletSizeCase{0, 75, 24, 192},
                    BulletSizeCase{1, 100, 24, 192}, BulletSizeCase{1, 0, 24, 0},
                    BulletSizeCase{1, 33, 10, 26}, BulletSizeCase{3, 150, 20, 240},
                    // Only the low 16 bits of the quotient are sent.
                    BulletSizeCase{1, 32767, 32767, 41943},
                    // A negative size is a point size of its own.
                    BulletSizeCase{1, -18, 24, 144}));

TEST(Text, BulletWithItsOwnFontColourAndSize) {
  dffix::Text t = Plain("A\r");
  dffix::Paragraph p;
  p.bulletOn = 1;
  p.bulletHasFont = 1;
  p.bulletFont = 1;
  p.bulletHasColor = 2;
  p.bulletColor = 5;
  p.bulletHasSize = 1;
  p.bulletSize = 50;
  p.bulletChar = {0xA7, 0x00};
  p.outlineLevel = 1;
  t.paragraphs = {p};
  dffix::Run r;
  r.size = 24;
  r.style = 3;  // bold and italic; only bold reaches the bullet
  r.color = 2;
  t.runs = {r};
  std::vector<Call> frame =
      Frame(t, [](dffix::Deck &d) { d.fonts.push_back(dffix::Font{"Wingdings"}); });
  std::vector<Call> bullet;
  // Keeps everything from the opening of the bullet's tag up to the paragraph end whose last
  // argument is 1, the one that closes a bullet. Nothing in between is filtered out, so an extra
  // call fails the comparison.
  for (const Call &c : frame) {
    if (c.id == DF_RTN_TAG_BEGIN)
      bullet.push_back(c);
    else if (!bullet.empty())
      bullet.push_back(c);
    if (c.id == DF_RTN_TEXT_ATTRIBUTE && c.args[0] == DF_TEXT_PARAGRAPH_END && c.args[3] == 1)
      break;
  }
  // The size is half of the run's: 24 * 8 * 50 / 100 = 96. Bold is taken over from the run while
  // italic is sent as off. The bullet call follows once the tag is closed, with the bullet's
  // number 0 and its character 0xA7 in the payload.
  EXPECT_EQ(
      bullet,
      (std::vector<Call>{
          Call{DF_RTN_TAG_BEGIN, {kBulletTag, 0}, {}, {}},
          Call{DF_RTN_FONT_NAME, {1}, {}, "Wingdings"}, Attr(DF_TEXT_SIZE, 96, 0, 0),
          Attr(DF_TEXT_STYLE, DF_STYLE_ITALIC, 0, 0), Attr(DF_TEXT_STYLE, DF_STYLE_BOLD, 1, 0),
          Attr(DF_TEXT_STYLE, DF_STYLE_UNDERLINE, 0, 0),
          Attr(DF_TEXT_STYLE, DF_STYLE_SHADOW, 0, 0),
          Call{DF_RTN_TEXT_COLOR, {0, 0x01000005}, {}, {}},
          Attr(DF_TEXT_BULLET_END, DF_PARAGRAPH_KIND, 0, 0),
          Call{DF_RTN_TAG_END, {kBulletTag, DF_TAG_ANY_INSTANCE}, {}, {}},
          Call{DF_RTN_BULLET, {DF_PARAGRAPH_KIND, 0}, {0, 0xA7, 0, 0, 288, 0, 0, 0, 8}, {}},
          Attr(DF_TEXT_PARAGRAPH_END, DF_PARAGRAPH_KIND, 0, 1)}))
      << Describe(frame);
  // The run itself keeps its own font and colour.
  EXPECT_EQ(FontNames(frame), (std::vector<std::string>{"Wingdings", "Arial"}));
  // The bullet's colour was sent before, so the last colour call must be the run's own. Otherwise
  // the text would keep the colour of its bullet.
  EXPECT_EQ(Only(frame, DF_RTN_TEXT_COLOR).back(),
            (Call{DF_RTN_TEXT_COLOR, {0, 0x01000002}, {}, {}}));
}

TEST(Text, BulletsAreNumberedAcrossTheDocument) {
  dffix::Text t = Plain("A\rB\rC\r");
  dffix::Paragraph on, off;
  on.bulletOn = 1;
  t.paragraphs = {on, off, on};
  // Each slide has two bullets, with a paragraph without one between them.
  dffix::Deck deck = dftest::OneSlideDeck({dffix::TextBox({0, 0, 100, 100}, t)});
  deck.slides.push_back(deck.slides[0]);
  DeckRun run(deck);
  std::vector<int64_t> numbers;
  for (int s = 0; s < 2; s++)
    for (const Call &c : Only(run.NextSlide(), DF_RTN_BULLET))
      numbers.push_back(c.words[DF_BULLET_NUMBER]);
  // The paragraph without a bullet uses up no number, and the second slide goes on with 2 and 3
  // instead of starting over. The count is kept in Save and afterwards holds the next free number,
  // 4.
  EXPECT_EQ(numbers, (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(run.t.data().Save.BulletNumber, 4u);
}

TEST(Text, DoubleByteBulletKeepsItsFirstByteLow) {
  dffix::Text t = Plain("A\r");
  dffix::Paragraph p;
  p.bulletOn = 1;
  p.bulletChar = {0x81, 0x9B};
  t.paragraphs = {p};
  std::vector<Call> frame = Frame(t, [](dffix::Deck &d) { d.fonts[0].charSet = 128; });
  std::vector<Call> bullets = Only(frame, DF_RTN_BULLET);
  ASSERT_EQ(bullets.size(), 1u);
  // The reverse of the order in running text: there 0x82 0xA0 is sent as 0x82A0, while the bullet
  // bytes 0x81 0x9B give 0x9B81.
  EXPECT_EQ(bullets[0].words[DF_BULLET_CHARACTER], 0x9B81u);
}

// ---- fonts ------------------------------------------------------------------------

TEST(Text, FontIndexBeyondTheListReadsTheFirstFont) {
  dffix::Text t = Plain("ab\r");
  dffix::Run r1, r2;
  r1.count = 1;
  r1.font = 40;
  // Both runs end up with font 0, by an index that is too large and by one that turns negative.
  // "Second" is there so that falling back to the last font would be noticed.
  r2.font = 0xFFFF;  // -1 as the run takes it
  t.runs = {r1, r2};
  for (uint16_t format : {DF_FORMAT_LE4, DF_FORMAT_LE3, DF_FORMAT_BE4}) {
    std::vector<Call> frame = Frame(
        t, [](dffix::Deck &d) { d.fonts.push_back(dffix::Font{"Second"}); }, format);
    std::string first = format == DF_FORMAT_BE4 ? "Helvetica" : "Arial";
    // The name is expected twice because each run sends its font, even when it is the one already
    // in force.
    EXPECT_EQ(FontNames(frame), (std::vector<std::string>{first, first})) << format;
    EXPECT_EQ(Characters(frame), (std::vector<Call>{Char('a'), Char('b')}));
  }
}

TEST(Text, FaceNamesAreHeldToTheirField) {
  const std::string longName(40, 'N');
  // Big-endian names keep 32 characters; the older little-endian layout
  // has no length and keeps what fits with its NUL.
  for (auto [format, kept] : {std::pair<uint16_t, size_t>{DF_FORMAT_BE4, 32},
                              {DF_FORMAT_BE3, 32},
                              {DF_FORMAT_LE3, 31},
                              {DF_FORMAT_LE4, 31}}) {
    std::vector<Call> frame = Frame(
        Plain("a\r"), [&](dffix::Deck &d) { d.fonts[0].name = longName; }, format);
    // The name is one letter repeated, so the comparison checks how many characters are kept.
    EXPECT_EQ(FontNames(frame), (std::vector<std::string>{longName.substr(0, kept)})) << format;
  }
}

TEST(Text, BigEndianFontsComeFromTheirNameBlocks) {
  dffix::Text t = Plain("ab\r");
  dffix::Run r1, r2;
  r1.count = 1;
  r2.font = 1;
  t.runs = {r1, r2};
  std::vector<Call> frame = Frame(
      t, [](dffix::Deck &d) { d.fonts.push_back(dffix::Font{"Times"}); }, DF_FORMAT_BE4);
  // The second name shows that an index above 0 finds its own block and not the first one again.
  EXPECT_EQ(FontNames(frame), (std::vector<std::string>{"Helvetica", "Times"}));
  // Only the frame's own character set call: fonts send none.
  EXPECT_EQ(Only(frame, DF_RTN_CHARSET).size(), 1u);
}

// ---- counts that do not add up -------------------------------------------------

TEST(Text, RunsShortOfTheTextLeaveTheLastRunInForce) {
  dffix::Text t = Plain("abc\r");
  dffix::Run r;
  r.count = 1;
  r.size = 10;
  t.runs = {r};
  std::vector<Call> frame = Frame(t);
  EXPECT_EQ(Characters(frame), (std::vector<Call>{Char('a'), Char('b'), Char('c')}));
  // The run covers just 'a', yet 'b' and 'c' keep its size, 10 * 8 = 80. However often the size is
  // sent, it must not change.
  for (const Call &c : Attrs(frame, DF_TEXT_SIZE)) EXPECT_EQ(c, Attr(DF_TEXT_SIZE, 80, 0, 0));
}

TEST(Text, RunsOfNoCharactersArePassedOver) {
  dffix::Text t = Plain("ab\r");
  dffix::Run zero, rest;
  zero.count = 0;
  // A size of 99 would be sent as 792. The list below holds a single 96, so the empty runs leave
  // no trace in the output.
  zero.size = 99;
  rest.size = 12;
  t.runs = {zero, zero, rest};
  std::vector<Call> frame = Frame(t);
  EXPECT_EQ(Characters(frame), (std::vector<Call>{Char('a'), Char('b')}));
  EXPECT_EQ(Attrs(frame, DF_TEXT_SIZE), (std::vector<Call>{Attr(DF_TEXT_SIZE, 96, 0, 0)}));
}

TEST(Text, OnlyRunsOfNoCharactersFallBackToTheHeadRun) {
  dffix::Text t = Plain("ab\r");
  dffix::Run zero, head;
  zero.count = 0;
  head.size = 30;
  t.runs = {zero, zero};
  // The head run is what the text falls back to when the table has no usable run: 30 * 8 = 240.
  t.headRun = head;
  std::vector<Call> frame = Frame(t);
  EXPECT_EQ(Characters(frame), (std::vector<Call>{Char('a'), Char('b')}));
  EXPECT_EQ(Attrs(frame, DF_TEXT_SIZE), (std::vector<Call>{Attr(DF_TEXT_SIZE, 240, 0, 0)}));
}

TEST(Text, RunCountsBeyondTheTextEndWithIt) {
  dffix::Text t = Plain("ab\rc\r");
  dffix::Run big;
  // Two such counts added in 32 bits wrap around to 0xFFFFFFE0, and one of them added to a
  // position of 16 gives 0. The end of a run has to be held to the five bytes of the text.
  big.count = 0xFFFFFFF0u;
  t.runs = {big, big};
  EXPECT_EQ(Characters(Frame(t)), (std::vector<Call>{Char('a'), Char('b'), Char('c')}));
}

TEST(Text, TableHeadersThatClaimTooMuchStayInTheData) {
  dffix::Text t = Plain("ab\rc\r");
  // The largest count and the largest size the header's fields can hold, so that any arithmetic on
  // them is put to the test.
  t.runHeader = std::make_pair(uint16_t{0xFFFF}, uint32_t{0xFFFFFFFF});
  std::vector<Call> frame = Frame(t);
  // The paragraph table now lies beyond the data: the head paragraph
  // serves, and the characters are all there.
  EXPECT_EQ(Characters(frame), (std::vector<Call>{Char('a'), Char('b'), Char('c')}));
  // A sent value of 3 stands for alignment 1 in the file, as AlignmentTest shows. It comes once
  // although the text has two paragraphs.
  EXPECT_EQ(Attrs(frame, DF_TEXT_ALIGNMENT),
            (std::vector<Call>{Attr(DF_TEXT_ALIGNMENT, 3, 0, 0)}));
  EXPECT_EQ(Tail(frame, 2),
            (std::vector<Call>{Object(DF_OBJ_TEXT_END), Object(DF_OBJ_FRAME_END)}));
}

TEST(Text, ParagraphCountsOfZeroOrTooFewStillShowEveryCharacter) {
  for (uint32_t count : {0u, 1u}) {
    dffix::Text t = Plain("a\rb\rc\r");
    dffix::Paragraph p;
    p.count = count;
    t.paragraphs = {p};
    // The header says that there is one entry, while the text has three paragraphs. 'b' and 'c'
    // therefore have no settings of their own to read.
    t.paragraphHeader = std::make_pair(uint16_t{1}, uint32_t{28});
    std::vector<Call> frame = Frame(t);
    EXPECT_EQ(Characters(frame), (std::vector<Call>{Char('a'), Char('b'), Char('c')})) << count;
    // The one entry the table holds is sent once, at the start.
    EXPECT_EQ(Attrs(frame, DF_TEXT_ALIGNMENT).size(), 1u) << count;
  }
}

TEST(Text, LengthBeyondTheDataKeepsToTheBytesRead) {
  dffix::Deck deck = dftest::OneSlideDeck({dffix::TextBox({0, 0, 100, 100}, Plain("abcd"))});
  // The text claims nearly 2 GiB where there are four characters. MemoryFile answers a read past
  // its end with success and a smaller count, so the shortfall shows in the count and not as an
  // error.
  deck.slides[0].objects[0].text->lengthOverride = 0x7FFFFFF0u;
  DeckRun run(deck);
  std::vector<Call> frame = TextFrame(run.NextSlide());
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(Tail(frame, 2),
            (std::vector<Call>{Object(DF_OBJ_TEXT_END), Object(DF_OBJ_FRAME_END)}));
  // Nothing past the data was allocated for the text.
  EXPECT_LT(run.t.data().MemoryUsed, 1u << 20);
}

TEST(Text, AFinalCharacterThatIsNotABreakIsSent) {
  dffix::Text t = Plain("ab");
  dffix::Run r1, r2;
  r1.count = 1;
  t.runs = {r1, r2};
  // The last position usually holds the closing break, which is not sent as a character. Here it
  // holds a letter, in a run of its own, and must come through.
  EXPECT_EQ(Characters(Frame(t)), (std::vector<Call>{Char('a'), Char('b')}));
}

TEST(Text, AFinalLineBreakIsNotSent) {
  // Within a text "\v" is sent as a special character, as TabsLineBreaksAndParagraphBreaks shows.
  // In last place it counts as the closing break, and Characters would list it if it were sent.
  EXPECT_EQ(Characters(Frame(Plain("a\v"))), (std::vector<Call>{Char('a')}));
}

TEST(Text, Version201RecordsCarryFourMoreBytesPerParagraph) {
  dffix::Text t = Plain("a\rb\r");
  dffix::Paragraph p1, p2;
  p1.alignment = 2;
  p2.alignment = 3;
  t.paragraphs = {p1, p2};
  std::vector<Call> frame = Frame(t, [](dffix::Deck &d) { d.variant.version201 = true; });
  // The second paragraph is what matters: stepping over the first record without its four extra
  // bytes would read the second alignment from the wrong place.
  EXPECT_EQ(
      Attrs(frame, DF_TEXT_ALIGNMENT),
      (std::vector<Call>{Attr(DF_TEXT_ALIGNMENT, 2, 0, 0), Attr(DF_TEXT_ALIGNMENT, 4, 0, 0)}));
  EXPECT_EQ(Characters(frame), (std::vector<Call>{Char('a'), Char('b')}));
}

// ---- stop answer and memory ---------------------------------------------------------

int g_paragraphBreaks = 0;
// A break routine that answers the first paragraph break with 0x10001 and later ones with 0. It is
// installed as a plain function pointer and cannot capture anything, so its counter is a global.
int32_t StopAtParagraph(uint16_t code, uint16_t, uint32_t, uint32_t) {
  if (code == DF_BREAK_PARAGRAPH) return ++g_paragraphBreaks == 1 ? 0x10001 : 0;
  return 0;
}

TEST(Text, ParagraphBreakAnswerOfTheLastObjectStopsTheRead) {
  dffix::Deck deck = dftest::OneSlideDeck({dffix::TextBox({0, 0, 100, 100}, Plain("a\rb\r"))});
  deck.slides.push_back(deck.slides[0]);
  DeckRun run(deck);
  // Replaces the routine for breaks on this FilterProc, so from here on breaks no longer reach the
  // recorder.
  VwSetSoRtn(DF_RTN_BREAK, reinterpret_cast<DfRoutine>(&StopAtParagraph), run.t.proc);
  // The counter outlives the test. Without this reset a repeated run in the same process would
  // never see the first break, and nothing would stop.
  g_paragraphBreaks = 0;
  VwStreamSection(run.file->file(), run.t.proc);
  VwStreamRead(run.file->file(), run.t.proc);
  // Only the low 16 bits count: 1, a stop. The slide is not finished.
  EXPECT_EQ(run.t.data().Save.SlideNumber, 1u);
  EXPECT_EQ(run.t.data().Save.Phase, 1u);
  // The counter is past 1 by now, so no break stops this read and it can finish the slide that was
  // left open.
  VwStreamRead(run.file->file(), run.t.proc);
  EXPECT_EQ(run.t.data().Save.SlideNumber, 2u);
}

TEST(Text, WorkingStorageIsReleasedAfterEachText) {
  dffix::Text t = Plain("a\tb\r");
  DeckRun run(dftest::OneSlideDeck({dffix::TextBox({0, 0, 100, 100}, t)}));
  run.NextSlide();
  for (int slot : {SCRATCH_TEXT_BYTES, SCRATCH_TABS, SCRATCH_TEXT_INFO})
    EXPECT_EQ(run.t.data().Scratch[slot], nullptr) << slot;
}

}  // namespace
