// Picture references: the picture table walk of every variant, where the
// data lies and how large it is, size and crop, and what the host receives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "deck_run.h"

namespace {

using dftest::Call;
using dftest::DeckRun;
using dftest::Describe;

constexpr uint32_t kPictureTag = DF_TAG_PICTURE;

// Keeps the order of the calls, so an index into the result is also the order in which the host
// received them.
std::vector<Call> Only(const std::vector<Call> &calls, int id) {
  std::vector<Call> out;
  for (const Call &c : calls)
    if (c.id == id) out.push_back(c);
  return out;
}

// A deck of two pictures whose second one a picture object shows.
dffix::Deck TwoPictures(uint16_t format, bool compound, dffix::PictureSignature signature) {
  dffix::Deck deck = dffix::Deck::ForFormat(format, compound);
  deck.pictures.resize(2);
  // Six bytes against ten for the second picture, so a walk that stops at the wrong entry shows up
  // in the length as well as in the offset.
  deck.pictures[0].data = {9, 9, 9, 9, 9, 9};
  deck.pictures[1].data = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x10, 0x00, 0x00, 0x00};
  deck.pictures[1].signature = signature;
  // Refers to entry 1, which makes the walk step over entry 0; a wrong step size for the format
  // would go unseen with the first entry. The bounds are 100 wide and 50 high.
  deck.slides.emplace_back().objects = {dffix::PictureObject({10, 20, 110, 70}, 1)};
  return deck;
}

// The flag must be the one the deck was made with, since it picks the host that the deck is served
// from. Both ways return the same pointer type, so the tests needn't know which was used.
std::unique_ptr<DeckRun> Open(const dffix::Deck &deck, bool compound) {
  uint16_t id = dffix::FormatIdOf(deck);
  if (compound) return std::make_unique<DeckRun>(dftest::CompoundHost(deck), id);
  return std::make_unique<DeckRun>(dffix::WriteDeck(deck), id);
}

struct WalkCase {
  uint16_t format;
  bool compound;
  dffix::PictureSignature signature;
  uint32_t source;
  uint32_t prefix;  // added to the data's offset in the presentation data
  uint32_t macType;
};

class PictureWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(PictureWalk, FindsTheDataBlock) {
  const WalkCase &c = GetParam();
  dffix::Deck deck = TwoPictures(c.format, c.compound, c.signature);
  // The deck is written here only for its layout, which supplies the expected offset and size.
  // Open builds the run's input from the same deck, so the deck must not change between the two.
  dffix::WriteResult written = dffix::WriteDeckDetailed(deck);
  const dffix::BlockInfo *data = written.layout.Find("picture[1].data");
  // Has to stop the test, since data is dereferenced below.
  ASSERT_NE(data, nullptr);
  auto run = Open(deck, c.compound);
  ASSERT_EQ(run->opened, 0);
  std::vector<Call> infos = Only(run->NextSlide(), DF_RTN_PICTURE_INFO);
  ASSERT_EQ(infos.size(), 1u);
  const std::vector<uint32_t> &w = infos[0].words;
  EXPECT_EQ(w[DF_PICTURE_DATA_OFFSET], data->offset + c.prefix);
  EXPECT_EQ(w[DF_PICTURE_DATA_LENGTH], data->size);
  EXPECT_EQ(w[DF_PICTURE_SOURCE], c.source);
  // The name is compared as two words. The five copied bytes fill the first word and one byte of
  // the second; the rest must be zero, and both words are zero when the data lies in the file
  // itself.
  uint32_t name[2] = {0, 0};
  if (c.source == DF_SOURCE_STREAM) std::memcpy(name, DF_DATA_STREAM_NAME, 5);
  EXPECT_EQ(w[DF_PICTURE_STREAM_NAME], name[0]);
  EXPECT_EQ(w[DF_PICTURE_STREAM_NAME + 1], name[1]);
  EXPECT_EQ(w[DF_PICTURE_MAC_TYPE], c.macType);
}

using Sig = dffix::PictureSignature;

