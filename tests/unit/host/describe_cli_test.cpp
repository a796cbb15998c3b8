// The commands that describe files for archives: info, identify, thumbnail,
// and standard input for every command.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "host_test_support.h"
#ifdef DF_TEST_HAVE_FIXTURES
#include "fixture_writer.h"
#endif

namespace dfhost {
namespace {

using test::Bytes;

// Checks what the program reports about a file rather than what it converts: the info, identify
// and thumbnail commands, and "-" as the input of several commands. Each test puts a generated
// fixture or hand-made bytes in a temporary directory, or takes a real sample, runs the program
// through test::RunCli and reads the result as JSON or as lines. A rule that recurs is that the
// description comes from the file's bytes and is still given when the document cannot be read,
// while the exit status and the error line report the failure.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A newline at the end of the text adds no empty last line, and a last line without one is still
  // kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DescribeTest : public testing::Test {
 protected:
  // Writes the bytes under the temporary directory and returns the path as a string, ready to be a
  // command-line argument. A repeated name refers to the same file.
  std::string Put(const std::string& name, const Bytes& bytes) {
    test::WriteFile(dir_ / name, bytes);
    return (dir_ / name).string();
  }
#ifdef DF_TEST_HAVE_FIXTURES
  // Builds the deck by its fixture name, so the file is called after the fixture, as in
  // metadata.ppt.
  std::string Fixture(const std::string& name) {
    return Put(name + ".ppt", dffix::WriteDeck(dffix::MakeFixture(name)));
  }
#endif
  std::string Sample(const std::string& name) {
    return test::SamplePath(name).string();
  }

  test::TempDir dir_;
};

TEST_F(DescribeTest, StandardInputReadsLikeTheFile) {
  const std::string pp4 = Sample("PowerPoint_4.ppt");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"trace"}, {"text"}, {"info", "--json"}, {"identify"}}) {
    // Both runs start from the same words and differ only in the input: the sample's path in one,
    // "-" with the sample on standard input in the other.
    std::vector<std::string> named = command, piped = command;
    named.push_back(pp4);
    piped.push_back("-");
    const test::ProcessRun fromFile = test::RunCli(named);
    const test::ProcessRun fromInput = test::RunCli(piped, pp4);
    EXPECT_EQ(fromInput.status, 0) << command[0] << ": " << fromInput.err;
    if (command[0] == "identify") {
      // Each identify line begins with the input's name. Dropping one character for "-" and the
      // length of the path for the file leaves the fields that must agree.
      EXPECT_EQ(fromInput.out.substr(1), fromFile.out.substr(pp4.size())) << fromInput.out;
    } else {
      EXPECT_EQ(fromInput.out, fromFile.out) << command[0];
    }
  }
  // Errors name it as standard input.
  const std::string text = Put("notes.txt", Bytes(64, 'x'));
  const test::ProcessRun run = test::RunCli({"text", "-"}, text);
  EXPECT_EQ(run.status, 2);
  // A prefix test: the message must begin with the words that stand in for a file name.
  EXPECT_EQ(run.err.rfind("deckfilter: standard input: ", 0), 0u) << run.err;
}

