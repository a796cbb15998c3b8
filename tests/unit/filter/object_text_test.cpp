// Which text record each object of a slide receives: the title and the
// body through the offsets at the head of the text block, every other
// text by walking the records, wherever the writer put the title's and
// the body's records among them.
#include <gtest/gtest.h>

#include <string>

#include "deck_run.h"

namespace {

using dftest::Call;
using dftest::DeckRun;
using dftest::TextFrame;

std::string CharactersOf(const std::vector<Call> &frame) {
  std::string s;
  for (const Call &c : frame)
    if (c.id == DF_RTN_CHARACTER) s += static_cast<char>(c.args[0]);
  return s;
}

struct LayoutCase {
  dffix::TextPlacement placement;
  std::vector<std::string> texts;  // one text box per entry, in object order
  int16_t title, body;
  uint16_t format;
};

class ObjectText : public testing::TestWithParam<LayoutCase> {};

TEST_P(ObjectText, EveryObjectGetsItsOwnText) {
  const LayoutCase &c = GetParam();
  dffix::Deck deck = dffix::Deck::ForFormat(c.format);
  dffix::Slide &slide = deck.slides.emplace_back();
  for (const std::string &t : c.texts)
    slide.objects.push_back(dffix::TextBox({0, 0, 100, 100}, dffix::TextLines({t})));
  slide.titleObject = c.title;
  slide.bodyObject = c.body;
  slide.textPlacement = c.placement;
  DeckRun run(deck);
  ASSERT_EQ(run.opened, 0);
  std::vector<Call> calls = run.NextSlide();
  std::vector<std::string> got;
  for (size_t n = 0; n < c.texts.size(); n++)
    got.push_back(CharactersOf(TextFrame(calls, static_cast<int>(n))));
  EXPECT_EQ(got, c.texts);
}

using P = dffix::TextPlacement;

INSTANTIATE_TEST_SUITE_P(
    Slide, ObjectText,
    testing::Values(
        // Other texts first, from offset 14 on: the walk meets only them.
        LayoutCase{P::OthersFirst, {"title", "body", "one", "two"}, 0, 1, DF_FORMAT_LE4},
        // The title's record at 14 and the body's after it, as real files
        // have them: the walk passes over both.
        LayoutCase{P::TitleBodyFirst, {"title", "body", "one", "two"}, 0, 1, DF_FORMAT_LE4},
        LayoutCase{
            P::TitleBodyFirst, {"one", "title", "two", "body", "three"}, 1, 3, DF_FORMAT_LE4},
        LayoutCase{P::TitleBodyFirst, {"title", "one", "two"}, 0, -1, DF_FORMAT_LE4},
        LayoutCase{P::TitleBodyFirst, {"one", "body", "two"}, -1, 1, DF_FORMAT_LE3},
        LayoutCase{P::TitleBodyFirst, {"title", "body", "one"}, 0, 1, DF_FORMAT_BE4},
        LayoutCase{P::OthersFirst, {"one", "title", "two", "body"}, 1, 3, DF_FORMAT_BE3}));

}  // namespace
