// deckfilter batch over a small tree of decks with a broken file among them,
// the safe form of output names, outputs that appear whole or not at all
// (links in the output directory, failures, full disks, interruptions),
// the workers' limits and their end with the batch, and the report's
// lines.
#include "host/batch/batch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "document_cli.h"
#include "fixture_writer.h"
#include "host/batch/convert.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every line of a report, each of which must be whole JSON.
std::vector<nlohmann::json> Lines(const fs::path& report) {
  std::vector<nlohmann::json> lines;
  const std::string text = Read(report);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the report ends inside a line";
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line;
    if (!j.is_discarded()) lines.push_back(std::move(j));
  }
  return lines;
}

// What an output directory holds apart from its report: no staging
// directory is left, and every file is one that a report line lists.
void ExpectOnlyListedOutputs(const fs::path& out, const std::vector<nlohmann::json>& lines) {
  std::set<std::string> listed;
  for (const auto& line : lines) {
    for (const auto& output : line["outputs"]) listed.insert(output.get<std::string>());
  }
  for (auto it = fs::recursive_directory_iterator(out);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(out).generic_string();
    EXPECT_EQ(relative.find(".partial"), std::string::npos) << "left behind: " << relative;
    if (it->is_regular_file() && relative != "report.jsonl") {
      EXPECT_TRUE(listed.count(relative)) << "no line lists " << relative;
    }
  }
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name has a slash: one directory, not two
    // (the outer one was left behind).
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    root_ = fs::temp_directory_path() /
            ("deckfilter-batch-" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name);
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

  std::string In(const std::string& name = "") const { return (root_ / "in" / name).string(); }

  // Runs `convert` over `inputs` on one worker with a time limit of one
  // second, the outputs and report in out/.
  dfhost::batch::Summary RunTimed(const std::vector<dfhost::batch::Input>& inputs,
                                  const dfhost::batch::Converter& convert,
                                  uint64_t maxMemoryBytes) {
    const dfhost::batch::OutputTree tree(root_ / "out");
    auto report = dfhost::batch::ReportFile::InTree(tree, "report.jsonl", nullptr);
    dfhost::batch::RunOptions options;
    options.jobs = 1;
    options.timeoutSeconds = 1;
    options.maxMemoryBytes = maxMemoryBytes;
    return dfhost::batch::Run(inputs, convert, tree, report, options);
  }

  // Runs the command; answers its exit status.
  int Batch(const std::string& arguments) {
    const std::string command = std::string("'") + DF_TEST_CLI + "' batch " + arguments +
                                " 2>'" + (root_ / "stderr.txt").string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Starts the command with `words` in a process group of its own (as a
  // shell's job), stderr to stderr.txt, and `fileLimit` bytes as the
  // largest file it may write (0: no limit). Answers its process id.
  pid_t Start(const std::vector<std::string>& words, rlim_t fileLimit = 0) {
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (fileLimit != 0) {
        const rlimit limit{fileLimit, fileLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (!std::freopen((root_ / "stderr.txt").c_str(), "w", stderr)) _exit(127);
      std::vector<std::string> all = {DF_TEST_CLI, "batch"};
      all.insert(all.end(), words.begin(), words.end());
      std::vector<char*> argv;
      for (std::string& word : all) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(DF_TEST_CLI, argv.data());
      _exit(127);
    }
    return pid;
  }
  // The raw wait status.
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  int Run(const std::vector<std::string>& words, rlim_t fileLimit = 0) {
    const int status = Wait(Start(words, fileLimit));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The report's lines by input path relative to `in`.
  std::map<std::string, nlohmann::json> Report(const fs::path& file) {
    std::map<std::string, nlohmann::json> lines;
    for (nlohmann::json& j : Lines(file)) {
      const std::string path = j["path"].get<std::string>();
      lines[fs::path(path).lexically_relative(root_ / "in").string()] = std::move(j);
    }
    return lines;
  }

  // `count` copies of the standard deck in in/many.
  void Many(int count) {
    fs::create_directories(root_ / "in" / "many");
    for (int i = 0; i < count; ++i)
      fs::copy_file(root_ / "in" / "one.ppt",
                    root_ / "in" / "many" / ("deck" + std::to_string(i) + ".ppt"));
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

// What this process has read through system calls so far.
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// A deck too large to be held in memory is read through its descriptor:
// once for its digest, and once for its compound file's data stream, by
// the open that both names the file for its line and reads it.
TEST_F(BatchTest, ALargeCompoundDecksDataStreamIsReadOnce) {
  const fs::path deck = root_ / "in" / "large.ppt";
  dffix::LargeDeckOptions large;
  large.compound = true;
  large.slides = 100;
  large.objectsPerSlide = 1000;
  dffix::WriteDeckToFile(dffix::MakeLargeDeck(large), deck.string());
  const uint64_t size = fs::file_size(deck);
  ASSERT_GT(size, uint64_t{4} << 20) << "small enough to be held in memory";
  const dfhost::batch::OutputTree tree(root_ / "out");
  dfhost::batch::RunOptions options;
  options.kind = "text";
  dfhost::batch::FileOptions file;
  file.to = "text";
  const auto convert = [&] {
    return dfhost::batch::ConvertHere(
        {deck.string(), "large", ""},
        [&](const dfhost::batch::Input& input, dfhost::batch::Conversion& conversion) {
          return dfhost::batch::ConvertFile(input, conversion, file);
        },
        tree, options);
  };
  // The first conversion loads what every later one uses.
  const std::string first = convert();
  ASSERT_EQ(nlohmann::json::parse(first)["status"], "ok") << first;
  const uint64_t before = BytesRead();
  ASSERT_EQ(nlohmann::json::parse(convert())["status"], "ok");
  const uint64_t read = BytesRead() - before;
  // Read again, the stream would add about the file's size.
  EXPECT_LT(read, 2 * size + size / 2) << read << " bytes read of a file of " << size;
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
  for (const char* name : {"one", "sub/two"}) {
    const std::string base = fs::path(name).filename().string();
    const fs::path printed = root_ / (base + ".printed");
    const std::string command = std::string("'") + DF_TEST_CLI + "' text --json '" +
                                (root_ / "in" / (std::string(name) + ".ppt")).string() +
                                "' >'" + printed.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    const std::string batch = Read(out / (base + ".json"));
    EXPECT_EQ(batch, Read(printed)) << name;
    // The styled form: runs carry their font, not only their text.
    EXPECT_NE(batch.find("\"font\": \""), std::string::npos) << name;
  }
}

// Each line names the file as an archive does: its size and SHA-256 (as
// sha256sum gives them), what it is, when it was started, by which tool,
// and what became of it in the categories of the exit statuses.
TEST_F(BatchTest, EveryLineIdentifiesItsFileAndCategorisesItsResult) {
  const fs::path out = root_ / "out";
  EXPECT_EQ(Run({In(), "-o", out.string(), "--to", "text", "-j", "2"}), 5);
  const auto report = Report(out / "report.jsonl");
  for (const char* name : {"one.ppt", "sub/broken.ppt"}) {
    const nlohmann::json& line = report.at(name);
    EXPECT_EQ(line["size"], fs::file_size(In(name))) << name;
    FILE* pipe = popen(("sha256sum '" + In(name) + "'").c_str(), "r");
    char digest[65] = {};
    ASSERT_EQ(std::fread(digest, 1, 64, pipe), 64u);
    pclose(pipe);
    EXPECT_EQ(line["sha256"], digest) << name;
    EXPECT_EQ(line["tool"].get<std::string>().rfind("deckfilter ", 0), 0u) << name;
    EXPECT_EQ(line["to"], "text");
    EXPECT_EQ(line["started"].get<std::string>().size(), 24u) << line["started"];
  }
  const nlohmann::json& one = report.at("one.ppt");
  EXPECT_EQ(one["mime_type"], "application/vnd.ms-powerpoint");
  EXPECT_EQ(one["format_name"], "PowerPoint 4.0 (Windows)");
  EXPECT_TRUE(one["category"].is_null());
  EXPECT_EQ(one["exit_status"], 0);
  EXPECT_EQ(report.at("sub/two.ppt")["format_name"], "PowerPoint 4.0 (Mac)");
  EXPECT_EQ(report.at("sub/deeper/..three.ppt")["format_name"], "PowerPoint 3.0 (Windows)");
  const nlohmann::json& broken = report.at("sub/broken.ppt");
  EXPECT_EQ(broken["mime_type"], "application/octet-stream");
  EXPECT_EQ(broken["category"], "not-presentation");
  EXPECT_EQ(broken["exit_status"], 2);

  // The progress says how fast the run goes and how long it has left.
  const std::string progress = Read(root_ / "stderr.txt");
  EXPECT_NE(progress.find(" files/s, "), std::string::npos) << progress;
  EXPECT_NE(progress.find(" left)"), std::string::npos) << progress;
}

// A document that outgrows the slide model is converted as far as it goes
// and reported "truncated", with the status the single-file commands give.
TEST_F(BatchTest, ACutShortDocumentIsReportedTruncated) {
  dffix::WriteDeckToFile(dffix::MakeFixture("amp-patterns"), In("cut.ppt"));
  const fs::path out = root_ / "out";
  EXPECT_EQ(Run({In("one.ppt"), In("cut.ppt"), "-o", out.string(), "--to", "text"}), 7);
  const auto report = Report(out / "report.jsonl");
  const nlohmann::json& cut = report.at("cut.ppt");
  EXPECT_EQ(cut["status"], "truncated");
  EXPECT_EQ(cut["category"], "truncated");
  EXPECT_EQ(cut["exit_status"], 7);
  EXPECT_NE(cut["error"].get<std::string>().find("slide model's limits"), std::string::npos);
  EXPECT_EQ(cut["outputs"], nlohmann::json::array({"cut.txt"}));
  EXPECT_EQ(Read(out / "cut.txt"), std::string(656, '\f'));
  EXPECT_EQ(report.at("one.ppt")["status"], "ok");
}

// What batch leaves out has its line too, and a name that is not UTF-8 can
// be had back from the line.
TEST_F(BatchTest, SkippedInputsAndNamesThatAreNotUtf8HaveTheirLines) {
  const fs::path in = root_ / "in";
  ASSERT_EQ(mkfifo((in / "fifo.ppt").c_str(), 0600), 0);
  fs::create_symlink("nowhere.ppt", in / "dangling.ppt");
  fs::create_directory_symlink("sub", in / "linked");
  const std::string odd = "caf\xE9.ppt";  // Latin-1, not UTF-8
  fs::copy_file(in / "one.ppt", in / odd);
  const fs::path out = root_ / "out";
  EXPECT_EQ(
      Run({in.string(), (in / "missing.ppt").string(), "-o", out.string(), "--to", "text"}), 5);

  const auto report = Report(out / "report.jsonl");
  const std::map<std::string, std::string> skipped = {
      {"fifo.ppt", "a FIFO"},
      {"dangling.ppt", "a symbolic link to nothing"},
      {"linked", "a symbolic link to a directory"},
      {"missing.ppt", "no such file"}};
  for (const auto& [name, reason] : skipped) {
    ASSERT_TRUE(report.count(name)) << name;
    const nlohmann::json& line = report.at(name);
    EXPECT_EQ(line["status"], "skipped") << name;
    EXPECT_NE(line["error"].get<std::string>().find(reason), std::string::npos) << line;
    EXPECT_EQ(line["exit_status"], 4) << name;
  }
  // Nothing below the linked directory was taken twice.
  EXPECT_EQ(report.count("linked/two.ppt"), 0u);

  const nlohmann::json* cafe = nullptr;
  for (const auto& [name, line] : report) {
    if (line.contains("path_bytes")) cafe = &line;
  }
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ((*cafe)["path"], (in / "caf\\xE9.ppt").string());
  std::string bytes;
  const std::string hex = (*cafe)["path_bytes"];
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  EXPECT_EQ(bytes, (in / odd).string());
  EXPECT_EQ((*cafe)["status"], "ok");
  EXPECT_EQ((*cafe)["outputs"], nlohmann::json::array({"caf_.txt"}));
}

// A link standing in the output directory is replaced by the output, never
// written through; a link on the way to an output is refused.
TEST_F(BatchTest, LinksInTheOutputDirectoryAreNeverFollowed) {
  const fs::path out = root_ / "out";
  const fs::path victim = root_ / "victim";
  fs::create_directories(out);
  fs::create_directories(victim);
  std::ofstream(victim / "keep.txt") << "keep";
  fs::create_symlink("../victim/keep.txt", out / "one.txt");
  fs::create_directory_symlink("../victim", out / "sub");

  EXPECT_EQ(Run({In(), "-o", out.string(), "--to", "text"}), 5);
  EXPECT_EQ(Read(victim / "keep.txt"), "keep");
  EXPECT_EQ(fs::directory_iterator(victim)->path().filename(), "keep.txt");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "one.txt")));
  EXPECT_NE(Read(out / "one.txt").find("Shapes and lines"), std::string::npos);

  const auto report = Report(out / "report.jsonl");
  const nlohmann::json& two = report.at("sub/two.ppt");
  EXPECT_EQ(two["status"], "error");
  EXPECT_EQ(two["category"], "output");
  EXPECT_NE(two["error"].get<std::string>().find("symbolic link"), std::string::npos) << two;
  EXPECT_TRUE(two["outputs"].empty());
}

// When no file may grow past 4 KB (a full disk, for each file), the
// drawings fail alone and leave nothing; when the report cannot take its
// next line, the run stops with its own status, the line cut off again and
// the outputs of that file removed.
TEST_F(BatchTest, AFullDiskLeavesNoPartialOutputsAndNoPartialLines) {
  for (const std::string kind : {"svg", "png", "pdf"}) {
    const fs::path out = root_ / kind;
    EXPECT_EQ(Run({In("one.ppt"), In("sub"), "-o", out.string(), "--to", kind}, 4096), 5);
    const std::vector<nlohmann::json> lines = Lines(out / "report.jsonl");
    EXPECT_EQ(lines.size(), 4u) << kind;
    for (const auto& line : lines) {
      if (line["category"] == "not-presentation") continue;
      EXPECT_EQ(line["category"], "output") << line;
      // The message names the file where a person would look for it.
      EXPECT_NE(line["error"].get<std::string>().find(out.string() + "/"), std::string::npos)
          << line;
    }
    ExpectOnlyListedOutputs(out, lines);
  }

  Many(20);
  const fs::path text = root_ / "text";
  EXPECT_EQ(Run({In("many"), "-o", text.string(), "--to", "text", "-j", "2"}, 4096), 8);
  const std::vector<nlohmann::json> lines = Lines(text / "report.jsonl");
  EXPECT_GT(lines.size(), 0u);
  EXPECT_LT(lines.size(), 20u);
  ExpectOnlyListedOutputs(text, lines);
  EXPECT_NE(Read(root_ / "stderr.txt").find("cannot write the report"), std::string::npos);

  const fs::path full = root_ / "full";
  EXPECT_EQ(Run({In("one.ppt"), "-o", full.string(), "--to", "text", "--report", "/dev/full"}),
            8);
  EXPECT_FALSE(fs::exists(full / "one.txt"));
}

// Whatever a conversion does once its files are begun (fail, throw, crash,
// run past the time limit, grow past the memory limit), its files never
// appear and the other inputs go on, with one worker as with three, and
// with the files made unnamed as in a staging directory.
struct Misbehaviour {
  const char* name;
  const char* status;
  const char* category;
};

class BatchMisbehaviourTest : public BatchTest,
                              public ::testing::WithParamInterface<std::tuple<unsigned, bool>> {
};

TEST_P(BatchMisbehaviourTest, AFileThatFailsLeavesNothingAndTheOthersGoOn) {
  const std::vector<Misbehaviour> cases = {{"fails", "error", "not-presentation"},
                                           {"throws", "error", "unreadable"},
                                           {"crashes", "error", "crashed"},
                                           {"sleeps", "timeout", "timeout"},
                                           {"grows", "out-of-memory", "out-of-memory"}};
  std::vector<dfhost::batch::Input> inputs;
  for (const auto& c : cases) inputs.push_back({c.name, std::string("sub/") + c.name, ""});
  for (int i = 0; i < 6; ++i)
    inputs.push_back({"fine" + std::to_string(i), "fine" + std::to_string(i), ""});
  const dfhost::batch::Converter convert = [](const dfhost::batch::Input& input,
                                              dfhost::batch::Conversion& conversion) {
    conversion.Identified({});
    auto& outputs = conversion.Outputs();
    const std::string name = input.path().string();
    outputs.Write(input.outputBase().filename().string() + "-1.txt", "first");
    std::ofstream(outputs.Directory() / (input.outputBase().filename().string() + "-2.txt"))
        << "second, by name";
    dfhost::batch::Outcome outcome;
    if (name == "fails") {
      outcome.result = dfhost::batch::Result::Failed;
      outcome.category = "not-presentation";
      outcome.exitStatus = 2;
      outcome.error = "no";
    } else if (name == "throws") {
      throw std::runtime_error("thrown");
    } else if (name == "crashes") {
      std::raise(SIGSEGV);
    } else if (name == "sleeps") {
      std::this_thread::sleep_for(60s);
    } else if (name == "grows") {
      // Up to 4 GB, 16 MB at a time, each page touched.
      std::vector<std::vector<char>> held;
      for (int i = 0; i < 256; ++i) {
        held.emplace_back(16 << 20, 'x');
        std::this_thread::sleep_for(2ms);
      }
    }
    return outcome;
  };
  const fs::path out = root_ / "out";
  dfhost::batch::OutputTree tree(out);
  tree.setUnnamedFiles(std::get<1>(GetParam()));
  auto report = dfhost::batch::ReportFile::InTree(tree, "report.jsonl", nullptr);
  dfhost::batch::RunOptions options;
  options.jobs = std::get<0>(GetParam());
  // Room for "grows" to pass its memory limit first on a loaded machine.
  options.timeoutSeconds = 5;
  options.maxMemoryBytes = uint64_t{512} << 20;
  const dfhost::batch::Summary summary =
      dfhost::batch::Run(inputs, convert, tree, report, options);
  EXPECT_EQ(summary.converted, 6u);
  EXPECT_EQ(summary.failed, cases.size());

  const std::vector<nlohmann::json> lines = Lines(out / "report.jsonl");
  ASSERT_EQ(lines.size(), inputs.size());
  std::map<std::string, nlohmann::json> byPath;
  for (const auto& line : lines) byPath[line["path"].get<std::string>()] = line;
  for (const auto& c : cases) {
    const nlohmann::json& line = byPath.at(c.name);
    EXPECT_EQ(line["status"], c.status) << c.name;
    EXPECT_EQ(line["category"], c.category) << c.name;
    EXPECT_TRUE(line["outputs"].empty()) << c.name;
  }
  for (int i = 0; i < 6; ++i) {
    const std::string name = "fine" + std::to_string(i);
    EXPECT_EQ(byPath.at(name)["outputs"],
              nlohmann::json::array({name + "-1.txt", name + "-2.txt"}));
  }
  ExpectOnlyListedOutputs(out, lines);
}

INSTANTIATE_TEST_SUITE_P(Workers, BatchMisbehaviourTest,
                         ::testing::Combine(::testing::Values(1u, 3u), ::testing::Bool()),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Unnamed" : "Staged");
                         });

// The time limit holds without a memory limit (which has the parent look
// at its workers every 50 ms): the parent wakes when a file's time is up,
// with no line to wake it.
TEST_F(BatchTest, TheTimeLimitHoldsWithoutAMemoryLimit) {
  const std::vector<dfhost::batch::Input> inputs = {
      {"quick", "quick", ""}, {"sleeps", "sleeps", ""}, {"after", "after", ""}};
  const dfhost::batch::Converter convert = [](const dfhost::batch::Input& input,
                                              dfhost::batch::Conversion& conversion) {
    conversion.Identified({});
    std::this_thread::sleep_for(input.path() == "sleeps" ? 60s : 200ms);
    return dfhost::batch::Outcome{};
  };
  const fs::path out = root_ / "out";
  const dfhost::batch::Summary summary = RunTimed(inputs, convert, 0);
  EXPECT_EQ(summary.converted, 2u);
  EXPECT_EQ(summary.failed, 1u);
  std::map<std::string, std::string> status;
  for (const auto& line : Lines(out / "report.jsonl"))
    status[line["path"].get<std::string>()] = line["status"].get<std::string>();
  EXPECT_EQ(status, (std::map<std::string, std::string>{
                        {"quick", "ok"}, {"sleeps", "timeout"}, {"after", "ok"}}));
}

// A conversion past its time limit ends with what it started: a program
// that a picture's decoding runs and waits for (as Ghostscript is run for
// EPS, which a hostile file keeps in an endless loop) is ended with the
// worker instead of running on without it.
TEST_F(BatchTest, TheTimeLimitEndsTheProgramsAConversionStarted) {
  const fs::path pidFile = root_ / "started.pid";
  const std::vector<dfhost::batch::Input> inputs = {{"runs-a-program", "runs-a-program", ""}};
  const dfhost::batch::Converter convert = [&pidFile](const dfhost::batch::Input&,
                                                      dfhost::batch::Conversion& conversion) {
    conversion.Identified({});
    const pid_t program = fork();
    if (program == 0) {
      execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::ofstream(pidFile) << program;
    waitpid(program, nullptr, 0);
    return dfhost::batch::Outcome{};
  };
  const dfhost::batch::Summary summary =
      RunTimed(inputs, convert, dfhost::batch::RunOptions{}.maxMemoryBytes);
  EXPECT_EQ(summary.failed, 1u);
  pid_t program = 0;
  std::ifstream(pidFile) >> program;
  ASSERT_GT(program, 0);
  // Gone, or a zombie until whoever inherits it reaps it.
  const auto running = [&] {
    std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
  };
  for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(20ms);
  const bool stillRunning = running();
  if (stillRunning) kill(program, SIGKILL);
  EXPECT_FALSE(stillRunning) << "the program the conversion started outlived it";
}

// The progress says each failure's reason as its report line has it,
// whatever the reason holds: quotes, backslashes, a line break, a byte
// that is not UTF-8 (which the line, being JSON, carries replaced).
TEST_F(BatchTest, TheProgressGivesEachFailuresReasonAsItsLineDoes) {
  const std::vector<std::string> reasons = {"plain", "a \"quoted\" one",
                                            "back\\slash and\nbreak", "caf\xE9", ""};
  std::vector<dfhost::batch::Input> inputs;
  for (size_t i = 0; i < reasons.size(); ++i)
    inputs.push_back({"file" + std::to_string(i), "file" + std::to_string(i), ""});
  const dfhost::batch::Converter convert = [&](const dfhost::batch::Input& input,
                                               dfhost::batch::Conversion& conversion) {
    conversion.Identified({});
    dfhost::batch::Outcome outcome;
    outcome.result = dfhost::batch::Result::Failed;
    outcome.category = "unreadable";
    outcome.exitStatus = 4;
    outcome.error = reasons.at(std::stoul(input.path().string().substr(4)));
    return outcome;
  };
  const fs::path out = root_ / "out";
  const dfhost::batch::OutputTree tree(out);
  auto report = dfhost::batch::ReportFile::InTree(tree, "report.jsonl", nullptr);
  std::ostringstream progress;
  dfhost::batch::RunOptions options;
  options.jobs = 2;
  options.progress = &progress;
  EXPECT_EQ(dfhost::batch::Run(inputs, convert, tree, report, options).failed, reasons.size());
  const std::string said = progress.str();
  for (const auto& line : Lines(out / "report.jsonl")) {
    const std::string path = line["path"].get<std::string>();
    const std::string shown =
        "error " + path +
        (line["error"].is_string() ? ": " + line["error"].get<std::string>() : "") + " (";
    EXPECT_NE(said.find(shown), std::string::npos) << shown << " not in\n" << said;
  }
}

// One input's files, made unnamed in their directory or in a staging
// directory there (where the file system cannot make unnamed files, and
// for an input with more files than are held open): nothing of them is
// seen under any name before the commit; then all appear at once, a link
// standing at a final name replaced and its target untouched, and a
// directory standing at one stops the commit before anything is put in
// place.
class StagedOutputsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("deckfilter-staged-" + std::to_string(getpid()) +
                                         (GetParam() ? "-unnamed" : "-staged"));
    fs::remove_all(root_);
    fs::create_directories(root_ / "out" / "sub");
    std::ofstream(root_ / "victim.txt") << "keep";
    tree_.emplace(root_ / "out");
    tree_->setUnnamedFiles(GetParam());
  }
  void TearDown() override { fs::remove_all(root_); }

  // The names in out/sub, hidden ones too.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "out" / "sub"))
      names.insert(entry.path().filename().string());
    return names;
  }

  fs::path root_;
  std::optional<dfhost::batch::OutputTree> tree_;
};

