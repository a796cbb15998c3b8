// The drive layer with the real filter: a sink that throws, in an output
// routine or on the host's side (the exception never crosses the filter's
// frames, the sink hears nothing more, the document is still closed and
// freed, and the exception comes out of Drive() afterwards), and documents
// read in turns on one thread, each reaching its own sink.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "host/drive/drive.h"
#include "host/drive/filter_library.h"
#include "host/io/host_file.h"
#include "host_test_support.h"

namespace dfhost {
namespace {

// The real filter's table, with its close and free counted.
FilterEntryTable g_real{};
int g_closes = 0;
int g_frees = 0;

extern "C" {
static void CountedClose(HostFile* file, FilterProc* proc) {
  ++g_closes;
  g_real.StreamClose(file, proc);
}
static void CountedFree(FilterProc* proc) {
  ++g_frees;
  g_real.FreeProc(proc);
}
}

enum class ThrowIn { Character, Characters, ObjectRecord, CallingRead };

class ThrowingSink final : public OutputSink {
 public:
  explicit ThrowingSink(ThrowIn where) : at(where) {}
  ThrowIn at;
  bool thrown = false;
  int heardAfter = 0;  // calls that reached the sink after it threw

  int32_t Character(uint16_t) override {
    Heard(ThrowIn::Character);
    return 0;
  }
  bool ReceivesCharacterRuns() const override { return at == ThrowIn::Characters; }
  int32_t Characters(const uint16_t*, uint32_t) override {
    Heard(ThrowIn::Characters);
    return 0;
  }
  int32_t ObjectRecord(uint32_t, uint32_t, const void*) override {
    Heard(ThrowIn::ObjectRecord);
    return 0;
  }
  void Calling(EntryPoint entry, uint16_t) override {
    if (entry == EntryPoint::Read) Heard(ThrowIn::CallingRead);
  }

 private:
  void Heard(ThrowIn where) {
    if (thrown) ++heardAfter;
    if (where != at || thrown) return;
    thrown = true;
    throw std::bad_alloc();
  }
};

TEST(SinkBarrier, AThrowingSinkEndsTheDocumentClosedAndFreedThenTheExceptionComesOut) {
  static const FilterLibrary library(DF_TEST_FILTER_LIBRARY);
  for (ThrowIn where :
       {ThrowIn::Character, ThrowIn::Characters, ThrowIn::ObjectRecord, ThrowIn::CallingRead}) {
    SCOPED_TRACE(static_cast<int>(where));
    g_real = library.table();
    FilterEntryTable table = g_real;
    table.StreamClose = CountedClose;
    table.FreeProc = CountedFree;
    g_closes = g_frees = 0;

    FileSession session;
    HostFileObject& file = session.OpenRoot(
        std::make_shared<PlainFileSource>(test::SamplePath("PowerPoint_4.ppt")));
    ThrowingSink sink(where);
    EXPECT_THROW(Drive(table, file.c_file(), sink, DriveOptions{}), std::bad_alloc);
    EXPECT_TRUE(sink.thrown);
    EXPECT_EQ(sink.heardAfter, 0);
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(g_frees, 1);
    // The "PP40" stream the filter opened was closed with the document.
    EXPECT_EQ(session.openSubFiles(), 0u);
  }
}

// What a sink heard of a document.
class Counter final : public OutputSink {
 public:
  int32_t Character(uint16_t) override {
    ++characters;
    return 0;
  }
  int32_t Break(uint16_t code, uint16_t) override {
    if (code == DF_BREAK_DOCUMENT_END || code == DF_BREAK_SECTION_END) ++slides;
    return 0;
  }
  int characters = 0;
  int slides = 0;
};

TEST(DocumentsInTurns, EachDocumentReachesItsOwnSink) {
  static const FilterLibrary library(DF_TEST_FILTER_LIBRARY);
  const std::string names[2] = {"PowerPoint_4.ppt", "PowerPoint_3.ppt"};
  FileSession sessions[2];
  HostFile* files[2];
  Counter alone[2];
  for (int i = 0; i < 2; ++i) {
    files[i] = sessions[i]
                   .OpenRoot(std::make_shared<PlainFileSource>(test::SamplePath(names[i])))
                   .c_file();
    DriveOptions options;
    options.formatId = i == 0 ? DF_FORMAT_LE4 : DF_FORMAT_LE3;
    EXPECT_EQ(Drive(library.table(), files[i], alone[i], options).end, DocumentEnd::Completed);
  }
  ASSERT_GT(alone[0].slides, alone[1].slides);

  FileSession again[2];
  Counter turns[2];
  std::unique_ptr<DocumentDrive> drives[2];
  for (int i = 0; i < 2; ++i) {
    DriveOptions options;
    options.formatId = i == 0 ? DF_FORMAT_LE4 : DF_FORMAT_LE3;
    drives[i] = std::make_unique<DocumentDrive>(
        library.table(),
        again[i]
            .OpenRoot(std::make_shared<PlainFileSource>(test::SamplePath(names[i])))
            .c_file(),
        turns[i], options);
  }
  while (!drives[0]->done() || !drives[1]->done()) {
    for (auto& drive : drives) drive->NextSlide();
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(drives[i]->result().end, DocumentEnd::Completed);
    EXPECT_EQ(turns[i].slides, alone[i].slides);
    EXPECT_EQ(turns[i].characters, alone[i].characters);
  }
}

// A sink that ignores routines hears none of their calls, and the rest as
// a sink that ignores none; a routine that every sink needs (the
// characters) is installed whatever the sink says.
class Ignoring final : public OutputSink {
 public:
  explicit Ignoring(bool ignoring) : ignoring_(ignoring) {}
  bool Ignores(int16_t id) const override {
    return ignoring_ && (id == DF_RTN_TEXT_ATTRIBUTE || id == DF_RTN_ATTRIBUTE ||
                         id == DF_RTN_PALETTE_COLOR || id == DF_RTN_CHARACTER);
  }
  int32_t Character(uint16_t) override { return ++characters, 0; }
  int32_t TextAttribute(uint32_t, int32_t, int32_t, int32_t) override { return ++ignored, 0; }
  int32_t AttributeRecord(uint32_t, uint32_t, const void*) override { return ++ignored, 0; }
  int32_t PaletteColor(uint16_t, uint16_t, uint16_t) override { return ++ignored, 0; }
  int32_t ObjectRecord(uint32_t, uint32_t, const void*) override { return ++objects, 0; }
  int characters = 0;
  int ignored = 0;
  int objects = 0;

