// Document properties under the names archives use, with their times and
// the thumbnail.
#include "host/io/metadata.h"

#include <gtest/gtest.h>

#include <map>

#include "host/io/summary.h"
#include "host_test_support.h"
#ifdef DF_TEST_HAVE_FIXTURES
#include "fixture_writer.h"
#endif

namespace dfhost {
namespace {

using test::Bytes;
using Value = decltype(MetadataEntry::value);

// Indexes the entries for comparison and loses their order. A key that occurs twice fails the
// test, and the first value is kept.
std::map<std::string, Value> ByKey(const Metadata& metadata) {
  std::map<std::string, Value> values;
  for (const MetadataEntry& entry : metadata.entries) {
    EXPECT_TRUE(values.emplace(entry.key, entry.value).second) << entry.key << " twice";
  }
  return values;
}

// Values are fetched with at(), which throws for an absent key, so a property that was not read
// fails the test instead of comparing as an empty value.
TEST(Metadata, TheRealSampleHasItsDatesApplicationAndThumbnail) {
  const Metadata metadata =
      ReadMetadata(std::make_shared<PlainFileSource>(test::SamplePath("PowerPoint_4.ppt")));
  const auto values = ByKey(metadata);
  EXPECT_EQ(values.at("dc:title"), Value(std::string("Titre")));
  EXPECT_EQ(values.at("meta:last-author"), Value(std::string("alonso")));
  EXPECT_EQ(values.at("dcterms:created"), Value(std::string("2017-01-15T20:54:50Z")));
  EXPECT_EQ(values.at("dcterms:modified"), Value(std::string("2017-01-16T23:41:13Z")));
  EXPECT_EQ(values.at("extended-properties:Application"),
            Value(std::string("Microsoft PowerPoint 4.0")));
  EXPECT_EQ(values.at("meta:page-count"), Value(int64_t{3}));
  // It was never printed: the time is 0, not a day in 2009; the template is empty.
  EXPECT_EQ(values.count("meta:print-date"), 0u);
  EXPECT_EQ(values.count("extended-properties:Template"), 0u);
  ASSERT_TRUE(metadata.thumbnail);
  EXPECT_EQ(metadata.thumbnail->kind, Thumbnail::Kind::Metafile);
  // The sizes are in hundredths of a millimetre, 2540 to the inch: 10 x 2540 = 25400 and 7.5 x
  // 2540 = 19050.
  EXPECT_EQ(metadata.thumbnail->width, 25400u);  // 10 x 7.5 inches
  EXPECT_EQ(metadata.thumbnail->height, 19050u);
  // The metafile itself: in memory, header of 9 words, version 3.
  ASSERT_GE(metadata.thumbnail->data.size(), 6u);
  // As little-endian words these bytes are 1, 9 and 0x0300. The size assertion above must come
  // first, or the range could run past the data.
  EXPECT_EQ(Bytes(metadata.thumbnail->data.begin(), metadata.thumbnail->data.begin() + 6),
            (Bytes{1, 0, 9, 0, 0, 3}));
}

// What the PDF and the HTML page carry is read the same way.
TEST(Metadata, TheDrawingsSummaryIsTheSameProperties) {
  // ReadSummary gives the creation time as seconds since 1970, where ReadMetadata gives formatted
  // text, so the same moment is checked here in its other form.
  const Summary summary =
      ReadSummary(std::make_shared<PlainFileSource>(test::SamplePath("PowerPoint_4.ppt")));
  EXPECT_EQ(summary.created, 1484513690);  // 2017-01-15T20:54:50Z
  EXPECT_EQ(summary.application, "Microsoft PowerPoint 4.0");
  EXPECT_TRUE(summary.modified);
}

// A file without properties is not an error: the result is simply empty, with no thumbnail.
TEST(Metadata, PlainFilesHaveNone) {
  const Metadata metadata =
      ReadMetadata(std::make_shared<PlainFileSource>(test::SamplePath("PowerPoint_3.ppt")));
  EXPECT_TRUE(metadata.entries.empty());
  EXPECT_FALSE(metadata.thumbnail);
}

#ifdef DF_TEST_HAVE_FIXTURES
// Builds the named fixture deck in memory and reads it back, so no file is involved.
Metadata OfFixture(const std::string& name) {
  return ReadMetadata(
      std::make_shared<MemorySource>(dffix::WriteDeck(dffix::MakeFixture(name))));
}

// The whole maps are compared, so a missing, additional or differently typed entry fails. The type
// counts: the revision is the string "3", while the page count is the integer 3. A DocSecurity of
// 0 is a real value and is listed, unlike a time of 0.
TEST(Metadata, EveryPropertyUnderItsName) {
  const Metadata metadata = OfFixture("metadata");
  const std::map<std::string, Value> expected = {
      {"dc:title", std::string("Fixture deck")},
      {"dc:subject", std::string("Synthetic test data")},
      {"dc:creator", std::string("deckfilter fixtures")},
      {"meta:keyword", std::string("fixture, test")},
      {"dc:description", std::string("Made by the fixture writer")},
      {"extended-properties:Template", std::string("Blank Presentation")},
      {"meta:last-author", std::string("dffix")},
      {"cp:revision", std::string("3")},
      {"dcterms:created", std::string("1994-11-02T14:05:09Z")},
      {"dcterms:modified", std::string("1995-02-28T17:45:30Z")},
      {"meta:print-date", std::string("1995-03-04T09:30:00Z")},
      {"extended-properties:TotalTime", std::string("PT2H5M7S")},
      {"extended-properties:Application", std::string("Fixture Presentations 4.0")},
      {"meta:page-count", int64_t{3}},
      {"meta:word-count", int64_t{42}},
      {"meta:character-count", int64_t{256}},
      {"extended-properties:DocSecurity", int64_t{0}},
      {"cp:category", std::string("Fixtures")},
      {"extended-properties:PresentationFormat", std::string("On-screen Show")},
      {"meta:slide-count", int64_t{3}},
      {"extended-properties:Notes", int64_t{1}},
      {"extended-properties:TitlesOfParts", std::vector<std::string>{"Arial", "Fixture slide"}},
      {"extended-properties:Manager", std::string("The fixture writer")},
      {"extended-properties:Company", std::string("deckfilter")},
      {"msole:codepage", int64_t{1252}}};
  EXPECT_EQ(ByKey(metadata), expected);
  // Summary information first, in a fixed order.
  ASSERT_GE(metadata.entries.size(), 2u);
  // The order has to be checked on the entries themselves, since the map built by ByKey sorts by
  // key.
  EXPECT_EQ(metadata.entries[0].key, "dc:title");
  EXPECT_EQ(metadata.entries[0].label, "title");
  ASSERT_TRUE(metadata.thumbnail);
  EXPECT_EQ(metadata.thumbnail->kind, Thumbnail::Kind::Metafile);
  EXPECT_EQ(metadata.thumbnail->width, 2540u);
  EXPECT_EQ(metadata.thumbnail->height, 1270u);
}

// This deck sets few properties, and the exact comparison shows that nothing is listed for the
// ones it lacks.
TEST(Metadata, BehindThePrefixWithABitmapThumbnail) {
  const Metadata metadata = OfFixture("metadata-mac");
  const std::map<std::string, Value> expected = {
      {"dc:title", std::string("Mac fixture")},
      {"dcterms:created", std::string("1996-01-02T03:04:05Z")},
      {"msole:codepage", int64_t{1252}}};
  EXPECT_EQ(ByKey(metadata), expected);
  // Behind the prefix the drawings find the dates too.
  const Summary summary = ReadSummary(
      std::make_shared<MemorySource>(dffix::WriteDeck(dffix::MakeFixture("metadata-mac"))));
  EXPECT_EQ(summary.created, 820551845);  // 1996-01-02T03:04:05Z
  ASSERT_TRUE(metadata.thumbnail);
  EXPECT_EQ(metadata.thumbnail->kind, Thumbnail::Kind::Bitmap);
  // The bitmap must come back byte for byte as the fixture writer made it.
  EXPECT_EQ(metadata.thumbnail->data, dffix::ClipboardBitmap());
}

// Wraps the given summary in a deck with one empty slide, so that tests can vary the properties
// alone.
Metadata OfSummary(const dffix::SummaryInfo& summary) {
  dffix::Deck deck = dffix::Deck::ForFormat(DF_FORMAT_LE4, true);
  deck.slides.emplace_back();
  deck.container.summary = summary;
  return ReadMetadata(std::make_shared<MemorySource>(dffix::WriteDeck(deck)));
}

// Times must survive outside the range of a 32-bit count of seconds since 1970: 1601 lies far
// before it, and 2150 lies past 2106, where even an unsigned count ends.
TEST(Metadata, TimesOutsideThirtyTwoBitsAndSpans) {
  dffix::SummaryInfo summary;
  // Without a code page property no msole:codepage entry is expected, which keeps the map below to
  // the times alone.
  summary.codePage = false;
  // Property 12 is the creation time, 13 the modification time, 11 the print time and 10 the total
  // editing time. The print time is one second after the start of 1601, where file times count
  // from, because a stored time of 0 would mean that none was set.
  summary.properties = {dffix::TimeProperty(12, 1969, 12, 31, 23, 59, 59),
                        dffix::TimeProperty(13, 2150, 6, 1, 12, 0, 0),
                        dffix::TimeProperty(11, 1601, 1, 1, 0, 0, 1),
                        dffix::SpanProperty(10, 0)};
  const std::map<std::string, Value> expected = {
      {"dcterms:created", std::string("1969-12-31T23:59:59Z")},
      {"dcterms:modified", std::string("2150-06-01T12:00:00Z")},
      {"meta:print-date", std::string("1601-01-01T00:00:01Z")}};
  // An editing time of 0 is one never kept.
  EXPECT_EQ(ByKey(OfSummary(summary)), expected);
  // The comparison above has already shown that the entry exists, so this loop cannot pass by
  // finding nothing. One second before 1970 is -1, which must not be taken for an error mark.
  for (const MetadataEntry& entry : OfSummary(summary).entries) {
    if (entry.key == "dcterms:created") {
      EXPECT_EQ(entry.seconds, -1);
    }
  }

  // A span of 59 seconds is written without hour or minute parts. The second span sits under
  // property 12, where a point in time belongs; its own result is not checked, only that the total
  // time is still read.
  summary.properties = {dffix::SpanProperty(10, 59), dffix::SpanProperty(12, 3600)};
  const auto values = ByKey(OfSummary(summary));
  EXPECT_EQ(values.at("extended-properties:TotalTime"), Value(std::string("PT59S")));
}

// Only the absence of an exception is checked here, not which properties survive.
TEST(Metadata, DamagedStreamsGiveWhatCanBeRead) {
  dffix::SummaryInfo good;
  good.properties = {{2, "Kept"}, dffix::TimeProperty(12, 1990, 1, 1, 0, 0, 0)};
  const Bytes whole = dffix::SummaryStreamBytes(good);
  // The cuts fall at different depths: 20 is inside the 28-byte stream header, 50 inside the
  // section's size field, 60 between the id and the offset of the first property, and the last one
  // three bytes before the end.
  for (size_t cut : {size_t{0}, size_t{20}, size_t{50}, size_t{60}, whole.size() - 3}) {
    dffix::SummaryInfo damaged;
    damaged.raw = Bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_NO_THROW(OfSummary(damaged)) << cut;
  }
  // A count far beyond the stream ends with its data.
  Bytes counted = whole;
  // Offset 52 follows the 28-byte header, the 20 bytes that name and locate one section, and the
  // section's 4-byte size. Setting all four bytes makes the count 4294967295, so a reader that
  // trusted it would run far past the data.
  counted[52] = counted[53] = counted[54] = counted[55] = 0xFF;
  dffix::SummaryInfo huge;
  huge.raw = counted;
  EXPECT_NO_THROW(OfSummary(huge));
}
#endif

}  // namespace
}  // namespace dfhost