#ifdef DF_TEST_HAVE_FIXTURES
TEST_F(DescribeTest, InfoJsonNamesTheFormatAndEveryProperty) {
  const test::ProcessRun run = test::RunCli({"info", "--json", Fixture("metadata")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Parsing throws on malformed output, which GoogleTest reports as a failure, so this also checks
  // that standard output holds JSON and nothing else.
  const auto info = nlohmann::json::parse(run.out);
  EXPECT_EQ(info["format"]["id"], "0x602");
  EXPECT_EQ(info["format"]["mimeType"], "application/vnd.ms-powerpoint");
  EXPECT_EQ(info["format"]["description"], "PowerPoint 4.0 (Windows)");
  EXPECT_EQ(info["format"]["readable"], true);
  // The filter's seven beside the full set under the archives' names.
  EXPECT_EQ(info["properties"].size(), 7u);
  EXPECT_EQ(info["properties"]["title"], "Fixture deck");
  const auto& metadata = info["metadata"];
  EXPECT_EQ(metadata["dc:title"], "Fixture deck");
  EXPECT_EQ(metadata["dcterms:created"], "1994-11-02T14:05:09Z");
  // An ISO 8601 duration: 2 hours, 5 minutes and 7 seconds.
  EXPECT_EQ(metadata["extended-properties:TotalTime"], "PT2H5M7S");
  EXPECT_EQ(metadata["meta:page-count"], 3);
  // Arrays compare in order, so the parts must be listed in this sequence.
  EXPECT_EQ(metadata["extended-properties:TitlesOfParts"],
            nlohmann::json::array({"Arial", "Fixture slide"}));
  EXPECT_EQ(info["thumbnail"]["kind"], "Windows metafile");
  // The comparison is exact, so the width has to be printed as 25.4 and not with a rounding tail.
  EXPECT_EQ(info["thumbnail"]["width"], 25.4);
  EXPECT_EQ(info["thumbnail"]["unit"], "mm");
  EXPECT_FALSE(info.contains("error"));
}

TEST_F(DescribeTest, InfoInWordsShowsTheSameOnce) {
  const test::ProcessRun run = test::RunCli({"info", Fixture("metadata")});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  for (const char* line :
       {"format: 0x602 PowerPoint", "identified as: PowerPoint 4.0 (Windows)",
        "MIME type: application/vnd.ms-powerpoint", "readable: yes", "title: Fixture deck",
        "created: 1994-11-02T14:05:09Z", "editing time: PT2H5M7S",
        "application: Fixture Presentations 4.0", "titles of parts: Arial; Fixture slide",
        "thumbnail: Windows metafile, 148 bytes, 25.4 x 12.7 mm"}) {
    // Counts whole lines, so a property that is missing, worded differently or printed twice fails
    // alike.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << run.out;
  }
}

struct Undescribed {
  // Chooses the file as well as naming the test: "word" and "text" are made by hand, and any other
  // name must be that of a fixture.
  const char* name;
  // In these cases 2 means the data is of no format the filter reads, and 3 means a compound file
  // without the stream it needs, the newer format among them.
  int status;
  const char* description;
  // A part of the error line, not the whole of it.
  const char* error;
};

// Combines the fixture with the parameter interface alone, since DescribeTest already brings in
// testing::Test.
class InfoUnreadTest : public DescribeTest, public testing::WithParamInterface<Undescribed> {};

// What an archive's report sorts by is there even when the filter cannot
// read the file; the status and the one-line error stay those of reading.
TEST_P(InfoUnreadTest, DescribesTheFileBeforeItsError) {
  const Undescribed& c = GetParam();
  std::string path;
  // The conversion to std::string matters: comparing two char pointers with == would compare
  // addresses.
  if (std::string(c.name) == "word") {
    path = Put("letter.doc", test::CompoundFile({{"WordDocument", {1}}}));
  } else if (std::string(c.name) == "text") {
    path = Put("notes.txt", Bytes(64, 'x'));
  } else {
    path = Fixture(c.name);
  }
  const test::ProcessRun run = test::RunCli({"info", "--json", path});
  EXPECT_EQ(run.status, c.status);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  // The description goes to standard output although the command fails, so a script can parse it
  // whatever the exit status.
  const auto info = nlohmann::json::parse(run.out);
  EXPECT_EQ(info["format"]["description"], c.description);
  EXPECT_EQ(info["format"]["readable"], false);
  // The JSON carries the same reason as the error line, which only adds words around it.
  EXPECT_NE(run.err.find(info["error"].get<std::string>()), std::string::npos) << run.err;
  // The slide count comes from reading the document, so it is left out rather than given as zero.
  EXPECT_FALSE(info.contains("slides"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, InfoUnreadTest,
    testing::Values(Undescribed{"generation-2", 2, "PowerPoint 2.0 (Windows)",
                                "not a format the filter reads"},
                    Undescribed{"bad-newer-format", 3, "PowerPoint 97-2003",
                                "a newer format than the filter reads"},
                    Undescribed{"word", 3, "Word", "without a \"PP40\" stream"},
                    Undescribed{"text", 2, "unknown", "not a presentation"}),
    [](const testing::TestParamInfo<Undescribed>& info) {
      // GoogleTest allows no hyphens in parameter names, so "bad-newer-format" becomes
      // "bad_newer_format".
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// With the format given, what the file is still comes from its bytes,
// from a file or standard input alike, whether or not detection names it
// readable.
TEST_F(DescribeTest, InfoWithAGivenFormatNamesTheBytes) {
  struct Case {
    std::string file;
    const char* format;
    // Each of these must appear exactly once; other lines in the output are not checked.
    std::vector<std::string> lines;
  };
  const std::string pp4 = Sample("PowerPoint_4.ppt");
  // The "format" line repeats the id that was given, while "identified as" and "readable" describe
  // the bytes. The generation-2 deck read as 0x604 therefore shows its three slides and still says
  // "readable: no".
  const std::vector<Case> cases = {
      {Fixture("generation-2"),
       "0x604",
       {"format: 0x604 PowerPoint", "identified as: PowerPoint 2.0 (Windows)", "readable: no",
        "container: plain file", "byte order: little-endian", "slides: 3"}},
      {pp4,
       "0x602",
       {"format: 0x602 PowerPoint", "identified as: PowerPoint 4.0 (Windows)", "readable: yes",
        "container: compound file, \"PP40\" stream", "slides: 3", "pictures: 1"}},
      {Fixture("be4-prefix-compound"),
       "0x61F",
       {"identified as: PowerPoint 4.0 (Mac)",
        "container: compound file, \"PP40\" stream after a 128-byte prefix",
        "byte order: big-endian"}},
  };
  for (const Case& c : cases) {
    const test::ProcessRun named = test::RunCli({"info", "--format", c.format, c.file});
    const test::ProcessRun piped = test::RunCli({"info", "--format", c.format, "-"}, c.file);
    EXPECT_EQ(named.status, 0) << c.file << ": " << named.err;
    // The output has to match in full, so info in words may not mention the input's name.
    EXPECT_EQ(piped.out, named.out) << c.file;
    const auto lines = Lines(named.out);
    for (const std::string& line : c.lines)
      EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << named.out;
  }
  // A format the bytes do not read as: the document fails, and the bytes
  // are named all the same.
  const test::ProcessRun json = test::RunCli({"info", "--json", "--format", "0x604", pp4});
  EXPECT_EQ(json.status, 2);
  EXPECT_TRUE(test::OneErrorLine(json.err)) << json.err;
  const auto info = nlohmann::json::parse(json.out);
  // The id is the one asked for, but the generation and the description below are the file's own:
  // 0x604 was given and generation 4 is reported.
  EXPECT_EQ(info["format"]["id"], "0x604");
  EXPECT_EQ(info["format"]["generation"], 4);
  EXPECT_EQ(info["format"]["description"], "PowerPoint 4.0 (Windows)");
  EXPECT_FALSE(info.contains("slides"));
}

TEST_F(DescribeTest, AGivenFormatOnTheLaterFormatSaysSo) {
  const std::string deck = Fixture("bad-newer-format");
  for (const char* command : {"trace", "text"}) {
    // Naming a format does not force a read: the later format is recognised first, and the error
    // names it instead of complaining about the data.
    const test::ProcessRun run = test::RunCli({command, deck, "--format", "0x602"});
    EXPECT_EQ(run.status, 3) << command;
    EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("PowerPoint 97-2003 presentation"), std::string::npos) << run.err;
  }
}

TEST_F(DescribeTest, IdentifyPrintsOneLinePerFileFromItsHeaders) {
  // Two files at the top and two in a subdirectory, so the directory has to be walked to its full
  // depth.
  const std::filesystem::path collection = dir_ / "collection";
  std::filesystem::create_directories(collection / "sub");
  test::WriteFile(collection / "a.ppt", dffix::WriteDeck(dffix::MakeFixture("be3-plain")));
  test::WriteFile(collection / "b.ppt", dffix::WriteDeck(dffix::MakeFixture("generation-2")));
  test::WriteFile(collection / "sub" / "c.ppt",
                  dffix::WriteDeck(dffix::MakeFixture("be4-prefix-compound")));
  test::WriteFile(collection / "sub" / "d.ppt",
                  dffix::WriteDeck(dffix::MakeFixture("bad-newer-format")));
  const std::string missing = (dir_ / "missing.ppt").string();
  const std::string dir = collection.string();
  // The missing path is given beside the directory, so its error must not cost the lines of the
  // files that can be read.
  const test::ProcessRun run = test::RunCli({"identify", dir, missing});
  EXPECT_EQ(run.status, 4);
  // Compares the whole of standard error: one line for the missing input, then the count. The
  // decks marked "no" are not in that count, because they were identified even though the filter
  // cannot convert them.
  EXPECT_EQ(run.err, "deckfilter: " + missing +
                         ": no such file or directory\n"
                         "deckfilter: 1 input could not be read\n");
  const std::string ppt = "\tapplication/vnd.ms-powerpoint\t";
  // The fields are path, MIME type, description, container and readability, separated by tabs. The
  // vector compares in order, so the files must come out sorted by path.
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{
                dir + "/a.ppt" + ppt + "PowerPoint 3.0 (Mac)\tplain file\tyes",
                dir + "/b.ppt" + ppt + "PowerPoint 2.0 (Windows)\tplain file\tno",
                dir + "/sub/c.ppt" + ppt +
                    "PowerPoint 4.0 (Mac)\tcompound file, \"PP40\" stream after a 128-byte "
                    "prefix\tyes",
                dir + "/sub/d.ppt" + ppt +
                    "PowerPoint 97-2003\tcompound file, \"PowerPoint Document\" stream\tno"}));

  const test::ProcessRun json = test::RunCli({"identify", "--json", dir + "/a.ppt"});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto line = nlohmann::json::parse(json.out);
  EXPECT_EQ(line["formatId"], "0x60C");
  EXPECT_EQ(line["readable"], true);
  // The reason key is null for a readable file.
  EXPECT_TRUE(line["reason"].is_null());
}

TEST_F(DescribeTest, ThumbnailWritesAPngOrSaysThereIsNone) {
  const std::string png = (dir_ / "thumb.png").string();
  const std::string deck = Fixture("metadata");
  test::ProcessRun run = test::RunCli({"thumbnail", deck, "-o", png});
  ASSERT_EQ(run.status, 0) << run.err;
  const Bytes written = test::ReadFile(png);
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // An ASSERT, because the next line takes eight bytes from the start and would run past the end
  // of a shorter file.
  ASSERT_GE(written.size(), signature.size());
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 8), signature);

  run = test::RunCli({"thumbnail", deck, "-o", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Standard output must carry the PNG unchanged. The signature holds both a carriage return and a
  // newline, so any translation of line ends would show here.
  EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), written);

  run = test::RunCli({"thumbnail", Sample("PowerPoint_3.ppt"), "-o", png});
  // A deck that reads well but stores no thumbnail has a status of its own, distinct from the 2 of
  // a deck that cannot be read. The PNG of the first run is still at this path, so its presence
  // would prove nothing.
  EXPECT_EQ(run.status, 6);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("no stored thumbnail"), std::string::npos) << run.err;

  // The output is the input itself, which is refused as a usage error.
  run = test::RunCli({"thumbnail", deck, "-o", deck});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(test::OneErrorLine(run.err)) << run.err;

  run = test::RunCli({"thumbnail", Fixture("generation-2"), "-o", png});
  EXPECT_EQ(run.status, 2);
}
#endif

}  // namespace
}  // namespace dfhost
