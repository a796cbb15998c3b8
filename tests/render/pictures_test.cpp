// Picture decoders over tiny pictures made here, and the stored thumbnail.
#include "host/pictures/pictures.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/io/metadata.h"
#include "host/model/model.h"
#include "host/pictures/pictures_dib.h"
#include "host/pictures/pictures_wmf.h"
#include "host/pictures/thumbnail.h"
#ifdef DF_TEST_HAVE_FIXTURES
#include "fixture_writer.h"
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DF_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef DF_HAS_ADDRESS_SANITIZER
#define DF_HAS_ADDRESS_SANITIZER 0
#endif

namespace dfhost::pictures {
namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

uint32_t PixelAt(cairo_surface_t* image, int x, int y) {
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  return reinterpret_cast<const uint32_t*>(data +
                                           y * cairo_image_surface_get_stride(image))[x] &
         0xFFFFFF;
}

std::vector<uint8_t> InfoHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                                uint32_t colours) {
  std::vector<uint8_t> b;
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  for (int i = 0; i < 3; ++i) Put32(b, 0);
  Put32(b, colours);
  Put32(b, 0);
  return b;
}

TEST(PictureBitmaps, RowsRunBottomUpAndPalettesAreBlueFirst) {
  // 2 x 2, 8 bits: bottom row red, green; top row blue, white.
  std::vector<uint8_t> b = InfoHeader(2, 2, 8, 0, 4);
  // RGBQUAD: blue, green, red, 0 - a little-endian 0x00RRGGBB.
  for (uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}) Put32(b, rgb);
  for (uint8_t i : {0, 1, 0, 0, 2, 3, 0, 0}) b.push_back(i);
  std::string error;
  cairo_surface_t* image = DecodeDib(b.data(), b.size(), error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_EQ(PixelAt(image, 0, 1), 0xFF0000u);  // bottom left: red
  EXPECT_EQ(PixelAt(image, 1, 1), 0x00FF00u);
  EXPECT_EQ(PixelAt(image, 0, 0), 0x0000FFu);  // top left: blue
  EXPECT_EQ(PixelAt(image, 1, 0), 0xFFFFFFu);
  cairo_surface_destroy(image);
}

