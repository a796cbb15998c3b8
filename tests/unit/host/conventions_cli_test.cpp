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

// Runs the command-line program through test::RunCli and checks its exit status, its output and
// the files it leaves. The tests share a deck of three slides, written anew into the fixture's
// temporary directory, whose text "slide 1" to "slide 3" shows which slides came out and in what
// order. Two parameterized suites cover slide choice and usage errors of the text command, and the
// plain tests cover output to a file or standard output, page names and batch runs.
class ConventionsTest : public testing::Test {
 protected:
  std::string Sample(const std::string& name) { return test::SamplePath(name).string(); }
  // Copies the bytes by range, so a zero byte does not end the string early and the result
  // compares directly with ProcessRun::out.
  std::string Slurp(const std::string& path) {
    const Bytes bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
  // GoogleTest builds a new fixture object for each test, so no test sees another's files through
  // this member.
  test::TempDir dir_;
};

#ifdef DF_TEST_HAVE_FIXTURES
// Three slides whose text says which they are.
std::string NumberedDeck(const test::TempDir& dir) {
  dffix::Deck deck = dffix::Deck::ForFormat(DF_FORMAT_LE4);
  // Counts from 1 so that the text of a slide agrees with the number the slide options take.
  for (int n = 1; n <= 3; ++n) {
    dffix::Slide slide;
    slide.objects.push_back(dffix::TextBox({100, 100, 2000, 600},
                                           dffix::TextLines({"slide " + std::to_string(n)})));
    deck.slides.push_back(slide);
  }
  // Output names are derived from this one: the tests expect numbered.html, numbered.txt and
  // numbered-3.png, so renaming the deck means changing them too.
  const auto path = dir / "numbered.ppt";
  test::WriteFile(path, dffix::WriteDeck(deck));
  return path.string();
}

struct Choice {
  // Becomes the end of the test's name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> options;
  // The whole of standard output: each chosen slide's line, then a form feed after the slide, the
  // last one included.
  const char* text;
};

// Takes WithParamInterface rather than TestWithParam, because ConventionsTest already derives from
// testing::Test and a second Test base would be ambiguous.
class TextSlidesTest : public ConventionsTest, public testing::WithParamInterface<Choice> {};

TEST_P(TextSlidesTest, ChoosesSlidesAsRenderDoes) {
  std::vector<std::string> arguments = {"text", NumberedDeck(dir_)};
  for (const std::string& option : GetParam().options) arguments.push_back(option);
  const test::ProcessRun run = test::RunCli(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  // Comparing the whole output catches a slide too many and a wrong order as well as a missing
  // slide.
  EXPECT_EQ(run.out, GetParam().text);
}

// A list keeps its own order, so "3,1" prints slide 3 first. Where a list and a range are both
// given, a slide must be in both: 1-3 with -f 2 and -l 2 leaves slide 2 alone.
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
  // The text printed with no output named is the reference for the other ways of asking for it.
  const test::ProcessRun printed = test::RunCli({"text", deck});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string out = (dir_ / "out.txt").string();
  // The output file may be named by position or with -o, and both must write the same bytes.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"text", deck, out}, {"text", deck, "-o", out}}) {
    // Without this the second pass could succeed on the file left by the first. On the first pass
    // there is nothing to remove, which std::filesystem::remove does not treat as an error.
    std::filesystem::remove(out);
    const test::ProcessRun run = test::RunCli(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Slurp(out), printed.out);
  }
  const test::ProcessRun dash = test::RunCli({"text", deck, "-"});
  EXPECT_EQ(dash.out, printed.out);
}

