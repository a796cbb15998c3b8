// The driver's calling sequence, against a small scripted filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/io/host_file.h"
#include "host/trace/trace_driver.h"
#include "host_test_support.h"

namespace dfhost {
namespace {

// What the scripted filter does. Reads draw `objects` objects per slide,
// asking before each, and end with break 3 or, after the last slide, 2.
struct Script {
  // Any non-zero value makes FakeOpen return it before it opens the stream or fills in the
  // FileInfo.
  int16_t openResult = 0;
  uint16_t slides = 2;
  // With 0 a read asks nothing and goes straight to its closing break.
  uint16_t objects = 2;
  // The abort fields match no slide at 0, since slides are numbered from 1.
  int abortInOpen = 0;      // 1: AbortRead during open
  int abortInSlide = 0;     // AbortRead in the read of this slide (1-based)
  int abortInSection = 0;   // AbortRead in the section of this slide
  bool neverEnd = false;    // every read reports break 3
  // The read then returns before it draws objects or advances SlideNumber, so the document makes
  // no progress.
  bool noBreaks = false;    // reads report no break at all
  bool openStream = false;  // open opens the "PP40" stream and close closes it
};

// The state behind the opaque FilterProc pointer. Routine ids start at 1, hence the extra slot.
// `save` is the part that GetData and SetData copy; the routines and the open stream stay outside
// it, so a restore never touches them.
struct FakeProc {
  DfRoutine routines[DF_RTN_COUNT + 1];
  FilterSaveData save;
  HostFile* stream;
};

// The entry points are plain C functions with no argument for test data, so the script they follow
// and the log they write are globals. SetUp() resets both.
Script g_script;
std::vector<std::string> g_calls;

// Gives an installed routine its real type back. `Fn` has to be the type that belongs to `id`, and
// the routine must have been set through FakeSetSoRtn: neither is checked here.
template <class Fn>
Fn R(FakeProc* proc, int id) {
  return reinterpret_cast<Fn>(proc->routines[id]);
}

// Abort as the filter does: call routine 20 and carry on if it returns.
void Abort(FakeProc* proc) {
  R<DfAbortReadFn>(proc, DF_RTN_ABORT)(0, 1, 2);
}

// The record's data is one 32-bit value, hence the size 4. The closing 1 and 2 are the same two
// user values the driver hands to SetUser; the fake writes them out instead of keeping them.
void Record(FakeProc* proc, int id, uint32_t code, uint32_t value) {
  R<DfEmitRecordFn>(proc, id)(code, 4, &value, 1, 2);
}

// FakeAllocProc made the object as a FakeProc, so casting the pointer back is valid.
FakeProc* P(FilterProc* proc) {
  return reinterpret_cast<FakeProc*>(proc);
}

extern "C" {

// The order matters to the tests: an abort comes first, then the scripted failure, then the
// stream, and the FileInfo is filled in only on success.
static int16_t FakeOpen(HostFile* file, uint16_t, void*, FileInfo* info, FilterProc* proc) {
  g_calls.push_back("Open");
  if (g_script.abortInOpen) {
    Abort(P(proc));
    Record(P(proc), DF_RTN_OBJECT, 0x999, 0);  // only with --abort-returns
  }
  if (g_script.openResult != 0) return g_script.openResult;
  if (g_script.openStream) {
    SubFileSpec request{};
    request.Parent = file;
    std::strcpy(request.u.StreamName, DF_DATA_STREAM_NAME);
    // The handle is kept in the proc because FakeClose has to close it later.
    if (file->OpenSubFile(&P(proc)->stream, DF_SUBFILE_STREAM, &request, 1) != 0)
      return DF_OPEN_NO_PP40;
  }
  info->SectionKind = DF_SECTION_VECTOR;
  info->FileCharSet = DF_CHARSET_WESTERN;
  std::strcpy(info->FormatName, DF_FORMAT_NAME);
  P(proc)->save.SlideNumber = 1;
  return 0;
}

// Runs before a slide is read. An abort compares against the slide about to be read, and clearing
// ObjectPosition makes the next read start at the slide's first object; without it slide 2 would
// begin with the count left from slide 1 and draw nothing.
static int16_t FakeSection(HostFile*, FilterProc* proc) {
  g_calls.push_back("Section");
  R<DfDeclareSectionFn>(P(proc), DF_RTN_SECTION)(DF_SECTION_VECTOR, 0, 0, 1, 2);
  if (g_script.abortInSection == P(proc)->save.SlideNumber) Abort(P(proc));
  P(proc)->save.ObjectPosition = 0;
  return 0;
}

// A read can be resumed: its progress lives in `save`, not in locals. A read that is told to stop
// returns without touching SlideNumber, and the next one repeats the two opening records and goes
// on with the object that was not drawn.
static int16_t FakeRead(HostFile*, FilterProc* filterProc) {
  g_calls.push_back("Read");
  FakeProc* proc = P(filterProc);
  FilterSaveData& save = proc->save;
  Record(proc, DF_RTN_ATTRIBUTE, DF_ATTR_BACKGROUND_MODE, DF_BACKGROUND_TRANSPARENT);
  Record(proc, DF_RTN_OBJECT, DF_OBJ_READ_BEGIN, 1);
  if (g_script.abortInSlide == save.SlideNumber) {
    Abort(proc);
    Record(proc, DF_RTN_OBJECT, 0x999, 0);  // only with --abort-returns
    return 0;
  }
  if (g_script.noBreaks) return 0;
  // The question comes before the increment, so a stop loses no object. With two objects and a
  // stop at the second question, ObjectPosition stays 1 and the next read asks again and draws
  // object 2.
  while (save.ObjectPosition < g_script.objects) {
    // Only the low 16 bits of the answer are compared.
    if ((R<DfReportBreakFn>(proc, DF_RTN_BREAK)(DF_BREAK_OBJECT, 0, 1, 2) & 0xFFFF) ==
        DF_BREAK_STOP)
      return 0;
    ++save.ObjectPosition;
    // The value names slide and object in the trace: 101 is the first object of slide 1, 201 the
    // first of slide 2.
    Record(proc, DF_RTN_OBJECT, DF_OBJ_RECTANGLE,
           save.SlideNumber * 100u + save.ObjectPosition);
  }
  // SlideNumber moves on before the test for the end. With two slides it becomes 2 after the first
  // (2 > 2 is false, break 3) and 3 after the second (3 > 2, break 2).
  ++save.SlideNumber;
  const bool last = !g_script.neverEnd && save.SlideNumber > g_script.slides;
  R<DfReportBreakFn>(proc, DF_RTN_BREAK)(last ? DF_BREAK_DOCUMENT_END : DF_BREAK_SECTION_END, 0,
                                         1, 2);
  return 0;
}

// 1234 is a recognizable mark: FakeSeek prints the position it finds, which tells whether the data
// saved after this call was put back.
static int16_t FakeTell(HostFile*, FilterProc* proc) {
  g_calls.push_back("Tell");
  P(proc)->save.SavedPosition = 1234;
  return 0;
}

static int16_t FakeSeek(HostFile*, FilterProc* proc) {
  g_calls.push_back("Seek " + std::to_string(P(proc)->save.SavedPosition));
  return 0;
}

// Copies the whole save block, so the destination must hold at least sizeof(FilterSaveData) bytes.
static void FakeGetData(void* destination, FilterProc* proc) {
  g_calls.push_back("GetData");
  std::memcpy(destination, &P(proc)->save, sizeof(FilterSaveData));
}

static void FakeSetData(const void* source, FilterProc* proc) {
  g_calls.push_back("SetData");
  std::memcpy(&P(proc)->save, source, sizeof(FilterSaveData));
}

static void FakeLocalUp(uint32_t value, uint32_t* result, FilterProc*) {
  g_calls.push_back("LocalUp");
  *result = value;
}

// The braces zero the object: no routine is installed, no stream is open and the save data is 0
// until FakeOpen sets the slide number.
static FilterProc* FakeAllocProc(void) {
  g_calls.push_back("AllocProc");
  return reinterpret_cast<FilterProc*>(new FakeProc{});
}

static void FakeFreeProc(FilterProc* proc) {
  g_calls.push_back("FreeProc");
  delete P(proc);
}

static void FakeSetUser(uint32_t user1, uint32_t user2, FilterProc*) {
  g_calls.push_back("SetUser " + std::to_string(user1) + " " + std::to_string(user2));
}

// An id outside 1 to DF_RTN_COUNT is ignored, which keeps the write inside the array.
static void FakeSetSoRtn(int16_t id, DfRoutine routine, FilterProc* proc) {
  if (id >= 1 && id <= DF_RTN_COUNT) P(proc)->routines[id] = routine;
}

// Closes the stream only if FakeOpen opened one, and clears the pointer so that it cannot be
// closed twice.
static void FakeClose(HostFile*, FilterProc* proc) {
  g_calls.push_back("Close");
  if (P(proc)->stream != nullptr) P(proc)->stream->Close(P(proc)->stream);
  P(proc)->stream = nullptr;
}

}  // extern "C"

// The table starts out zeroed, so an entry point that is not assigned here stays null.
FilterEntryTable FakeTable() {
  FilterEntryTable table{};
  table.StreamOpen = FakeOpen;
  table.StreamSection = FakeSection;
  table.StreamRead = FakeRead;
  table.StreamTell = FakeTell;
  table.StreamSeek = FakeSeek;
  table.GetData = FakeGetData;
  table.SetData = FakeSetData;
  table.LocalUp = FakeLocalUp;
  table.AllocProc = FakeAllocProc;
  table.FreeProc = FakeFreeProc;
  table.SetUser = FakeSetUser;
  table.SetSoRtn = FakeSetSoRtn;
  table.StreamClose = FakeClose;
  return table;
}

// Runs the driver over the scripted filter and keeps the trace, the result and the log of entry
// calls for comparison.
class DriverTest : public testing::Test {
 protected:
  // Some tests also call this by hand between two runs; it wipes the script too, so they have to
  // set their fields again afterwards.
  void SetUp() override {
    g_script = Script{};
    g_calls.clear();
  }

