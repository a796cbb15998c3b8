// deckfilter batch over a small tree of decks with a broken file among them,
// and the safe form of output names.
#include "host/batch/batch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "fixture_writer.h"

namespace {

namespace fs = std::filesystem;

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("deckfilter-batch-" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "in" / "sub" / "deeper");
    dffix::WriteDeckToFile(dffix::StandardDeck(DF_FORMAT_LE4),
                           (root_ / "in" / "one.ppt").string());
    dffix::WriteDeckToFile(dffix::StandardDeck(DF_FORMAT_BE4, true),
                           (root_ / "in" / "sub" / "two.ppt").string());
    dffix::WriteDeckToFile(dffix::StandardDeck(DF_FORMAT_LE3),
                           (root_ / "in" / "sub" / "deeper" / "..three.ppt").string());
    std::ofstream(root_ / "in" / "sub" / "broken.ppt") << "not a presentation at all";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the command; answers its exit status.
  int Batch(const std::string& arguments) {
    const std::string command = std::string("'") + DF_TEST_CLI + "' batch " + arguments +
                                " 2>'" + (root_ / "stderr.txt").string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The report's lines by input path relative to `in`.
  std::map<std::string, nlohmann::json> Report(const fs::path& file) {
    std::map<std::string, nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      nlohmann::json j = nlohmann::json::parse(line);
      lines[fs::path(j["path"].get<std::string>()).lexically_relative(root_ / "in").string()] =
          j;
    }
    return lines;
  }

  fs::path root_;
};

TEST_F(BatchTest, OneReportLinePerFileAndTheBrokenOneFailsAlone) {
  const fs::path out = root_ / "out";
  EXPECT_EQ(Batch("'" + (root_ / "in").string() + "' -o '" + out.string() + "' --to text -j 3"),
            5);

  const auto report = Report(out / "report.jsonl");
  ASSERT_EQ(report.size(), 4u);
  const nlohmann::json& broken = report.at("sub/broken.ppt");
  EXPECT_EQ(broken["status"], "error");
  EXPECT_FALSE(broken["error"].get<std::string>().empty());
  EXPECT_TRUE(broken["format"].is_null());
  for (const char* name : {"one.ppt", "sub/two.ppt", "sub/deeper/..three.ppt"}) {
    const nlohmann::json& line = report.at(name);
    EXPECT_EQ(line["status"], "ok") << name;
    EXPECT_TRUE(line["error"].is_null()) << name;
    EXPECT_EQ(line["slides"], 3) << name;
    EXPECT_GE(line["ms"].get<double>(), 0.0) << name;
  }
  EXPECT_EQ(report.at("sub/two.ppt")["format"], "0x60D");
  EXPECT_EQ(report.at("one.ppt")["format"], "0x602");

  // The outputs mirror the tree below the input directory.
  for (const char* name : {"one.txt", "sub/two.txt", "sub/deeper/..three.txt"})
    EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
  std::ifstream text(out / "one.txt");
  const std::string content((std::istreambuf_iterator<char>(text)), {});
  EXPECT_NE(content.find("Shapes and lines"), std::string::npos);
}

TEST_F(BatchTest, EveryFileConvertedGivesStatusZero) {
  const fs::path out = root_ / "out";
  EXPECT_EQ(Batch("'" + (root_ / "in" / "one.ppt").string() + "' '" +
                  (root_ / "in" / "sub" / "two.ppt").string() + "' -o '" + out.string() +
                  "' --to svg -j 2"),
            0);
  const auto report = Report(out / "report.jsonl");
  ASSERT_EQ(report.size(), 2u);
  for (const auto& [name, line] : report) {
    EXPECT_EQ(line["status"], "ok") << name;
    EXPECT_EQ(line["outputs"].size(), 3u) << name;
    for (const auto& output : line["outputs"])
      EXPECT_TRUE(fs::is_regular_file(out / output.get<std::string>())) << output;
  }
}

// The JSON that batch writes for a deck is what `text --json` prints for it,
// to the byte, for both byte orders.
TEST_F(BatchTest, JsonOutputIsWhatTextJsonPrints) {
  const fs::path out = root_ / "out";
  EXPECT_EQ(Batch("'" + (root_ / "in" / "one.ppt").string() + "' '" +
                  (root_ / "in" / "sub" / "two.ppt").string() + "' -o '" + out.string() +
                  "' --to json"),
            0);
  auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  for (const char* name : {"one", "sub/two"}) {
    const std::string base = fs::path(name).filename().string();
    const fs::path printed = root_ / (base + ".printed");
    const std::string command = std::string("'") + DF_TEST_CLI + "' text --json '" +
                                (root_ / "in" / (std::string(name) + ".ppt")).string() +
                                "' >'" + printed.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    const std::string batch = read(out / (base + ".json"));
    EXPECT_EQ(batch, read(printed)) << name;
    // The styled form: runs carry their font, not only their text.
    EXPECT_NE(batch.find("\"font\": \""), std::string::npos) << name;
  }
}

// A file that kills its worker process costs only its own line; the other
// files are converted by the workers that take its place.
TEST(BatchProcesses, ACrashTakesDownOnlyItsFile) {
  std::vector<dfhost::batch::Input> inputs;
  for (int i = 0; i < 12; ++i) inputs.push_back({"deck" + std::to_string(i), "deck"});
  const dfhost::batch::Converter convert = [](const dfhost::batch::Input& input) {
    if (input.path == "deck3" || input.path == "deck8") std::raise(SIGSEGV);
    dfhost::batch::Outcome outcome;
    outcome.slides = 1;
    return outcome;
  };
  std::ostringstream report;
  dfhost::batch::RunOptions options;
  options.jobs = 3;
  options.processes = true;
  const dfhost::batch::Summary summary = dfhost::batch::Run(inputs, convert, report, options);
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(summary.converted, 10u);

  std::map<std::string, nlohmann::json> lines;
  std::istringstream in(report.str());
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_TRUE(lines.emplace(j["path"].get<std::string>(), j).second) << line;
  }
  ASSERT_EQ(lines.size(), inputs.size());
  for (const auto& [path, line] : lines) {
    const bool crashed = path == "deck3" || path == "deck8";
    EXPECT_EQ(line["status"], crashed ? "error" : "ok") << path;
    // A sanitizer build turns the signal into an exit status of its own.
    EXPECT_EQ(line["error"].is_string(), crashed) << path;
  }
}

TEST(BatchNames, NoOutputNameLeavesTheOutputDirectory) {
  using dfhost::batch::SafeRelative;
  EXPECT_EQ(SafeRelative("/etc/passwd"), fs::path("etc/passwd"));
  EXPECT_EQ(SafeRelative("../../x.ppt"), fs::path("_/_/x.ppt"));
  EXPECT_EQ(SafeRelative("a/./b/../c"), fs::path("a/b/_/c"));
  EXPECT_EQ(SafeRelative("bad\nname"), fs::path("bad_name"));
  EXPECT_TRUE(SafeRelative("/").empty());
}

}  // namespace