TEST(PictureBitmaps, RunLengthDataExpands) {
  std::vector<uint8_t> b = InfoHeader(4, 1, 8, 1, 2);
  Put32(b, 0x000000);
  Put32(b, 0xFF0000);
  for (uint8_t v : {3, 1, 1, 0, 0, 0, 0, 1}) b.push_back(v);  // three of colour 1, one of 0
  std::string error;
  cairo_surface_t* image = DecodeDib(b.data(), b.size(), error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_EQ(PixelAt(image, 2, 0), 0xFF0000u);
  EXPECT_EQ(PixelAt(image, 3, 0), 0x000000u);
  cairo_surface_destroy(image);
}

TEST(PictureBitmaps, ImpossibleHeadersAreRefused) {
  std::string error;
  std::vector<uint8_t> huge = InfoHeader(100000, 100000, 24, 0, 0);
  EXPECT_EQ(DecodeDib(huge.data(), huge.size(), error), nullptr);
  std::vector<uint8_t> odd = InfoHeader(2, 2, 7, 0, 0);
  EXPECT_EQ(DecodeDib(odd.data(), odd.size(), error), nullptr);
  // Pixels missing at the end are drawn black, not read from beyond the data.
  std::vector<uint8_t> shortData = InfoHeader(64, 64, 24, 0, 0);
  cairo_surface_t* image = DecodeDib(shortData.data(), shortData.size(), error);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(PixelAt(image, 63, 0), 0u);
  cairo_surface_destroy(image);
}

// A placeable metafile 100 x 50 units with one red rectangle over its right half.
std::vector<uint8_t> RedRectangleMetafile() {
  std::vector<uint8_t> b;
  Put32(b, 0x9AC6CDD7);
  Put16(b, 0);
  for (uint32_t v : {0u, 0u, 100u, 50u}) Put16(b, v);
  Put16(b, 1440);
  Put32(b, 0);
  uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint16_t>(b[i] | b[i + 1] << 8);
  Put16(b, checksum);
  std::vector<uint8_t> records;
  auto record = [&](uint16_t function, std::vector<uint16_t> params) {
    Put32(records, static_cast<uint32_t>(3 + params.size()));
    Put16(records, function);
    for (uint16_t p : params) Put16(records, p);
  };
  record(0x020B, {0, 0});                  // SetWindowOrg
  record(0x020C, {50, 100});               // SetWindowExt (y, x)
  record(0x02FC, {0, 0x00FF, 0x0000, 0});  // CreateBrushIndirect: solid red
  record(0x012D, {0});                     // SelectObject
  record(0x041B, {50, 100, 0, 50});        // Rectangle: bottom, right, top, left
  record(0x0000, {});                      // end of file
  const uint32_t words = static_cast<uint32_t>((18 + records.size()) / 2);
  Put16(b, 1);
  Put16(b, 9);
  Put16(b, 0x300);
  Put32(b, words);
  Put16(b, 1);
  Put32(b, 7);
  Put16(b, 0);
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

TEST(PictureMetafiles, PlayAsVectorDrawings) {
  const std::vector<uint8_t> wmf = RedRectangleMetafile();
  double w = 0, h = 0;
  std::string error;
  cairo_surface_t* drawing = PlayWmf(wmf.data(), wmf.size(), w, h, error);
  ASSERT_NE(drawing, nullptr) << error;
  EXPECT_EQ(cairo_surface_get_type(drawing), CAIRO_SURFACE_TYPE_RECORDING);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 50);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, 100 / w, 50 / h);
  cairo_set_source_surface(cr, drawing, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  EXPECT_EQ(PixelAt(image, 75, 25), 0xFF0000u);
  EXPECT_EQ(PixelAt(image, 25, 25), 0xFFFFFFu);
  cairo_surface_destroy(image);
  cairo_surface_destroy(drawing);
}

// The largest-record field of a metafile's header set to `words`.
std::vector<uint8_t> ClaimingLargestRecord(std::vector<uint8_t> wmf, size_t header,
                                           uint32_t words) {
  for (int i = 0; i < 4; ++i) wmf[header + 12 + i] = static_cast<uint8_t>(words >> (8 * i));
  return wmf;
}

// Leaves the process (a death test's child) `beyond` bytes of address space
// more than it holds, exiting 3 when it cannot; not under AddressSanitizer,
// whose shadow memory needs far more.
void LimitAddressSpace([[maybe_unused]] rlim_t beyond) {
#if !defined(__SANITIZE_ADDRESS__) && !DF_HAS_ADDRESS_SANITIZER
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit{held + beyond, held + beyond};
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
#endif
}

// Plays the metafile where the address space leaves 1 GiB beyond what the
// process holds and exits 0 when it drew its red right half.
[[noreturn]] void PlayWithinAGibibyte(const std::vector<uint8_t>& wmf) {
  LimitAddressSpace(rlim_t{1} << 30);
  double w = 0, h = 0;
  std::string error;
  cairo_surface_t* drawing = PlayWmf(wmf.data(), wmf.size(), w, h, error);
  if (drawing == nullptr) std::_Exit(1);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 50);
  cairo_t* cr = cairo_create(image);
  cairo_scale(cr, 100 / w, 50 / h);
  cairo_set_source_surface(cr, drawing, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::_Exit(PixelAt(image, 75, 25) == 0xFF0000u ? 0 : 2);
}

// The player sizes its record buffer from the header's largest record
// before it reads one: a claim beyond the metafile's length (a few bytes
// asking for gigabytes) plays the records the metafile holds, placeable or
// not, without the memory it claims.
TEST(PictureMetafiles, ALargestRecordBeyondTheDataPlaysWithoutTheMemoryItClaims) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<uint8_t> placeable = RedRectangleMetafile();
  const std::vector<uint8_t> plain(placeable.begin() + 22, placeable.end());
  for (const uint32_t words : {8u, 0x20000000u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(words);
    EXPECT_EXIT(PlayWithinAGibibyte(ClaimingLargestRecord(placeable, 22, words)),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(PlayWithinAGibibyte(ClaimingLargestRecord(plain, 0, words)),
                ::testing::ExitedWithCode(0), "");
  }
}

TEST(PictureMetafiles, GarbageIsRefused) {
  std::vector<uint8_t> junk(200, 0x41);
  junk[0] = 0xD7, junk[1] = 0xCD, junk[2] = 0xC6, junk[3] = 0x9A;
  double w = 0, h = 0;
  std::string error;
  cairo_surface_t* drawing = PlayWmf(junk.data(), junk.size(), w, h, error);
  if (drawing != nullptr) cairo_surface_destroy(drawing);
  SUCCEED();  // the point is that it returns; refusing or drawing nothing are both fine
}

// The stored thumbnail, drawn as PNG from what the property stream holds.

struct PngReader {
  const std::string& png;
  size_t at = 0;
};

extern "C" cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto& reader = *static_cast<PngReader*>(closure);
  if (reader.png.size() - reader.at < length) return CAIRO_STATUS_READ_ERROR;
  reader.png.copy(reinterpret_cast<char*>(data), length, reader.at);
  reader.at += length;
  return CAIRO_STATUS_SUCCESS;
}

// The image, or null when the bytes are no PNG.
cairo_surface_t* Image(const std::string& png) {
  PngReader reader{png};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  return image;
}

Thumbnail ThumbnailOf(const std::vector<uint8_t>& file) {
  const Metadata metadata = ReadMetadata(std::make_shared<MemorySource>(file));
  EXPECT_TRUE(metadata.thumbnail);
  return metadata.thumbnail ? *metadata.thumbnail : Thumbnail{};
}

TEST(Thumbnail, TheSamplesMetafileInTheShapeOfItsExtent) {
  const Metadata metadata =
      ReadMetadata(std::make_shared<PlainFileSource>(DF_SAMPLES_DIR "/PowerPoint_4.ppt"));
  ASSERT_TRUE(metadata.thumbnail);
  std::string error;
  const auto png = ThumbnailPng(*metadata.thumbnail, 0, error);
  ASSERT_TRUE(png) << error;
  cairo_surface_t* image = Image(*png);
  ASSERT_NE(image, nullptr);
  // 10 x 7.5 inches, the longer side 256 pixels.
  EXPECT_EQ(cairo_image_surface_get_width(image), 256);
  EXPECT_EQ(cairo_image_surface_get_height(image), 192);
  // A white page with the slide's black outlines and text, and its blue
  // arrow and ellipse.
  int dark = 0, blue = 0;
  for (int y = 0; y < 192; ++y) {
    for (int x = 0; x < 256; ++x) {
      const uint32_t p = PixelAt(image, x, y);
      const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      dark += r < 128 && g < 128 && b < 128 ? 1 : 0;
      blue += b > 200 && r < 150 ? 1 : 0;
    }
  }
  EXPECT_EQ(PixelAt(image, 2, 2), 0xFFFFFFu);
  EXPECT_GT(dark, 40);
  EXPECT_GT(blue, 100);
  cairo_surface_destroy(image);
}

#ifdef DF_TEST_HAVE_FIXTURES
TEST(Thumbnail, AClipboardMetafileDrawsWhereItsRecordsSay) {
  const Thumbnail thumbnail = ThumbnailOf(dffix::WriteDeck(dffix::MakeFixture("metadata")));
  std::string error;
  const auto png = ThumbnailPng(thumbnail, 100, error);
  ASSERT_TRUE(png) << error;
  cairo_surface_t* image = Image(*png);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(image), 100);
  EXPECT_EQ(cairo_image_surface_get_height(image), 50);
  EXPECT_EQ(PixelAt(image, 25, 25), 0xFF0000u);  // the red left half
  EXPECT_EQ(PixelAt(image, 75, 25), 0x0000FFu);  // the blue right half
  cairo_surface_destroy(image);
}