TEST_P(StagedOutputsTest, FilesAppearAllAtOnceAtTheCommit) {
  fs::create_symlink("../../victim.txt", root_ / "out" / "sub" / "a.txt");
  const std::set<std::string> before = Names();
  // More files than are held unnamed: the rest go into a staging directory.
  constexpr int kFiles = 80;
  std::vector<std::string> expected;
  {
    dfhost::batch::StagedOutputs outputs(*tree_, "sub", dfhost::batch::StagingName(1, 7));
    const auto seen = [&] {
      std::set<std::string> names = Names();
      for (const std::string& name : before) names.erase(name);
      return names;
    };
    outputs.Write("a.txt", "replaces the link");
    dfhost::batch::StagedFile file = outputs.Create("b.txt");
    for (int i = 0; i < 20000; ++i) file.Append("0123456789", 10);
    file.Close();
    EXPECT_THROW(outputs.Write("b.txt", "twice"), dfhost::batch::OutputError);
    // Unnamed files have no name to see; the others, the staging directory.
    EXPECT_EQ(seen().size(), GetParam() ? 0u : 1u);
    for (int i = 0; i < kFiles; ++i) outputs.Write("p" + std::to_string(100 + i), "page");
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_NE(seen().begin()->find(".partial"), std::string::npos);

    const std::vector<std::string> committed = outputs.Commit();
    expected = {"sub/a.txt", "sub/b.txt"};
    for (int i = 0; i < kFiles; ++i) expected.push_back("sub/p" + std::to_string(100 + i));
    EXPECT_EQ(committed, expected);
  }
  EXPECT_EQ(Names().size(), expected.size());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "out" / "sub" / "a.txt")));
  EXPECT_EQ(Read(root_ / "out" / "sub" / "a.txt"), "replaces the link");
  EXPECT_EQ(Read(root_ / "victim.txt"), "keep");
  EXPECT_EQ(fs::file_size(root_ / "out" / "sub" / "b.txt"), 200000u);
  EXPECT_EQ(Read(root_ / "out" / "sub" / "p179"), "page");
}

