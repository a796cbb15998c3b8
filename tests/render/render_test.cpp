// The renderer over the real samples (compared with reference images that
// were looked at and approved by eye) and over hostile models.
#include "host/render/render.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "host/model/model_text.h"
#include "host/pictures/pictures.h"
#include "host/render/document_info.h"
#include "sample_loader.h"

namespace dfhost::render {
namespace {

namespace fs = std::filesystem;

// Low enough to keep the references small, high enough to show the text.
constexpr double kReferenceDpi = 48;

using test::Loaded;
using test::LoadSample;

// Lets a unique_ptr give up its reference to the surface on every way out, early returns and
// failed assertions included. Cairo's create functions return a surface object even on failure, so
// callers check the status rather than the pointer.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Share of pixels that differ clearly (any channel by more than 64) and the
// mean difference over all channels.
struct Difference {
  // The defaults are the worst possible result, so that returning an empty Difference fails both
  // limits of the caller.
  double clearlyDifferent = 1;
  double mean = 255;
};

// Reads both images back from PNG and walks them pixel by pixel. A file that can't be read or a
// difference in size gives the default, total mismatch, so a reference that can't be loaded fails
// the test instead of passing it.
Difference Compare(const fs::path& a, const fs::path& b) {
  Surface x(cairo_image_surface_create_from_png(a.c_str()));
  Surface y(cairo_image_surface_create_from_png(b.c_str()));
  if (cairo_surface_status(x.get()) || cairo_surface_status(y.get())) return {};
  const int w = cairo_image_surface_get_width(x.get());
  const int h = cairo_image_surface_get_height(x.get());
  if (w != cairo_image_surface_get_width(y.get()) ||
      h != cairo_image_surface_get_height(y.get()))
    return {};
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached memory.
  cairo_surface_flush(x.get());
  cairo_surface_flush(y.get());
  const unsigned char* px = cairo_image_surface_get_data(x.get());
  const unsigned char* py = cairo_image_surface_get_data(y.get());
  // Rows may be padded, and each image has its own stride, so rows are found by stride and not by
  // width times 4.
  const int sx = cairo_image_surface_get_stride(x.get());
  const int sy = cairo_image_surface_get_stride(y.get());
  long clear = 0;
  double total = 0;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      int worst = 0;
      // A pixel takes 4 bytes and the first three are compared. On a little-endian machine these
      // are the colours; the fourth is alpha or unused.
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(px[row * sx + col * 4 + c] - py[row * sy + col * 4 + c]);
        worst = std::max(worst, d);
        total += d;
      }
      // One channel is enough to count the pixel: differences of 0, 0 and 65 count, 64 in all
      // three does not.
      if (worst > 64) ++clear;
    }
  }
  // The count is divided by the pixels, the sum by the pixels times three channels. For 480 by 360
  // pixels (172,800), the caller's limit of 0.005 allows at most 863 clearly different pixels.
  return {static_cast<double>(clear) / (w * h), total / (3.0 * w * h)};
}

struct SampleCase {
  const char* file;
  uint16_t formatId;
  size_t slides;
};