  // Returns the trace of one document. The root file is a compound file with a "PP40" stream, so a
  // script with openStream set finds something to open. The recorder is declared before the
  // session, which holds a pointer to it and is therefore destroyed first.
  std::string Run(RecorderOptions recorderOptions = {}, DriveOptions options = {},
                  FilterEntryTable table = FakeTable()) {
    std::ostringstream out;
    TraceRecorder recorder(out, recorderOptions);
    FileSession session(&recorder);
    auto& file = session.OpenRoot(std::make_shared<MemorySource>(
        test::CompoundFile({{"PP40", test::DataHeader(false, 4)}})));
    result_ = DriveDocument(table, file.c_file(), recorder, options);
    // Counted while the session still exists, so it shows what the filter itself left open.
    subFilesOpen_ = session.openSubFiles();
    return out.str();
  }

  DriveResult result_;
  size_t subFilesOpen_ = 0;
};

// The trace of an open that succeeds with the default format id and opens no stream.
constexpr const char* kOpened =
    "> VwStreamOpen 0x602\n"
    "< 0\n"
    "= FileInfo 7 0x00030100 \"PowerPoint\"\n";

// The full sequence: one section and one read per slide, with break 3 leading to the next section
// and break 2 to the close. The log adds the calls the trace leaves out, from AllocProc to SetUser
// before the open and FreeProc after the close.
TEST_F(DriverTest, DrivesEverySlideFromOpenToClose) {
  g_script.slides = 2;
  g_script.objects = 1;
  EXPECT_EQ(Run(), std::string(kOpened) +
                       "> VwStreamSection\n18 Section 7 0 0\n< 0\n"
                       "> VwStreamRead\n39 Attribute 0x107 4 [1]\n38 Object 0x103 4 [1]\n"
                       "5 Break 10 0\n38 Object 0x303 4 [101]\n5 Break 3 0\n< 0\n"
                       "> VwStreamSection\n18 Section 7 0 0\n< 0\n"
                       "> VwStreamRead\n39 Attribute 0x107 4 [1]\n38 Object 0x103 4 [1]\n"
                       "5 Break 10 0\n38 Object 0x303 4 [201]\n5 Break 2 0\n< 0\n"
                       "> VwStreamClose\n< -\n");
  EXPECT_EQ(result_.end, DocumentEnd::Completed);
  EXPECT_EQ(result_.sections, 2u);
  EXPECT_EQ(g_calls,
            (std::vector<std::string>{"AllocProc", "LocalUp", "SetUser 1 2", "Open", "Section",
                                      "Read", "Section", "Read", "Close", "FreeProc"}));
}

// No FileInfo line follows the result and Close is not called, but the proc was allocated before
// the open and still has to be freed.
TEST_F(DriverTest, AFailedOpenIsNeitherReadNorClosed) {
  g_script.openResult = -2;
  EXPECT_EQ(Run(), "> VwStreamOpen 0x602\n< -2\n");
  EXPECT_EQ(result_.end, DocumentEnd::OpenFailed);
  EXPECT_EQ(result_.openResult, -2);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"AllocProc", "LocalUp", "SetUser 1 2", "Open",
                                               "FreeProc"}));
}

