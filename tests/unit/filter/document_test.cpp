// Opening documents, section start, the slide loop and its positions, over
// real and synthetic files.
#include <gtest/gtest.h>

#include <csetjmp>
#include <fstream>
#include <iterator>

#include "fixtures/fixture_writer.h"
#include "test_support.h"

namespace {

using dftest::Call;
using dftest::MemoryFile;
using dftest::TestProc;

// Reads the whole sample as raw bytes; binary mode keeps line-ending bytes from being translated.
// A sample that can't be opened gives an empty vector instead of an error, so it shows up later as
// an open result other than 0.
std::vector<uint8_t> ReadSample(const char *name) {
  std::ifstream in(std::string(DF_SAMPLES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool EndsDocument(const Call &c) {
  return c.id == DF_RTN_BREAK && c.args[0] == DF_BREAK_DOCUMENT_END;
}

// Drives the whole document the way a viewer does.
void WalkAll(TestProc &t, MemoryFile &f) {
  // The limit of 100 rounds turns a document that never reports its end into a test failure
  // instead of a hang. Each round needs the section call before the read, since that call starts
  // the slide which the read then draws.
  for (int section = 0; section < 100; section++) {
    VwStreamSection(f.file(), t.proc);
    // Taken after the section call, so the search for the end break covers just what this read
    // recorded and not calls from earlier rounds.
    size_t before = t.rec.calls.size();
    VwStreamRead(f.file(), t.proc);
    for (size_t i = before; i < t.rec.calls.size(); i++)
      if (EndsDocument(t.rec.calls[i])) return;
  }
  // ADD_FAILURE doesn't leave the test, so the caller's own checks still run and report on what
  // was recorded.
  ADD_FAILURE() << "the document never ended";
}

// Leaves out the breaks with codes 10 and 1, so what remains is one code per finished slide: three
// slides give 3, 3, 2, where 2 comes after the last one.
std::vector<int64_t> BreakCodes(const TestProc &t) {
  std::vector<int64_t> codes;
  for (const Call &c : t.rec.Of(DF_RTN_BREAK))
    if (c.args[0] != 10 && c.args[0] != 1) codes.push_back(c.args[0]);
  return codes;
}

// Counts the stop questions, each comparison adding 0 or 1. Master placeholders are asked about
// even though they are skipped, so the result is the number of objects visited, not of objects
// drawn.
int Questions(const TestProc &t) {
  int n = 0;
  for (const Call &c : t.rec.Of(DF_RTN_BREAK)) n += c.args[0] == DF_BREAK_OBJECT;
  return n;
}

// The order in which a cached list chains its objects.
std::vector<int> DrawingOrder(const SlideCache &cache) {
  // The size test stops a chain that loops back on itself. With a Count of 5 at most 6 entries are
  // collected, so a cycle gives a list one too long, which fails the comparison instead of running
  // forever.
  std::vector<int> order;
  for (const ObjListEntry *e = cache.List; e && order.size() <= cache.Count; e = e->next)
    order.push_back(e->index);
  return order;
}

dffix::Deck OneSlide(std::vector<dffix::Object> objects, uint16_t format = DF_FORMAT_LE4) {
  dffix::Deck deck = dffix::Deck::ForFormat(format);
  deck.slides.emplace_back().objects = std::move(objects);
  return deck;
}

// Opens the bytes on construction and keeps the outcome in result without checking it, so the same
// helper serves tests that expect a failure. file and t are members because later section and read
// calls go on using both.
struct Opened {
  MemoryFile file;
  TestProc t;
  int16_t result;
  FileInfo info{};
  Opened(std::vector<uint8_t> bytes, uint16_t id) : file(std::move(bytes)) {
    result = VwStreamOpen(file.file(), id, nullptr, &info, t.proc);
  }
};

TEST(Open, RealSamplesWalkEveryPage) {
  struct Case {
    const char *name;
    uint16_t id;
    std::vector<int64_t> breaks;
  };
  // The compound sample's data is its PP40 stream; the recorder's file
  // serves it as one.
  for (const Case &c : {Case{"PowerPoint_3.ppt", DF_FORMAT_LE3, {2}}}) {
    Opened o(ReadSample(c.name), c.id);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.info.SectionKind, 7u);
    EXPECT_EQ(o.info.FileCharSet, DF_CHARSET_WESTERN);
    EXPECT_STREQ(o.info.FormatName, "PowerPoint");
    WalkAll(o.t, o.file);
    EXPECT_EQ(BreakCodes(o.t), c.breaks);
    auto headers = o.t.rec.Of(DF_RTN_SECTION_HEADER);
    ASSERT_FALSE(headers.empty());
    // The recorder keeps words as unsigned 32-bit values, so negative page coordinates are
    // compared in two's complement: -2880 is 0xFFFFF4C0.
    EXPECT_EQ(headers[0].words,
              (std::vector<uint32_t>{48, static_cast<uint32_t>(-2880),
                                     static_cast<uint32_t>(-2160), 2880, 2160, 576, 576,
                                     0x10000002, 0x12FFFFFF, 0, 0x01000000, 0}));
  }
}

TEST(Open, AfterOpenOnlyTheSlideNumberIsSet) {
  Opened o(dffix::WriteDeck(OneSlide({dffix::Rectangle({0, 0, 100, 100})})), DF_FORMAT_LE4);
  ASSERT_EQ(o.result, 0);
  // save gets no initial value here, so the test relies on VwGetData to fill the whole structure.
  // The memcmp below then catches a field other than SlideNumber that open left nonzero, without
  // naming the fields.
  FilterSaveData save;
  VwGetData(&save, o.t.proc);
  FilterSaveData expected{};
  expected.SlideNumber = 1;
  EXPECT_EQ(std::memcmp(&save, &expected, sizeof save), 0);
}

TEST(Open, ByteOrderComesFromTheFirstByte) {
  for (uint16_t id : {uint16_t{DF_FORMAT_LE4}, uint16_t{DF_FORMAT_BE4}, uint16_t{DF_FORMAT_LE3},
                      uint16_t{DF_FORMAT_BE3}}) {
    // The deck is written in the layout of the id under test, so the bytes and the id agree, and
    // the expected flag comes from the deck's own variant instead of a second table.
    dffix::Deck deck = OneSlide({dffix::Rectangle({0, 0, 100, 100})}, id);
    Opened o(dffix::WriteDeck(deck), id);
    ASSERT_EQ(o.result, 0) << std::hex << id;
    EXPECT_EQ(o.t.data().ReversedOrder, deck.variant.bigEndian() ? 1u : 0u);
    EXPECT_EQ(o.t.data().SlideCount, 1);
  }
}

TEST(Open, VersionSetsTheTextLayoutFlag) {
  struct Case {
    uint16_t version;
    uint32_t flag;
  };
  // 201 is tested with one version below it and one above. A test such as "at least 201" would
  // pass for 102 and fail for 300, so the flag has to belong to 201 itself.
  for (Case c : {Case{201, 1}, Case{102, 0}, Case{300, 0}}) {
    dffix::Deck deck = OneSlide({});
    deck.overrides.version = c.version;
    Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.t.data().Version201, c.flag) << c.version;
  }
}

TEST(Open, DirectoryHighBitsAreNotPartOfTheValues) {
  dffix::Deck deck = OneSlide({dffix::Rectangle({0, 0, 100, 100})});
  // Sets the top two bits of the directory values. The walk must still find the slide and end with
  // a single 2, which it can't do if those bits are taken as part of an offset or a size.
  deck.overrides.directoryHighBits = 0xC0000000u;
  Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
  ASSERT_EQ(o.result, 0);
  WalkAll(o.t, o.file);
  EXPECT_EQ(BreakCodes(o.t), (std::vector<int64_t>{2}));
}

// Every failed open releases what it acquired: nothing held, no sub-file
// left open.
void ExpectNothingHeld(Opened &o) {
  FilterData &d = o.t.data();
  EXPECT_EQ(d.Reader, nullptr);
  EXPECT_EQ(d.Directory, nullptr);
  EXPECT_EQ(d.Document, nullptr);
  EXPECT_EQ(d.MemoryUsed, 0u);
  // opened lists the names of the sub-files and closed counts the closes, so equal numbers mean
  // that each open was matched. A plain file passes with 0 and 0.
  EXPECT_EQ(o.file.opened.size(), static_cast<size_t>(o.file.closed));
}

TEST(Open, FailuresReleaseEverything) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    uint16_t id;
    int16_t result;
  };
  std::vector<uint8_t> good = dffix::WriteDeck(OneSlide({dffix::Rectangle({0, 0, 9, 9})}));
  std::vector<uint8_t> badMagic = good;
  // Flipping all eight bits guarantees a byte that differs from the original. The first byte stays
  // as it was because it decides the byte order, so the mismatch is in the second byte alone.
  badMagic[1] ^= 0xFF;
  std::vector<Case> cases = {
      {"empty", {}, DF_FORMAT_LE4, -2},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, DF_FORMAT_LE4, -2},
      {"magic", badMagic, DF_FORMAT_LE4, -2},
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 40), DF_FORMAT_LE4, -2},
      {"prefix view refused", std::vector<uint8_t>(good.begin(), good.begin() + 100),
       DF_FORMAT_PREFIX3, -2},
  };
  // Each key redirects a single block reference to 5000, so every case breaks open at a different
  // reference. Together they check the release with differing amounts already acquired, from the
  // document block to the ruler list. A new block that open depends on belongs in this list too.
  for (const char *key :
       {"HeaderInfo.DocumentBlock", "Document.SlideListBlock", "SlideList.SlideDirectoryBlock",
        "SlideDirectory[0]", "Document.MasterInfoBlock", "Document.PaletteBlock",
        "Palette.ColorTableBlock", "Document.RulerListBlock"}) {
    dffix::Deck deck = OneSlide({dffix::Rectangle({0, 0, 9, 9})});
    deck.overrides.blockRefs[key] = 5000;
    // The case stores just the pointer to the name. That works because the keys are string
    // literals, which outlive the loop.
    cases.push_back({key, dffix::WriteDeck(deck), DF_FORMAT_LE4, -2});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Opened o(c.bytes, c.id);
    EXPECT_EQ(o.result, c.result);
    ExpectNothingHeld(o);
  }
}