// The parameterised tests are registered as Samples/RenderSamples, so the plain TEST below that
// also says RenderSamples belongs to another suite and doesn't mix fixtures with this one.
class RenderSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(RenderSamples, MatchTheApprovedReferenceImages) {
  const SampleCase& c = GetParam();
  const Loaded loaded = LoadSample(c.file, c.formatId);
  ASSERT_EQ(loaded.document.slides.size(), c.slides);
  // The options keep only a pointer to this cache, so it has to live until the last slide is
  // drawn.
  pictures::PictureCache pictures(loaded.bytes, loaded.document, c.file, nullptr);
  DrawOptions options;
  options.pictures = &pictures;
  const fs::path out = fs::path(testing::TempDir()) / "render-samples";
  fs::create_directories(out);
  // The stem drops the extension: the slide numbered 2 of PowerPoint_4.ppt becomes
  // PowerPoint_4-2.png, under the same name in the output and reference directories.
  const std::string stem = fs::path(c.file).stem().string();
  for (const model::Slide& slide : loaded.document.slides) {
    const std::string name = stem + "-" + std::to_string(slide.number) + ".png";
    const fs::path reference = fs::path(DF_REFERENCE_DIR) / name;
    // Any value of the variable, even an empty one, turns the run into an update: the references
    // are overwritten and nothing is compared, so only the slide count is still tested.
    if (std::getenv("DF_UPDATE_REFERENCES") != nullptr) {
      WritePng(reference, loaded.document, slide, kReferenceDpi, options);
      continue;
    }
    WritePng(out / name, loaded.document, slide, kReferenceDpi, options);
    const Difference d = Compare(out / name, reference);
    // The two limits catch different changes. Shifting every channel by 3 leaves no clearly
    // different pixel but a mean of 3, which the second limit refuses; a small misplaced shape
    // hardly moves the mean but shows in the first.
    EXPECT_LT(d.clearlyDifferent, 0.005) << name;
    EXPECT_LT(d.mean, 2.0) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, RenderSamples,
                         ::testing::Values(SampleCase{"PowerPoint_4.ppt", DF_FORMAT_LE4, 3},
                                           SampleCase{"PowerPoint_3.ppt", DF_FORMAT_LE3, 1}));

TEST(RenderSamples, PicturesDecodeFromTheCompoundStream) {
  const Loaded loaded = LoadSample("PowerPoint_4.ppt", DF_FORMAT_LE4);
  ASSERT_EQ(loaded.document.PictureCount(), 1u);
  pictures::PictureCache pictures(loaded.bytes, loaded.document, "PowerPoint_4.ppt", nullptr);
  // The number comes from the document's own table and isn't assumed to be 0. The count asserted
  // above keeps begin() from being read on an empty table.
  const uint32_t number = loaded.document.pictures.begin()->first;
  const pictures::Decoded picture = pictures.Picture(number);
  ASSERT_NE(picture.surface, nullptr);
  EXPECT_GT(picture.width, 16);
  EXPECT_GT(picture.height, 16);
}

TEST(RenderPictures, UnreadablePicturesAreReportedOnceAndDrawnAsPlaceholders) {
  model::Document document;
  model::PictureInfo info;
  info.number = 0;
  // The range, bytes 4 to 11, lies inside the 64 bytes of junk below, so the picture fails for its
  // content and not for pointing past the end.
  info.offset = 4;
  info.length = 8;
  document.pictures[0] = info;
  document.slides.emplace_back();
  model::Slide& slide = document.slides.back();
  slide.hasHeader = true;
  slide.rect = {0, 0, 576, 576};
  slide.items.push_back(
      {std::make_shared<model::GraphicsState>(), model::PictureItem{0, {0, 0, 576, 576}}});
  const std::vector<uint8_t> junk(64, 0x5A);
  std::ostringstream warnings;
  pictures::PictureCache pictures(std::make_shared<MemorySource>(junk), document, "junk.ppt",
                                  &warnings);
  DrawOptions options;
  options.pictures = &pictures;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64));
  cairo_t* cr = cairo_create(surface.get());
  // The same slide is drawn twice through the same cache: the second drawing meets the failure
  // again, and the exact text expected below leaves room for one warning only.
  DrawSlide(cr, document, slide, 64, options);
  DrawSlide(cr, document, slide, 64, options);
  // An error in a cairo context stays until the context is destroyed, so one check covers both
  // drawings, and it has to come before cairo_destroy. The message below counts from 1: picture 0
  // is reported as picture 1.
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  EXPECT_EQ(warnings.str(),
            "deckfilter: junk.ppt: picture 1: not a picture format this program reads\n");
}

struct KindCase {
  std::vector<uint8_t> head;
  pictures::Kind kind;
};

