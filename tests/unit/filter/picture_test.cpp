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

constexpr uint32_t kPictureTag = 0xA0090000u;

enum { kSource = 33, kName = 98, kOffset = 162, kLength = 163 };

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
  deck.pictures[0].data = {9, 9, 9, 9, 9, 9};
  deck.pictures[1].data = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x10, 0x00, 0x00, 0x00};
  deck.pictures[1].signature = signature;
  deck.slides.emplace_back().objects = {dffix::PictureObject({10, 20, 110, 70}, 1)};
  return deck;
}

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
  uint32_t word12;
};

class PictureWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(PictureWalk, FindsTheDataBlock) {
  const WalkCase &c = GetParam();
  dffix::Deck deck = TwoPictures(c.format, c.compound, c.signature);
  dffix::WriteResult written = dffix::WriteDeckDetailed(deck);
  const dffix::BlockInfo *data = written.layout.Find("picture[1].data");
  ASSERT_NE(data, nullptr);
  auto run = Open(deck, c.compound);
  ASSERT_EQ(run->opened, 0);
  std::vector<Call> infos = Only(run->NextSlide(), 44);
  ASSERT_EQ(infos.size(), 1u);
  const std::vector<uint32_t> &w = infos[0].words;
  EXPECT_EQ(w[kOffset], data->offset + c.prefix);
  EXPECT_EQ(w[kLength], data->size);
  EXPECT_EQ(w[kSource], c.source);
  uint32_t name[2] = {0, 0};
  if (c.source == 6) std::memcpy(name, "PP40", 5);
  EXPECT_EQ(w[kName], name[0]);
  EXPECT_EQ(w[kName + 1], name[1]);
  EXPECT_EQ(w[3], c.word12);
}

using Sig = dffix::PictureSignature;

INSTANTIATE_TEST_SUITE_P(
    Picture, PictureWalk,
    testing::Values(
        // Every signature of the newer layout, in a Windows file.
        WalkCase{0x602, false, Sig::Bmp, 4, 0, 0}, WalkCase{0x602, false, Sig::Win4, 4, 0, 0},
        WalkCase{0x602, false, Sig::Win3, 4, 0, 0}, WalkCase{0x602, false, Sig::Pict, 4, 0, 0},
        WalkCase{0x602, false, Sig::Bpct, 4, 0, 0}, WalkCase{0x602, false, Sig::Epsf, 4, 0, 0},
        WalkCase{0x602, false, Sig::Other, 4, 0, 0},
        // An unknown signature moves 4 bytes in Macintosh files.
        WalkCase{0x60D, false, Sig::Other, 4, 0, 0}, WalkCase{0x60D, false, Sig::Bmp, 4, 0, 0},
        WalkCase{0x60D, false, Sig::Pict, 4, 0, 0},
        // The older layouts: an 18-byte step and a 16-bit block number in
        // Windows files, a 20-byte step and a 32-bit one on the Macintosh.
        WalkCase{0x604, false, Sig::Bmp, 4, 0, 0},
        WalkCase{0x60C, false, Sig::Pict, 4, 0, 5004},
        WalkCase{0x61A, false, Sig::Win4, 4, 0, 0}, WalkCase{0x61B, false, Sig::Epsf, 4, 0, 0},
        // Data in the compound file's stream is found there, by its own
        // offsets; data behind the prefix lies 128 bytes further.
        WalkCase{0x602, true, Sig::Win4, 6, 0, 0}, WalkCase{0x60D, true, Sig::Pict, 6, 0, 0},
        WalkCase{0x604, true, Sig::Bmp, 6, 0, 0},
        WalkCase{0x61E, false, Sig::Pict, 4, 128, 5004},
        WalkCase{0x61F, false, Sig::Pict, 4, 128, 0}, WalkCase{0x61F, true, Sig::Pict, 6, 0, 0},
        WalkCase{0x61E, true, Sig::Pict, 6, 0, 5004}));