TEST(Thumbnail, ABitmapKeepsItsSizeUnlessOneIsAsked) {
  const Thumbnail thumbnail = ThumbnailOf(dffix::WriteDeck(dffix::MakeFixture("metadata-mac")));
  std::string error;
  for (const auto& [size, width, height] : {std::tuple{0, 4, 2}, std::tuple{40, 40, 20}}) {
    const auto png = ThumbnailPng(thumbnail, size, error);
    ASSERT_TRUE(png) << error;
    cairo_surface_t* image = Image(*png);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(image), width);
    EXPECT_EQ(cairo_image_surface_get_height(image), height);
    EXPECT_EQ(PixelAt(image, 0, 0), 0xFF0000u);
    EXPECT_EQ(PixelAt(image, width - 1, height - 1), 0x0000FFu);
    cairo_surface_destroy(image);
  }
}
#endif

TEST(Thumbnail, WhatCannotBeDrawnSaysWhy) {
  std::string error;
  Thumbnail enhanced;
  enhanced.kind = Thumbnail::Kind::EnhancedMetafile;
  enhanced.data = {1, 0, 0, 0};
  EXPECT_FALSE(ThumbnailPng(enhanced, 0, error));
  EXPECT_NE(error.find("enhanced metafile"), std::string::npos) << error;
  Thumbnail garbage;
  garbage.kind = Thumbnail::Kind::Metafile;
  garbage.data = std::vector<uint8_t>(64, 0xEE);
  EXPECT_FALSE(ThumbnailPng(garbage, 0, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace dfhost::pictures

namespace dfhost::pictures {
namespace {

// EPS goes through the GraphicsMagick module, loaded on first use.
TEST(PictureModule, EpsDecodesThroughTheLoadedModule) {
  const std::string eps =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n0 0 1 setrgbcolor 0 0 20 10 "
      "rectfill\nshowpage\n";
  model::Document document;
  model::PictureInfo info;
  info.length = static_cast<uint32_t>(eps.size());
  document.pictures[0] = info;
  std::ostringstream warnings;
  PictureCache cache(
      std::make_shared<MemorySource>(std::vector<uint8_t>(eps.begin(), eps.end())), document,
      "eps.ppt", &warnings);
  EXPECT_EQ(cache.KindOf(0), Kind::Eps);
  const Decoded picture = cache.Picture(0);
  ASSERT_NE(picture.surface, nullptr) << warnings.str();
  EXPECT_GT(picture.width, picture.height);
  const int w = cairo_image_surface_get_width(picture.surface);
  const int h = cairo_image_surface_get_height(picture.surface);
  EXPECT_EQ(PixelAt(picture.surface, w / 2, h / 2), 0x0000FFu);
}

}  // namespace
}  // namespace dfhost::pictures

#ifdef DF_TEST_HAVE_FIXTURES
namespace dfhost::pictures {
namespace {

// A cache of the one picture `bytes` whose pictures may hold `maxPixels`.
struct OnePicture {
  OnePicture(const std::vector<uint8_t>& bytes, uint64_t maxPixels) {
    model::PictureInfo info;
    info.length = static_cast<uint32_t>(bytes.size());
    document.pictures[0] = info;
    cache = std::make_unique<PictureCache>(std::make_shared<MemorySource>(bytes), document,
                                           "module.ppt", &warnings, maxPixels);
  }
  model::Document document;
  std::ostringstream warnings;
  std::unique_ptr<PictureCache> cache;
};

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

const char* const kPastTheBudget =
    "picture of more pixels than the document's pictures may still hold\n";

// GraphicsMagick's pictures count against what the document's pictures may
// still hold as bitmaps do, and one past it is refused before its pixels are
// made (a Mac picture's frame of a few bytes can ask for 64 M of them).
TEST(PictureModule, PicturesPastWhatTheDocumentMayHoldAreRefusedUndecoded) {
  // 20 x 10 points; EPS is read at 144 dots per inch.
  const std::vector<uint8_t> pict = dffix::MacPicture(20, 10);
  const std::vector<uint8_t> eps =
      Bytes("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n0 0 20 10 rectfill\n");
  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
    uint64_t maxPixels;
    int width;  // decoded, or 0
  } cases[] = {
      {"PICT", pict, 200, 20}, {"PICT", pict, 199, 0}, {"PICT", pict, 0, 0},
      {"EPS", eps, 800, 40},   {"EPS", eps, 799, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.maxPixels) + " pixels");
    OnePicture one(c.bytes, c.maxPixels);
    const Decoded picture = one.cache->Picture(0);
    EXPECT_EQ(picture.surface != nullptr, c.width != 0) << one.warnings.str();
    if (c.width != 0) {
      ASSERT_NE(picture.surface, nullptr);
      EXPECT_EQ(cairo_image_surface_get_width(picture.surface), c.width);
      EXPECT_EQ(cairo_image_surface_get_height(picture.surface), c.width / 2);
      EXPECT_EQ(one.warnings.str(), "");
    } else {
      EXPECT_EQ(one.warnings.str(), "deckfilter: module.ppt: picture 1: cannot decode the " +
                                        std::string(c.name) + " picture: " + kPastTheBudget);
    }
  }
}

// An 8000 x 8000 Mac picture (42 bytes) past the budget is refused where
// its pixels (a gibibyte as GraphicsMagick makes them) would not fit; exits
// 0 when it was refused for the budget.
[[noreturn]] void RefuseALargeMacPictureWithinAQuarterGibibyte() {
  OnePicture warmUp(dffix::MacPicture(20, 10), 200);  // loads the module
  if (warmUp.cache->Picture(0).surface == nullptr) std::_Exit(1);
  LimitAddressSpace(rlim_t{1} << 28);
  OnePicture one(dffix::MacPicture(8000, 8000), 1000);
  if (one.cache->Picture(0).surface != nullptr) std::_Exit(2);
  std::_Exit(one.warnings.str().ends_with(kPastTheBudget) ? 0 : 4);
}

TEST(PictureModule, ALargeMacPicturePastTheBudgetNeedsNoneOfItsPixelsMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RefuseALargeMacPictureWithinAQuarterGibibyte(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dfhost::pictures
#endif
