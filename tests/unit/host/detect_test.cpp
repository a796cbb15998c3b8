// Format detection: every container, byte order and generation.
#include "host/io/detect.h"

#include <gtest/gtest.h>

#include "host_test_support.h"

namespace dfhost {
namespace {

using test::Bytes;

// Checks DetectFormat and Identify on files built in memory: a data header of a chosen byte order
// and generation, placed bare, in a compound file, after a prefix, or both. The first suite checks
// the format id and the facts found with it, the second the failure kind and reason that
// DetectFormat throws. The third shows that Identify returns a description even for files
// DetectFormat rejects. The last tests bound how much of a large file is read and open real
// samples from disk.
enum class Wrap { Plain, Compound, Prefix, PrefixCompound };

Bytes Wrapped(Wrap wrap, const Bytes& data) {
  switch (wrap) {
    case Wrap::Plain:
      return data;
    case Wrap::Compound:
      // The second stream beside "PP40" means the data has to be found by the stream's name.
      return test::CompoundFile({{"\x05SummaryInformation", {0}}, {"PP40", data}});
    case Wrap::Prefix:
      return test::WithPrefix(data);
    case Wrap::PrefixCompound:
      // The compound file is built first and the prefix goes before the whole of it, not before
      // the data inside the stream.
      return test::WithPrefix(test::CompoundFile({{"PP40", data}}));
  }
  // Reached only by a value outside the enumerators; it keeps the function from ending without a
  // return value.
  return {};
}

struct DetectCase {
  const char* name;
  Wrap wrap;
  bool bigEndian;
  uint32_t generation;
  // The expected id. It depends on the byte order for plain and compound files, but not for
  // prefixed ones.
  uint16_t formatId;
};

class DetectTest : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, NamesTheFormatId) {
  const DetectCase& c = GetParam();
  const Bytes file = Wrapped(c.wrap, test::DataHeader(c.bigEndian, c.generation));
  const Detection d = DetectFormat(std::make_shared<MemorySource>(file));
  // Failures print the id in hexadecimal, the form in which the format ids are usually written.
  EXPECT_EQ(d.formatId, c.formatId) << std::hex << d.formatId;
  EXPECT_EQ(d.bigEndian, c.bigEndian);
  EXPECT_EQ(d.generation, c.generation);
  // Both expectations are derived from the wrapping, so PrefixCompound must set prefixed and
  // compound together.
  EXPECT_EQ(d.prefixed, c.wrap == Wrap::Prefix || c.wrap == Wrap::PrefixCompound);
  EXPECT_EQ(d.compound, c.wrap == Wrap::Compound || c.wrap == Wrap::PrefixCompound);
}

// A compound file has the same id as the plain data inside it. After a prefix both byte orders
// share one id, so be4_prefix and le4_prefix differ only in bigEndian. Generation 5 gets the id of
// generation 4 but is still reported as 5.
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
  // A part of the message, so the wording around it may change without touching the cases.
  const char* reason;
};

class DetectFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(DetectFailureTest, SaysWhyInOneLine) {
  const FailureCase& c = GetParam();
  try {
    DetectFormat(std::make_shared<MemorySource>(c.file));
    // Reached only if nothing was thrown. FAIL records the failure and returns; it does not throw,
    // so the handler below cannot swallow it.
    FAIL() << "detected a format";
  } catch (const DetectError& error) {
    EXPECT_EQ(error.failure(), c.failure);
    EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    // The command line prints this message as a single error line, so it may hold no newline.
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
  }
}

Bytes Text() {
  const std::string text = "Hello, this is a text file and not a presentation at all.\n";
  // Copying by range leaves out the terminating zero, so the bytes are purely text.
  return Bytes(text.begin(), text.end());
}

// Takes its own copy, so the caller's bytes stay whole. The size must not exceed the length, since
// resize would then append zeros instead of cutting.
Bytes Truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// The compound sample cut where its directory and the head of its "PP40"
// stream are whole, and the rest of the stream is missing.
Bytes StreamCutShort() {
  // The offset fits the layout of this one sample; another file in its place would need its own.
  return Truncated(test::ReadFile(test::SamplePath("PowerPoint_4.ppt")), 25600);
}

