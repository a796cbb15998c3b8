// Hostile input: every fatal read error leaves the entry point by itself
// and keeps the document closeable, counts are held to what the data holds,
// memory stays within the document's bound, and the decisions listed in
// docs/robustness.md behave as that table says.
#include <gtest/gtest.h>

#include <csetjmp>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/fixture_writer.h"
#include "test_support.h"

extern "C" {
#include "records/reader.h"
}

namespace dftest {
namespace {

using dffix::Deck;
using dffix::Object;

struct Doc {
  MemoryFile file;
  TestProc t;
  int16_t result;
  Doc(std::vector<uint8_t> bytes, uint16_t id) : file(std::move(bytes)) {
    result = VwStreamOpen(file.file(), id, nullptr, nullptr, t.proc);
  }
  explicit Doc(const Deck &deck) : Doc(dffix::WriteDeck(deck), dffix::FormatIdOf(deck)) {}
  // One section start and one read; answers the calls of both.
  std::vector<Call> Slide() {
    t.rec.Clear();
    VwStreamSection(file.file(), t.proc);
    VwStreamRead(file.file(), t.proc);
    return t.rec.calls;
  }
};

Deck OneSlide(std::vector<Object> objects, uint16_t formatId = DF_FORMAT_LE4) {
  Deck deck = Deck::ForFormat(formatId);
  deck.slides.emplace_back().objects = std::move(objects);
  return deck;
}

size_t Count(const std::vector<Call> &calls, int id, int64_t first = -1) {
  size_t n = 0;
  for (const Call &c : calls) n += c.id == id && (first < 0 || c.args.at(0) == first);
  return n;
}

std::vector<int64_t> Breaks(const std::vector<Call> &calls) {
  std::vector<int64_t> out;
  for (const Call &c : calls)
    if (c.id == DF_RTN_BREAK && c.args[0] != 10 && c.args[0] != 1) out.push_back(c.args[0]);
  return out;
}

std::string Characters(const std::vector<Call> &calls) {
  std::string s;
  for (const Call &c : calls)
    if (c.id == DF_RTN_CHARACTER && c.args[0] != 0) s += static_cast<char>(c.args[0]);
  return s;
}

// A deck that reaches every block a fatal read error can name: a text with
// its ruler and font, a picture, attributes and a polygon, on two slides.
Deck EverySite(uint16_t formatId = DF_FORMAT_LE4) {
  Deck deck = Deck::ForFormat(formatId);
  deck.pictures.push_back({});
  deck.pictures.back().data = {1, 2, 3, 4};
  for (int s = 0; s < 2; s++) {
    Object text = dffix::TextBox({100, 100, 2000, 800}, {dffix::TextLines({"Hi"})});
    Object rotated = dffix::Rectangle({100, 900, 900, 1500});
    rotated.otherAttrs.emplace().rotated = true;
    deck.slides.emplace_back().objects = {
        text, rotated, dffix::PictureObject({1000, 1000, 2000, 2000}, 0),
        dffix::PolygonObject({0, 0, 500, 500}, {{0, 0}, {10, 0}, {10, 10}}, true)};
  }
  return deck;
}

// ---------------------------------------------------------------------------
// A returning AbortRead, at every site
// ---------------------------------------------------------------------------

struct AbortSite {
  const char *ref;  // block reference written outside the directory
  bool inSection;   // the section start aborts (else the read)
  uint16_t formatId;
};

class AbortSites : public ::testing::TestWithParam<AbortSite> {};

// The abort is the last call of its entry point; slide 2 reads in full
// afterwards (or aborts the same way when the block is shared), and close
// releases everything.
TEST_P(AbortSites, LeaveTheEntryPointAndKeepTheDocumentCloseable) {
  const AbortSite &site = GetParam();
  Deck deck = EverySite(site.formatId);
  deck.overrides.blockRefs[site.ref] = 30000;
  Doc d(deck);
  ASSERT_EQ(d.result, 0);

  d.t.rec.Clear();
  VwStreamSection(d.file.file(), d.t.proc);
  std::vector<Call> section = d.t.rec.calls;
  d.t.rec.Clear();
  VwStreamRead(d.file.file(), d.t.proc);
  std::vector<Call> read = d.t.rec.calls;

  const std::vector<Call> &aborting = site.inSection ? section : read;
  ASSERT_EQ(Count(aborting, DF_RTN_ABORT), 1u) << site.ref;
  EXPECT_EQ(aborting.back().id, DF_RTN_ABORT) << site.ref;
  EXPECT_FALSE(d.t.data().BailArmed);
  for (int i = 0; i < SCRATCH_COUNT; i++) EXPECT_EQ(d.t.data().Scratch[i], nullptr) << i;

  // Calls after it work as usual: each aborts at most once, as its last call
  // (the same slide again when the read was abandoned, else the next one).
  for (int call = 0; call < 4; call++) {
    d.t.rec.Clear();
    if (call % 2 == 0) {
      VwStreamSection(d.file.file(), d.t.proc);
    } else {
      VwStreamRead(d.file.file(), d.t.proc);
    }
    ASSERT_LE(Count(d.t.rec.calls, DF_RTN_ABORT), 1u) << call;
    if (Count(d.t.rec.calls, DF_RTN_ABORT)) {
      EXPECT_EQ(d.t.rec.calls.back().id, DF_RTN_ABORT) << call;
    }
  }
  VwStreamClose(nullptr, d.t.proc);
  EXPECT_EQ(d.t.data().MemoryUsed, 0u);
  EXPECT_EQ(d.file.opened.size(), static_cast<size_t>(d.file.closed));
}

INSTANTIATE_TEST_SUITE_P(
    EveryBlock, AbortSites,
    ::testing::Values(AbortSite{"Document.SchemeListBlock", true, DF_FORMAT_LE4},
                      AbortSite{"SlideHeader[0]", true, DF_FORMAT_LE4},
                      AbortSite{"MasterInfo.MasterBlock", true, DF_FORMAT_LE4},
                      AbortSite{"SchemeList[0]", true, DF_FORMAT_LE4},
                      AbortSite{"slide[0].ObjectListBlock", false, DF_FORMAT_LE4},
                      AbortSite{"slide[0].TextBlock", false, DF_FORMAT_LE4},
                      AbortSite{"slide[0].OtherAttrsBlock", false, DF_FORMAT_LE4},
                      AbortSite{"RulerList[0]", false, DF_FORMAT_LE4},
                      AbortSite{"Document.FontListBlock", false, DF_FORMAT_LE4},
                      AbortSite{"Document.PictureBlock", false, DF_FORMAT_LE4},
                      AbortSite{"PicturePointer", false, DF_FORMAT_LE4},
                      AbortSite{"PictureTable[0]", false, DF_FORMAT_LE4},
                      AbortSite{"PictureEntry[0]", false, DF_FORMAT_LE4},
                      AbortSite{"Document.FontListBlock", false, DF_FORMAT_BE4},
                      AbortSite{"FontList[0]", false, DF_FORMAT_BE4}),
    [](const auto &info) {
      std::string name = info.param.ref;
      for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name + (info.param.formatId == DF_FORMAT_BE4 ? "_be" : "");
    });

TEST(AbortSitesText, NegativeRulerIndexAbortsTheRead) {
  Deck deck = OneSlide({dffix::TextBox({0, 0, 900, 900}, dffix::TextLines({"x"}, -1))});
  Doc d(deck);
  std::vector<Call> calls = d.Slide();
  ASSERT_EQ(Count(calls, DF_RTN_ABORT), 1u);
  EXPECT_EQ(calls.back().id, DF_RTN_ABORT);
  VwStreamClose(nullptr, d.t.proc);
  EXPECT_EQ(d.t.data().MemoryUsed, 0u);
}

std::jmp_buf *landing;
int32_t LeaveByLongjmp(uint32_t, uint32_t, uint32_t) {
  std::longjmp(*landing, 1);
}

// One section start that the host's AbortRead leaves by longjmp. setjmp
// lives in this frame alone, whose locals never change after it.
[[gnu::noinline]] void SectionLeftByLongjmp(Doc &d) {
  std::jmp_buf target;
  landing = &target;
  if (setjmp(target) == 0) VwStreamSection(d.file.file(), d.t.proc);
}

// A host that leaves every section start by longjmp after the scheme list
// was read: the next call frees what the abandoned one held, so memory does
// not grow with the number of abandoned calls.
TEST(AbandonedCalls, TheNextCallFreesWhatTheyHeld) {
  Deck deck = EverySite();
  deck.overrides.blockRefs["SlideHeader[0]"] = 30000;
  Doc d(deck);
  VwSetSoRtn(DF_RTN_ABORT, reinterpret_cast<DfRoutine>(&LeaveByLongjmp), d.t.proc);
  size_t after[3] = {};
  for (int i = 0; i < 3; i++) {
    SectionLeftByLongjmp(d);
    after[i] = d.t.data().MemoryUsed;
  }
  EXPECT_EQ(after[1], after[0]);
  EXPECT_EQ(after[2], after[0]);
  VwStreamClose(nullptr, d.t.proc);
  EXPECT_EQ(d.t.data().MemoryUsed, 0u);
}

// ---------------------------------------------------------------------------
// Counts held to what the data holds
// ---------------------------------------------------------------------------

// Reading past the end asks the host once; the position stays at the end.
TEST(Reader, PastTheEndCostsOneHostRead) {
  MemoryFile file(std::vector<uint8_t>(10, 7));
  Pp2Stream *s = Pp2Open(file.file());
  for (int i = 0; i < 10; i++) EXPECT_EQ(Pp2Getc(s), 7);
  for (int i = 0; i < 5000; i++) EXPECT_EQ(Pp2Getc(s), 0xFFFF);
  EXPECT_EQ(file.reads, 2);
  EXPECT_EQ(Pp2Tell(s), 10u);
  Pp2Seek(s, 100, PP2_SEEK_SET);  // still past the end: no host read
  EXPECT_EQ(Pp2Getc(s), 0xFFFF);
  EXPECT_EQ(file.reads, 2);
  Pp2Seek(s, 3, PP2_SEEK_SET);  // back inside: the window left at the end still holds it
  EXPECT_EQ(Pp2Getc(s), 7);
  EXPECT_EQ(file.reads, 2);
  Pp2Close(s);
}

TEST(Counts, TextLongerThanTheDataKeepsWhatTheDataHolds) {
  dffix::Text text = dffix::TextLines({"abc"});
  text.lengthOverride = 0x7FFFFFF0u;
  Doc d(OneSlide({dffix::TextBox({0, 0, 900, 900}, text)}));
  std::vector<Call> calls = d.Slide();
  EXPECT_EQ(Count(calls, DF_RTN_ABORT), 0u);
  EXPECT_LE(Characters(calls).size(), d.file.bytes.size());
  EXPECT_EQ(Breaks(calls), (std::vector<int64_t>{2}));
}

TEST(Counts, TabStopsPastTheDataAreNotKept) {
  Deck deck = OneSlide({dffix::TextBox({0, 0, 900, 900}, dffix::TextLines({"a\tb"}))});
  deck.rulers[0].tabs = {{300, 0}, {600, 1}};
  deck.rulers[0].tabCountOverride = 32767;
  Doc d(deck);
  std::vector<Call> calls = d.Slide();
  EXPECT_LE(Count(calls, DF_RTN_TAB_STOP), d.file.bytes.size() / 4 + 1);
  EXPECT_GE(Count(calls, DF_RTN_TAB_STOP), 2u);
}

TEST(Counts, ObjectsPastTheDataAreNotObjects) {
  Deck deck = OneSlide({dffix::Rectangle({0, 0, 100, 100}), dffix::Ellipse({0, 0, 50, 50})});
  deck.slides[0].objectCountOverride = 30000;
  Doc d(deck);
  std::vector<Call> calls = d.Slide();
  EXPECT_LE(Count(calls, DF_RTN_BREAK, 10), d.file.bytes.size() / 32 + 1);
  EXPECT_GE(Count(calls, DF_RTN_BREAK, 10), 2u);
  EXPECT_EQ(Breaks(calls), (std::vector<int64_t>{2}));
}

TEST(Counts, SchemeListPastTheDataEndsWithTheData) {
  Deck deck = OneSlide({dffix::Rectangle({0, 0, 100, 100})});
  deck.overrides.patchData = [](const dffix::Layout &layout, std::vector<uint8_t> &data) {
    // Count of the scheme list (little-endian, NewLayout: at offset 6).
    uint32_t at = layout.Offset("schemelist") + 6;
    data[at] = 0xFF;
    data[at + 1] = 0xFF;
  };
  Doc d(deck);
  std::vector<Call> calls = d.Slide();
  EXPECT_EQ(Count(calls, DF_RTN_ABORT), 0u);
  EXPECT_EQ(d.t.data().Scratch[SCRATCH_SCHEME_LIST], nullptr);
  EXPECT_EQ(Breaks(calls), (std::vector<int64_t>{2}));
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// Slides that share one object block: with a bound that holds only a few of
// their lists, every slide still draws exactly what it draws with room to
// spare, and the document never holds more than its bound.
TEST(Memory, SharedObjectBlocksStayWithinTheBoundWithoutChangingOutput) {
  Deck deck = Deck::ForFormat(DF_FORMAT_LE4);
  for (int s = 0; s < 12; s++) {
    dffix::Slide &slide = deck.slides.emplace_back();
    for (int i = 0; i < 200; i++)
      slide.objects.push_back(dffix::Rectangle({int16_t(i), 0, int16_t(i + 10), 10}));
    slide.objects[5] = dffix::TextBox({0, 0, 900, 900}, dffix::TextLines({"shared"}));
  }
  std::vector<uint8_t> bytes = dffix::WriteDeck(deck);

  Doc roomy(bytes, DF_FORMAT_LE4);
  Doc tight(bytes, DF_FORMAT_LE4);
  const size_t list = 200 * (sizeof(ObjectRecord) + sizeof(ObjListEntry));
  tight.t.data().MemoryLimit = tight.t.data().MemoryUsed + 3 * list;
  for (int s = 0; s < 12; s++) {
    std::vector<Call> expected = roomy.Slide();
    EXPECT_EQ(tight.Slide(), expected) << "slide " << s + 1;
    EXPECT_LE(tight.t.data().MemoryUsed, tight.t.data().MemoryLimit);
  }
  int cached = 0;
  for (uint32_t i = 0; i < tight.t.data().SlideCacheLength; i++)
    cached += tight.t.data().Slides[i].ObjectsHandle != nullptr;
  EXPECT_LE(cached, 3);  // the others were evicted on the way
  VwStreamClose(nullptr, tight.t.proc);
  EXPECT_EQ(tight.t.data().MemoryUsed, 0u);
}

// What a host reading a long deck makes the document hold: the lists of a
// few slides (the one in use and those read just before it), not one per
// slide read.
struct KeptListCase {
  const char *name;
  uint32_t slides, objects;
};

void PrintTo(const KeptListCase &c, std::ostream *os) {
  *os << c.name;
}

class KeptLists : public ::testing::TestWithParam<KeptListCase> {};

void ExpectFewListsKept(FilterData &data, uint32_t current) {
  uint32_t lists = 0;
  uint64_t besides = 0;
  for (uint32_t i = 0; i < data.SlideCacheLength; i++) {
    if (!data.Slides[i].ObjectsHandle) continue;
    lists++;
    if (i + 1 != current) besides += data.Slides[i].Bytes;
  }
  EXPECT_LE(lists, uint32_t{DF_KEPT_LISTS}) << "slide " << current;
  EXPECT_LE(besides, uint64_t{DF_KEPT_LIST_BYTES}) << "slide " << current;
}

// Read forwards, the document keeps at most DF_KEPT_LISTS slide lists and
// DF_KEPT_LIST_BYTES besides the one in use. Going back to the first slide
// builds the dropped lists again from the file: every slide draws what it
// drew, and that pass costs no more work than the first. A host that stops
// before every few objects and reads on never has a list built again (the
// slide's and the master's blocks stay the same through the pass).
TEST_P(KeptLists, AForwardReadHoldsAFewListsAndBuildsEachOnce) {
  dffix::LargeDeckOptions options;
  options.slides = GetParam().slides;
  options.objectsPerSlide = GetParam().objects;
  Doc d(dffix::MakeLargeDeck(options));
  ASSERT_EQ(d.result, 0);
  FilterData &data = d.t.data();
  FilterSaveData first{};
  VwGetData(&first, d.t.proc);

  std::vector<std::vector<Call>> drawn;
  for (uint32_t s = 1; s <= options.slides; s++) {
    drawn.push_back(d.Slide());
    ExpectFewListsKept(data, s);
  }
  const uint64_t firstPass = data.WorkDone;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < data.SlideCacheLength; i++)
    kept += data.Slides[i].ObjectsHandle != nullptr;
  EXPECT_LT(kept, options.slides);

  VwSetData(&first, d.t.proc);
  for (uint32_t s = 1; s <= options.slides; s++)
    EXPECT_EQ(d.Slide(), drawn[s - 1]) << "slide " << s;
  EXPECT_LE(data.WorkDone, firstPass);

  VwSetData(&first, d.t.proc);
  const DfHandle master = data.Master.ObjectsHandle;
  for (uint32_t s = 1; s <= options.slides; s++) {
    VwStreamSection(d.file.file(), d.t.proc);
    DfHandle list = nullptr;
    for (int reads = 0; data.Save.SlideNumber == s; reads++) {
      ASSERT_LT(reads, 100000) << "slide " << s;
      for (int i = 0; i < 4; i++) d.t.rec.stopAnswers.push_back(0);
      d.t.rec.stopAnswers.push_back(DF_BREAK_STOP);
      d.t.rec.Clear();
      VwStreamRead(d.file.file(), d.t.proc);
      ASSERT_EQ(Count(d.t.rec.calls, DF_RTN_ABORT), 0u);
      if (data.Save.Phase == 1 && s <= data.SlideCacheLength) {
        if (!list) list = data.Slides[s - 1].ObjectsHandle;
        EXPECT_EQ(data.Slides[s - 1].ObjectsHandle, list) << "slide " << s;
      }
      EXPECT_EQ(data.Master.ObjectsHandle, master);
      d.t.rec.stopAnswers.clear();
    }
    ExpectFewListsKept(data, s);
  }
  VwStreamClose(nullptr, d.t.proc);
  EXPECT_EQ(data.MemoryUsed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Decks, KeptLists,
                         ::testing::Values(KeptListCase{"ManySmallSlides", 40, 30},
                                           KeptListCase{"FewLargeSlides", 6, 12000}),
                         [](const auto &info) { return std::string(info.param.name); });

// With no room left at all: the scheme list reads as empty (the section
// start goes on), the object array cannot be had even after dropping the
// idle lists, which is a fatal read error, and close frees everything.
TEST(Memory, NoRoomForListsIsAFatalReadErrorAndSchemeListsReadAsEmpty) {
  Doc d(OneSlide({dffix::Rectangle({0, 0, 100, 100})}));
  d.t.data().MemoryLimit = d.t.data().MemoryUsed;
  d.t.rec.Clear();
  VwStreamSection(d.file.file(), d.t.proc);
  EXPECT_EQ(Count(d.t.rec.calls, DF_RTN_ABORT), 0u);
  EXPECT_EQ(Count(d.t.rec.calls, DF_RTN_SECTION_HEADER), 1u);
  d.t.rec.Clear();
  VwStreamRead(d.file.file(), d.t.proc);
  ASSERT_EQ(Count(d.t.rec.calls, DF_RTN_ABORT), 1u);
  EXPECT_EQ(d.t.rec.calls.back().id, DF_RTN_ABORT);
  VwStreamClose(nullptr, d.t.proc);
  EXPECT_EQ(d.t.data().MemoryUsed, 0u);
}

TEST(Memory, OpenBoundIsTheBaseAndSixteenTimesTheData) {
  Doc d(OneSlide({dffix::Rectangle({0, 0, 100, 100})}));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.t.data().MemoryLimit, (size_t{64} << 20) + 16 * d.file.bytes.size());
}

// ---------------------------------------------------------------------------
// Work
// ---------------------------------------------------------------------------

int bareAborts = 0;
int32_t CountAbort(uint32_t, uint32_t, uint32_t) {
  bareAborts++;
  return 0;
}

// A host with no output routine but AbortRead (which returns): the filter
// does all its work and pays for every call all the same.
void MakeBare(Doc &d) {
  uint32_t ignored = 0;
  VwLocalUp(0, &ignored, d.t.proc);
  VwSetSoRtn(DF_RTN_ABORT, reinterpret_cast<DfRoutine>(&CountAbort), d.t.proc);
  bareAborts = 0;
}

// Section starts and reads in order until the document ends or a call is
// abandoned; answers the slides read in full.
uint32_t ReadPass(Doc &d, const int &aborts) {
  uint32_t read = 0;
  while (d.t.data().Save.SlideNumber <= d.t.data().SlideListLength) {
    VwStreamSection(d.file.file(), d.t.proc);
    if (aborts) break;
    VwStreamRead(d.file.file(), d.t.proc);
    if (aborts) break;
    read++;
  }
  return read;
}

struct AmplificationCase {
  const char *name;
  std::function<Deck()> make;
};

// A master of many objects shown on one slide that the directory lists
// again and again.
Deck MasterOnEveryListing() {
  Deck deck = Deck::ForFormat(DF_FORMAT_LE4);
  for (int i = 0; i < 500; i++)
    deck.master.objects.push_back(dffix::Rectangle({int16_t(i), 0, int16_t(i + 10), 10}));
  deck.slides.emplace_back();
  deck.overrides.slideListing.assign(2000, 0);
  return deck;
}

// A ruler of 8000 tab stops that 1000 texts of one character name.
Deck SharedRulerOfManyTabs() {
  Deck deck = OneSlide({});
  for (int i = 0; i < 8000; i++) deck.rulers[0].tabs.push_back({int16_t(i), 1});
  for (int i = 0; i < 1000; i++)
    deck.slides[0].objects.push_back(dffix::TextBox({0, 0, 900, 900}, dffix::TextLines({"x"})));
  return deck;
}

// 1000 other texts that lead back to one record holding 65536 bytes, whose
// 16-bit character count is 0: every text reads its bytes and shows none.
Deck TextBytesWithoutCharacters() {
  Deck deck = OneSlide(
      {dffix::TextBox({0, 0, 900, 900}, dffix::SelfLeadingText(std::string(65536, 'b')))});
  for (int i = 1; i < 1000; i++) {
    Object o = dffix::TextBox({0, 0, 900, 900}, {});
    o.text.reset();
    o.hasText = true;
    deck.slides[0].objects.push_back(o);
  }
  return deck;
}

void PrintTo(const AmplificationCase &c, std::ostream *os) {
  *os << c.name;
}

class Amplification : public ::testing::TestWithParam<AmplificationCase> {};

// Each file asks for many times its bound: the pass ends with one fatal
// read error, just past the bound, long before the document would end; the
// document stays closeable and frees everything.
TEST_P(Amplification, APassEndsAsDamagedJustPastItsBound) {
  Doc d(GetParam().make());
  ASSERT_EQ(d.result, 0);
  MakeBare(d);
  const uint32_t read = ReadPass(d, bareAborts);
  EXPECT_EQ(bareAborts, 1);
  EXPECT_LT(read, d.t.data().SlideListLength / 2u + 1u);
  EXPECT_GT(d.t.data().WorkDone, d.t.data().WorkLimit);
  // Past it by one charge at most: a record of 128 points, or a text's
  // bytes.
  EXPECT_LE(d.t.data().WorkDone, d.t.data().WorkLimit + 65536 / 16);
  EXPECT_FALSE(d.t.data().BailArmed);
  VwStreamClose(nullptr, d.t.proc);
  EXPECT_EQ(d.t.data().MemoryUsed, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Amplification,
    ::testing::Values(
        AmplificationCase{"RepeatedSlide",
                          [] { return dffix::MakeFixture("amp-repeated-slide"); }},
        AmplificationCase{"TextWalk", [] { return dffix::MakeFixture("amp-text-walk"); }},
        AmplificationCase{"MasterOnEveryListing", MasterOnEveryListing},
        AmplificationCase{"SharedRulerOfManyTabs", SharedRulerOfManyTabs},
        AmplificationCase{"TextBytesWithoutCharacters", TextBytesWithoutCharacters}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Work, OpenBoundIsTheBaseAndSixteenUnitsPerByteOfData) {
  Doc d(OneSlide({dffix::Rectangle({0, 0, 100, 100})}));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.t.data().WorkLimit, (uint64_t{1} << 20) + 16 * d.file.bytes.size());
}

// The bound falls on the same call whatever routines the host installed.
TEST(Work, TheBoundFallsAtTheSameWorkForEveryHost) {
  const std::vector<uint8_t> bytes = dffix::WriteDeck(dffix::MakeFixture("amp-text-walk"));
  Doc recorded(bytes, DF_FORMAT_LE4), bare(bytes, DF_FORMAT_LE4);
  MakeBare(bare);
  for (Doc *d : {&recorded, &bare}) d->t.data().WorkLimit = d->t.data().WorkDone + 20000;
  recorded.Slide();
  ReadPass(bare, bareAborts);
  ASSERT_EQ(Count(recorded.t.rec.calls, DF_RTN_ABORT), 1u);
  ASSERT_EQ(bareAborts, 1);
  EXPECT_EQ(recorded.t.data().WorkDone, bare.t.data().WorkDone);
}

// What a host sees at the bound, when its AbortRead returns and when it
// leaves by longjmp: the abandoned call ends at routine 20, holds nothing
// afterwards, and every later call of the pass ends the same way (the pass
// stays spent, also for the slide whose read was abandoned); going back to
// the first slide (restoring its position) starts a new pass, which draws
// again until it is spent too.
// A section start or read that AbortRead may leave by longjmp; setjmp lives
// in this frame alone.
[[gnu::noinline]] void EntryPointMayLongjmp(Doc &d, bool section) {
  std::jmp_buf target;
  landing = &target;
  if (setjmp(target) != 0) return;
  if (section)
    VwStreamSection(d.file.file(), d.t.proc);
  else
    VwStreamRead(d.file.file(), d.t.proc);
}

// AbortRead that counts, notes how many calls came before it, and returns
// or leaves by longjmp.
Doc *aborting = nullptr;
bool abortLeaves = false;
size_t callsBeforeAbort = 0;
int32_t NoteAbort(uint32_t, uint32_t, uint32_t) {
  bareAborts++;
  callsBeforeAbort = aborting->t.rec.calls.size();
  if (abortLeaves) std::longjmp(*landing, 1);
  return 0;
}

TEST(Work, PassingTheBoundIsAFatalReadErrorForBothKindsOfAbortRead) {
  Doc probe(dffix::MakeFixture("amp-repeated-slide"));
  const uint64_t opened = probe.t.data().WorkDone;
  probe.Slide();
  const uint64_t slide = probe.t.data().WorkDone - opened;
  for (bool longjmps : {false, true}) {
    SCOPED_TRACE(longjmps ? "longjmp" : "returns");
    Doc d(dffix::MakeFixture("amp-repeated-slide"));
    FilterSaveData first{};
    VwGetData(&first, d.t.proc);
    d.t.data().WorkLimit = d.t.data().WorkDone + slide * 5 / 2;  // the third slide aborts
    aborting = &d;
    abortLeaves = longjmps;
    bareAborts = 0;
    VwSetSoRtn(DF_RTN_ABORT, reinterpret_cast<DfRoutine>(&NoteAbort), d.t.proc);
    std::vector<size_t> afterAborts;  // memory after each abandoned call of the first pass
    for (int call = 0; call < 24; call++) {
      d.t.rec.Clear();
      if (call == 12) VwSetData(&first, d.t.proc);  // the host goes back
      const int before = bareAborts;
      EntryPointMayLongjmp(d, call % 2 == 0);
      if (bareAborts == before) continue;
      EXPECT_EQ(bareAborts, before + 1) << call;
      EXPECT_EQ(d.t.rec.calls.size(), callsBeforeAbort) << call;  // nothing after it
      EXPECT_GT(d.t.data().WorkDone, d.t.data().WorkLimit) << call;
      if (!longjmps) {
        EXPECT_FALSE(d.t.data().BailArmed) << call;
        for (int i = 0; i < SCRATCH_COUNT; i++) EXPECT_EQ(d.t.data().Scratch[i], nullptr);
      }
      if (call < 12) afterAborts.push_back(d.t.data().MemoryUsed);
    }
    // Two or three slides in each pass, then only abandoned calls, which
    // hold no more memory however many there are.
    EXPECT_GE(d.t.data().Save.SlideNumber, 3u);
    EXPECT_LE(d.t.data().Save.SlideNumber, 4u);
    ASSERT_EQ(afterAborts.size(), 7u);  // from the read of slide 3 on
    EXPECT_EQ(afterAborts.back(), afterAborts[1]);
    VwStreamClose(nullptr, d.t.proc);
    EXPECT_EQ(d.t.data().MemoryUsed, 0u);
    aborting = nullptr;
  }
}

// A host that reads a deck again and again (going back to its first slide
// each time) never runs out of work: the bound holds for one pass.
TEST(Work, ReadingTheDeckAgainStartsANewPass) {
  Doc d(dffix::StandardDeck(DF_FORMAT_LE4));
  FilterSaveData first{};
  VwGetData(&first, d.t.proc);
  MakeBare(d);
  ReadPass(d, bareAborts);
  ASSERT_EQ(bareAborts, 0);
  d.t.data().WorkLimit = d.t.data().WorkDone + d.t.data().WorkDone / 8;
  for (int pass = 0; pass < 4; pass++) {
    VwSetData(&first, d.t.proc);
    EXPECT_EQ(ReadPass(d, bareAborts), d.t.data().SlideListLength) << pass;
  }
  EXPECT_EQ(bareAborts, 0);
}

// ---------------------------------------------------------------------------
// Decisions
// ---------------------------------------------------------------------------

TEST(Decisions, ColourTablesAboveIndex255KeepTheFirst256Entries) {
  Deck deck = OneSlide({dffix::Rectangle({0, 0, 100, 100})});
  deck.overrides.colorTableLastIndex = 300;
  deck.schemes[0].lastIndexOverride = 400;
  deck.overrides.paletteColorCount = 1000;
  Doc d(deck);
  ASSERT_EQ(d.result, 0);
  std::vector<Call> calls = d.Slide();
  EXPECT_EQ(d.t.data().Colors->LastIndex, 255);
  EXPECT_EQ(d.t.data().Scheme.LastIndex, 255);
  EXPECT_EQ(Count(calls, DF_RTN_PALETTE_COLOR), 256u);
  EXPECT_EQ(Count(calls, DF_RTN_ABORT), 0u);
}

TEST(Decisions, SchemeIndexNamingNoEntryKeepsThePreviousScheme) {
  Deck deck = Deck::ForFormat(DF_FORMAT_LE4);
  deck.schemes.push_back(dffix::DefaultScheme());
  deck.schemes[1].colors[0] = {0x1100, 0x2200, 0x3300, 0};
  for (int16_t index : {int16_t{1}, int16_t{9}, int16_t{-3}}) {
    dffix::Slide &s = deck.slides.emplace_back();
    s.followMasterScheme = false;
    s.schemeIndex = index;
    s.objects = {dffix::Rectangle({0, 0, 10, 10})};
  }
  Doc d(deck);
  for (int s = 0; s < 3; s++) {
    std::vector<Call> calls = d.Slide();
    ASSERT_EQ(Count(calls, DF_RTN_ABORT), 0u);
    const Call *first = nullptr;
    for (const Call &c : calls)
      if (c.id == DF_RTN_PALETTE_COLOR && !first) first = &c;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->args, (std::vector<int64_t>{0x11, 0x22, 0x33})) << "slide " << s + 1;
  }
}

TEST(Decisions, SlidesBeyondTheListEndTheDocument) {
  Deck deck = OneSlide({dffix::Rectangle({0, 0, 100, 100})});
  deck.slides.push_back(deck.slides[0]);
  deck.overrides.slideCount = 9;
  Doc d(deck);
  EXPECT_EQ(d.t.data().SlideCount, 2);
  EXPECT_EQ(Breaks(d.Slide()), (std::vector<int64_t>{3}));
  EXPECT_EQ(Breaks(d.Slide()), (std::vector<int64_t>{2}));
}

TEST(Decisions, KindsAbove4StayThirtyTwoBytesAndDrawNoGeometry) {
  Object odd = dffix::Rectangle({0, 0, 100, 100});
  odd.kind = 6;
  Deck deck = OneSlide({odd, dffix::Ellipse({1, 2, 3, 4})});
  Doc d(deck);
  std::vector<Call> calls = d.Slide();
  EXPECT_EQ(Count(calls, DF_RTN_BREAK, 10), 2u);
  EXPECT_EQ(Count(calls, DF_RTN_OBJECT, DF_OBJ_RECTANGLE), 0u);
  ASSERT_EQ(Count(calls, DF_RTN_OBJECT, DF_OBJ_ELLIPSE),
            1u);  // the next entry is where the file put it
  for (const Call &c : calls) {
    if (c.id == DF_RTN_OBJECT && c.args[0] == DF_OBJ_ELLIPSE) {
      EXPECT_EQ(c.words, (std::vector<uint32_t>{1, 2, 3, 4}));
    }
  }
}

// The older font entry gives no length: the name runs to its NUL, which may
// lie beyond the 32-byte field. The field keeps 31 characters and its NUL,
// and the reader still ends after the file's NUL.
TEST(Decisions, OlderLayoutFaceNamesAreCutTo31Characters) {
  std::vector<uint8_t> bytes(36, 0);
  bytes[31] = 128;  // Shift-JIS
  bytes.insert(bytes.end(), 40, 'F');
  bytes.push_back(0);
  bytes.push_back('x');
  MemoryFile file(bytes);
  TestProc t;
  t.data().Reader = Pp2Open(file.file());
  FontEntry font{};
  ReadData(&font, RT_FONT_ENTRY, t.proc);
  EXPECT_EQ(std::string(font.FaceName), std::string(31, 'F'));
  EXPECT_EQ(font.CharSet, DF_CHARSET_SHIFT_JIS);
  EXPECT_EQ(Pp2Tell(t.data().Reader), 36u + 41u);
}

TEST(Decisions, GroupWithTextKeepsItsMembersAndDrawsItsText) {
  Object group = dffix::Group({0, 0, 900, 900}, 2, 3);
  group.text = dffix::TextLines({"G"});
  Deck deck = OneSlide({dffix::Rectangle({0, 0, 1, 1}), group, dffix::Ellipse({0, 0, 2, 2}),
                        dffix::Ellipse({0, 0, 3, 3})});
  Doc d(deck);
  std::vector<Call> calls = d.Slide();
  EXPECT_EQ(Characters(calls), "G");
  EXPECT_EQ(Count(calls, DF_RTN_OBJECT, DF_OBJ_ELLIPSE), 2u);
  EXPECT_EQ(Count(calls, DF_RTN_ABORT), 0u);
}

TEST(Decisions, GarbageSchemeBlocksInTheSavedPositionAbortTheRead) {
  Doc d(EverySite());
  d.Slide();
  FilterSaveData save{};
  VwGetData(&save, d.t.proc);
  save.SlideNumber = 1;
  save.Phase = 1;
  save.SlideSchemeBlock = 0xFFFFFFF0u;
  save.SavedPosition = 0xFFFFFF00u;
  VwSetData(&save, d.t.proc);
  VwStreamSeek(nullptr, d.t.proc);
  d.t.rec.Clear();
  VwStreamRead(d.file.file(), d.t.proc);
  ASSERT_EQ(Count(d.t.rec.calls, DF_RTN_ABORT), 1u);
  EXPECT_EQ(d.t.rec.calls.back().id, DF_RTN_ABORT);
  VwStreamClose(nullptr, d.t.proc);
  EXPECT_EQ(d.t.data().MemoryUsed, 0u);
}

// Entries that all name one long string would send it once per entry: the
// characters of all properties together are held to the stream's size, as
// no byte of a sound property set belongs to two strings.
TEST(Decisions, SummaryPropertiesSendNoMoreCharactersThanTheStreamHolds) {
  const uint32_t entries = 2000, length = 3000;
  std::vector<uint8_t> stream(48, 0);
  auto put = [&stream](uint32_t v) {
    for (int i = 0; i < 4; i++) stream.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(0);
  put(entries);
  const uint32_t text = 8 + 8 * entries;  // section offset of the string's head
  for (uint32_t k = 0; k < entries; k++) {
    put(2);
    put(text);
  }
  stream.insert(stream.end(), 8, 0);
  stream.insert(stream.end(), length, 'x');
  stream.push_back(0);

  Deck deck = Deck::ForFormat(DF_FORMAT_LE4, true);
  deck.slides.emplace_back();
  MemoryFile file(std::vector<uint8_t>(512, 0));
  file.streams["PP40"] = dffix::WriteData(deck);
  file.streams["\x05SummaryInformation"] = stream;
  TestProc t;
  ASSERT_EQ(VwStreamOpen(file.file(), DF_FORMAT_LE4, nullptr, nullptr, t.proc), 0);
  VwStreamSection(file.file(), t.proc);
  size_t characters = 0;
  for (const Call &c : t.rec.calls) characters += c.id == DF_RTN_CHARACTER && c.args[0] != 0;
  EXPECT_LE(characters, stream.size());
  EXPECT_GE(characters, size_t{length});  // the first entry's string is whole
  EXPECT_EQ(Count(t.rec.calls, DF_RTN_TAG_BEGIN), size_t{entries});
}

}  // namespace
}  // namespace dftest