// The failing open keeps the trace down to the two lines that matter.
TEST_F(DriverTest, FormatIdIsPrintedAsThreeHexDigits) {
  g_script.openResult = -5;
  DriveOptions options;
  options.formatId = DF_FORMAT_PREFIX3;
  EXPECT_EQ(Run({}, options), "> VwStreamOpen 0x61E\n< -5\n");
}

// The abort does not return to the filter: the call ends as "< abort" and the record after it is
// missing. Of three slides only two sections are begun.
TEST_F(DriverTest, AbortReadLeavesTheCallAndTheDocumentIsClosed) {
  g_script.slides = 3;
  g_script.abortInSlide = 2;
  const std::string trace = Run();
  EXPECT_NE(trace.find("> VwStreamRead\n39 Attribute 0x107 4 [1]\n38 Object 0x103 4 [1]\n"
                       "20 Abort 0\n< abort\n> VwStreamClose\n< -\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("0x999"), std::string::npos) << "the read went on after AbortRead";
  EXPECT_EQ(result_.end, DocumentEnd::Aborted);
  EXPECT_EQ(g_calls.back(), "FreeProc");
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "Section"), 2);
}

// With the second option true the abort routine returns, so the read goes on to the 0x999 record
// and ends with 0. The driver must remember the abort, because the read's result does not show it.
TEST_F(DriverTest, AbortReadThatReturnsStillEndsTheDocument) {
  g_script.abortInSlide = 1;
  const std::string trace = Run(RecorderOptions{0, true});
  EXPECT_EQ(trace, std::string(kOpened) +
                       "> VwStreamSection\n18 Section 7 0 0\n< 0\n"
                       "> VwStreamRead\n39 Attribute 0x107 4 [1]\n38 Object 0x103 4 [1]\n"
                       "20 Abort 0\n38 Object 0x999 4 [0]\n< 0\n"
                       "> VwStreamClose\n< -\n");
  EXPECT_EQ(result_.end, DocumentEnd::Aborted);
}