 private:
  bool ignoring_;
};

// The whole of the sample, read with the real filter into `sink`.
DriveResult DriveSample(OutputSink& sink) {
  static const FilterLibrary library(DF_TEST_FILTER_LIBRARY);
  FileSession session;
  HostFileObject& file =
      session.OpenRoot(std::make_shared<PlainFileSource>(test::SamplePath("PowerPoint_4.ppt")));
  DriveResult result = Drive(library.table(), file.c_file(), sink, DriveOptions{});
  EXPECT_EQ(result.end, DocumentEnd::Completed);
  return result;
}

TEST(IgnoredRoutines, GoWhereNoSinkHearsThemAndTheOthersAsBefore) {
  Ignoring sinks[2] = {Ignoring(false), Ignoring(true)};
  DriveResult results[2];
  for (int i = 0; i < 2; ++i) results[i] = DriveSample(sinks[i]);
  EXPECT_GT(sinks[0].ignored, 0);
  EXPECT_EQ(sinks[1].ignored, 0);
  EXPECT_GT(sinks[1].characters, 0);
  EXPECT_EQ(sinks[1].characters, sinks[0].characters);
  EXPECT_EQ(sinks[1].objects, sinks[0].objects);
  EXPECT_EQ(results[1].routineCalls + sinks[0].ignored, results[0].routineCalls);
}

// A sink that takes character runs hears in them what a sink without them
// hears one character at a time, between the same other calls; and no call
// of routine 1.
class Listener final : public OutputSink {
 public:
  explicit Listener(bool runs) : runs_(runs) {}
  bool ReceivesCharacterRuns() const override { return runs_; }
  int32_t Character(uint16_t code) override {
    ++characterCalls;
    heard += "c" + std::to_string(code) + " ";
    return 0;
  }
  int32_t Characters(const uint16_t* codes, uint32_t count) override {
    ++runCalls;
    for (uint32_t i = 0; i < count; ++i) heard += "c" + std::to_string(codes[i]) + " ";
    return 0;
  }
  int32_t SpecialCharacter(uint16_t code) override {
    heard += "s" + std::to_string(code) + " ";
    return 0;
  }
  int32_t Break(uint16_t code, uint16_t) override {
    heard += "b" + std::to_string(code) + " ";
    return 0;
  }
  int32_t TextAttribute(uint32_t code, int32_t, int32_t, int32_t) override {
    heard += "t" + std::to_string(code) + " ";
    return 0;
  }
  int32_t TagBegin(uint32_t tag, uint32_t, const uint32_t*) override {
    heard += "g" + std::to_string(tag) + " ";
    return 0;
  }
  std::string heard;
  int characterCalls = 0;
  int runCalls = 0;

 private:
  bool runs_;
};

TEST(CharacterRuns, CarryWhatTheCharacterRoutineWould) {
  Listener sinks[2] = {Listener(false), Listener(true)};
  for (Listener& sink : sinks) DriveSample(sink);
  EXPECT_EQ(sinks[1].heard, sinks[0].heard);
  EXPECT_EQ(sinks[0].runCalls, 0);
  EXPECT_EQ(sinks[1].characterCalls, 0);
  EXPECT_GT(sinks[1].runCalls, 0);
  EXPECT_LT(sinks[1].runCalls, sinks[0].characterCalls);
}

}  // namespace
}  // namespace dfhost
