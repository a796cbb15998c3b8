// The output routines the recorder installs and the line each one prints.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <sstream>

#include "host/trace/trace_recorder.h"

namespace dfhost {
namespace {

// Captures what VwSetSoRtn installs.
std::map<int16_t, DfRoutine> g_installed;

// A plain C callback has no object to store into, so the routines go into a global map. Installing
// an id again replaces the earlier routine.
extern "C" void CaptureRoutine(int16_t id, DfRoutine routine, FilterProc*) {
  g_installed[id] = routine;
}

// Each test calls the installed routines directly, as the filter would, and compares the text they
// leave in the stream.
class RoutinesTest : public testing::Test {
 protected:
  // The map outlives each test and is cleared first. Every slot of the table but SetSoRtn is null,
  // so installing may use no other entry.
  void SetUp() override {
    g_installed.clear();
    FilterEntryTable table{};
    table.SetSoRtn = CaptureRoutine;
    recorder_.InstallRoutines(table, nullptr);
  }

  // The caller names the function type, and the cast is right only if it matches the signature for
  // that id. An id that was not installed makes at() throw.
  template <class Fn>
  Fn Routine(int16_t id) {
    return reinterpret_cast<Fn>(g_installed.at(id));
  }

  std::string Lines() { return out_.str(); }