// Standard output takes an output of one file; nothing is made of "-".
TEST_F(ConventionsTest, RenderWritesOneFileToStandardOutput) {
  const std::string deck = NumberedDeck(dir_);
  struct Case {
    // Needs at least two entries, since options[1], the format's name, labels the failures below.
    std::vector<std::string> options;
    std::string start;
  };
  // PDF and HTML put the whole deck in one file, but PNG and SVG make a file for each slide, so
  // those cases choose a single slide.
  for (const Case& c :
       {Case{{"--to", "pdf"}, "%PDF"}, Case{{"--to", "html"}, "<!DOCTYPE html>"},
        Case{{"--to", "png", "--dpi", "10", "-f", "2", "-l", "2"}, "\x89PNG"},
        Case{{"--to", "svg", "--slides", "3"}, "<?xml"}}) {
    std::vector<std::string> arguments = {"render", deck, "-o", "-"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const test::ProcessRun run = test::RunCli(arguments);
    EXPECT_EQ(run.status, 0) << c.options[1] << ": " << run.err;
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << c.options[1];
  }
  // Three slides as PNG would be three files, so the command must refuse before it writes anything
  // to standard output.
  const test::ProcessRun many = test::RunCli({"render", deck, "-o", "-", "--to", "png"});
  EXPECT_EQ(many.status, 1);
  EXPECT_TRUE(test::OneErrorLine(many.err)) << many.err;
  EXPECT_EQ(many.out, "");
  // The path is relative, so this looks in the working directory of the test process.
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// Pages named after their decks share a directory, in render and in batch.
TEST_F(ConventionsTest, HtmlPagesAreNamedAfterTheirDecks) {
  const std::string first = NumberedDeck(dir_);
  const std::string second = (dir_ / "other.ppt").string();
  // The two decks have the same bytes, so only their file names can keep the pages apart.
  std::filesystem::copy_file(first, second);
  const std::string out = (dir_ / "pages").string();
  for (const std::string& deck : {first, second}) {
    const test::ProcessRun run = test::RunCli({"render", deck, "-o", out, "--to", "html"});
    EXPECT_EQ(run.status, 0) << run.err;
  }
  // Checked after both runs, so the second run must also have left the first page in place.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pages" / "numbered.html"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pages" / "other.html"));

  const std::string batched = (dir_ / "batched").string();
  const test::ProcessRun run =
      test::RunCli({"batch", first, second, "-o", batched, "--to", "html", "-j", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Batch must produce the same page as render, byte for byte.
  EXPECT_EQ(Slurp(batched + "/numbered.html"), Slurp(out + "/numbered.html"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "batched" / "other.html"));
}

TEST_F(ConventionsTest, BatchChoosesSlidesAndReadsNamesFromStandardInput) {
  const std::string deck = NumberedDeck(dir_);
  const std::string names = (dir_ / "names.txt").string();
  // The list is a single path with no newline after it, so an unterminated last line has to count
  // as a name.
  test::WriteFile(names, Bytes(deck.begin(), deck.end()));
  const std::string out = (dir_ / "text").string();
  // The last argument of RunCli is the file fed to standard input, from which "-" makes batch read
  // its names.
  test::ProcessRun run =
      test::RunCli({"batch", "-", "-o", out, "--to", "text", "-f", "2", "-j", "1"}, names);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Slurp(out + "/numbered.txt"), "slide 2\n\fslide 3\n\f");

  run = test::RunCli(
      {"batch", deck, "-o", out, "--to", "png", "--dpi", "10", "--slides", "3,1", "-j", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The number in a PNG's name is the slide's place in the deck, not in the list: slide 3 comes
  // first in "3,1" and is still numbered-3.png.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "text" / "numbered-3.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "text" / "numbered-2.png"));

  // The options are checked before any file is converted.
  run = test::RunCli({"batch", deck, "-o", out, "--to", "text", "-f", "3", "-l", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
}

struct Wrong {
  const char* name;
  // The word "DECK" stands for the deck's path, which is known only once the test has written the
  // deck.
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
  // A refused command prints nothing, not even the slides that do exist.
  EXPECT_EQ(run.out, "");
}

// Slides count from 1 and the deck has three, so 0 and 4 are the nearest wrong numbers. A list
// reaching past the end, as 2-4 does, is an error, although -l 9 is accepted. The last case names
// the deck as its own output.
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