TEST(Open, CompoundFileWithoutItsStream) {
  MemoryFile f;
  f.streams["Other"] = {1, 2, 3};
  TestProc t;
  FileInfo info{};
  // A compound file that lacks the wanted stream gives -5, distinct from the -2 for damaged or
  // foreign data. The failed lookup isn't recorded as an open, so nothing is left to close.
  EXPECT_EQ(VwStreamOpen(f.file(), DF_FORMAT_LE4, nullptr, &info, t.proc), -5);
  EXPECT_EQ(t.data().MemoryUsed, 0u);
  EXPECT_TRUE(f.opened.empty());
}

TEST(Open, PrefixedCompoundFileOpensViewThenStreamAndClosesBoth) {
  dffix::Deck deck = OneSlide({dffix::Rectangle({0, 0, 9, 9})}, DF_FORMAT_BE4);
  // The outer file is nothing but a 128-byte prefix. The document sits in childStreams, so it can
  // be reached just through the view that the filter opens behind the prefix.
  MemoryFile f(std::vector<uint8_t>(128, 0x20));
  f.childStreams["PP40"] = dffix::WriteData(deck);
  TestProc t;
  FileInfo info{};
  ASSERT_EQ(VwStreamOpen(f.file(), DF_FORMAT_PREFIX4, nullptr, &info, t.proc), 0);
  EXPECT_EQ(t.data().PrefixLength, 128);
  EXPECT_EQ(t.data().NewLayout, 1u);
  EXPECT_EQ(t.data().MacFormat, 1u);
  ASSERT_EQ(f.children.size(), 1u);
  MemoryFile &view = *f.children[0];
  EXPECT_EQ(view.opened, (std::vector<std::string>{"PP40"}));
  // The file argument is null, so close has to find the view and the stream through the state it
  // keeps in t.proc. One close is then counted on the view for its stream and one on the outer
  // file for the view.
  VwStreamClose(nullptr, t.proc);
  EXPECT_EQ(view.closed, 1);
  EXPECT_EQ(f.closed, 1);
}