  // Members are built in this order, and the recorder takes the stream and the options, so both
  // must be declared before it.
  std::ostringstream out_;
  RecorderOptions options_;
  TraceRecorder recorder_{out_, options_};
};

// The map is ordered by id, so the list comes out ascending and the comparison catches both
// missing and additional routines. A newly installed routine must be added here.
TEST_F(RoutinesTest, InstallsExactlyTheRoutinesTheTraceShows) {
  std::vector<int16_t> ids;
  for (const auto& [id, routine] : g_installed) {
    ids.push_back(id);
    EXPECT_NE(routine, nullptr) << id;
  }
  EXPECT_EQ(ids, (std::vector<int16_t>{1,  2,  4,  5,  18, 20, 27, 28, 29, 32, 37, 38,
                                       39, 44, 49, 50, 70, 75, 88, 90, 91, 92, 99}));
}

// The last two arguments of every call, 1 and 2, are the user values, and they must not appear in
// the output. Each line starts with the decimal id of its routine. Codes are padded hex, as in
// 0x0041, while plain numbers follow the decimal range.
TEST_F(RoutinesTest, ScalarRoutinesPrintTheirArgumentsButNeverTheUserValues) {
  Routine<DfEmitCharacterFn>(DF_RTN_CHARACTER)(0x41, 1, 2);
  Routine<DfEmitCharacterFn>(DF_RTN_CHARACTER)(0x8140, 1, 2);
  Routine<DfEmitSpecialCharacterFn>(DF_RTN_SPECIAL_CHARACTER)(5, 1, 2);
  Routine<DfReportBreakFn>(DF_RTN_BREAK)(3, 0, 1, 2);
  Routine<DfDeclareSectionFn>(DF_RTN_SECTION)(7, 0, 0, 1, 2);
  Routine<DfPaletteMarkFn>(DF_RTN_PALETTE_BEGIN)(1, 2);
  Routine<DfAddPaletteColorFn>(DF_RTN_PALETTE_COLOR)(255, 0, 128, 1, 2);
  Routine<DfPaletteMarkFn>(DF_RTN_PALETTE_END)(1, 2);
  Routine<DfEmitFontNameFn>(DF_RTN_FONT_NAME)(1, "Times New Roman", 1, 2);
  Routine<DfEmitTextColorFn>(DF_RTN_TEXT_COLOR)(0, 0x01000005, 1, 2);
  Routine<DfEmitCharacterSetFn>(DF_RTN_CHARSET)(DF_CHARSET_WESTERN, 1, 2);
  Routine<DfEmitTextAttributeFn>(DF_RTN_TEXT_ATTRIBUTE)(0x0D, 120, 0, -240, 1, 2);
  Routine<DfEndTaggedItemFn>(DF_RTN_TAG_END)(DF_TAG_PROPERTY, -1, 1, 2);
  EXPECT_EQ(Lines(),
            "1 Char 0x0041\n"
            "1 Char 0x8140\n"
            "2 Special 5\n"
            "5 Break 3 0\n"
            "18 Section 7 0 0\n"
            "27 PaletteBegin\n"
            "28 PaletteColor 255 0 128\n"
            "29 PaletteEnd\n"
            "32 FontName 1 \"Times New Roman\"\n"
            "88 TextColor 0 0x01000005\n"
            "90 CharSet 0x00030100\n"
            "99 TextAttr 0x0D 120 0 -240\n"
            "50 TagEnd 0xA0010004 -1\n");
}

// The size is in bytes, so 16 prints the four words of the pen. With size 0 no payload is printed,
// whether the pointer is null or not.
TEST_F(RoutinesTest, RecordRoutinesPrintCodeSizeAndPayloadWords) {
  const std::array<uint32_t, 4> pen = {5, 2, 2, 0x01000001};
  Routine<DfEmitRecordFn>(DF_RTN_ATTRIBUTE)(DF_ATTR_PEN, 16, pen.data(), 1, 2);
  Routine<DfEmitRecordFn>(DF_RTN_OBJECT)(DF_OBJ_PATH_BEGIN, 0, nullptr, 1, 2);
  Routine<DfEmitRecordFn>(DF_RTN_OBJECT)(DF_OBJ_POLYGON_END, 0, pen.data(), 1, 2);
  // A size with no payload is the caller's fault; the trace shows it.
  Routine<DfEmitRecordFn>(DF_RTN_OBJECT)(DF_OBJ_RECTANGLE, 16, nullptr, 1, 2);
  EXPECT_EQ(Lines(),
            "39 Attribute 0x101 16 [5 2 2 0x01000001]\n"
            "38 Object 0x30A 0\n"
            "38 Object 0x308 0\n"
            "38 Object 0x303 16 null\n");
}

// These routines are passed no size, so the recorder has to know the length of each record. The
// expected lines fix those lengths.
TEST_F(RoutinesTest, FixedSizeRecordsPrintAllTheirWords) {
  // One buffer serves three routines and must be as large as the longest record, or reading it
  // would run past the end.
  std::array<uint32_t, DF_PICTURE_WORDS> big{};  // the largest: a picture description
  big[DF_PICTURE_SIZE] = DF_PICTURE_BYTES;
  // The 9 in the last word shows where reading stops. The picture description has 1180 / 4 = 295
  // words, printed as 1180, 293 zeros and the 9. The bullet ends after 9 words and the placement
  // after 47, so neither line shows it.
  big.back() = 9;
  const std::array<int32_t, 4> tab = {1, 0x2E, 0, 1440};
  // Eight of the twelve words are given and the rest are zero, which is why the line ends in 0*4.
  const std::array<uint32_t, 12> header = {
      48, static_cast<uint32_t>(-2880), 0, 0, 0, 576, 576, 0x10000002};
  Routine<DfEmitTabStopFn>(DF_RTN_TAB_STOP)(tab.data(), 1, 2);
  Routine<DfEmitSectionHeaderFn>(DF_RTN_SECTION_HEADER)(header.data(), 1, 2);
  Routine<DfEmitPictureInfoFn>(DF_RTN_PICTURE_INFO)(big.data(), 1, 2);
  Routine<DfEmitBulletDefinitionFn>(DF_RTN_BULLET)(10, 0, big.data(), 1, 2);
  Routine<DfPlacePictureFn>(DF_RTN_PICTURE_PLACE)(0, 3, big.data(), 1, 2);
  EXPECT_EQ(Lines(),
            "4 TabStop [1 46 0 1440]\n"
            "37 SectionHeader [48 -2880 0 0 0 576 576 0x10000002 0*4]\n"
            "44 PictureInfo [1180 0*293 9]\n"
            "70 Bullet 10 0 [1180 0*8]\n"
            "75 PicturePlace 0 3 [1180 0*46]\n");
}

// The pointer leads to a single word, printed in brackets; a null pointer prints null instead.
TEST_F(RoutinesTest, TaggedItemsPrintTheReferencedWordOrNull) {
  const uint32_t fieldCode = 6;
  Routine<DfBeginTaggedItemFn>(DF_RTN_TAG_BEGIN)(DF_TAG_PROPERTY, 12, &fieldCode, 1, 2);
  Routine<DfBeginTaggedItemFn>(DF_RTN_TAG_BEGIN)(DF_TAG_BULLET, 0, nullptr, 1, 2);
  EXPECT_EQ(Lines(),
            "49 TagBegin 0xA0010004 12 [6]\n"
            "49 TagBegin 0xA0120000 0 null\n");
}

// The recorder hands out ids through the pointer, starting at 1. Alternating the two kinds shows
// that neither counter moves the other, and passing the same bitmap again shows that equal
// patterns still get a new id each time.
TEST_F(RoutinesTest, PatternsAndGradientsGetIdsInTheirOwnSequences) {
  std::array<uint32_t, 10> bitmap = {0, 8, 8, 2, 1, 1, 0xAA, 0x55, 0xAA, 0x55};
  const std::array<uint32_t, 5> gradient = {0, 50, 0, 90, 0};
  uint32_t id = 0;
  auto pattern = Routine<DfRegisterPatternFn>(DF_RTN_PATTERN);
  auto shade = Routine<DfRegisterGradientFn>(DF_RTN_GRADIENT);
  // The 40 is the size in bytes of the ten bitmap words.
  pattern(1, 40, 1, bitmap.data(), &id, 1, 2);
  EXPECT_EQ(id, 1u);
  shade(gradient.data(), &id, 1, 2);
  EXPECT_EQ(id, 1u);
  pattern(1, 40, 1, bitmap.data(), &id, 1, 2);
  EXPECT_EQ(id, 2u);
  shade(gradient.data(), &id, 1, 2);
  EXPECT_EQ(id, 2u);
  pattern(1, 40, 1, bitmap.data(), &id, 1, 2);
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(Lines(),
            "91 Pattern 1 40 1 [0 8 8 2 1 1 170 85 170 85] -> 1\n"
            "92 Gradient [0 50 0 90 0] -> 1\n"
            "91 Pattern 1 40 1 [0 8 8 2 1 1 170 85 170 85] -> 2\n"
            "92 Gradient [0 50 0 90 0] -> 2\n"
            "91 Pattern 1 40 1 [0 8 8 2 1 1 170 85 170 85] -> 3\n");
}

// The name has 26 letters and 10 digits, 36 bytes before its NUL, so a limit of 32 keeps the
// letters and the first six digits.
TEST_F(RoutinesTest, FontNamesStopAtThirtyTwoBytes) {
  const char name[40] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // NUL only after 36
  Routine<DfEmitFontNameFn>(DF_RTN_FONT_NAME)(1, name, 1, 2);
  EXPECT_EQ(Lines(), "32 FontName 1 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\"\n");
}

// Only breaks with code 10 count as questions. The option selects the second, so the first gets 0,
// the paragraph break between them is not counted, and the second gets 1 and adds the "# stop"
// line after its own. The third gets 0 again.
TEST(RecorderBreaks, OnlyTheChosenCodeTenQuestionIsAnsweredOne) {
  std::ostringstream out;
  TraceRecorder recorder(out, RecorderOptions{2, false});
  EXPECT_EQ(recorder.OnBreak(10, 0), 0);
  EXPECT_EQ(recorder.OnBreak(1, 0), 0);  // paragraph breaks are not questions
  EXPECT_EQ(recorder.OnBreak(10, 0), 1);
  EXPECT_EQ(recorder.OnBreak(10, 0), 0);  // once
  EXPECT_EQ(recorder.OnBreak(3, 0), 0);
  EXPECT_EQ(recorder.breakQuestions(), 3u);
  EXPECT_EQ(recorder.lastSlideEnd(), 3);
  EXPECT_EQ(out.str(),
            "5 Break 10 0\n5 Break 1 0\n5 Break 10 0\n# stop\n5 Break 10 0\n5 Break 3 0\n");
}

// Checks the lines for the host's side of a run: ">" marks a call into the filter, "<" its
// outcome, "=" something the host did or learned, and "#" a remark.
TEST(RecorderLines, HostSideLines) {
  std::ostringstream out;
  TraceRecorder recorder(out, {});
  FileInfo info{DF_SECTION_VECTOR, DF_CHARSET_WESTERN, DF_FORMAT_NAME};
  SubFileSpec range{};
  range.u.Range.Start = 128;
  // As a signed word this length is -2, which is inside the decimal range and printed that way.
  range.u.Range.Length = 0xFFFFFFFE;
  SubFileSpec stream{};
  std::strcpy(stream.u.StreamName, "\x05SummaryInformation");
  recorder.EntryCallOpen(DF_FORMAT_PREFIX3);
  // The first argument decides which union member is read: 8 prints the start and length of the
  // range, 11 the quoted stream name. The result comes last.
  recorder.SubFileOpened(8, &range, 0);
  recorder.SubFileOpened(11, &stream, -1);
  recorder.EntryResult(-5);
  recorder.OpenedFileInfo(info);
  recorder.EntryCall("VwStreamRead");
  recorder.EntryAborted();
  recorder.SubFileClosed("prefix");
  recorder.EntryResultNone();
  recorder.Comment("limit");
  EXPECT_EQ(out.str(),
            "> VwStreamOpen 0x61E\n"
            "= OpenSubFile 8 128 -2 0\n"
            "= OpenSubFile 11 \"\\x05SummaryInformation\" -1\n"
            "< -5\n"
            "= FileInfo 7 0x00030100 \"PowerPoint\"\n"
            "> VwStreamRead\n"
            "< abort\n"
            "= Close \"prefix\"\n"
            "< -\n"
            "# limit\n");
}

// Filling the whole field leaves no NUL, so the formatter has to stop at the 40 bytes of the field
// and not read on.
TEST(RecorderLines, FormatNameWithoutNulStopsAtItsFieldSize) {
  std::ostringstream out;
  TraceRecorder recorder(out, {});
  FileInfo info{DF_SECTION_VECTOR, DF_CHARSET_WESTERN, {}};
  std::memset(info.FormatName, 'x', sizeof info.FormatName);
  recorder.OpenedFileInfo(info);
  EXPECT_EQ(out.str(), "= FileInfo 7 0x00030100 \"" + std::string(40, 'x') + "\"\n");
}

// Live recorders nest: creating one makes it active, and destroying it makes the one before it
// active again. The inner block ends the second recorder while the first is still alive.
TEST(RecorderActive, TheNewestLiveRecorderReceivesTheRoutines) {
  std::ostringstream outer;
  TraceRecorder first(outer, {});
  EXPECT_EQ(TraceRecorder::Active(), &first);
  {
    std::ostringstream inner;
    TraceRecorder second(inner, {});
    EXPECT_EQ(TraceRecorder::Active(), &second);
  }
  EXPECT_EQ(TraceRecorder::Active(), &first);
}

}  // namespace
}  // namespace dfhost