// In these rows the source is 6 for compound decks, where no prefix is added, and 4 otherwise. The
// type 5004 is expected only for Pict data in the BE3 and PREFIX3 formats; the newer formats
// report 0 for the same signature.
INSTANTIATE_TEST_SUITE_P(Picture, PictureWalk,
                         testing::Values(
                             // Every signature of the newer layout, in a Windows file.
                             WalkCase{DF_FORMAT_LE4, false, Sig::Bmp, 4, 0, 0},
                             WalkCase{DF_FORMAT_LE4, false, Sig::Win4, 4, 0, 0},
                             WalkCase{DF_FORMAT_LE4, false, Sig::Win3, 4, 0, 0},
                             WalkCase{DF_FORMAT_LE4, false, Sig::Pict, 4, 0, 0},
                             WalkCase{DF_FORMAT_LE4, false, Sig::Bpct, 4, 0, 0},
                             WalkCase{DF_FORMAT_LE4, false, Sig::Epsf, 4, 0, 0},
                             WalkCase{DF_FORMAT_LE4, false, Sig::Other, 4, 0, 0},
                             // An unknown signature moves 4 bytes in Macintosh files.
                             WalkCase{DF_FORMAT_BE4, false, Sig::Other, 4, 0, 0},
                             WalkCase{DF_FORMAT_BE4, false, Sig::Bmp, 4, 0, 0},
                             WalkCase{DF_FORMAT_BE4, false, Sig::Pict, 4, 0, 0},
                             // The older layouts: an 18-byte step and a 16-bit block number in
                             // Windows files, a 20-byte step and a 32-bit one on the Macintosh.
                             WalkCase{DF_FORMAT_LE3, false, Sig::Bmp, 4, 0, 0},
                             WalkCase{DF_FORMAT_BE3, false, Sig::Pict, 4, 0, 5004},
                             WalkCase{DF_FORMAT_LE_LATEST, false, Sig::Win4, 4, 0, 0},
                             WalkCase{DF_FORMAT_BE_LATEST, false, Sig::Epsf, 4, 0, 0},
                             // Data in the compound file's stream is found there, by its own
                             // offsets; data behind the prefix lies 128 bytes further.
                             WalkCase{DF_FORMAT_LE4, true, Sig::Win4, 6, 0, 0},
                             WalkCase{DF_FORMAT_BE4, true, Sig::Pict, 6, 0, 0},
                             WalkCase{DF_FORMAT_LE3, true, Sig::Bmp, 6, 0, 0},
                             WalkCase{DF_FORMAT_PREFIX3, false, Sig::Pict, 4, 128, 5004},
                             WalkCase{DF_FORMAT_PREFIX4, false, Sig::Pict, 4, 128, 0},
                             WalkCase{DF_FORMAT_PREFIX4, true, Sig::Pict, 6, 0, 0},
                             WalkCase{DF_FORMAT_PREFIX3, true, Sig::Pict, 6, 0, 5004}));