// An open that was aborted is closed, unlike one that returned an error.
TEST_F(DriverTest, AbortDuringSectionOrOpenClosesTheDocument) {
  g_script.abortInSection = 1;
  EXPECT_EQ(Run(), std::string(kOpened) +
                       "> VwStreamSection\n18 Section 7 0 0\n20 Abort 0\n< abort\n"
                       "> VwStreamClose\n< -\n");
  SetUp();
  g_script.abortInOpen = 1;
  EXPECT_EQ(Run(), "> VwStreamOpen 0x602\n20 Abort 0\n< abort\n> VwStreamClose\n< -\n");
  EXPECT_EQ(g_calls.back(), "FreeProc");
}

// The option 2 stops the second question. The read returns without a section end, so the driver
// reads again with no new section: two reads, one section, and objects 101 and 102 each drawn
// once.
TEST_F(DriverTest, StopAnswerMakesTheReadReturnAndTheDriverReadsAgain) {
  g_script.slides = 1;
  g_script.objects = 2;
  const std::string trace = Run(RecorderOptions{2, false});
  EXPECT_EQ(trace, std::string(kOpened) +
                       "> VwStreamSection\n18 Section 7 0 0\n< 0\n"
                       "> VwStreamRead\n39 Attribute 0x107 4 [1]\n38 Object 0x103 4 [1]\n"
                       "5 Break 10 0\n38 Object 0x303 4 [101]\n5 Break 10 0\n# stop\n< 0\n"
                       "> VwStreamRead\n39 Attribute 0x107 4 [1]\n38 Object 0x103 4 [1]\n"
                       "5 Break 10 0\n38 Object 0x303 4 [102]\n5 Break 2 0\n< 0\n"
                       "> VwStreamClose\n< -\n");
  EXPECT_EQ(result_.reads, 2u);
}