TEST(RenderPictures, KindsAreRecognisedByTheirSignatures) {
  // The first and seventh rows hold the same four bytes, at offset 0 and at offset 8, and both
  // must be recognised. The last row makes sure that ordinary text isn't taken for a picture.
  const std::vector<KindCase> cases = {
      {{0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, pictures::Kind::PlaceableWmf},
      {{1, 0, 9, 0, 0, 3, 0, 0}, pictures::Kind::Wmf},
      {{'%', '!', 'P', 'S', '-'}, pictures::Kind::Eps},
      {{0xC5, 0xD0, 0xD3, 0xC6}, pictures::Kind::DosEps},
      {{40, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 24, 0}, pictures::Kind::Dib},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x11, 0x02, 0xFF}, pictures::Kind::Pict},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0xD7, 0xCD, 0xC6, 0x9A}, pictures::Kind::PlaceableWmf},
      {{'h', 'e', 'l', 'l', 'o'}, pictures::Kind::Unknown},
  };
  for (const KindCase& c : cases) {
    std::vector<uint8_t> bytes = c.head;
    // The longest head has 16 bytes, so this only ever pads with zeros and never cuts a signature
    // short.
    bytes.resize(64, 0);
    EXPECT_EQ(pictures::Recognise(bytes).kind, c.kind) << pictures::KindName(c.kind);
  }
}

// Models no sane filter sends: the renderer draws them without leaving
// cairo in an error state.
TEST(RenderRobustness, HostileModelsDrawWithoutError) {
  // 32-bit draws, so that the values fit the record fields as they are.
  struct {
    // With a fixed seed the standard engine gives the same sequence in every run, so the round
    // named in a failure can be repeated. Adding or removing a draw anywhere below changes all the
    // models after it.
    std::mt19937 engine{777};
    uint32_t operator()() { return static_cast<uint32_t>(engine()); }
  } random;
  // A quarter of the values are any 32-bit number, for overflow; a quarter are zero, for empty
  // boxes and sizes; half lie from -6000 to 5999, so that drawing also gets past checks that turn
  // away extreme values.
  auto value = [&]() -> int32_t {
    switch (random() % 4) {
      case 0:
        return static_cast<int32_t>(random());
      case 1:
        return 0;
      default:
        return static_cast<int32_t>(random() % 12000) - 6000;
    }
  };
  for (int round = 0; round < 60; ++round) {
    model::Document document;
    document.gradients.push_back({random() % 3, value(), value(), value(), 0});
    document.patterns.emplace_back();
    document.slides.emplace_back();
    model::Slide& slide = document.slides.back();
    slide.hasHeader = random() % 2;
    // The four sides are drawn independently, so the rectangle may be empty or inside out, and its
    // width may not fit 32 bits.
    slide.rect = {value(), value(), value(), value()};
    slide.resolutionX = static_cast<uint32_t>(value());
    slide.background = {6, static_cast<uint32_t>(value()), static_cast<uint32_t>(value()), 1};
    for (int i = 0; i < 80; ++i) {
      auto state = std::make_shared<model::GraphicsState>();
      state->pen = {random() % 7, value(), static_cast<uint32_t>(value())};
      // The last field runs from 0 to 2 while the document holds one gradient and one pattern, so
      // brushes can name an entry that isn't there.
      state->brush = {random() % 7, static_cast<uint32_t>(value()), random() % 3};
      for (int t = random() % 3; t > 0; --t) {
        state->transform.push_back({random() % 2 ? 2u : 0x3Cu,
                                    {value(), value()},
                                    {value(), value()},
                                    static_cast<uint32_t>(random()),
                                    static_cast<uint32_t>(random()),
                                    0,
                                    0,
                                    value()});
      }
      const model::Rect r{value(), value(), value(), value()};
      model::Shape shape;
      switch (random() % 9) {
        case 0:
          shape = model::RectItem{r};
          break;
        case 1:
          shape = model::RoundRectItem{r, value(), value()};
          break;
        case 2:
          shape = model::EllipseItem{r};
          break;
        case 3:
          shape = model::ArcItem{r, value(), value(), random() % 2 == 0};
          break;
        case 4: {
          model::PathItem path;
          // The path's header gets the same list as the item's state, so both places can carry
          // transforms at once.
          path.header.items = state->transform;
          path.polygons.push_back({random() % 4,
                                   0,
                                   {{value(), value()},
                                    {value(), value()},
                                    {value(), value()},
                                    {value(), value()}}});
          // Two modes accompany a single polygon, so the lists differ in length on purpose of the
          // test.
          path.drawModes = {random() % 4, random() % 4};
          shape = path;
          break;
        }
        case 5: {
          model::TextFrame frame;
          frame.bounds = r;
          frame.flags = random() % 0x80;
          model::Paragraph p;
          // A negative value wraps round in the cast: -1 becomes 4294967295, an indent far beyond
          // any slide.
          p.format.leftIndent = static_cast<uint32_t>(value());
          p.format.lineSpacing = {random() % 5, value()};
          p.format.tabs.push_back({random() % 5, random() % 0x100, value()});
          // Gives steps from -49 to 49, zero included. Code that moves from tab to tab by this
          // step must not count on getting further each time; the tab in the text below brings it
          // into play.
          p.format.defaultTab = value() % 50;
          model::CharStyle style;
          style.size = value();
          style.raised = random() % 2;
          style.shadow = random() % 2;
          p.runs.push_back({style, "text\tmore \xE2\x80\xA8 line"});
          // The bullet is optional and has to be given a value before its text is set through the
          // arrow.
          p.bullet = model::Bullet{};
          p.bullet->text = "\xE2\x80\xA2";
          frame.paragraphs.push_back(p);
          shape = frame;
          break;
        }
        case 6:
          // Begins and ends are drawn independently, so a group may stay open at the end of the
          // slide, or an end may come with no begin. In cairo a restore without its save is an
          // error, which the status check at the end of the round would show.
          shape = model::GroupBegin{{r, state->transform}};
          break;
        case 7:
          shape = model::GroupEnd{};
          break;
        default:
          // The document has no pictures and the options no cache, so neither number leads to a
          // picture.
          shape = model::PictureItem{random() % 2, r};
          break;
      }
      slide.items.push_back({state, shape});
    }
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 48, 36));
    cairo_t* cr = cairo_create(surface.get());
    DrawSlide(cr, document, slide, 48, DrawOptions{});
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << "round " << round;
    cairo_destroy(cr);
  }
}

}  // namespace
}  // namespace dfhost::render

