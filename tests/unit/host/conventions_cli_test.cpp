// The command-line conventions of pdftotext and pdftocairo: an output file
// or standard output, and slides chosen with --slides, -f and -l.
#include <gtest/gtest.h>

#include "host_test_support.h"
#ifdef DF_TEST_HAVE_FIXTURES
#include "fixture_writer.h"
#endif

namespace dfhost {
namespace {

using test::Bytes;

class ConventionsTest : public testing::Test {
 protected:
  std::string Sample(const std::string& name) { return test::SamplePath(name).string(); }
  std::string Slurp(const std::string& path) {
    const Bytes bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
  test::TempDir dir_;
};

#ifdef DF_TEST_HAVE_FIXTURES
// Three slides whose text says which they are.
std::string NumberedDeck(const test::TempDir& dir) {
  dffix::Deck deck = dffix::Deck::ForFormat(DF_FORMAT_LE4);
  for (int n = 1; n <= 3; ++n) {
    dffix::Slide slide;
    slide.objects.push_back(dffix::TextBox({100, 100, 2000, 600},
                                           dffix::TextLines({"slide " + std::to_string(n)})));
    deck.slides.push_back(slide);
  }
  const auto path = dir / "numbered.ppt";
  test::WriteFile(path, dffix::WriteDeck(deck));
  return path.string();
}

struct Choice {
  const char* name;
  std::vector<std::string> options;
  const char* text;
};

class TextSlidesTest : public ConventionsTest, public testing::WithParamInterface<Choice> {};

TEST_P(TextSlidesTest, ChoosesSlidesAsRenderDoes) {
  std::vector<std::string> arguments = {"text", NumberedDeck(dir_)};
  for (const std::string& option : GetParam().options) arguments.push_back(option);
  const test::ProcessRun run = test::RunCli(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Options, TextSlidesTest,
    testing::Values(
        Choice{"all", {}, "slide 1\n\fslide 2\n\fslide 3\n\f"},
        Choice{"list", {"--slides", "3,1"}, "slide 3\n\fslide 1\n\f"},
        Choice{"first", {"-f", "2"}, "slide 2\n\fslide 3\n\f"},
        Choice{"last", {"-l", "1"}, "slide 1\n\f"},
        // A last slide past the end is the end, as in pdftotext.
        Choice{"last_past_the_end", {"-f", "3", "-l", "9"}, "slide 3\n\f"},
        Choice{"list_between", {"--slides", "1-3", "-f", "2", "-l", "2"}, "slide 2\n\f"}),
    [](const testing::TestParamInfo<Choice>& info) { return info.param.name; });

TEST_F(ConventionsTest, TextGoesToOutOrDashOrStandardOutput) {
  const std::string deck = NumberedDeck(dir_);
  const test::ProcessRun printed = test::RunCli({"text", deck});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string out = (dir_ / "out.txt").string();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"text", deck, out}, {"text", deck, "-o", out}}) {
    std::filesystem::remove(out);
    const test::ProcessRun run = test::RunCli(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Slurp(out), printed.out);
  }
  const test::ProcessRun dash = test::RunCli({"text", deck, "-"});
  EXPECT_EQ(dash.out, printed.out);
}

struct Wrong {
  const char* name;
  std::vector<std::string> arguments;
};

class TextUsageTest : public ConventionsTest, public testing::WithParamInterface<Wrong> {};

TEST_P(TextUsageTest, IsAUsageError) {
  const std::string deck = NumberedDeck(dir_);
  std::vector<std::string> arguments = {"text", deck};
  for (const std::string& word : GetParam().arguments)
    arguments.push_back(word == "DECK" ? deck : word);
  const test::ProcessRun run = test::RunCli(arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, TextUsageTest,
                         testing::Values(Wrong{"out_twice", {"a.txt", "-o", "b.txt"}},
                                         Wrong{"first_past_the_end", {"-f", "4"}},
                                         Wrong{"first_after_last", {"-f", "3", "-l", "2"}},
                                         Wrong{"first_zero", {"-f", "0"}},
                                         Wrong{"slide_past_the_end", {"--slides", "2-4"}},
                                         Wrong{"slide_zero", {"--slides", "0"}},
                                         Wrong{"over_the_deck", {"DECK"}}),
                         [](const testing::TestParamInfo<Wrong>& info) {
                           return info.param.name;
                         });
#endif

}  // namespace
}  // namespace dfhost
