// Summary information of compound files: tagged properties on the first
// section, and nothing else whatever the stream holds.
#include <gtest/gtest.h>

#include <string>

#include "deck_run.h"

namespace {

using dftest::Call;
using dftest::DeckRun;
using dftest::Describe;

constexpr uint32_t kTag = DF_TAG_PROPERTY;
const std::string kStream = "\x05SummaryInformation";

dffix::Deck TwoSlides(uint16_t format = DF_FORMAT_LE4) {
  dffix::Deck deck = dffix::Deck::ForFormat(format, true);
  deck.slides.resize(2);
  return deck;
}

std::unique_ptr<DeckRun> Open(const std::vector<uint8_t> &summary,
                              uint16_t format = DF_FORMAT_LE4) {
  dffix::Deck deck = TwoSlides(format);
  auto run = std::make_unique<DeckRun>(dftest::CompoundHost(deck, {{kStream, summary}}),
                                       dffix::FormatIdOf(deck));
  // ASSERT macros return without a value and cannot be used here, so a test goes on with the run
  // even when opening failed.
  EXPECT_EQ(run->opened, 0);
  return run;
}

// The property calls of the first section.
std::vector<Call> Properties(const std::vector<Call> &calls) {
  std::vector<Call> out;
  bool inside = false;
  for (const Call &c : calls) {
    // Begin is checked before the push and end after it, so both tag calls are kept.
    if (c.id == DF_RTN_TAG_BEGIN && c.args[0] == kTag) inside = true;
    if (inside) out.push_back(c);
    if (c.id == DF_RTN_TAG_END && c.args[0] == kTag) inside = false;
  }
  return out;
}

// With codePage set, the code page is entry 0 and the given properties move up by one in
// PositionOf.
std::vector<uint8_t> Stream(std::vector<dffix::Property> properties, bool codePage = true) {
  dffix::SummaryInfo info;
  info.properties = std::move(properties);
  info.codePage = codePage;
  return dffix::SummaryStreamBytes(info);
}

uint32_t U32At(const std::vector<uint8_t> &b, size_t at) {
  // The top byte is widened first, since 0x80 shifted by 24 does not fit an int. at + 3 must lie
  // inside b.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Position of entry k as the stream holds it.
int64_t PositionOf(const std::vector<uint8_t> &stream, size_t k) {
  // The section starts at 48 and its size and count fill 8 bytes, so entry 0 starts at 56 with its
  // id and has its position at 60; entry 1 has it at 68.
  return U32At(stream, 60 + 8 * k);
}

// For "T" this gives four calls: begin, T, zero, end. position has 64 bits so that 0xFFFFFFF0
// stays positive, as TagBegin records it.
std::vector<Call> Property(int64_t position, uint32_t code, const std::string &text) {
  std::vector<Call> out{{49, {kTag, position}, {code}, {}}};
  // unsigned char keeps 0xE9 at 233; a signed char would give -23 and match no recorded code.
  for (unsigned char ch : text) out.push_back({DF_RTN_CHARACTER, {ch}, {}, {}});
  out.push_back({DF_RTN_CHARACTER, {0}, {}, {}});
  out.push_back({DF_RTN_TAG_END, {kTag, DF_TAG_ANY_INSTANCE}, {}, {}});
  return out;
}

void Append(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A stream written by hand: header, section size, count, entries (id,
// position) and then the given bytes at section offset 8 + 8 * entries.
std::vector<uint8_t> HandStream(uint32_t count,
                                const std::vector<std::pair<uint32_t, uint32_t>> &entries,
                                const std::vector<uint8_t> &tail) {
  std::vector<uint8_t> b(48, 0);
  // The section size stays 0 and count is written as given, so it can disagree with the entries.
  Append(b, 0);
  Append(b, count);
  for (auto [id, position] : entries) {
    Append(b, id);
    Append(b, position);
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

class FieldCodes : public testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

TEST_P(FieldCodes, EachIdHasItsCode) {
  auto [id, code] = GetParam();
  std::vector<uint8_t> stream = Stream({{id, "Q1"}});
  auto run = Open(stream);
  // Entry 0 is the code page, entry 1 the property.
  EXPECT_EQ(Properties(run->NextSlide()), Property(PositionOf(stream, 1), code, "Q1"));
}

// Ids 3 and 6 both map to code 5, so the code alone does not tell which property was read.
INSTANTIATE_TEST_SUITE_P(
    Summary, FieldCodes,
    testing::Values(std::pair<uint32_t, uint32_t>{2, 6}, std::pair<uint32_t, uint32_t>{3, 5},
                    std::pair<uint32_t, uint32_t>{4, 4}, std::pair<uint32_t, uint32_t>{5, 2},
                    std::pair<uint32_t, uint32_t>{6, 5}, std::pair<uint32_t, uint32_t>{8, 3},
                    std::pair<uint32_t, uint32_t>{9, 48}));

TEST(Summary, OtherIdsAreSkipped) {
  // Skipped ids stand on both sides of entry 4, so reading must go on past them; 0x80000002
  // differs from 2 only in its top bit.
  std::vector<uint8_t> stream =
      Stream({{0, "a"}, {7, "b"}, {10, "c"}, {0x80000002u, "d"}, {2, "T"}, {19, "e"}}, false);
  auto run = Open(stream);
  EXPECT_EQ(Properties(run->NextSlide()), Property(PositionOf(stream, 4), 6, "T"));
}

TEST(Summary, PropertiesInTheOrderOfTheEntries) {
  std::vector<uint8_t> stream = Stream({{6, "comments"}, {3, "subject"}, {2, ""}}, false);
  auto run = Open(stream);
  std::vector<Call> expected = Property(PositionOf(stream, 0), 5, "comments");
  for (const Call &c : Property(PositionOf(stream, 1), 5, "subject")) expected.push_back(c);
  // An empty string is a tag with its terminating character only.
  for (const Call &c : Property(PositionOf(stream, 2), 6, "")) expected.push_back(c);
  EXPECT_EQ(Properties(run->NextSlide()), expected);
}

TEST(Summary, BytesAreSentAsTheyAre) {
  std::vector<uint8_t> stream = Stream({{4, "Jos\xE9"}}, false);
  auto run = Open(stream);
  std::vector<Call> props = Properties(run->NextSlide());
  // Begin, four characters, the zero and end make 7; index 4 is the fourth character.
  ASSERT_EQ(props.size(), 7u);
  EXPECT_EQ(props[4], (Call{DF_RTN_CHARACTER, {0xE9}, {}, {}}));
}

TEST(Summary, ComeAfterTheSectionKindAndBeforeThePalette) {
  auto run = Open(Stream({{2, "T"}}));
  std::vector<Call> calls = run->NextSlide();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].id, DF_RTN_SECTION);
  EXPECT_EQ(calls[1].id, DF_RTN_TAG_BEGIN) << Describe(calls);
  size_t palette = 0;
  while (palette < calls.size() && calls[palette].id != DF_RTN_PALETTE_BEGIN) palette++;
  // One section call and the four calls for "T" put the palette at 5; the position passed here
  // does not affect the size.
  EXPECT_EQ(palette, 1 + Property(0, 6, "T").size());
}

TEST(Summary, CountLargerThanTheStreamEndsWithItsData) {
  // These zeros are the 8 bytes between the value's position, 16, and its characters at 24. Read
  // as an entry they give id 0, and the two bytes left cannot fill another.
  std::vector<uint8_t> tail(8, 0);
  tail.push_back('A');
  tail.push_back(0);
  // One entry whose characters lie at section offset 24 (8 + 8 + 8).
  std::vector<uint8_t> stream = HandStream(0xFFFFFFFFu, {{2, 16}}, tail);
  auto run = Open(stream);
  std::vector<Call> props = Properties(run->NextSlide());
  // The bytes after the entry read as further entries until the data ends;
  // none of them names a reported id.
  EXPECT_EQ(props, Property(16, 6, "A"));
}

TEST(Summary, PositionPastTheEndGivesAnEmptyString) {
  // The larger positions try the arithmetic: in 32 bits 48 + 0xFFFFFFF0 + 8 wraps to 40, inside
  // the 67-byte stream, and 0x7FFFFFF0 passes the signed limit once the same 56 is added.
  for (uint32_t position : {0x1000u, 0x7FFFFFF0u, 0xFFFFFFF0u}) {
    std::vector<uint8_t> stream = HandStream(1, {{2, position}}, {'x', 'y', 0});
    auto run = Open(stream);
    EXPECT_EQ(Properties(run->NextSlide()), Property(position, 6, "")) << position;
  }
}

TEST(Summary, StringWithoutItsZeroEndsWithTheData) {
  std::vector<uint8_t> stream = HandStream(1, {{5, 16}}, {0, 0, 0, 0, 0, 0, 0, 0, 'k', 'w'});
  auto run = Open(stream);
  EXPECT_EQ(Properties(run->NextSlide()), Property(16, 2, "kw"));
}

TEST(Summary, ShortStreamsReportNothing) {
  // The full stream has 64 bytes. The cuts leave nothing, part of the header, no count, and a
  // count of 3 without entries.
  for (size_t size : {0, 20, 52, 56}) {
    std::vector<uint8_t> stream = HandStream(3, {{2, 16}}, {});
    stream.resize(size);
    auto run = Open(stream);
    EXPECT_TRUE(Properties(run->NextSlide()).empty()) << size;
  }
}

TEST(Summary, OnlyTheFirstSectionReportsAndTheStreamIsClosed) {
  auto run = Open(Stream({{2, "T"}}));
  EXPECT_FALSE(Properties(run->NextSlide()).empty());
  EXPECT_TRUE(Properties(run->NextSlide()).empty());
  const dftest::MemoryFile &f = *run->file;
  EXPECT_EQ(f.opened, (std::vector<std::string>{"PP40", kStream}));
  // Two streams were opened and one closed; the null fields below tie that close to the summary
  // stream.
  EXPECT_EQ(f.closed, 1);
  EXPECT_EQ(run->t.data().SummaryReader, nullptr);
  EXPECT_EQ(run->t.data().SummaryStream, nullptr);
}

TEST(Summary, PlainFilesReportNothing) {
  dffix::Deck deck = TwoSlides();
  deck.container.kind = dffix::ContainerKind::Plain;
  DeckRun run(deck);
  ASSERT_EQ(run.opened, 0);
  EXPECT_TRUE(Properties(run.NextSlide()).empty());
  EXPECT_TRUE(run.file->opened.empty());
}

TEST(Summary, CompoundFileWithoutTheStreamReportsNothing) {
  dffix::Deck deck = TwoSlides();
  DeckRun run(dftest::CompoundHost(deck), DF_FORMAT_LE4);
  ASSERT_EQ(run.opened, 0);
  EXPECT_TRUE(Properties(run.NextSlide()).empty());
  EXPECT_EQ(run.file->opened, (std::vector<std::string>{"PP40"}));
}

TEST(Summary, BigEndianDocumentsStillReadTheStreamLittleEndian) {
  // The stream is built the same way for either format, and PositionOf reads it little-endian, so
  // only the document around it changes.
  std::vector<uint8_t> stream = Stream({{2, "Mac"}});
  auto run = Open(stream, DF_FORMAT_BE4);
  EXPECT_EQ(Properties(run->NextSlide()), Property(PositionOf(stream, 1), 6, "Mac"));
}

TEST(Summary, PrefixedCompoundFilesReportFromTheirView) {
  std::vector<uint8_t> stream = Stream({{3, "S"}});
  auto run = Open(stream, DF_FORMAT_PREFIX4);
  EXPECT_EQ(Properties(run->NextSlide()), Property(PositionOf(stream, 1), 5, "S"));
}

}  // namespace