TEST(Picture, DescriptionAndPlacement) {
  dffix::Deck deck = TwoPictures(DF_FORMAT_LE4, false, Sig::Bmp);
  // A second object showing the first picture, with its top (300) below its bottom (200).
  deck.slides[0].objects.push_back(dffix::PictureObject({-50, 300, -10, 200}, 0));
  auto run = Open(deck, false);
  std::vector<Call> calls = run->NextSlide();
  std::vector<Call> seen;
  for (const Call &c : calls)
    if (c.id == DF_RTN_PICTURE_INFO || c.id == DF_RTN_TAG_BEGIN || c.id == DF_RTN_TAG_END ||
        c.id == DF_RTN_PICTURE_PLACE)
      seen.push_back(c);
  // Four calls for each of the two objects: tag begin, information, tag end, placement. The
  // indices 4 * n + k below rely on this, so the test stops if the count differs.
  ASSERT_EQ(seen.size(), 8u) << Describe(calls);
  for (uint32_t n = 0; n < 2; n++) {
    EXPECT_EQ(seen[4 * n], (Call{DF_RTN_TAG_BEGIN, {kPictureTag, n}, {}, {}}));
    EXPECT_EQ(seen[4 * n + 1].id, DF_RTN_PICTURE_INFO);
    EXPECT_EQ(seen[4 * n + 2], (Call{DF_RTN_TAG_END, {kPictureTag, n}, {}, {}}));
    EXPECT_EQ(seen[4 * n + 3].id, DF_RTN_PICTURE_PLACE);
    EXPECT_EQ(seen[4 * n + 3].args, (std::vector<int64_t>{0, n}));
  }
  // Starts from zeros and compares the whole record, so a word that isn't set here is required to
  // be 0.
  std::vector<uint32_t> info(DF_PICTURE_WORDS, 0);
  info[DF_PICTURE_SIZE] = DF_PICTURE_BYTES;
  info[DF_PICTURE_ONE] = 1;
  // Nothing is cropped, so the full size equals the shown one.
  info[DF_PICTURE_HEIGHT] = info[DF_PICTURE_FULL_HEIGHT] = 50;
  info[DF_PICTURE_WIDTH] = info[DF_PICTURE_FULL_WIDTH] = 100;
  info[DF_PICTURE_EIGHT] = 8;
  info[DF_PICTURE_SOURCE] = DF_SOURCE_FILE;
  const std::vector<uint32_t> &got = seen[1].words;
  // Taken from the result itself, which leaves the offset unchecked here; PictureWalk compares it
  // with the written layout.
  info[DF_PICTURE_DATA_OFFSET] = got[DF_PICTURE_DATA_OFFSET];
  info[DF_PICTURE_DATA_LENGTH] = 10;
  EXPECT_EQ(got, info);
  std::vector<uint32_t> place(DF_PLACEMENT_WORDS, 0);
  place[DF_PLACEMENT_ONE] = 1;
  place[DF_PLACEMENT_TWO] = 2;
  place[DF_PLACEMENT_LEFT] = 10;
  place[DF_PLACEMENT_TOP] = 20;
  place[DF_PLACEMENT_WIDTH] = 100;
  place[DF_PLACEMENT_HEIGHT] = 50;
  EXPECT_EQ(seen[3].words, place);
  // Bounds given the wrong way round still give a positive size.
  EXPECT_EQ(seen[7].words[DF_PLACEMENT_LEFT], static_cast<uint32_t>(-50));
  // From -50 to -10 is 40 wide; from 300 to 200 counts as 100 high. The information record at
  // seen[5] must agree with the placement.
  EXPECT_EQ(seen[7].words[DF_PLACEMENT_WIDTH], 40u);
  EXPECT_EQ(seen[7].words[DF_PLACEMENT_HEIGHT], 100u);
  EXPECT_EQ(seen[5].words[DF_PICTURE_HEIGHT], 100u);
}

TEST(Picture, MissingDataBlockEmitsNothingButUsesItsNumber) {
  dffix::Deck deck = TwoPictures(DF_FORMAT_LE4, false, Sig::Bmp);
  deck.slides[0].objects.push_back(dffix::PictureObject({0, 0, 10, 10}, 0));
  // Points the second picture's header at a block the deck doesn't have. The first object shows
  // that picture, so it is the one that drops out, while the object added above still finds its
  // data.
  deck.overrides.blockRefs["PictureHeader[1]"] = 9999;
  auto run = Open(deck, false);
  std::vector<Call> calls = run->NextSlide();
  std::vector<Call> begun = Only(calls, DF_RTN_TAG_BEGIN);
  ASSERT_EQ(begun.size(), 1u) << Describe(calls);
  // The tag carries number 1 although it is the first one sent: the object without data has used
  // up 0. The counter therefore ends at 2, as it would with both pictures present.
  EXPECT_EQ(begun[0].args, (std::vector<int64_t>{kPictureTag, 1}));
  EXPECT_EQ(Only(calls, DF_RTN_PICTURE_INFO).size(), 1u);
  EXPECT_EQ(Only(calls, DF_RTN_PICTURE_PLACE).size(), 1u);
  EXPECT_TRUE(Only(calls, DF_RTN_ABORT).empty());
  EXPECT_EQ(run->t.data().Save.PictureNumber, 2u);
}

struct CropCase {
  uint16_t format;
  dffix::Rect bounds;
  dffix::Rect crop;  // left, top, right, bottom
  // crop top, left, bottom, right, full height, full width
  std::array<uint32_t, 6> expected;
};

class PictureCrop : public testing::TestWithParam<CropCase> {};

