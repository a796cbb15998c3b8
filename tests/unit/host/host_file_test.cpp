// The HostFile objects: plain files, the prefix view and compound streams.
#include "host/io/host_file.h"

#include <glib-object.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "host/io/metadata.h"
#include "host_test_support.h"

namespace dfhost {
namespace {

using test::Bytes;

// Byte i holds i modulo 256, so the bytes a read returns tell where it took place.
Bytes Counting(size_t size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// Records what the file objects report.
class EventLog final : public FileEventSink {
 public:
  // Gives lines such as "open 8 0": the kind asked for, then the result.
  void SubFileOpened(uint32_t kind, const SubFileSpec*, int32_t result) override {
    lines.push_back("open " + std::to_string(kind) + " " + std::to_string(result));
  }
  void SubFileClosed(std::string_view label) override {
    lines.push_back("close " + std::string(label));
  }
  std::vector<std::string> lines;
};

// Reads up to `count` bytes and returns those delivered. `got` starts at a wrong value, so a Read
// that failed to set it would give 57005 bytes instead of passing as empty.
Bytes ReadSome(HostFile* file, uint32_t count, int32_t* status = nullptr) {
  Bytes bytes(count);
  uint32_t got = 0xDEAD;
  const int32_t result = file->Read(file, bytes.data(), count, &got);
  if (status != nullptr) *status = result;
  bytes.resize(got);
  return bytes;
}

// The preset is a position these tests never expect, so a Tell that leaves it unset shows up.
uint32_t TellOf(HostFile* file) {
  uint32_t position = 0xFFFF;
  EXPECT_EQ(file->Tell(file, &position), 0);
  return position;
}

// The defaults ask for what the prefix view needs: from byte DF_PREFIX_BYTES to the parent's end.
SubFileSpec RangeSpec(HostFile* parent, uint32_t start = DF_PREFIX_BYTES,
                      uint32_t length = DF_RANGE_TO_END) {
  SubFileSpec request{};
  request.Parent = parent;
  request.u.Range.Start = start;
  request.u.Range.Length = length;
  return request;
}

// Copies one byte less than the field holds. The rest of the zeroed request ends the name with a
// NUL, and a longer name is cut.
SubFileSpec StreamSpec(HostFile* parent, const char* name) {
  SubFileSpec request{};
  request.Parent = parent;
  std::strncpy(request.u.StreamName, name, sizeof request.u.StreamName - 1);
  return request;
}

// The 300 bytes go past 255, so positions that need more than one byte are covered too.
TEST(PlainFile, ReadsSeeksAndTellsOverAFileOnDisk) {
  test::TempDir dir;
  test::WriteFile(dir / "f", Counting(300));
  FileSession session;
  HostFile* file = session.OpenRoot(std::make_shared<PlainFileSource>(dir / "f")).c_file();

  EXPECT_EQ(TellOf(file), 0u);
  EXPECT_EQ(ReadSome(file, 4), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(TellOf(file), 4u);
  ASSERT_EQ(file->Seek(file, DF_SEEK_FROM_START, 250), 0);
  // 300 - 250 leaves 50 of the 100 bytes asked for.
  EXPECT_EQ(ReadSome(file, 100).size(), 50u);  // short read at the end
  EXPECT_EQ(TellOf(file), 300u);
  // Preset to neither success nor a likely answer, so the 0 below must come from Read.
  int32_t status = -7;
  EXPECT_TRUE(ReadSome(file, 10, &status).empty());  // the end: 0 bytes, success
  EXPECT_EQ(status, 0);

  ASSERT_EQ(file->Seek(file, DF_SEEK_FROM_END, 0), 0);  // from the end
  EXPECT_EQ(TellOf(file), 300u);
  // The offset travels as unsigned but is taken as signed: 300 - 8 = 292.
  ASSERT_EQ(file->Seek(file, DF_SEEK_FROM_END, static_cast<uint32_t>(-8)), 0);
  EXPECT_EQ(TellOf(file), 292u);
  // Byte 292 holds 292 - 256 = 36.
  EXPECT_EQ(ReadSome(file, 1), Bytes{292 & 0xFF});
  // Before the start is refused and leaves the position alone.
  EXPECT_NE(file->Seek(file, DF_SEEK_FROM_END, static_cast<uint32_t>(-301)), 0);
  // 292 plus the one byte just read; the refused seek to 300 - 301 = -1 changed nothing.
  EXPECT_EQ(TellOf(file), 293u);
  // An unknown origin is refused.
  EXPECT_NE(file->Seek(file, 7, 0), 0);
  // Past the end is a position; reading there gives nothing.
  ASSERT_EQ(file->Seek(file, DF_SEEK_FROM_START, 5000), 0);
  EXPECT_EQ(TellOf(file), 5000u);
  EXPECT_TRUE(ReadSome(file, 4).empty());
  EXPECT_NE(file->QueryFile(file, DF_QUERY_IS_COMPOUND, nullptr), 0);
}

TEST(PlainFile, RefusesWhatIsNotARegularReadableFile) {
  test::TempDir dir;
  EXPECT_THROW(PlainFileSource(dir.path()), FileError);
  EXPECT_THROW(PlainFileSource(dir / "missing"), FileError);
  // EXPECT_THROW sees only the type, so the message is checked by a catch of its own.
  try {
    PlainFileSource source(dir.path());
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "is a directory");
  }
}

TEST(PrefixView, PositionZeroIsParentPosition128) {
  EventLog events;
  FileSession session(&events);
  HostFile* file = session.OpenRoot(std::make_shared<MemorySource>(Counting(200))).c_file();
  // Moves the parent first, to show below that the view neither starts from this position nor
  // changes it.
  ASSERT_EQ(file->Seek(file, DF_SEEK_FROM_START, 10), 0);

  HostFile* view = nullptr;
  const SubFileSpec request = RangeSpec(file);
  ASSERT_EQ(file->OpenSubFile(&view, DF_SUBFILE_RANGE, &request, 1), 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(TellOf(view), 0u);
  // The view's first byte is the parent's byte 128.
  EXPECT_EQ(ReadSome(view, 2), (Bytes{128, 129}));
  ASSERT_EQ(view->Seek(view, DF_SEEK_FROM_END, 0), 0);
  EXPECT_EQ(TellOf(view), 72u);  // 200 - 128
  ASSERT_EQ(view->Seek(view, DF_SEEK_FROM_END, static_cast<uint32_t>(-1)), 0);
  // Only the last byte is left, at parent position 199, so five asked for give one.
  EXPECT_EQ(ReadSome(view, 5), Bytes{199});
  // The view has a position of its own.
  EXPECT_EQ(TellOf(file), 10u);
  EXPECT_EQ(session.openSubFiles(), 1u);
  EXPECT_EQ(view->Close(view), 0);
  EXPECT_EQ(session.openSubFiles(), 0u);
  // A range is reported as "prefix" when it closes, not by a stream name.
  EXPECT_EQ(events.lines, (std::vector<std::string>{"open 8 0", "close prefix"}));
}

// The range starts at 128 in a file of 100 bytes. Opening it still succeeds, and its size has to
// come out as 0 and not as the wrapped result of 100 - 128.
TEST(PrefixView, OfAShortFileIsEmpty) {
  FileSession session;
  HostFile* file = session.OpenRoot(std::make_shared<MemorySource>(Counting(100))).c_file();
  HostFile* view = nullptr;
  const SubFileSpec request = RangeSpec(file);
  ASSERT_EQ(file->OpenSubFile(&view, DF_SUBFILE_RANGE, &request, 1), 0);
  EXPECT_TRUE(ReadSome(view, 4).empty());
  ASSERT_EQ(view->Seek(view, DF_SEEK_FROM_END, 0), 0);
  EXPECT_EQ(TellOf(view), 0u);
}

// Three bytes from position 20, though the parent has 200 and ten are asked for.
TEST(PrefixView, LengthOtherThanToTheEndBoundsTheView) {
  FileSession session;
  HostFile* file = session.OpenRoot(std::make_shared<MemorySource>(Counting(200))).c_file();
  HostFile* view = nullptr;
  const SubFileSpec request = RangeSpec(file, 20, 3);
  ASSERT_EQ(file->OpenSubFile(&view, DF_SUBFILE_RANGE, &request, 1), 0);
  EXPECT_EQ(ReadSome(view, 10), (Bytes{20, 21, 22}));
}

// Two streams open at once are counted separately and can be closed in another order than they
// were opened; the events follow the order of the calls.
TEST(CompoundFile, QueryAnswersZeroAndStreamsOpenByName) {
  const Bytes pp40 = Counting(5000);
  const Bytes summary = {1, 2, 3};
  EventLog events;
  FileSession session(&events);
  HostFile* file = session
                       .OpenRoot(std::make_shared<MemorySource>(test::CompoundFile(
                           {{"PP40", pp40}, {"\x05SummaryInformation", summary}})))
                       .c_file();
  EXPECT_EQ(file->QueryFile(file, DF_QUERY_IS_COMPOUND, nullptr), 0);
  // A query other than the compound one is refused even on a compound file.
  EXPECT_NE(file->QueryFile(file, 3, nullptr), 0);

  HostFile* stream = nullptr;
  const SubFileSpec request = StreamSpec(file, "PP40");
  ASSERT_EQ(file->OpenSubFile(&stream, DF_SUBFILE_STREAM, &request, 1), 0);
  // Asks for more than the 5000 bytes there are, so the end of the stream is checked along with
  // its content.
  EXPECT_EQ(ReadSome(stream, 6000), pp40);
  // The stream's own bytes are asked about here, not the file that holds it.
  EXPECT_NE(stream->QueryFile(stream, DF_QUERY_IS_COMPOUND, nullptr), 0);

  HostFile* properties = nullptr;
  // The \x05 is a single control byte that belongs to the stream's name; the escape ends there
  // because S is no hex digit.
  const SubFileSpec summarySpec = StreamSpec(file, "\x05SummaryInformation");
  ASSERT_EQ(file->OpenSubFile(&properties, DF_SUBFILE_STREAM, &summarySpec, 1), 0);
  EXPECT_EQ(ReadSome(properties, 10), summary);
  EXPECT_EQ(session.openSubFiles(), 2u);

  EXPECT_EQ(properties->Close(properties), 0);
  EXPECT_EQ(stream->Close(stream), 0);
  EXPECT_EQ(session.openSubFiles(), 0u);
  EXPECT_EQ(events.lines,
            (std::vector<std::string>{"open 11 0", "open 11 0", "close \x05SummaryInformation",
                                      "close PP40"}));
}

TEST(CompoundFile, MissingStreamsAndPlainFilesAnswerNonZero) {
  EventLog events;
  FileSession session(&events);
  HostFile* compound = session
                           .OpenRoot(std::make_shared<MemorySource>(
                               test::CompoundFile({{"Other", Counting(10)}})))
                           .c_file();
  // Starts as a non-null dummy, so the null below proves that a failed open clears the caller's
  // handle.
  HostFile* stream = reinterpret_cast<HostFile*>(0x1);
  SubFileSpec request = StreamSpec(compound, "PP40");
  EXPECT_NE(compound->OpenSubFile(&stream, DF_SUBFILE_STREAM, &request, 1), 0);
  EXPECT_EQ(stream, nullptr);
  // A name that fills the field without its NUL is refused.
  std::memset(request.u.StreamName, 'P', sizeof request.u.StreamName);
  // There is no end within the field, so a search for one would run on into the memory behind it.
  EXPECT_NE(compound->OpenSubFile(&stream, DF_SUBFILE_STREAM, &request, 1), 0);
  // Unknown kinds and a missing parent.
  request = StreamSpec(compound, "Other");
  // The stream name is valid this time, so the refusal is due to the kind alone.
  EXPECT_NE(compound->OpenSubFile(&stream, 9, &request, 1), 0);
  // The parent must be given in the request even though the call is already made on a file.
  request.Parent = nullptr;
  EXPECT_NE(compound->OpenSubFile(&stream, DF_SUBFILE_STREAM, &request, 1), 0);

  FileSession plainSession;
  HostFile* plain =
      plainSession.OpenRoot(std::make_shared<MemorySource>(test::DataHeader(false, 4)))
          .c_file();
  request = StreamSpec(plain, "PP40");
  EXPECT_NE(plain->OpenSubFile(&stream, DF_SUBFILE_STREAM, &request, 1), 0);
  // A failed open leaves nothing to close.
  EXPECT_EQ(plainSession.openSubFiles(), 0u);
}

TEST(CompoundFile, ADamagedCompoundFileIsNotCompound) {
  Bytes bytes = test::CompoundFile({{"PP40", Counting(5000)}});
  // A check of the signature alone would still call this file compound.
  bytes.resize(600);  // the signature stays, the directory is gone
  FileSession session;
  HostFile* file = session.OpenRoot(std::make_shared<MemorySource>(bytes)).c_file();
  EXPECT_NE(file->QueryFile(file, DF_QUERY_IS_COMPOUND, nullptr), 0);
}

TEST(CompoundFile, DetectedBehindThePrefixView) {
  const Bytes pp40 = Counting(700);
  FileSession session;
  HostFile* file = session
                       .OpenRoot(std::make_shared<MemorySource>(
                           test::WithPrefix(test::CompoundFile({{"PP40", pp40}}))))
                       .c_file();
  // The prefix comes first here, so the compound file begins at byte 128 and only the view sees it
  // at position 0.
  EXPECT_NE(file->QueryFile(file, DF_QUERY_IS_COMPOUND, nullptr), 0);
  HostFile* view = nullptr;
  const SubFileSpec range = RangeSpec(file);
  ASSERT_EQ(file->OpenSubFile(&view, DF_SUBFILE_RANGE, &range, 1), 0);
  EXPECT_EQ(view->QueryFile(view, DF_QUERY_IS_COMPOUND, nullptr), 0);
  HostFile* stream = nullptr;
  const SubFileSpec request = StreamSpec(view, "PP40");
  ASSERT_EQ(view->OpenSubFile(&stream, DF_SUBFILE_STREAM, &request, 1), 0);
  EXPECT_EQ(ReadSome(stream, 1000), pp40);
  // Closing the view first does not take the stream's bytes with it.
  EXPECT_EQ(view->Close(view), 0);
  ASSERT_EQ(stream->Seek(stream, DF_SEEK_FROM_START, 1), 0);
  EXPECT_EQ(ReadSome(stream, 2), (Bytes{1, 2}));
}

// A compound file on disk is read into memory for libgsf, one in memory is
// read where it lies: both give the same answers, in the prefix view too.
TEST(CompoundFile, OnDiskItReadsAsInMemory) {
  // The two sizes are stored in different ways inside a compound file, so both ways of reading are
  // covered.
  const Bytes pp40 = Counting(5000);  // in the file's own sectors
  const Bytes small = Counting(300);  // in the small streams' sectors
  const Bytes sound = test::CompoundFile({{"PP40", pp40}, {"Small", small}});
  Bytes damaged = sound;
  damaged.resize(600);
  // One file content and the only start position at which it must be recognized.
  struct Case {
    const char* name;
    Bytes bytes;
    int64_t compoundAt;  // -1: nowhere
  };
  const std::vector<Case> cases = {
      {"sound", sound, 0},
      {"behind the prefix", test::WithPrefix(sound), DF_PREFIX_BYTES},
      {"damaged", damaged, -1}};
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(dir / "deck", c.bytes);
    const std::shared_ptr<const ByteSource> disk =
        std::make_shared<PlainFileSource>(dir / "deck");
    const std::shared_ptr<const ByteSource> memory = std::make_shared<MemorySource>(c.bytes);
    // Each file is looked at from both starts, so a sound file read from byte 128 and a prefixed
    // one read from 0 are checked as not compound.
    for (const uint64_t start : {uint64_t{0}, uint64_t{DF_PREFIX_BYTES}}) {
      const RangeSource onDisk(disk, start, DF_RANGE_TO_END);
      const RangeSource inMemory(memory, start, DF_RANGE_TO_END);
      // The -1 of the damaged file equals neither start, so it is expected not to be compound at
      // both.
      EXPECT_EQ(onDisk.IsCompound(), c.compoundAt == static_cast<int64_t>(start));
      EXPECT_EQ(onDisk.IsCompound(), inMemory.IsCompound());
      EXPECT_EQ(onDisk.StreamNames(), inMemory.StreamNames());
      for (const char* name : {"PP40", "Small", "None"}) {
        const auto a = onDisk.OpenStream(name);
        const auto b = inMemory.OpenStream(name);
        // Disk and memory must agree on what is missing: "None" in each case, and the other two
        // names where no compound file begins.
        ASSERT_EQ(a == nullptr, b == nullptr) << name;
        if (a == nullptr) continue;
        Bytes got(a->size());
        Bytes expected(b->size());
        // The read spans the whole stream, so a short count would fail here before the bytes are
        // compared.
        EXPECT_EQ(a->ReadAt(0, got.data(), got.size()), static_cast<int64_t>(got.size()));
        EXPECT_EQ(b->ReadAt(0, expected.data(), expected.size()),
                  static_cast<int64_t>(expected.size()));
        EXPECT_EQ(got, expected) << name;
        // Equal answers could both be wrong, so they are also held against the original. "None"
        // was skipped above, which leaves only "Small" for the other branch.
        EXPECT_EQ(got, std::string_view(name) == "PP40" ? pp40 : small) << name;
      }
    }
  }
}

// libgsf's types, by name: the object types, the boxed ones and the enums.
std::set<std::string> GsfTypes() {
  // Walks GLib's type tree from four root types. Only types registered so far appear in it, so two
  // calls can be compared to see whether any were added between them.
  std::set<std::string> names;
  std::vector<GType> pending = {G_TYPE_OBJECT, G_TYPE_BOXED, G_TYPE_ENUM, G_TYPE_FLAGS};
  while (!pending.empty()) {
    // `pending` serves as a stack. g_type_children gives direct children only, so each type found
    // is put back to have its own children looked up.
    const GType type = pending.back();
    pending.pop_back();
    if (std::string_view(g_type_name(type)).starts_with("Gsf")) names.insert(g_type_name(type));
    guint count = 0;
    GType* children = g_type_children(type, &count);
    pending.insert(pending.end(), children, children + count);
    // The array belongs to the caller and is released with g_free once its entries are copied.
    g_free(children);
  }
  return names;
}

// Registering a type of libgsf's is not safe on two threads at once, and
// only those the preparation registers are there to share: reading a
// compound file, on disk and in memory, with its properties and thumbnail
// registers none after it.
TEST(CompoundFile, ReadingRegistersNoTypeAfterThePreparation) {
  PrepareCompoundFiles();
  const std::set<std::string> prepared = GsfTypes();
  // Without this, two empty sets would also compare equal at the end.
  EXPECT_TRUE(prepared.contains("GsfInfileMSOle"));
  const std::filesystem::path sample = test::SamplePath("PowerPoint_4.ppt");
  const std::shared_ptr<const ByteSource> disk = std::make_shared<PlainFileSource>(sample);
  const std::shared_ptr<const ByteSource> memory =
      std::make_shared<MemorySource>(test::ReadFile(sample));
  // Both sources are read, since a file on disk and one in memory may take different paths to
  // libgsf.
  for (const auto& source : {disk, memory}) {
    ASSERT_TRUE(source->IsCompound());
    ASSERT_NE(source->OpenStream("PP40"), nullptr);
    const Metadata metadata = ReadMetadata(source);
    // Makes sure that the properties and the thumbnail were really read; otherwise the comparison
    // below would prove nothing about them.
    EXPECT_FALSE(metadata.entries.empty());
    EXPECT_TRUE(metadata.thumbnail.has_value());
  }
  EXPECT_EQ(GsfTypes(), prepared);
}

TEST(Close, TheHostsOwnFileAndASecondCloseAreRefused) {
  EventLog events;
  FileSession session(&events);
  HostFile* file = session.OpenRoot(std::make_shared<MemorySource>(Counting(300))).c_file();
  HostFile* view = nullptr;
  const SubFileSpec request = RangeSpec(file);
  ASSERT_EQ(file->OpenSubFile(&view, DF_SUBFILE_RANGE, &request, 1), 0);
  EXPECT_EQ(view->Close(view), 0);
  // The filter may still hold the pointer after closing, so the object has to stay valid until the
  // session ends and answer with an error.
  EXPECT_NE(view->Close(view), 0);
  int32_t status = 0;
  // A read of a closed view sets the count to 0 and also fails, which sets it apart from the end
  // of a file, where the status is 0.
  EXPECT_TRUE(ReadSome(view, 4, &status).empty());
  EXPECT_NE(status, 0);
  // The root belongs to the host, so the filter cannot close it, and it stays readable.
  EXPECT_NE(file->Close(file), 0);
  EXPECT_EQ(ReadSome(file, 1), Bytes{0});  // still open
  // Refused closes are reported as well: the second close of the view and the one of the root each
  // have a line.
  EXPECT_EQ(events.lines, (std::vector<std::string>{"open 8 0", "close prefix", "close prefix",
                                                    "close file"}));
}

TEST(Close, TheSessionReleasesWhatTheFilterLeftOpen) {
  // Leak checking in the sanitizer build proves this one.
  FileSession session;
  HostFile* file = session.OpenRoot(std::make_shared<MemorySource>(Counting(300))).c_file();
  HostFile* view = nullptr;
  const SubFileSpec request = RangeSpec(file);
  ASSERT_EQ(file->OpenSubFile(&view, DF_SUBFILE_RANGE, &request, 1), 0);
  // The view is still open when the session is destroyed at the end of the test, so its release is
  // left to the session.
  EXPECT_EQ(session.openSubFiles(), 1u);
}

}  // namespace
}  // namespace dfhost