// Break 3 after each read would lead to another section forever. The limit ends this after three,
// notes it in the trace and still closes the document.
TEST_F(DriverTest, ADocumentWithoutEndStopsAtTheSectionLimit) {
  g_script.neverEnd = true;
  g_script.objects = 0;
  DriveOptions options;
  options.sectionLimit = 3;
  const std::string trace = Run({}, options);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "Section"), 3);
  const std::string tail = "5 Break 3 0\n< 0\n# limit\n> VwStreamClose\n< -\n";
  ASSERT_GE(trace.size(), tail.size());
  EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail);
  EXPECT_EQ(result_.end, DocumentEnd::Limit);
}

// Without breaks the driver sees no section end, so counting sections alone would not stop it. The
// same limit of 4 also bounds the reads.
TEST_F(DriverTest, ReadsThatNeverReportABreakAreBounded) {
  g_script.noBreaks = true;
  DriveOptions options;
  options.sectionLimit = 4;
  Run({}, options);
  EXPECT_EQ(result_.end, DocumentEnd::Limit);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "Read"), 4);
  EXPECT_EQ(g_calls.back(), "FreeProc");
}

// The extra entry calls are seen only in g_calls; the trace must equal that of a run without them.
TEST_F(DriverTest, SaveRestoreAroundEveryReadIsInvisibleInTheTrace) {
  g_script.slides = 2;
  const std::string plain = Run();
  SetUp();
  g_script.slides = 2;
  DriveOptions options;
  options.saveRestore = true;
  EXPECT_EQ(Run({}, options), plain);
  // Before each read: save, move the reader to the start, restore.
  const std::vector<std::string> around = {"Tell",    "GetData",   "SetData", "Seek 0",
                                           "SetData", "Seek 1234", "Read"};
  // Checks the six calls that lead up to the first read. "Seek 0" shows that a block with no saved
  // position was set first, and "Seek 1234" that the block saved after Tell came back.
  auto read = std::find(g_calls.begin(), g_calls.end(), "Read");
  ASSERT_NE(read, g_calls.end());
  EXPECT_EQ(std::vector<std::string>(read - 6, read + 1), around);
  // One save for each of the two reads.
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "Tell"), 2);
}

// The opening line stands inside the open call and the closing line inside the close call, because
// the recorder hears of them while the filter is still running.
TEST_F(DriverTest, SubFilesOpenedAndClosedByTheFilterAppearInCallOrder) {
  g_script.slides = 1;
  g_script.objects = 0;
  g_script.openStream = true;
  const std::string trace = Run();
  EXPECT_EQ(trace.substr(0, trace.find("> VwStreamSection")),
            "> VwStreamOpen 0x602\n= OpenSubFile 11 \"PP40\" 0\n< 0\n"
            "= FileInfo 7 0x00030100 \"PowerPoint\"\n");
  EXPECT_NE(trace.find("> VwStreamClose\n= Close \"PP40\"\n< -\n"), std::string::npos) << trace;
  EXPECT_EQ(subFilesOpen_, 0u);
}

// The table is checked before anything is called: the trace is empty and not even AllocProc was
// reached.
TEST_F(DriverTest, ATableWithoutAnEntryPointIsNotDriven) {
  FilterEntryTable table = FakeTable();
  table.StreamRead = nullptr;
  EXPECT_EQ(MissingEntryPoint(table), "VwStreamRead");
  EXPECT_EQ(Run({}, {}, table), "");
  EXPECT_EQ(result_.end, DocumentEnd::MissingEntry);
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
}  // namespace dfhost