// NoStream means the compound file yields no readable "PP40" stream, whether absent, damaged or
// cut short. NotPresentation means data was reached but is not a deck the filter reads, as when
// "PP40" holds plain text. The damaged case keeps 600 bytes: the 512-byte header of a compound
// file and 88 bytes after it, far short of the 9000 bytes of data.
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
        FailureCase{"pp40_cut_short", StreamCutShort(), DetectFailure::NoStream,
                    "stream cannot be read"},
        FailureCase{"prefix_of_text", test::WithPrefix(Text()), DetectFailure::NotPresentation,
                    "not a presentation"},
        // The magic bytes one byte off are not the magic.
        FailureCase{"shifted_magic", test::WithPrefix(test::DataHeader(false, 4), 1),
                    DetectFailure::NotPresentation, "not a presentation"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

struct IdentifyCase {
  const char* name;
  Bytes file;
  // Finer than DetectFailure: older, newer and damaged presentations, other compound files,
  // unknown data and an empty file each have their own kind.
  FileKind kind;
  const char* mimeType;
  // Compared with Name(), which joins the application, its version and its platform as far as they
  // are known.
  const char* formatName;
  const char* container;
  // Also decides whether a reason is expected: a readable file must have none, and any other must
  // give one.
  bool readable;
};

class IdentifyTest : public testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyTest, NamesTheFormatAsARegistryWould) {
  const IdentifyCase& c = GetParam();
  // Called without a try block: a file that cannot be read comes back as a kind and a reason, not
  // as an exception.
  const Identification id = Identify(std::make_shared<MemorySource>(c.file));
  EXPECT_EQ(id.kind, c.kind);
  EXPECT_EQ(id.mimeType, c.mimeType);
  EXPECT_EQ(id.Name(), c.formatName);
  EXPECT_EQ(id.container, c.container);
  EXPECT_EQ(id.readable, c.readable);
  // What cannot be read says why, as the format's detection does.
  EXPECT_EQ(id.reason.empty(), c.readable) << id.reason;
}

// The "Current User" stream of the later format: a record header, the size
// of the fixed part, then the token of 1997 and later.
Bytes CurrentUser() {
  // With this stream present the newer format is named "PowerPoint 97-2003"; without it only
  // "PowerPoint 95 or later" can be said, as the cases "newer" and "newer_without_user" show.
  return {0, 0, 0xF6, 0x0F, 0x14, 0, 0, 0, 0x14, 0, 0, 0, 0x5F, 0xC0, 0x91, 0xE3};
}

// Shared by readable, older, newer and damaged presentations alike, so the MIME type alone does
// not tell whether a deck can be read.
const char* const kPpt = "application/vnd.ms-powerpoint";

// The name says no more than the bytes do. Six bytes of a header give the byte order but no
// generation, hence "PowerPoint (Windows)", and a "PP40" stream that is cut short or holds text
// gives just "PowerPoint". Both of those streams count as DamagedPresentation here, although
// DetectFormat fails with NoStream for the first and NotPresentation for the second.
INSTANTIATE_TEST_SUITE_P(
    Files, IdentifyTest,
    testing::Values(
        IdentifyCase{"le4", test::DataHeader(false, 4), FileKind::Presentation, kPpt,
                     "PowerPoint 4.0 (Windows)", "plain file", true},
        IdentifyCase{"be3", test::DataHeader(true, 3), FileKind::Presentation, kPpt,
                     "PowerPoint 3.0 (Mac)", "plain file", true},
        IdentifyCase{"le3_compound", Wrapped(Wrap::Compound, test::DataHeader(false, 3)),
                     FileKind::Presentation, kPpt, "PowerPoint 3.0 (Windows)",
                     "compound file, \"PP40\" stream", true},
        // The prefix is the Mac's, whatever the byte order of the data.
        IdentifyCase{"le4_prefix", test::WithPrefix(test::DataHeader(false, 4)),
                     FileKind::Presentation, kPpt, "PowerPoint 4.0 (Mac)",
                     "plain file after a 128-byte prefix", true},
        IdentifyCase{"be4_prefix_compound",
                     Wrapped(Wrap::PrefixCompound, test::DataHeader(true, 4)),
                     FileKind::Presentation, kPpt, "PowerPoint 4.0 (Mac)",
                     "compound file, \"PP40\" stream after a 128-byte prefix", true},
        IdentifyCase{"le5", test::DataHeader(false, 5), FileKind::Presentation, kPpt,
                     "PowerPoint generation 5 (Windows)", "plain file", true},
        IdentifyCase{"generation2", test::DataHeader(false, 2), FileKind::OlderPresentation,
                     kPpt, "PowerPoint 2.0 (Windows)", "plain file", false},
        IdentifyCase{"generation2_compound", Wrapped(Wrap::Compound, test::DataHeader(true, 2)),
                     FileKind::OlderPresentation, kPpt, "PowerPoint 2.0 (Mac)",
                     "compound file, \"PP40\" stream", false},
        IdentifyCase{"magic_only", Truncated(test::DataHeader(false, 4), 6),
                     FileKind::DamagedPresentation, kPpt, "PowerPoint (Windows)", "plain file",
                     false},
        // Its head would name a readable deck, but no command could read it.
        IdentifyCase{"pp40_cut_short", StreamCutShort(), FileKind::DamagedPresentation, kPpt,
                     "PowerPoint", "compound file, \"PP40\" stream", false},
        IdentifyCase{"pp40_of_text", test::CompoundFile({{"PP40", Text()}}),
                     FileKind::DamagedPresentation, kPpt, "PowerPoint",
                     "compound file, \"PP40\" stream", false},
        IdentifyCase{"newer",
                     test::CompoundFile({{"Current User", CurrentUser()},
                                         {"PowerPoint Document", {0x0F, 0, 0xE8, 3}}}),
                     FileKind::NewerPresentation, kPpt, "PowerPoint 97-2003",
                     "compound file, \"PowerPoint Document\" stream", false},
        IdentifyCase{"newer_without_user",
                     test::CompoundFile({{"PowerPoint Document", {0x0F, 0, 0xE8, 3}}}),
                     FileKind::NewerPresentation, kPpt, "PowerPoint 95 or later",
                     "compound file, \"PowerPoint Document\" stream", false},
        IdentifyCase{"word", test::WithPrefix(test::CompoundFile({{"WordDocument", {1}}})),
                     FileKind::OtherCompound, "application/msword", "Word",
                     "compound file after a 128-byte prefix", false},
        IdentifyCase{"excel", test::CompoundFile({{"Workbook", {1}}}), FileKind::OtherCompound,
                     "application/vnd.ms-excel", "Excel", "compound file", false},
        IdentifyCase{"other_compound", test::CompoundFile({{"Other", {1}}}),
                     FileKind::OtherCompound, "application/x-ole-storage", "compound file",
                     "compound file", false},
        IdentifyCase{
            "damaged_compound",
            Truncated(test::CompoundFile({{"PP40", test::DataHeader(false, 4, 9000)}}), 600),
            FileKind::DamagedCompound, "application/x-ole-storage", "compound file",
            "compound file (damaged)", false},
        IdentifyCase{"text", Text(), FileKind::Unknown, "application/octet-stream", "unknown",
                     "unknown", false},
        IdentifyCase{"empty",
                     {},
                     FileKind::Empty,
                     "application/x-zerosize",
                     "empty file",
                     "unknown",
                     false}),
    [](const testing::TestParamInfo<IdentifyCase>& info) { return info.param.name; });