TEST_P(StagedOutputsTest, ADirectoryAtAFinalNameKeepsEveryFileOut) {
  std::ofstream(root_ / "out" / "sub" / "c.txt") << "an earlier run's";
  fs::create_directory(root_ / "out" / "sub" / "d.txt");
  const std::set<std::string> before = Names();
  {
    dfhost::batch::StagedOutputs outputs(*tree_, "sub", dfhost::batch::StagingName(1, 8));
    for (const char* name : {"a.txt", "c.txt", "d.txt", "e.txt"}) outputs.Write(name, name);
    EXPECT_THROW(outputs.Commit(), dfhost::batch::OutputError);
  }
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(Read(root_ / "out" / "sub" / "c.txt"), "an earlier run's");

  // Discarded, or left without a commit: nothing either.
  {
    dfhost::batch::StagedOutputs outputs(*tree_, "sub", dfhost::batch::StagingName(1, 9));
    outputs.Write("f.txt", "f");
    dfhost::batch::StagedFile open = outputs.Create("g.txt");
    open.Append("g", 1);
  }
  EXPECT_EQ(Names(), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, StagedOutputsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Staged"; });

// Ctrl-C (SIGINT to the whole job) stops the run with nothing half
// written; --resume then converts what is left, and only that.
TEST_F(BatchTest, AnInterruptedRunLeavesWholeFilesAndResumes) {
  Many(40);
  const fs::path out = root_ / "out";
  const std::vector<std::string> words = {In("many"), "-o",  out.string(), "--to", "png",
                                          "--dpi",    "150", "-j",         "2"};
  const pid_t pid = Start(words);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (Lines(out / "report.jsonl").size() < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  kill(-pid, SIGINT);
  const int status = Wait(pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;

  std::vector<nlohmann::json> lines = Lines(out / "report.jsonl");
  const size_t done = lines.size();
  ASSERT_LT(done, 40u) << "the run ended before it could be interrupted";
  ASSERT_GE(done, 4u);
  ExpectOnlyListedOutputs(out, lines);
  for (const auto& line : lines) {
    EXPECT_EQ(line["status"], "ok") << line;
    for (const auto& output : line["outputs"]) {
      const std::string png = Read(out / output.get<std::string>());
      ASSERT_GE(png.size(), 12u);
      EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << output;
    }
  }

  // One file changed meanwhile, and an output of another removed: those
  // two are converted again with the rest.
  const std::string changed = lines[0]["path"], lost = lines[1]["path"];
  fs::copy_file(In("sub/two.ppt"), changed, fs::copy_options::overwrite_existing);
  fs::remove(out / lines[1]["outputs"][0].get<std::string>());
  std::vector<std::string> again = words;
  again.push_back("--resume");
  EXPECT_EQ(Run(again), 0);
  lines = Lines(out / "report.jsonl");
  EXPECT_EQ(lines.size(), 40u + 2u);
  std::map<std::string, nlohmann::json> last;
  for (const auto& line : lines) last[line["path"]] = line;
  EXPECT_EQ(last.size(), 40u);
  for (const auto& [path, line] : last) EXPECT_EQ(line["status"], "ok") << path;
  EXPECT_EQ(last.at(changed)["format"], "0x60D");
  EXPECT_NE(Read(root_ / "stderr.txt").find(std::to_string(done - 2) + " kept"),
            std::string::npos)
      << Read(root_ / "stderr.txt");
  ExpectOnlyListedOutputs(out, lines);
}

// A worker whose parent is killed ends too, removing its staged files.
// Whether the process runs (a zombie has ended).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  return stat >> pidField >> name >> state && state != "Z" && state != "X";
}

// The `count` process ids that workers write into `dir`, once all are there.
std::vector<pid_t> WorkerPids(const fs::path& dir, size_t count) {
  std::vector<pid_t> workers;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       workers.size() < count && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
    workers.clear();
    for (const auto& entry : fs::directory_iterator(dir))
      workers.push_back(std::stoi(entry.path().filename().string()));
  }
  return workers;
}

// Kills `parent` and expects each of its workers to end soon after.
void ExpectWorkersEndWith(pid_t parent, const std::vector<pid_t>& workers) {
  kill(parent, SIGKILL);
  waitpid(parent, nullptr, 0);
  for (const pid_t worker : workers) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Alive(worker) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(Alive(worker)) << "worker " << worker << " outlived its parent";
  }
}

TEST(BatchProcesses, WorkersEndWithAKilledBatch) {
  const fs::path root =
      fs::temp_directory_path() / ("deckfilter-orphans-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "pids");
  const pid_t batch = fork();
  if (batch == 0) {
    std::vector<dfhost::batch::Input> inputs;
    for (int i = 0; i < 3; ++i) inputs.push_back({"deck" + std::to_string(i), "deck", ""});
    const dfhost::batch::Converter convert = [&](const dfhost::batch::Input&,
                                                 dfhost::batch::Conversion& conversion) {
      conversion.Outputs().Write("partial.txt", "half");
      std::ofstream(root / "pids" / std::to_string(getpid())) << getpid();
      std::this_thread::sleep_for(600s);
      return dfhost::batch::Outcome{};
    };
    const dfhost::batch::OutputTree tree(root / "out");
    auto report = dfhost::batch::ReportFile::InTree(tree, "report.jsonl", nullptr);
    dfhost::batch::RunOptions options;
    options.jobs = 3;
    dfhost::batch::Run(inputs, convert, tree, report, options);
    _exit(0);
  }
  const std::vector<pid_t> workers = WorkerPids(root / "pids", 3);
  ASSERT_EQ(workers.size(), 3u);
  ExpectWorkersEndWith(batch, workers);
  for (const auto& entry : fs::recursive_directory_iterator(root / "out"))
    EXPECT_EQ(entry.path().filename(), "report.jsonl") << entry.path();
  fs::remove_all(root);
}

// render's per-slide workers are tied to the command the same way.
TEST(RenderProcesses, WorkersEndWithAKilledRender) {
  const fs::path root =
      fs::temp_directory_path() / ("deckfilter-render-orphans-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const pid_t render = fork();
  if (render == 0) {
    // Enough files for three workers, each of which stops at its first.
    dfcli::ForEachInWorkers(24, 3, [&](size_t) {
      std::ofstream(root / std::to_string(getpid())) << getpid();
      std::this_thread::sleep_for(600s);
    });
    _exit(0);
  }
  const std::vector<pid_t> workers = WorkerPids(root, 3);
  ASSERT_EQ(workers.size(), 3u);
  ExpectWorkersEndWith(render, workers);
  fs::remove_all(root);
}

// A file that kills its worker process costs only its own line; the other
// files are converted by the workers that take its place.
TEST(BatchProcesses, ACrashTakesDownOnlyItsFile) {
  const fs::path root =
      fs::temp_directory_path() / ("deckfilter-crash-" + std::to_string(getpid()));
  std::vector<dfhost::batch::Input> inputs;
  for (int i = 0; i < 12; ++i) inputs.push_back({"deck" + std::to_string(i), "deck", ""});
  // What each file was said to be, which the line of a crashed one still
  // says: deck8's name is longer than a worker's slot holds.
  const auto identity = [](const fs::path& path) {
    dfhost::batch::Identity id;
    id.size = path.string().size();
    id.sha256 = std::string(64, path.string().back());
    id.formatName = path == "deck8" ? std::string(3000, 'n') : "format of " + path.string();
    return id;
  };
  const dfhost::batch::Converter convert = [&](const dfhost::batch::Input& input,
                                               dfhost::batch::Conversion& conversion) {
    conversion.Identified(identity(input.path()));
    if (input.path() == "deck3" || input.path() == "deck8") std::raise(SIGSEGV);
    dfhost::batch::Outcome outcome;
    outcome.slides = 1;
    return outcome;
  };
  const dfhost::batch::OutputTree tree(root);
  auto report = dfhost::batch::ReportFile::InTree(tree, "report.jsonl", nullptr);
  dfhost::batch::RunOptions options;
  options.jobs = 3;
  const dfhost::batch::Summary summary =
      dfhost::batch::Run(inputs, convert, tree, report, options);
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(summary.converted, 10u);

  std::map<std::string, nlohmann::json> lines;
  for (const auto& j : Lines(root / "report.jsonl"))
    EXPECT_TRUE(lines.emplace(j["path"].get<std::string>(), j).second) << j;
  ASSERT_EQ(lines.size(), inputs.size());
  for (const auto& [path, line] : lines) {
    const bool crashed = path == "deck3" || path == "deck8";
    EXPECT_EQ(line["status"], crashed ? "error" : "ok") << path;
    // A sanitizer build turns the signal into an exit status of its own.
    EXPECT_EQ(line["error"].is_string(), crashed) << path;
    const dfhost::batch::Identity id = identity(path);
    EXPECT_EQ(line["size"], *id.size) << path;
    EXPECT_EQ(line["sha256"], id.sha256) << path;
    EXPECT_EQ(line["format_name"], id.formatName) << path;
  }
  fs::remove_all(root);
}

// Where each input's output goes: below the output directory as below the
// argument, without its extension, and distinct from every other input's.
TEST(BatchNames, EveryInputHasADistinctOutputBase) {
  const fs::path root =
      fs::temp_directory_path() / ("deckfilter-names-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "in" / "sub");
  fs::create_directories(root / "other");
  for (const char* name : {"deck.ppt", "deck.pps", ".hidden", "sub/..three.ppt", "a.", "noext",
                           "bad\nname.ppt", "_.ppt", "two.dots.ppt"})
    std::ofstream(root / "in" / name) << "x";
  std::ofstream(root / "other" / "deck.ppt") << "x";
  const std::vector<dfhost::batch::Input> inputs = dfhost::batch::CollectInputs(
      {(root / "in").string(), (root / "other" / "deck.ppt").string(),
       (root / "in/").string()});
  std::vector<std::pair<std::string, std::string>> bases;
  for (const auto& input : inputs) {
    EXPECT_TRUE(input.skipped().empty()) << input.pathText();
    bases.emplace_back(input.path().lexically_relative(root).generic_string(),
                       input.outputBase().generic_string());
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"in/.hidden", ".hidden"},
      {"in/_.ppt", "unnamed"},
      {"in/a.", "a"},
      {"in/bad\nname.ppt", "bad_name"},
      {"in/deck.pps", "deck"},
      {"in/deck.ppt", "deck~2"},
      {"in/noext", "noext"},
      {"in/sub/..three.ppt", "sub/..three"},
      {"in/two.dots.ppt", "two.dots"},
      {"other/deck.ppt", "deck~3"},
      // The same directory named again, with a slash: its own bases again,
      // made distinct.
      {"in/.hidden", ".hidden~2"},
      {"in/_.ppt", "unnamed~2"},
      {"in/a.", "a~2"},
      {"in/bad\nname.ppt", "bad_name~2"},
      {"in/deck.pps", "deck~4"},
      {"in/deck.ppt", "deck~5"},
      {"in/noext", "noext~2"},
      {"in/sub/..three.ppt", "sub/..three~2"},
      {"in/two.dots.ppt", "two.dots~2"},
  };
  EXPECT_EQ(bases, expected);
  fs::remove_all(root);
}

TEST(BatchNames, NoOutputNameLeavesTheOutputDirectory) {
  using dfhost::batch::SafeRelative;
  EXPECT_EQ(SafeRelative("/etc/passwd"), fs::path("etc/passwd"));
  EXPECT_EQ(SafeRelative("../../x.ppt"), fs::path("_/_/x.ppt"));
  EXPECT_EQ(SafeRelative("a/./b/../c"), fs::path("a/b/_/c"));
  EXPECT_EQ(SafeRelative("bad\nname"), fs::path("bad_name"));
  EXPECT_EQ(SafeRelative("caf\xE9/d\xC3\xA9j\xC3\xA0"), fs::path("caf_/d\xC3\xA9j\xC3\xA0"));
  EXPECT_TRUE(SafeRelative("/").empty());
}

}  // namespace
