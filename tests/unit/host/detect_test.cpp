// Format detection: every container, byte order and generation.
#include "host/io/detect.h"

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace dfhost {
namespace {

using test::Bytes;

enum class Wrap { Plain, Compound, Prefix, PrefixCompound };

Bytes Wrapped(Wrap wrap, const Bytes& data) {
  switch (wrap) {
    case Wrap::Plain:
      return data;
    case Wrap::Compound:
      return test::CompoundFile({{"\x05SummaryInformation", {0}}, {"PP40", data}});
    case Wrap::Prefix:
      return test::WithPrefix(data);
    case Wrap::PrefixCompound:
      return test::WithPrefix(test::CompoundFile({{"PP40", data}}));
  }
  return {};
}

struct DetectCase {
  const char* name;
  Wrap wrap;
  bool bigEndian;
  uint32_t generation;
  uint16_t formatId;
};

class DetectTest : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, NamesTheFormatId) {
  const DetectCase& c = GetParam();
  const Bytes file = Wrapped(c.wrap, test::DataHeader(c.bigEndian, c.generation));
  const Detection d = DetectFormat(std::make_shared<MemorySource>(file));
  EXPECT_EQ(d.formatId, c.formatId) << std::hex << d.formatId;
  EXPECT_EQ(d.bigEndian, c.bigEndian);
  EXPECT_EQ(d.generation, c.generation);
  EXPECT_EQ(d.prefixed, c.wrap == Wrap::Prefix || c.wrap == Wrap::PrefixCompound);
  EXPECT_EQ(d.compound, c.wrap == Wrap::Compound || c.wrap == Wrap::PrefixCompound);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, DetectTest,
    testing::Values(
        DetectCase{"le4", Wrap::Plain, false, 4, DF_FORMAT_LE4},
        DetectCase{"le3", Wrap::Plain, false, 3, DF_FORMAT_LE3},
        DetectCase{"be4", Wrap::Plain, true, 4, DF_FORMAT_BE4},
        DetectCase{"be3", Wrap::Plain, true, 3, DF_FORMAT_BE3},
        DetectCase{"le5", Wrap::Plain, false, 5, DF_FORMAT_LE4},
        DetectCase{"le4_compound", Wrap::Compound, false, 4, DF_FORMAT_LE4},
        DetectCase{"le3_compound", Wrap::Compound, false, 3, DF_FORMAT_LE3},
        DetectCase{"be4_compound", Wrap::Compound, true, 4, DF_FORMAT_BE4},
        DetectCase{"be3_compound", Wrap::Compound, true, 3, DF_FORMAT_BE3},
        DetectCase{"be4_prefix", Wrap::Prefix, true, 4, DF_FORMAT_PREFIX4},
        DetectCase{"be3_prefix", Wrap::Prefix, true, 3, DF_FORMAT_PREFIX3},
        DetectCase{"le4_prefix", Wrap::Prefix, false, 4, DF_FORMAT_PREFIX4},
        DetectCase{"be4_prefix_compound", Wrap::PrefixCompound, true, 4, DF_FORMAT_PREFIX4},
        DetectCase{"be3_prefix_compound", Wrap::PrefixCompound, true, 3, DF_FORMAT_PREFIX3}),
    [](const testing::TestParamInfo<DetectCase>& info) { return info.param.name; });

struct FailureCase {
  const char* name;
  Bytes file;
  DetectFailure failure;
  const char* reason;
};

class DetectFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(DetectFailureTest, SaysWhyInOneLine) {
  const FailureCase& c = GetParam();
  try {
    DetectFormat(std::make_shared<MemorySource>(c.file));
    FAIL() << "detected a format";
  } catch (const DetectError& error) {
    EXPECT_EQ(error.failure(), c.failure);
    EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
  }
}

Bytes Text() {
  const std::string text = "Hello, this is a text file and not a presentation at all.\n";
  return Bytes(text.begin(), text.end());
}

Bytes Truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DetectFailureTest,
    testing::Values(
        FailureCase{"empty", {}, DetectFailure::NotPresentation, "empty file"},
        FailureCase{"text", Text(), DetectFailure::NotPresentation, "not a presentation"},
        FailureCase{"generation2", test::DataHeader(false, 2), DetectFailure::NotPresentation,
                    "generation-2 presentation: not a format the filter reads"},
        FailureCase{"generation2_be", test::DataHeader(true, 2), DetectFailure::NotPresentation,
                    "generation-2"},
        FailureCase{"generation0_prefix", test::WithPrefix(test::DataHeader(true, 0)),
                    DetectFailure::NotPresentation, "generation-0"},
        FailureCase{"magic_only", Truncated(test::DataHeader(false, 4), 6),
                    DetectFailure::NotPresentation, "truncated"},
        FailureCase{"compound_without_pp40", test::CompoundFile({{"Other", {1, 2, 3}}}),
                    DetectFailure::NoStream, "without a \"PP40\" stream"},
        FailureCase{
            "compound_damaged",
            Truncated(test::CompoundFile({{"PP40", test::DataHeader(false, 4, 9000)}}), 600),
            DetectFailure::NoStream, "damaged compound file"},
        FailureCase{"pp40_not_presentation", test::CompoundFile({{"PP40", Text()}}),
                    DetectFailure::NotPresentation, "no presentation data"},
        FailureCase{"prefix_of_text", test::WithPrefix(Text()), DetectFailure::NotPresentation,
                    "not a presentation"},
        // The magic bytes one byte off are not the magic.
        FailureCase{"shifted_magic", test::WithPrefix(test::DataHeader(false, 4), 1),
                    DetectFailure::NotPresentation, "not a presentation"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(DetectSamples, RealFilesOpenAsTheirFormats) {
  EXPECT_EQ(
      DetectFormat(std::make_shared<PlainFileSource>(test::SamplePath("PowerPoint_4.ppt")))
          .formatId,
      DF_FORMAT_LE4);
  EXPECT_EQ(
      DetectFormat(std::make_shared<PlainFileSource>(test::SamplePath("PowerPoint_3.ppt")))
          .formatId,
      DF_FORMAT_LE3);
}

}  // namespace
}  // namespace dfhost
