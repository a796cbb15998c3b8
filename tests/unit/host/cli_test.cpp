// The deckfilter command: exit statuses and one-line errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli_common.h"
#include "host_test_support.h"
#ifdef DF_TEST_HAVE_FIXTURES
#include "fixture_writer.h"
#endif

namespace dfhost {
namespace {

using test::Bytes;

// GoogleTest builds a new fixture object for each test, so each has its own directory member and
// tests can reuse file names.
class CliTest : public testing::Test {
 protected:
  // Returns the path in the very form given to the command, so that tests can look for it in the
  // error text.
  std::string Put(const std::string& name, const Bytes& bytes) {
    test::WriteFile(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  std::string Sample(const std::string& name) { return test::SamplePath(name).string(); }

  test::TempDir dir_;
};

// The name does double duty: it selects the branch in Make and names the test instance, so it must
// be unique and made of letters, digits and underscores. The reason needs to be only a part of the
// error line.
struct BadFile {
  const char* name;
  int status;
  const char* reason;
};

// Inputs the fuzzers found, kept beside them.
std::string FuzzFind(const std::string& name) {
  // Located relative to the sample directory, so the two directories must keep their places
  // relative to each other.
  return (test::SamplePath("").parent_path().parent_path() / "fuzz" / "cli" / name).string();
}

class CliBadFileTest : public CliTest, public testing::WithParamInterface<BadFile> {
 protected:
  // Turns a kind from the list below into a path, writing the file when the case needs one. A kind
  // without a branch gives an empty path, so a new entry in the list needs its branch here.
  std::string Make(const std::string& kind) {
    const Bytes pp4 = test::ReadFile(test::SamplePath("PowerPoint_4.ppt"));
    const Bytes pp3 = test::ReadFile(test::SamplePath("PowerPoint_3.ppt"));
    if (kind == "directory") return dir_.path().string();
    if (kind == "missing") return (dir_ / "missing.ppt").string();
    if (kind == "empty") return Put("empty.ppt", {});
    if (kind == "text") return Put("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    if (kind == "generation2") return Put("gen2.ppt", test::DataHeader(false, 2));
    // A well-formed compound file without a "PP40" stream: the container opens, and the failure
    // comes from the missing stream, hence status 3 and not 2.
    if (kind == "no_pp40") return Put("other.doc", test::CompoundFile({{"WordDocument", {1}}}));
    // Two cuts of the same sample reach different errors: 100 bytes are reported as not a readable
    // presentation, 6 bytes as truncated.
    if (kind == "truncated_plain") return Put("t3.ppt", Bytes(pp3.begin(), pp3.begin() + 100));
    if (kind == "truncated_header") return Put("t.ppt", Bytes(pp3.begin(), pp3.begin() + 6));
    if (kind == "truncated_compound")
      return Put("t4.ppt", Bytes(pp4.begin(), pp4.begin() + 5000));
    // Found by fuzzing: libgsf also logs its complaint about these.
    if (kind == "damaged_compound") return FuzzFind("damaged-pp40-directory.ppt");
    return {};
  }
};

TEST_P(CliBadFileTest, ExitsWithItsStatusAndOneLine) {
  const BadFile& c = GetParam();
  const std::string path = Make(c.name);
  const test::ProcessRun run = test::RunCli({"trace", path});
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  // rfind with position 0 matches only at the start, so the line must begin with the program's
  // name and the path exactly as it was given.
  EXPECT_EQ(run.err.rfind("deckfilter: " + path + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
}

// The statuses fall into three groups: 4 when the path cannot be read as a file, 2 when the
// content is no presentation the filter reads, and 3 when a compound file does not yield its
// "PP40" stream.
INSTANTIATE_TEST_SUITE_P(
    Files, CliBadFileTest,
    testing::Values(BadFile{"directory", 4, "is a directory"},
                    BadFile{"missing", 4, "No such file"}, BadFile{"empty", 2, "empty file"},
                    BadFile{"text", 2, "not a presentation"},
                    BadFile{"generation2", 2, "not a format the filter reads"},
                    BadFile{"no_pp40", 3, "\"PP40\""},
                    BadFile{"truncated_plain", 2, "not a readable presentation"},
                    BadFile{"truncated_header", 2, "truncated"},
                    BadFile{"truncated_compound", 3, "\"PP40\""},
                    BadFile{"damaged_compound", 3, "\"PP40\""}),
    [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST_F(CliTest, TracesASampleToStandardOutputOrToAFile) {
  const test::ProcessRun run = test::RunCli({"trace", Sample("PowerPoint_4.ppt")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Only the opening of the trace is compared: the open call with the detected format, the request
  // for the "PP40" stream, and the answer 0.
  EXPECT_EQ(run.out.rfind("> VwStreamOpen 0x602\n= OpenSubFile 11 \"PP40\" 0\n< 0\n", 0), 0u);

  const std::string out = (dir_ / "pp4.trace").string();
  // With -o the trace goes to the file alone. It must equal the standard output of the first run
  // byte for byte, which also shows that two runs give the same trace.
  const test::ProcessRun toFile =
      test::RunCli({"trace", Sample("PowerPoint_4.ppt"), "-o", out});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  const Bytes written = test::ReadFile(out);
  EXPECT_EQ(std::string(written.begin(), written.end()), run.out);
}

TEST_F(CliTest, AGivenFormatSkipsDetectionAndTheFiltersAnswerDecides) {
  const std::string text = Put("notes.txt", Bytes(64, 'x'));
  // Plain text would be turned away by detection, as the "text" case above shows. With --format
  // the filter is called all the same, and its answer -2 becomes status 2. The trace up to that
  // answer is still printed.
  test::ProcessRun run = test::RunCli({"trace", text, "--format", "0x602"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "> VwStreamOpen 0x602\n< -2\n");
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("answered -2"), std::string::npos) << run.err;

  const std::string other = Put("other.doc", test::CompoundFile({{"WordDocument", {1}}}));
  run = test::RunCli({"trace", other, "--format", "0x602"});
  // Here the missing stream makes the filter answer -5, which becomes status 3, the same status
  // that the "no_pp40" case gets through detection.
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "> VwStreamOpen 0x602\n= OpenSubFile 11 \"PP40\" -1\n< -5\n");
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;

  // Decimal works too; the trace prints the id in hex.
  run = test::RunCli({"trace", Sample("PowerPoint_3.ppt"), "--format", "1540"});
  // 1540 is 6 * 256 + 4, that is 0x604.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("> VwStreamOpen 0x604\n", 0), 0u);
}

struct Usage {
  const char* name;
  std::vector<std::string> arguments;
};

class CliUsageTest : public testing::TestWithParam<Usage> {};

TEST_P(CliUsageTest, ExitsWithOneAndOneLine) {
  // A copy, because the parameter is const and the placeholder word SAMPLE has to be replaced by a
  // real path before the run.
  std::vector<std::string> arguments = GetParam().arguments;
  for (auto& word : arguments) {
    if (word == "SAMPLE") word = test::SamplePath("PowerPoint_3.ppt").string();
  }
  const test::ProcessRun run = test::RunCli(arguments);
  // Status 1 is for a wrong command line, apart from 2 to 4, which concern files and the filter.
  // Nothing may reach standard output, so a script never takes an error for a result.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_EQ(run.out, "");
}

// The formats cover separate limits: "pp4" is no number, 0x10000 is one past 16 bits, and 0x999
// fits in 16 bits but is not an id the filter reads. The info and text commands must refuse such
// ids too; 1539 is 0x603 in decimal.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliUsageTest,
    testing::Values(Usage{"no_command", {}},
                    Usage{"unknown_command", {"no-such-command", "SAMPLE"}},
                    Usage{"no_file", {"trace"}},
                    Usage{"bad_format", {"trace", "SAMPLE", "--format", "pp4"}},
                    Usage{"format_too_large", {"trace", "SAMPLE", "--format", "0x10000"}},
                    // Ids outside the eight would be read as something they are not.
                    Usage{"format_not_read", {"trace", "SAMPLE", "--format", "0x999"}},
                    Usage{"info_format_not_read", {"info", "SAMPLE", "--format", "1539"}},
                    Usage{"text_format_not_read", {"text", "SAMPLE", "--format", "0x600"}},
                    Usage{"stop_at_zero", {"trace", "SAMPLE", "--stop-at", "0"}},
                    Usage{"stop_at_text", {"trace", "SAMPLE", "--stop-at", "x"}},
                    Usage{"unknown_option", {"trace", "SAMPLE", "--fast"}},
                    Usage{"two_files", {"trace", "SAMPLE", "SAMPLE"}}),
    [](const testing::TestParamInfo<Usage>& info) { return info.param.name; });

TEST_F(CliTest, AFilterThatCannotBeLoadedIsReportedInOneLine) {
  // First a library path that does not exist, given by option; then, through the environment, a
  // file that exists but holds only zero bytes. Both must end in status 4.
  test::ProcessRun run = test::RunCli(
      {"trace", Sample("PowerPoint_3.ppt"), "--library", (dir_ / "no.so").string()});
  EXPECT_EQ(run.status, 4);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("cannot load the filter"), std::string::npos) << run.err;

  const std::string notALibrary = Put("fake.so", Bytes(100, 0));
  ::setenv("DECKFILTER_LIBRARY", notALibrary.c_str(), 1);
  // The variable belongs to this test process and is inherited by the command. It is removed
  // straight after the run, before any check, so that later tests in the process do not pick it
  // up.
  run = test::RunCli({"trace", Sample("PowerPoint_3.ppt")});
  ::unsetenv("DECKFILTER_LIBRARY");
  EXPECT_EQ(run.status, 4);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_NE(run.err.find(notALibrary), std::string::npos) << run.err;
}

TEST_F(CliTest, AnUnwritableOutputIsReported) {
  // The parent directories do not exist, so the output file cannot be created.
  const test::ProcessRun run = test::RunCli(
      {"trace", Sample("PowerPoint_3.ppt"), "-o", (dir_ / "no" / "such" / "dir").string()});
  EXPECT_EQ(run.status, 4);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
}

TEST_F(CliTest, StopAndSaveRestoreOptionsReachTheDriver) {
  const std::string pp4 = Sample("PowerPoint_4.ppt");
  const test::ProcessRun plain = test::RunCli({"trace", pp4});
  const test::ProcessRun saved = test::RunCli({"trace", pp4, "--save-restore"});
  EXPECT_EQ(saved.status, 0);
  // Saving and restoring must leave no mark: the trace is identical to that of the plain run.
  EXPECT_EQ(saved.out, plain.out);
  const test::ProcessRun stopped = test::RunCli({"trace", pp4, "--stop-at", "4"});
  EXPECT_EQ(stopped.status, 0);
  // The stop shows up as a mark after the break, the read call then returns 0, and a further read
  // call carries on. A requested stop is therefore no failure, and the status stays 0.
  EXPECT_NE(stopped.out.find("5 Break 10 0\n# stop\n< 0\n> VwStreamRead\n"), std::string::npos);
}

#ifdef DF_TEST_HAVE_FIXTURES
TEST_F(CliTest, AnAbandonedDocumentIsTracedToTheEndAndReported) {
  const std::string broken =
      Put("broken.ppt", dffix::WriteDeck(dffix::MakeFixture("bad-object-block")));
  // The abort routine can either return to the filter or not. If it returns, the read call ends
  // with "< 0"; otherwise the trace shows "< abort". Either way the stream is closed afterwards
  // and the status is 2.
  for (const bool returns : {false, true}) {
    std::vector<std::string> arguments = {"trace", broken};
    if (returns) arguments.push_back("--abort-returns");
    const test::ProcessRun run = test::RunCli(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
    const std::string end = returns ? "20 Abort 0\n< 0\n> VwStreamClose\n< -\n"
                                    : "20 Abort 0\n< abort\n> VwStreamClose\n< -\n";
    // An assertion that stops the test, because the subtraction below is unsigned and would wrap
    // round if the output were shorter than the expected end.
    ASSERT_GE(run.out.size(), end.size());
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
  }
}

// A file that would have the filter draw one text record a thousand times
// ends at the filter's work bound: the commands that build a slide model
// report a damaged presentation and write nothing.
TEST_F(CliTest, AFileThatAmplifiesItsWorkIsADamagedPresentation) {
  const std::string file =
      Put("walk.ppt", dffix::WriteDeck(dffix::MakeFixture("amp-text-walk")));
  const std::string svg = (dir_ / "svg").string();
  // Both commands run on the same file, and svg is checked after the loop, when render has had its
  // chance to write there.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"text", file},
        std::vector<std::string>{"render", "--to", "svg", "-o", svg, file}}) {
    const test::ProcessRun run = test::RunCli(arguments);
    EXPECT_EQ(run.status, 2) << arguments[0];
    EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("damaged presentation"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << arguments[0];
  }
  // The directory may be absent or present but empty. Existence is tested first because is_empty
  // throws for a path that does not exist.
  EXPECT_TRUE(!std::filesystem::exists(svg) || std::filesystem::is_empty(svg));
}
#endif

#ifdef DF_TEST_HAVE_FIXTURES
// A document that outgrows the slide model is said to be cut short: what
// was read is written, then one line and a status of its own.
TEST_F(CliTest, ADocumentPastTheModelsLimitsIsSaidToBeCutShort) {
  const std::string file = Put("cut.ppt", dffix::WriteDeck(dffix::MakeFixture("amp-patterns")));
  const test::ProcessRun text = test::RunCli({"text", file});
  EXPECT_EQ(text.status, dfcli::kCutShort);
  EXPECT_TRUE(test::OneErrorLine(text.err)) << text.err;
  // Unlike damage, this error comes along with output, so both the message and the text are
  // checked.
  EXPECT_EQ(text.err.rfind("deckfilter: " + file + ": cut short: ", 0), 0u) << text.err;
  // Every slide is there (the shapes have no text): a form feed each.
  EXPECT_EQ(text.out, std::string(656, '\f'));

  // Asking for a single slide still reports the cut, since the status speaks of the document and
  // not of the slides chosen. The output name is the input's stem and the slide number in three
  // digits.
  const test::ProcessRun render = test::RunCli(
      {"render", file, "-o", (dir_ / "svg").string(), "--to", "svg", "--slides", "1"});
  EXPECT_EQ(render.status, dfcli::kCutShort);
  EXPECT_TRUE(test::OneErrorLine(render.err)) << render.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "svg" / "cut-001.svg"));
}
#endif

// A full disk is an error for every command that prints, as a closed pipe
// would be.
class CliFullOutputTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CliFullOutputTest, AFullStandardOutputIsAnError) {
  // The parameter holds the command and its options; the file is added last, so one list serves
  // every case.
  std::vector<std::string> arguments = GetParam();
  arguments.push_back(test::SamplePath("PowerPoint_4.ppt").string());
  // On Linux every write to /dev/full fails with "no space left". Short output can sit in a buffer
  // until it is flushed, so a command that checks only its single writes could miss the failure
  // and exit with 0.
  const test::ProcessRun run = test::RunCliTo(arguments, "/dev/full");
  EXPECT_EQ(run.status, dfcli::kUnreadable) << run.err;
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, CliFullOutputTest,
                         testing::Values(std::vector<std::string>{"info"},
                                         std::vector<std::string>{"info", "--json"},
                                         std::vector<std::string>{"text"},
                                         std::vector<std::string>{"text", "--json"}));

TEST_F(CliTest, TheOutputNeverOverwritesTheInput) {
  const Bytes original = test::ReadFile(test::SamplePath("PowerPoint_3.ppt"));
  const std::string copy = Put("copy.ppt", original);
  // Opening the output first would empty the input before it was read. The command has to notice
  // that both names are the same file and refuse with status 1, leaving every byte as it was.
  const test::ProcessRun run = test::RunCli({"trace", copy, "-o", copy});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_EQ(test::ReadFile(copy), original);
}

TEST_F(CliTest, ADamagedSummaryStreamLeavesTheCommandQuiet) {
  // The trace itself does not matter here and is discarded. The error output must be completely
  // empty, so a message logged by a library would fail the test as well.
  const test::ProcessRun run =
      test::RunCli({"trace", FuzzFind("damaged-summary-directory.ppt"), "-o", "/dev/null"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, HelpIsNotAnError) {
  const test::ProcessRun run = test::RunCli({"trace", "--help"});
  EXPECT_EQ(run.status, 0);
  // Help goes to standard output, and finding one of the options there shows that it is the help
  // of the trace command.
  EXPECT_NE(run.out.find("--stop-at"), std::string::npos);
}

struct FormatText {
  const char* text;
  // Empty means the text must be refused. Comparing optionals checks both whether there is an id
  // and which one it is.
  std::optional<uint16_t> id;
};

class ParseFormatIdTest : public testing::TestWithParam<FormatText> {};

TEST_P(ParseFormatIdTest, AcceptsHexWithPrefixAndDecimal) {
  EXPECT_EQ(dfcli::ParseFormatId(GetParam().text), GetParam().id);
}

// The whole text must be a number: "602h" and "0x602 " are refused for what follows the digits,
// "0x" for having none. 1538 is 0x602 in decimal, and 0x10000 must be refused rather than wrap to
// 0 in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseFormatIdTest,
    testing::Values(FormatText{"0x602", DF_FORMAT_LE4}, FormatText{"0X61e", DF_FORMAT_PREFIX3},
                    FormatText{"1538", DF_FORMAT_LE4}, FormatText{"0x61b", DF_FORMAT_BE_LATEST},
                    // A 16-bit number that is none of the eight ids the filter reads.
                    FormatText{"0xFFFF", std::nullopt}, FormatText{"0x10000", std::nullopt},
                    FormatText{"0x", std::nullopt}, FormatText{"", std::nullopt},
                    FormatText{"602h", std::nullopt}, FormatText{"-1", std::nullopt},
                    FormatText{"0x602 ", std::nullopt}));

}  // namespace
}  // namespace dfhost