TEST(Open, UnknownIdsReadLikeTheOlderWindowsLayout) {
  dffix::Deck deck = OneSlide({dffix::Rectangle({0, 0, 9, 9})}, DF_FORMAT_LE3);
  // 0x1234 is none of the ids the other tests use. The deck is in the older little-endian layout,
  // so open succeeds just when the unknown id is treated like that one.
  Opened o(dffix::WriteDeck(deck), 0x1234);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(o.t.data().NewLayout, 0u);
  EXPECT_EQ(o.t.data().MacFormat, 0u);
}

TEST(Section, PaletteTakesSchemeThenTableColours) {
  dffix::Deck deck = OneSlide({});
  deck.schemes[0].colors.resize(8);
  // Colour components are 16 bits wide and the palette takes their high bytes, so 0xABCD must
  // arrive as 0xAB and 0x1200 as 0x12. A low byte that differs from the high one shows which half
  // was used.
  deck.schemes[0].colors[0] = {0xABCD, 0x1200, 0xFF00, 0};
  deck.schemes[0].colors[7] = dffix::Rgb(1, 2, 3);
  deck.colorTable.resize(16);
  deck.colorTable[8] = dffix::Rgb(9, 9, 9);
  // The count asks for 20 colours while the table has 16, and 16 calls are expected. Indexes 0 to
  // 7 come from the scheme, so the table is first seen at index 8.
  deck.paletteColorCount = 20;
  Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
  ASSERT_EQ(o.result, 0);
  VwStreamSection(o.file.file(), o.t.proc);
  auto colours = o.t.rec.Of(DF_RTN_PALETTE_COLOR);
  ASSERT_EQ(colours.size(), 16u);
  EXPECT_EQ(colours[0].args, (std::vector<int64_t>{0xAB, 0x12, 0xFF}));
  EXPECT_EQ(colours[7].args, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(colours[8].args, (std::vector<int64_t>{9, 9, 9}));
  EXPECT_EQ(o.t.data().Save.BackgroundColor[0], 0xAB);
  EXPECT_EQ(o.t.data().PaletteSchemeLastIndex, 7);
}

TEST(Section, NoPaletteColoursGiveAnEmptyPalette) {
  dffix::Deck deck = OneSlide({});
  deck.paletteColorCount = 0;
  Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
  VwStreamSection(o.file.file(), o.t.proc);
  std::vector<int> ids;
  for (const Call &c : o.t.rec.calls) ids.push_back(c.id);
  // The complete list of routine ids is compared, so an additional palette call fails the test
  // just as a missing one does.
  EXPECT_EQ(ids, (std::vector<int>{18, 27, 29, 37}));
}

TEST(Section, SchemeAndStartingPhase) {
  dffix::Deck deck = OneSlide({});
  deck.schemes.push_back(dffix::DefaultScheme());
  deck.schemes[1].colors[0] = dffix::Rgb(0x40, 0x41, 0x42);
  struct Case {
    bool follow, show;
    uint8_t red, phase;
  };
  // Following the master picks scheme 0, whose first colour has red 0xFF; otherwise the slide's
  // scheme 1 gives 0x40. Hiding the master objects makes the slide start in phase 1, because phase
  // 0 is the one that draws them.
  for (Case c :
       {Case{true, true, 0xFF, 0}, Case{false, true, 0x40, 0}, Case{false, false, 0x40, 1}}) {
    deck.master.schemeIndex = 0;
    deck.slides[0].schemeIndex = 1;
    deck.slides[0].followMasterScheme = c.follow;
    deck.slides[0].showMasterObjects = c.show;
    Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
    ASSERT_EQ(o.result, 0);
    VwStreamSection(o.file.file(), o.t.proc);
    EXPECT_EQ(o.t.rec.Of(DF_RTN_PALETTE_COLOR)[0].args[0], c.red);
    EXPECT_EQ(o.t.data().Save.Phase, c.phase);
    // The slide's own scheme block is kept whichever scheme the palette used.
    EXPECT_NE(o.t.data().Save.SlideSchemeBlock, o.t.data().Save.MasterSchemeBlock);
  }
}

// Builds a master with a title, a body and a plain rectangle; the first two are placeholders, so
// just the rectangle is drawn on the slides. Tests count on these three objects: each slide that
// shows the master asks 3 + objectsEach questions.
dffix::Deck MasterAndSlides(int slides, int objectsEach) {
  dffix::Deck deck = dffix::Deck::ForFormat(DF_FORMAT_LE4);
  deck.master.titleObject = 0;
  deck.master.bodyObject = 1;
  deck.master.objects = {dffix::TextBox({0, 0, 100, 50}, dffix::TextLines({"Title"})),
                         dffix::TextBox({0, 60, 100, 200}, dffix::TextLines({"Body"})),
                         dffix::Rectangle({0, 0, 10, 10})};
  for (int s = 0; s < slides; s++) {
    auto &slide = deck.slides.emplace_back();
    // Widths grow by one from 10, so the objects of a slide can be told apart in the recorded
    // calls.
    for (int i = 0; i < objectsEach; i++)
      slide.objects.push_back(dffix::Rectangle({0, 0, static_cast<int16_t>(10 + i), 10}));
  }
  return deck;
}

TEST(Read, MasterPlaceholdersAreAskedAboutAndSkipped) {
  Opened o(dffix::WriteDeck(MasterAndSlides(3, 2)), DF_FORMAT_LE4);
  ASSERT_EQ(o.result, 0);
  WalkAll(o.t, o.file);
  EXPECT_EQ(BreakCodes(o.t), (std::vector<int64_t>{3, 3, 2}));
  EXPECT_EQ(Questions(o.t), 3 * (3 + 2));
  // The master list was built once and serves every slide.
  EXPECT_EQ(o.t.data().Master.Count, 3);
}

TEST(Read, EmptySlideStillEndsWithItsBreak) {
  Opened o(dffix::WriteDeck(MasterAndSlides(1, 0)), DF_FORMAT_LE4);
  WalkAll(o.t, o.file);
  EXPECT_EQ(BreakCodes(o.t), (std::vector<int64_t>{2}));
  EXPECT_EQ(Questions(o.t), 3);
}

TEST(Read, EveryReadOpensWithBackgroundModeAndMarker) {
  Opened o(dffix::WriteDeck(MasterAndSlides(1, 1)), DF_FORMAT_LE4);
  VwStreamSection(o.file.file(), o.t.proc);
  // Drops the section's calls so that index 0 is the first call of the read itself.
  o.t.rec.Clear();
  VwStreamRead(o.file.file(), o.t.proc);
  ASSERT_GE(o.t.rec.calls.size(), 2u);
  EXPECT_EQ(o.t.rec.calls[0], (Call{DF_RTN_ATTRIBUTE, {DF_ATTR_BACKGROUND_MODE, 4}, {1}, {}}));
  EXPECT_EQ(o.t.rec.calls[1], (Call{DF_RTN_OBJECT, {DF_OBJ_READ_BEGIN, 4}, {1}, {}}));
}

TEST(Read, GroupsPullTheirMembersBehindThem) {
  std::vector<dffix::Object> objects;
  for (int i = 0; i < 5; i++) objects.push_back(dffix::Rectangle({0, 0, 10, 10}));
  // Object 1 is a group whose members are objects 3 and 4. They are chained directly behind it, so
  // object 2, stored between them, moves to the end: 0, 1, 3, 4, 2.
  objects[1] = dffix::Group({0, 0, 10, 10}, 3, 4);
  dffix::Deck deck = OneSlide(objects);
  deck.slides[0].showMasterObjects = false;
  Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
  WalkAll(o.t, o.file);
  EXPECT_EQ(DrawingOrder(o.t.data().Slides[0]), (std::vector<int>{0, 1, 3, 4, 2}));
}

TEST(Read, GroupLinksThatFormNoChainLeaveTheOrderAlone) {
  struct Case {
    uint32_t first, last;
    std::vector<int> order;
  };
  // In turn: members that already follow the group, a first member before the group, a last before
  // the first, the group naming itself, and indexes past the five objects. In the final case just
  // the low 16 bits count, so 0x10003 and 0x20004 mean 3 and 4 and the order does change.
  for (const Case &c :
       {Case{2, 3, {0, 1, 2, 3, 4}}, Case{0, 2, {0, 1, 2, 3, 4}}, Case{4, 3, {0, 1, 2, 3, 4}},
        Case{1, 1, {0, 1, 2, 3, 4}}, Case{9, 12, {0, 1, 2, 3, 4}},
        Case{0x10003, 0x20004, {0, 1, 3, 4, 2}}}) {
    std::vector<dffix::Object> objects(5, dffix::Rectangle({0, 0, 10, 10}));
    objects[1] = dffix::Group({0, 0, 10, 10}, c.first, c.last);
    dffix::Deck deck = OneSlide(objects);
    deck.slides[0].showMasterObjects = false;
    Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
    WalkAll(o.t, o.file);
    EXPECT_EQ(DrawingOrder(o.t.data().Slides[0]), c.order) << c.first << "-" << c.last;
  }
}

TEST(Read, StopAndResumeContinueAtTheObject) {
  Opened o(dffix::WriteDeck(MasterAndSlides(2, 4)), DF_FORMAT_LE4);
  // Stop at the third question of phase 1 of slide 1 (questions 1..3 are
  // the master's objects).
  o.t.rec.stopAnswers = {0, 0, 0, 0, 0, 1};
  VwStreamSection(o.file.file(), o.t.proc);
  VwStreamRead(o.file.file(), o.t.proc);
  EXPECT_TRUE(BreakCodes(o.t).empty());
  EXPECT_EQ(o.t.data().Save.Phase, 1);
  EXPECT_EQ(o.t.data().Save.ObjectPosition, 2);
  o.t.rec.Clear();
  // Resumes with a read alone, since the phase and object position are still in Save. Of the
  // slide's four objects, 2 and 3 are left, so the object at which the read stopped is asked about
  // again. The slide then ends with 3 because another one follows.
  VwStreamRead(o.file.file(), o.t.proc);
  EXPECT_EQ(o.t.rec.calls[0].id, DF_RTN_ATTRIBUTE);
  EXPECT_EQ(Questions(o.t), 2);
  EXPECT_EQ(BreakCodes(o.t), (std::vector<int64_t>{3}));
}

TEST(Read, ReadAfterTheSlideIsDoneOnlyAdvances) {
  Opened o(dffix::WriteDeck(MasterAndSlides(2, 1)), DF_FORMAT_LE4);
  VwStreamSection(o.file.file(), o.t.proc);
  VwStreamRead(o.file.file(), o.t.proc);
  o.t.rec.Clear();
  VwStreamRead(o.file.file(), o.t.proc);  // no section: phase is still 2
  EXPECT_EQ(Questions(o.t), 0);
  EXPECT_EQ(BreakCodes(o.t), (std::vector<int64_t>{2}));
}

TEST(Read, SavedPositionReplaysTheSameRecords) {
  Opened o(dffix::WriteDeck(MasterAndSlides(3, 3)), DF_FORMAT_LE4);
  VwStreamSection(o.file.file(), o.t.proc);
  VwStreamRead(o.file.file(), o.t.proc);
  // The position is handled as plain bytes, as a viewer would store it. The buffer must be as
  // large as what VwGetData writes.
  uint8_t saved[44];
  VwStreamTell(nullptr, o.t.proc);
  VwGetData(saved, o.t.proc);
  // The handle is remembered to show that seeking back reuses the cached object list instead of
  // building another one.
  DfHandle objects1 = o.t.data().Slides[0].ObjectsHandle;
  o.t.rec.Clear();
  VwStreamSection(o.file.file(), o.t.proc);
  VwStreamRead(o.file.file(), o.t.proc);
  auto first = o.t.rec.calls;
  // The order matters: VwSetData puts the saved bytes back, and VwStreamSeek then makes the filter
  // continue from them. The recorder is cleared afterwards so that just the replayed section and
  // read are compared.
  VwSetData(saved, o.t.proc);
  EXPECT_EQ(VwStreamSeek(nullptr, o.t.proc), 0);
  o.t.rec.Clear();
  VwStreamSection(o.file.file(), o.t.proc);
  VwStreamRead(o.file.file(), o.t.proc);
  EXPECT_EQ(o.t.rec.calls, first);
  // Slide 1's list is still the one built first.
  EXPECT_EQ(o.t.data().Slides[0].ObjectsHandle, objects1);
}

TEST(Read, PositionsNamingNoSlideReadAsTheEnd) {
  // Slides are numbered from 1, so with three slides 0 and 4 lie just outside the range on either
  // side. Phase and object position are set to their largest values as well, and must not be used
  // to look anything up.
  for (uint16_t slide : {uint16_t{0}, uint16_t{4}, uint16_t{0xFFFF}}) {
    Opened o(dffix::WriteDeck(MasterAndSlides(3, 1)), DF_FORMAT_LE4);
    FilterSaveData save{};
    save.SlideNumber = slide;
    save.Phase = 0xFF;
    save.ObjectPosition = 0xFFFF;
    VwSetData(&save, o.t.proc);
    VwStreamSection(o.file.file(), o.t.proc);
    VwStreamRead(o.file.file(), o.t.proc);
    EXPECT_EQ(BreakCodes(o.t), (std::vector<int64_t>{2})) << slide;
  }
}

TEST(Read, ResumePositionBeyondTheListEndsThePhase) {
  Opened o(dffix::WriteDeck(MasterAndSlides(1, 2)), DF_FORMAT_LE4);
  VwStreamSection(o.file.file(), o.t.proc);
  // Set after the section call, so the read is the next to see it. Position 500 lies past the
  // master's three objects, which ends phase 0 without a question; phase 1 then starts from its
  // own first object.
  o.t.data().Save.ObjectPosition = 500;
  VwStreamRead(o.file.file(), o.t.proc);
  EXPECT_EQ(Questions(o.t), 2);  // phase 0 skipped entirely, phase 1 drawn
  EXPECT_EQ(BreakCodes(o.t), (std::vector<int64_t>{2}));
}

TEST(Read, BlockOutsideTheDirectoryAbortsAndStaysCloseable) {
  dffix::Deck deck = MasterAndSlides(2, 2);
  // Open still succeeds, because the slide's object list isn't needed until the slide is
  // processed. The bad reference therefore shows up as an abort and not as an open result.
  deck.overrides.blockRefs["slide[0].ObjectListBlock"] = 7000;
  Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
  ASSERT_EQ(o.result, 0);
  VwStreamSection(o.file.file(), o.t.proc);
  VwStreamRead(o.file.file(), o.t.proc);
  // The recorder's abort routine returns: the filter left the read itself.
  EXPECT_EQ(o.t.rec.Of(DF_RTN_ABORT).size(), 1u);
  EXPECT_TRUE(BreakCodes(o.t).empty());
  VwStreamClose(nullptr, o.t.proc);
  EXPECT_EQ(o.t.data().MemoryUsed, 0u);
}

// The abort routine gets no context argument, so the landing place is passed through this pointer.
// It must point to a jmp_buf whose function is still running when the abort comes.
std::jmp_buf *abortLanding;
int32_t LeavingAbort(uint32_t, uint32_t, uint32_t) {
  std::longjmp(*abortLanding, 1);
}

TEST(Read, AbortLeavingByLongjmpLeaksNothing) {
  dffix::Deck deck = MasterAndSlides(2, 2);
  // The first slide is intact, so one round completes and caches its list before the second slide
  // aborts. Close then has memory from both a finished and an interrupted slide to release.
  deck.overrides.blockRefs["slide[1].ObjectListBlock"] = 7000;
  Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
  VwSetSoRtn(DF_RTN_ABORT, reinterpret_cast<DfRoutine>(&LeavingAbort), o.t.proc);
  std::jmp_buf landing;
  abortLanding = &landing;
  // Section and read until the abort lands; the state lives in statics so
  // that nothing setjmp must preserve is a local.
  static int aborted, rounds;
  // Statics keep their values between runs of the test in one process, so they are reset each
  // time.
  aborted = 0;
  rounds = 0;
  // setjmp returns 0 at first and the loop runs. After the abort, control comes back here with 1,
  // aborted is set and the loop is skipped. The limit of four rounds ends the test if no abort
  // comes.
  if (setjmp(landing) != 0) aborted = 1;
  while (!aborted && rounds++ < 4) {
    VwStreamSection(o.file.file(), o.t.proc);
    VwStreamRead(o.file.file(), o.t.proc);
  }
  EXPECT_TRUE(aborted);
  VwStreamClose(nullptr, o.t.proc);
  EXPECT_EQ(o.t.data().MemoryUsed, 0u);
}

TEST(Read, ObjectCountsOf0x8000AndAboveDrawNothing) {
  dffix::Deck deck = MasterAndSlides(1, 2);
  deck.slides[0].objectCountOverride = 0x8001;
  Opened o(dffix::WriteDeck(deck), DF_FORMAT_LE4);
  WalkAll(o.t, o.file);
  // The three questions are the master's. The slide adds none, although two objects are stored for
  // it.
  EXPECT_EQ(Questions(o.t), 3);
}

}  // namespace