TEST(Identify, ANewerPresentationIsNoStreamWithItsOwnReason) {
  const Bytes file = test::CompoundFile(
      {{"Current User", CurrentUser()}, {"PowerPoint Document", {0x0F, 0, 0xE8, 3}}});
  try {
    DetectFormat(std::make_shared<MemorySource>(file));
    FAIL() << "detected a format";
  } catch (const DetectError& error) {
    EXPECT_EQ(error.failure(), DetectFailure::NoStream);
    // The message is compared whole, unlike in the failure cases above, so any change of wording
    // shows up here.
    EXPECT_EQ(std::string(error.what()),
              "PowerPoint 97-2003 presentation (a \"PowerPoint Document\" stream): a newer "
              "format than the filter reads");
  }
}

// Counts the bytes read from it.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  // Passes the read on to the memory source and adds up what was returned, not what was asked for.
  // Reading the same range twice counts twice.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) const override {
    const int64_t got = bytes_.ReadAt(offset, buffer, count);
    // The result is signed, and a negative one converted to uint64_t would become a huge count, so
    // only positive results are added.
    if (got > 0) read += static_cast<uint64_t>(got);
    return got;
  }
  // Mutable because ReadAt is const in the interface. It is a plain integer, so the source suits
  // reads from one thread at a time.
  mutable uint64_t read = 0;

 private:
  MemorySource bytes_;
};

// A collection holds large files of other applications: naming them reads
// their header and directory, not their streams.
TEST(Identify, ReadsNoStreamOfALargeCompoundFileOfAnotherKind) {
  // Kept as a CountingSource pointer so that the count can be read after Identify has used the
  // object through its base class. The first stream is 8 << 20, or 8388608, bytes, which dwarfs
  // the header and directory.
  auto file = std::make_shared<CountingSource>(
      test::CompoundFile({{"WordDocument", Bytes(8 << 20, 0x11)}, {"1Table", Bytes(4096, 2)}}));
  const Identification id = Identify(file);
  EXPECT_EQ(id.format, "Word");
  // A sixteenth of a file just over 8 MiB is a little more than 512 KiB: ample for the directory
  // and the sector tables, but far too little for the large stream to be read through.
  EXPECT_LT(file->read, file->size() / 16) << file->read << " of " << file->size();
}

// Goes through PlainFileSource, so detection is also tried on files on disk and on decks that the
// helpers of these tests did not build.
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
