// Every input the fuzzers kept (the minimised corpus of the filter targets)
// and every input that once made them fail (regressions/), replayed through
// the fuzz host in the normal and the ASan build: the host's checks trap,
// the sanitizers report, and nothing may hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_host.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const std::string &dir) {
  std::vector<fs::path> out;
  const fs::path root = fs::path(DF_FUZZ_DIR) / dir;
  if (!fs::exists(root)) return out;
  for (const auto &e : fs::directory_iterator(root))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

void Replay(const std::vector<fs::path> &inputs) {
  for (const fs::path &path : inputs) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    dffuzz::DriveFilter(dffuzz::ParseInput(bytes.data(), bytes.size()), dffuzz::DriveLimits{});
  }
}

TEST(FuzzReplay, RegressionInputs) {
  std::vector<fs::path> inputs = Inputs("regressions");
  ASSERT_FALSE(inputs.empty());
  Replay(inputs);
}

TEST(FuzzReplay, KeptCorpusOfTheFilterTargets) {
  std::vector<fs::path> inputs = Inputs("corpus/fuzz_filter");
  std::vector<fs::path> render = Inputs("corpus/fuzz_render");
  inputs.insert(inputs.end(), render.begin(), render.end());
  Replay(inputs);
}

}  // namespace