namespace dfhost::render {
namespace {

// Damaged copies of the samples, through the real filter and the renderer:
// whatever record streams the filter makes of them are drawn without error.
TEST(RenderRobustness, DamagedSamplesDrawWithoutError) {
  // Declared first and so destroyed last: the sessions and loads below work through its table.
  FilterLibrary library(DF_FILTER_LIBRARY);
  struct {
    std::mt19937 engine{4242};
    uint32_t operator()() { return static_cast<uint32_t>(engine()); }
  } random;
  // Undamaged, the 300 rounds would draw 150 x 3 + 150 x 1 = 600 slides. The count checked at the
  // end keeps the test from passing with hardly anything drawn.
  size_t drawn = 0;
  for (const char* name : {"PowerPoint_4.ppt", "PowerPoint_3.ppt"}) {
    const auto original = std::make_shared<PlainFileSource>(fs::path(DF_SAMPLES_DIR) / name);
    std::vector<uint8_t> bytes(original->size());
    original->ReadAt(0, bytes.data(), bytes.size());
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> damaged = bytes;
      // Overwrites 1 to 16 bytes. A place may be hit twice or get the value it had, so a round can
      // change fewer.
      for (int flips = 1 + random() % 16; flips > 0; --flips) {
        damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      }
      // The filter and the picture cache share this source, so pictures are decoded from the
      // damaged bytes too.
      const auto source = std::make_shared<MemorySource>(std::move(damaged));
      FileSession session;
      HostFileObject& file = session.OpenRoot(source);
      model::LoadOptions options;
      // Chosen by the sample's name, so the damage can't change which format is asked for.
      options.formatId =
          std::string(name) == "PowerPoint_4.ppt" ? DF_FORMAT_LE4 : DF_FORMAT_LE3;
      options.sectionLimit = 64;
      // How the load ended isn't checked: it may stop early, and the slides read up to then are
      // still drawn.
      const model::LoadResult result =
          model::LoadDocument(library.table(), file.c_file(), options);
      pictures::PictureCache pictures(source, result.document, name, nullptr);
      DrawOptions drawOptions;
      drawOptions.pictures = &pictures;
      for (const model::Slide& slide : result.document.slides) {
        // Each slide gets a surface and context of its own, so an error in one can't carry over to
        // the next.
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30));
        cairo_t* cr = cairo_create(surface.get());
        DrawSlide(cr, result.document, slide, 4, drawOptions);
        ++drawn;
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << name << " round " << round;
        cairo_destroy(cr);
      }
    }
  }
  // Most damage leaves a readable document: the renderer did get to work.
  EXPECT_GT(drawn, 150u);
}