TEST_P(PictureCrop, Cropped) {
  const CropCase &c = GetParam();
  dffix::Deck deck = TwoPictures(c.format, false, Sig::Pict);
  dffix::Object &o = deck.slides[0].objects[0];
  o.bounds = c.bounds;
  // The attributes are optional and must exist before the crop can be set through them.
  o.otherAttrs = dffix::OtherAttrs{};
  o.otherAttrs->crop = c.crop;
  auto run = Open(deck, false);
  std::vector<Call> infos = Only(run->NextSlide(), DF_RTN_PICTURE_INFO);
  ASSERT_EQ(infos.size(), 1u);
  const std::vector<uint32_t> &w = infos[0].words;
  // The words run top, left, bottom, right, while the crop in the case runs left, top, right,
  // bottom.
  EXPECT_EQ((std::array<uint32_t, 6>{w[6], w[7], w[8], w[9], w[10], w[11]}), c.expected);
}

// For {10, 20, 30, 40} on 100 by 30, Windows files give a full height of 30 + 20 + 40 = 90 and a
// width of 100 + 10 + 30 = 140. On the Macintosh 30 isn't larger than 40, so top and bottom both
// drop to 0 and the height stays 30, while the width still becomes 140. At a height of 300 the
// pair is kept and gives 360. The limit of 10000 applies to the signed value: 12000 is dropped,
// but -12000 passes and is stored as 12000.
INSTANTIATE_TEST_SUITE_P(
    Picture, PictureCrop,
    testing::Values(
        // Windows files take every amount below 10000, negative ones as
        // their magnitude without growing the full size.
        CropCase{DF_FORMAT_LE4, {0, 0, 100, 30}, {10, 20, 30, 40}, {20, 10, 40, 30, 90, 140}},
        CropCase{DF_FORMAT_LE3, {0, 0, 100, 30}, {10, 20, 30, 40}, {20, 10, 40, 30, 90, 140}},
        CropCase{DF_FORMAT_LE4, {0, 0, 100, 30}, {-5, 0, 0, -5}, {0, 5, 5, 0, 30, 100}},
        CropCase{DF_FORMAT_LE4,
                 {0, 0, 100, 30},
                 {12000, 12000, 9999, 0},
                 {0, 0, 0, 9999, 30, 10099}},
        CropCase{DF_FORMAT_LE4, {0, 0, 100, 30}, {-12000, 0, 0, 0}, {0, 12000, 0, 0, 30, 100}},
        // Macintosh files keep a pair only while the picture is larger than
        // both of its amounts.
        CropCase{DF_FORMAT_BE4, {0, 0, 100, 30}, {10, 20, 30, 40}, {0, 10, 0, 30, 30, 140}},
        CropCase{DF_FORMAT_BE3, {0, 0, 100, 30}, {10, 20, 30, 40}, {0, 10, 0, 30, 30, 140}},
        CropCase{DF_FORMAT_BE4, {0, 0, 100, 300}, {10, 20, 30, 40}, {20, 10, 40, 30, 360, 140}},
        CropCase{DF_FORMAT_BE4, {0, 0, 100, 30}, {-5, 0, 0, 0}, {0, 5, 0, 0, 30, 100}},
        CropCase{DF_FORMAT_BE4, {0, 0, 100, 30}, {12000, 0, 0, 0}, {0, 0, 0, 0, 30, 100}},
        // A negative amount that is not kept leaves the full size alone too.
        CropCase{DF_FORMAT_BE4, {0, 0, 100, 30}, {-12000, -40, 0, 0}, {0, 0, 0, 0, 30, 100}}));

TEST(Picture, NoFurtherAttributesNoCrop) {
  auto run = Open(TwoPictures(DF_FORMAT_BE4, false, Sig::Pict), false);
  std::vector<Call> infos = Only(run->NextSlide(), DF_RTN_PICTURE_INFO);
  ASSERT_EQ(infos.size(), 1u);
  const std::vector<uint32_t> &w = infos[0].words;
  // Words 4 to 11 are height, width, the four crop amounts, then full height and full width.
  // Without further attributes the crops are 0 and the full size repeats 50 by 100.
  EXPECT_EQ((std::vector<uint32_t>(w.begin() + 4, w.begin() + 12)),
            (std::vector<uint32_t>{50, 100, 0, 0, 0, 0, 50, 100}));
}

}  // namespace