TEST(Picture, DescriptionAndPlacement) {
  dffix::Deck deck = TwoPictures(0x602, false, Sig::Bmp);
  deck.slides[0].objects.push_back(dffix::PictureObject({-50, 300, -10, 200}, 0));
  auto run = Open(deck, false);
  std::vector<Call> calls = run->NextSlide();
  std::vector<Call> seen;
  for (const Call &c : calls)
    if (c.id == 44 || c.id == 49 || c.id == 50 || c.id == 75) seen.push_back(c);
  ASSERT_EQ(seen.size(), 8u) << Describe(calls);
  for (uint32_t n = 0; n < 2; n++) {
    EXPECT_EQ(seen[4 * n], (Call{49, {kPictureTag, n}, {}, {}}));
    EXPECT_EQ(seen[4 * n + 1].id, 44);
    EXPECT_EQ(seen[4 * n + 2], (Call{50, {kPictureTag, n}, {}, {}}));
    EXPECT_EQ(seen[4 * n + 3].id, 75);
    EXPECT_EQ(seen[4 * n + 3].args, (std::vector<int64_t>{0, n}));
  }
  std::vector<uint32_t> info(1180 / 4, 0);
  info[0] = 1180;
  info[2] = 1;
  info[4] = info[10] = 50;   // height
  info[5] = info[11] = 100;  // width
  info[32] = 8;
  info[kSource] = 4;
  const std::vector<uint32_t> &got = seen[1].words;
  info[kOffset] = got[kOffset];
  info[kLength] = 10;
  EXPECT_EQ(got, info);
  std::vector<uint32_t> place(188 / 4, 0);
  place[0] = 1;
  place[1] = 2;
  place[2] = 10;
  place[3] = 20;
  place[19] = 100;
  place[20] = 50;
  EXPECT_EQ(seen[3].words, place);
  // Bounds given the wrong way round still give a positive size.
  EXPECT_EQ(seen[7].words[2], static_cast<uint32_t>(-50));
  EXPECT_EQ(seen[7].words[19], 40u);
  EXPECT_EQ(seen[7].words[20], 100u);
  EXPECT_EQ(seen[5].words[4], 100u);
}

TEST(Picture, MissingDataBlockEmitsNothingButUsesItsNumber) {
  dffix::Deck deck = TwoPictures(0x602, false, Sig::Bmp);
  deck.slides[0].objects.push_back(dffix::PictureObject({0, 0, 10, 10}, 0));
  deck.overrides.blockRefs["PictureHeader[1]"] = 9999;
  auto run = Open(deck, false);
  std::vector<Call> calls = run->NextSlide();
  std::vector<Call> begun = Only(calls, 49);
  ASSERT_EQ(begun.size(), 1u) << Describe(calls);
  EXPECT_EQ(begun[0].args, (std::vector<int64_t>{kPictureTag, 1}));
  EXPECT_EQ(Only(calls, 44).size(), 1u);
  EXPECT_EQ(Only(calls, 75).size(), 1u);
  EXPECT_TRUE(Only(calls, 20).empty());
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
  o.otherAttrs = dffix::OtherAttrs{};
  o.otherAttrs->crop = c.crop;
  auto run = Open(deck, false);
  std::vector<Call> infos = Only(run->NextSlide(), 44);
  ASSERT_EQ(infos.size(), 1u);
  const std::vector<uint32_t> &w = infos[0].words;
  EXPECT_EQ((std::array<uint32_t, 6>{w[6], w[7], w[8], w[9], w[10], w[11]}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Picture, PictureCrop,
    testing::Values(
        // Windows files take every amount below 10000, negative ones as
        // their magnitude without growing the full size.
        CropCase{0x602, {0, 0, 100, 30}, {10, 20, 30, 40}, {20, 10, 40, 30, 90, 140}},
        CropCase{0x604, {0, 0, 100, 30}, {10, 20, 30, 40}, {20, 10, 40, 30, 90, 140}},
        CropCase{0x602, {0, 0, 100, 30}, {-5, 0, 0, -5}, {0, 5, 5, 0, 30, 100}},
        CropCase{0x602, {0, 0, 100, 30}, {12000, 12000, 9999, 0}, {0, 0, 0, 9999, 30, 10099}},
        CropCase{0x602, {0, 0, 100, 30}, {-12000, 0, 0, 0}, {0, 12000, 0, 0, 30, 100}},
        // Macintosh files keep a pair only while the picture is larger than
        // both of its amounts.
        CropCase{0x60D, {0, 0, 100, 30}, {10, 20, 30, 40}, {0, 10, 0, 30, 30, 140}},
        CropCase{0x60C, {0, 0, 100, 30}, {10, 20, 30, 40}, {0, 10, 0, 30, 30, 140}},
        CropCase{0x60D, {0, 0, 100, 300}, {10, 20, 30, 40}, {20, 10, 40, 30, 360, 140}},
        CropCase{0x60D, {0, 0, 100, 30}, {-5, 0, 0, 0}, {0, 5, 0, 0, 30, 100}},
        CropCase{0x60D, {0, 0, 100, 30}, {12000, 0, 0, 0}, {0, 0, 0, 0, 30, 100}},
        // A negative amount that is not kept leaves the full size alone too.
        CropCase{0x60D, {0, 0, 100, 30}, {-12000, -40, 0, 0}, {0, 0, 0, 0, 30, 100}}));

TEST(Picture, NoFurtherAttributesNoCrop) {
  auto run = Open(TwoPictures(0x60D, false, Sig::Pict), false);
  std::vector<Call> infos = Only(run->NextSlide(), 44);
  ASSERT_EQ(infos.size(), 1u);
  const std::vector<uint32_t> &w = infos[0].words;
  EXPECT_EQ((std::vector<uint32_t>(w.begin() + 4, w.begin() + 12)),
            (std::vector<uint32_t>{50, 100, 0, 0, 0, 0, 50, 100}));
}

}  // namespace