// Large documents are read one slide at a time: the reader holds the
// slide it read last and nothing of the slides before, and each slide comes
// out as the whole document's read gives it.
TEST(SlideReading, OneSlideIsHeldAtATimeAndEachIsAsInTheWholeRead) {
  FilterLibrary library(DF_FILTER_LIBRARY);
  const auto source =
      std::make_shared<PlainFileSource>(fs::path(DF_SAMPLES_DIR) / "PowerPoint_4.ppt");
  // The budget decides what is kept: SIZE_MAX keeps every slide's items, 0 none. The session ends
  // with the call, while the result is used long after it.
  auto load = [&](size_t heldBytes) {
    FileSession session;
    HostFileObject& file = session.OpenRoot(source);
    model::LoadOptions options;
    options.heldBytes = heldBytes;
    return model::LoadDocument(library.table(), file.c_file(), options);
  };
  const model::LoadResult whole = load(SIZE_MAX);
  ASSERT_EQ(whole.end, model::LoadEnd::Completed);
  // With three slides or more, the loop over earlier slides further down has several released ones
  // to look at.
  ASSERT_GT(whole.document.slides.size(), 2u);
  EXPECT_TRUE(whole.document.slidesHeld);

  // Over the budget: the pages stay, the items go.
  const model::LoadResult pages = load(0);
  ASSERT_EQ(pages.end, model::LoadEnd::Completed);
  EXPECT_FALSE(pages.document.slidesHeld);
  ASSERT_EQ(pages.document.slides.size(), whole.document.slides.size());
  for (size_t i = 0; i < pages.document.slides.size(); ++i) {
    EXPECT_TRUE(pages.document.slides[i].items.empty());
    EXPECT_EQ(pages.document.slides[i].rect, whole.document.slides[i].rect);
    // The text stays, for printing without a second reading.
    EXPECT_TRUE(pages.document.slides[i].plainText.has_value()) << "slide " << i + 1;
  }
  // Plain text is stored only where the items were dropped. The comparison below therefore sets
  // stored text against text taken from the items.
  EXPECT_FALSE(whole.document.slides[0].plainText.has_value());
  EXPECT_EQ(model::PlainText(pages.document), model::PlainText(whole.document));

  FileSession session;
  HostFileObject& file = session.OpenRoot(source);
  model::SlideReader reader(library.table(), file.c_file(), model::LoadOptions{});
  size_t read = 0;
  for (;;) {
    // Releasing comes before each Next, so the new slide is the only one held. The first time
    // round there is nothing to release yet.
    reader.builder().ReleaseSlides();
    EXPECT_EQ(reader.builder().HeldBytes(), 0u);
    if (!reader.Next()) break;
    const auto& slides = reader.builder().document().slides;
    // Released slides keep their place in the list, so it grows by one with each Next. After the
    // third, read is 3, slides 0 and 1 are empty and back() is slide 2, compared with index read -
    // 1 of the whole read.
    ASSERT_EQ(slides.size(), ++read);
    for (size_t i = 0; i + 1 < slides.size(); ++i) EXPECT_TRUE(slides[i].items.empty());
    const model::Slide& expected = whole.document.slides[read - 1];
    EXPECT_EQ(slides.back().items.size(), expected.items.size()) << "slide " << read;
    std::string got, want;
    model::AppendPlainText(slides.back(), got);
    model::AppendPlainText(expected, want);
    EXPECT_EQ(got, want) << "slide " << read;
  }
  // Next also returns false when reading breaks off, so the end and the count are needed to tell a
  // full read from a short one.
  EXPECT_EQ(reader.end(), model::LoadEnd::Completed);
  EXPECT_EQ(read, whole.document.slides.size());
}

