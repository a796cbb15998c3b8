// Stop and resume with the real filter: a trace stopped at any object
// question holds, once the lines the stop adds are taken out, exactly the
// records of the uninterrupted trace; the same with the reading position
// saved and restored around every read.
#include <gtest/gtest.h>

#include "host_test_support.h"
#ifdef DF_TEST_HAVE_FIXTURES
#include "fixture_writer.h"
#endif

namespace dfhost {
namespace {

using test::Bytes;

constexpr std::string_view kQuestion = "5 Break 10 0\n";
// A stop answer makes the read return at once; the driver reads again, the
// new read opens with its two records and asks about the same object again.
constexpr std::string_view kStopAdds =
    "# stop\n"
    "< 0\n"
    "> VwStreamRead\n"
    "39 Attribute 0x107 4 [1]\n"
    "38 Object 0x103 4 [1]\n"
    "5 Break 10 0\n";

size_t Count(const std::string& text, std::string_view line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

// The trace without what the stop added; fails the test when the stop did
// not add exactly that, right after a question.
std::string WithoutStop(const std::string& trace) {
  const size_t stop = trace.find("\n# stop\n");
  if (stop == std::string::npos) {
    ADD_FAILURE() << "no stop in the trace";
    return trace;
  }
  const size_t at = stop + 1;
  EXPECT_GE(at, kQuestion.size());
  EXPECT_EQ(trace.substr(at - kQuestion.size(), kQuestion.size()), kQuestion)
      << "the stop does not follow a question";
  EXPECT_EQ(trace.substr(at, kStopAdds.size()), kStopAdds)
      << "context: " << trace.substr(at > 200 ? at - 200 : 0, 600);
  std::string stripped = trace;
  stripped.erase(at, kStopAdds.size());
  return stripped;
}

struct Document {
  std::string name;
  Bytes bytes;
  uint16_t formatId;
};

std::vector<Document> Documents() {
  std::vector<Document> documents;
  documents.push_back(
      {"PowerPoint_4", test::ReadFile(test::SamplePath("PowerPoint_4.ppt")), DF_FORMAT_LE4});
#ifdef DF_TEST_HAVE_FIXTURES
  for (const char* name : {"stop-resume", "be4-prefix-compound"}) {
    const dffix::NamedFixture* fixture = dffix::FindFixture(name);
    if (fixture == nullptr) continue;
    documents.push_back({name, dffix::WriteDeck(fixture->make()), fixture->formatId});
  }
#endif
  return documents;
}

class StopResumeTest : public testing::TestWithParam<bool> {};

TEST_P(StopResumeTest, EveryStopPointResumesWithoutLosingOrRepeatingRecords) {
  const bool saveRestore = GetParam();
  for (const Document& document : Documents()) {
    SCOPED_TRACE(document.name);
    const test::TraceRun whole = test::TraceWithFilter(document.bytes, document.formatId);
    ASSERT_EQ(whole.result.end, DocumentEnd::Completed) << whole.trace;
    const size_t questions = Count(whole.trace, kQuestion);
    ASSERT_GT(questions, 2u) << "too few objects to show anything";
    if (saveRestore) {
      EXPECT_EQ(test::TraceWithFilter(document.bytes, document.formatId, {}, true).trace,
                whole.trace);
    }
    for (uint32_t n = 1; n <= questions + 1; ++n) {
      SCOPED_TRACE("stop at " + std::to_string(n));
      const test::TraceRun stopped =
          test::TraceWithFilter(document.bytes, document.formatId, {n, false}, saveRestore);
      EXPECT_EQ(stopped.result.end, DocumentEnd::Completed);
      EXPECT_EQ(stopped.subFilesLeftOpen, 0u);
      if (n > questions) {
        EXPECT_EQ(stopped.trace, whole.trace)
            << "a stop beyond the last question changed the trace";
        continue;
      }
      EXPECT_EQ(Count(stopped.trace, "# stop\n"), 1u);
      EXPECT_EQ(WithoutStop(stopped.trace), whole.trace);
      if (testing::Test::HasFailure()) return;  // one broken stop point says enough
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, StopResumeTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "SaveRestoreAroundEveryRead" : "Plain";
                         });

TEST(FilterRun, NothingIsLeftOpenAfterAnyDocument) {
  for (const Document& document : Documents()) {
    SCOPED_TRACE(document.name);
    const test::TraceRun run = test::TraceWithFilter(document.bytes, document.formatId);
    EXPECT_EQ(run.subFilesLeftOpen, 0u);
  }
}

}  // namespace
}  // namespace dfhost
