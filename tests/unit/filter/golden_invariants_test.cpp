// Every golden trace keeps the structural rules of the drawing records:
// polygons announce their points, paths and groups close, transforms end
// before the object does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "trace_invariants.h"

namespace {

namespace fs = std::filesystem;

// Built from the path the compiler recorded for this source, so it doesn't depend on the working
// directory; it does need the source tree to be present where the tests run.
fs::path GoldenDir() {
  return fs::path(__FILE__).parent_path() / ".." / ".." / "golden";
}

std::vector<fs::path> Goldens() {
  std::vector<fs::path> files;
  // With an error code the iterator doesn't throw on a missing directory. The list then comes back
  // empty and the caller's ASSERT_FALSE reports the path.
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(GoldenDir(), ec))
    if (entry.path().extension() == ".trace") files.push_back(entry.path());
  // Directory order is unspecified; sorting keeps failures in the same order from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

std::string Read(const fs::path &p) {
  // Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
  // string, with no error from here.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GoldenInvariants, EveryGoldenTraceIsStructurallySound) {
  std::vector<fs::path> files = Goldens();
  ASSERT_FALSE(files.empty()) << "no golden traces under " << GoldenDir();
  for (const fs::path &file : files) {
    std::vector<traceinv::Event> events = traceinv::ParseTrace(Read(file));
    std::vector<std::string> faults = traceinv::Check(events);
    EXPECT_TRUE(faults.empty()) << file.filename() << ":\n" << traceinv::Join(faults);
  }
}

TEST(GoldenInvariants, TheRealSamplesDrawTheirObjects) {
  for (const char *name : {"sample-pp4.trace", "sample-pp3.trace"}) {
    fs::path file = GoldenDir() / name;
    ASSERT_TRUE(fs::exists(file)) << file;
    int pens = 0, brushes = 0;
    for (const traceinv::Event &e : traceinv::ParseTrace(Read(file))) {
      // The id is tested first, so args[0] is read only for attribute events. The comparison adds
      // 0 or 1.
      pens += e.id == DF_RTN_ATTRIBUTE && e.args[0] == DF_ATTR_PEN;
      brushes += e.id == DF_RTN_ATTRIBUTE && e.args[0] == DF_ATTR_BRUSH;
    }
    EXPECT_GT(pens, 0) << name;
    // Compares totals only: a pen and its brush need not be neighbours for this to hold.
    EXPECT_EQ(pens, brushes) << name << ": every pen has its brush";
  }
}

// The checker itself: each rule is caught.
struct BrokenCase {
  const char *name;
  const char *trace;
};
class Checker : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Checker, FindsTheFault) {
  // Passes on any reported fault, so a new case should break one rule only, or another rule may
  // answer for it.
  EXPECT_FALSE(traceinv::Check(traceinv::ParseTrace(GetParam().trace)).empty());
}

// In the polygon cases the second word announces the points and two words make a point. [0 0 1 1]
// holds two, so announcing 3 is short and announcing 1 is long.
INSTANTIATE_TEST_SUITE_P(
    Rules, Checker,
    ::testing::Values(
        BrokenCase{
            "ShortPolygon",
            "38 Object 0x307 8 [2 3]\n38 Object 0x313 16 [0 0 1 1]\n38 Object 0x308 0\n"},
        BrokenCase{
            "LongPolygon",
            "38 Object 0x307 8 [2 1]\n38 Object 0x313 16 [0 0 1 1]\n38 Object 0x308 0\n"},
        BrokenCase{"UnendedPolygon", "38 Object 0x307 8 [2 0]\n5 Break 10 0\n"},
        BrokenCase{
            "InterruptedPolygon",
            "38 Object 0x307 8 [2 0]\n38 Object 0x305 16 [0 0 1 1]\n38 Object 0x308 0\n"},
        BrokenCase{"UnendedPath", "38 Object 0x30A 24 [24 0 0 1 1 0]\n< 0\n"},
        BrokenCase{"UnendedGroup", "38 Object 0x30E 24 [24 0 0 1 1 0]\n5 Break 10 0\n"},
        BrokenCase{"UnendedTransform",
                   "39 Attribute 0x109 44 [1 16 5 5 0 0 0xFFFF0001 0*4]\n5 Break 10 0\n"},
        BrokenCase{"StrayTransformEnd", "39 Attribute 0x109 44 [1 1 0*9]\n"},
        BrokenCase{"OpaqueLeftOn", "39 Attribute 0x107 4 [2]\n5 Break 3 0\n"}),
    [](const ::testing::TestParamInfo<BrokenCase> &info) { return info.param.name; });

// The counterpart of the broken cases: the path closes inside the transform, and the transform
// ends before the closing Break.
TEST(Checker, AcceptsASoundObject) {
  const char *trace =
      "5 Break 10 0\n"
      "39 Attribute 0x109 44 [1 16 5 5 0 0 0xFFFF0001 0*4]\n"
      "38 Object 0x30A 64 [24 0 0 1 1 1 60 0 0 0 0 0x00010001 0x00010001 0*3]\n"
      "38 Object 0x307 8 [2 2]\n38 Object 0x313 16 [0 0 1 1]\n38 Object 0x308 0\n"
      "38 Object 0x30B 0\n38 Object 0x30D 4 [3]\n"
      "39 Attribute 0x109 44 [1 1 0*9]\n"
      "5 Break 2 0\n< 0\n";
  std::vector<std::string> faults = traceinv::Check(traceinv::ParseTrace(trace));
  EXPECT_TRUE(faults.empty()) << traceinv::Join(faults);
}

}  // namespace

namespace {

// The group begun by 0x30E stays open here, which is accepted because the trace carries an Abort.
// The second trace has an open group and no Abort, and must still be reported.
TEST(Checker, AnAbandonedReadLeavesNothingToEnd) {
  const char *trace =
      "5 Break 10 0\n38 Object 0x30E 64 [24 -1 -1 -1 -1 1 2 -1 -1 0*7]\n20 Abort 0\n"
      "< abort\n> VwStreamClose\n< -\n";
  std::vector<std::string> faults = traceinv::Check(traceinv::ParseTrace(trace));
  EXPECT_TRUE(faults.empty()) << traceinv::Join(faults);
  EXPECT_FALSE(traceinv::Check(traceinv::ParseTrace("38 Object 0x30E 64 [24 0 0 1 1 0]\n< -\n"))
                   .empty());
}

}  // namespace