// A PDF is drawn a page at a time: it asks for its slides in order, once
// each, and is done with one before it asks for the next. Drawn from a
// reader that holds only the slide asked for (as the document interface's
// cursor does for a large document), by the model's own count, it is the
// PDF of the whole read byte for byte.
TEST(SlideReading, APdfHoldsOneSlideAtATimeAndIsThePdfOfTheWholeRead) {
  FilterLibrary library(DF_FILTER_LIBRARY);
  const auto source =
      std::make_shared<PlainFileSource>(fs::path(DF_SAMPLES_DIR) / "PowerPoint_4.ppt");
  FileSession wholeSession;
  const model::LoadResult whole = model::LoadDocument(
      library.table(), wholeSession.OpenRoot(source).c_file(), model::LoadOptions{});
  ASSERT_EQ(whole.end, model::LoadEnd::Completed);
  const size_t count = whole.document.slides.size();
  ASSERT_GT(count, 2u);
  model::LoadOptions pagesOnly;
  pagesOnly.heldBytes = 0;
  FileSession pagesSession;
  const model::LoadResult pages =
      model::LoadDocument(library.table(), pagesSession.OpenRoot(source).c_file(), pagesOnly);
  ASSERT_FALSE(pages.document.slidesHeld);

  pictures::PictureCache pictures(source, whole.document, "PowerPoint_4.ppt", nullptr);
  // Both PDFs use this description and the same picture cache, so a difference in bytes can only
  // come from the document or the slides handed over.
  const DocumentInfo info = DescribeDocument(whole.document);
  DrawOptions options;
  options.pictures = &pictures;
  options.info = &info;
  // Gathers the output in memory; the writer's callback returns true each time to say that the
  // bytes were taken.
  auto pdf = [&](const model::Document& document, const SlideSource& slideAt) {
    std::string bytes;
    WritePdf(
        [&bytes](const unsigned char* data, size_t size) {
          bytes.append(reinterpret_cast<const char*>(data), size);
          return true;
        },
        document, count, slideAt, options);
    return bytes;
  };
  // The return type is spelled out because a lambda would otherwise return a copy of the slide,
  // not a reference to the one in the document.
  const std::string expected = pdf(whole.document, [&](size_t index) -> const model::Slide& {
    return whole.document.slides[index];
  });

  FileSession session;
  model::SlideReader reader(library.table(), session.OpenRoot(source).c_file(),
                            model::LoadOptions{});
  size_t asked = 0;
  // The slide returned is good only until the next call, which releases it first. For index 2,
  // asked goes from 2 to 3 and the list has three entries, the first two empty. The checks are
  // EXPECTs because an ASSERT returns without a value, which a function returning a reference
  // can't do.
  const std::string got = pdf(pages.document, [&](size_t index) -> const model::Slide& {
    EXPECT_EQ(index, asked++);
    reader.builder().ReleaseSlides();
    EXPECT_EQ(reader.builder().HeldBytes(), 0u);
    EXPECT_TRUE(reader.Next());
    const auto& slides = reader.builder().document().slides;
    EXPECT_EQ(slides.size(), index + 1);
    for (size_t i = 0; i + 1 < slides.size(); ++i) EXPECT_TRUE(slides[i].items.empty());
    return slides.back();
  });
  // The check inside the callback proves the order; this one proves that no slide was left out or
  // asked for again.
  EXPECT_EQ(asked, count);
  EXPECT_EQ(got.size(), expected.size());
  // Compared as a truth value, so that a failure doesn't print two whole binary files; the sizes
  // above give the first hint.
  EXPECT_TRUE(got == expected);
  // The drawn pages are kept in the finished file: they carry no date of
  // drawing, so that two conversions of a deck give the same file.
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  gmtime_r(&now, &today);
  char date[16];
  // Builds the start of a PDF date, "D:" and eight digits for the day in UTC: 10 characters and
  // the terminator, within the 16 of the buffer.
  std::strftime(date, sizeof date, "D:%Y%m%d", &today);
  EXPECT_EQ(got.find(date), std::string::npos);
}

}  // namespace
}  // namespace dfhost::render
