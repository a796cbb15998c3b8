// Fixture decks read through the filter into the slide model and drawn:
// shadings, pattern fills, dashes, metafile pictures and the summary
// properties, looked at in the model, in the SVG and PDF that come out and
// in the pixels of shapes (never of glyphs).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/drive/filter_library.h"
#include "host/io/host_file.h"
#include "host/model/model_driver.h"
#include "host/pictures/pictures.h"
#include "host/render/render.h"
#include "tests/fixtures/fixture_writer.h"

namespace dfhost::render {
namespace {

namespace fs = std::filesystem;

struct Loaded {
  std::shared_ptr<const ByteSource> bytes;
  model::Document document;
};

Loaded Load(const dffix::Deck& deck) {
  FilterLibrary library(DF_FILTER_LIBRARY);
  Loaded loaded{std::make_shared<MemorySource>(dffix::WriteDeck(deck)), {}};
  FileSession session;
  model::LoadOptions options;
  options.formatId = dffix::FormatIdOf(deck);
  model::LoadResult result =
      model::LoadDocument(library.table(), session.OpenRoot(loaded.bytes).c_file(), options);
  EXPECT_EQ(result.end, model::LoadEnd::Completed);
  loaded.document = std::move(result.document);
  return loaded;
}

// One slide of the given objects, with an empty master.
dffix::Deck OneSlide(std::vector<dffix::Object> objects) {
  dffix::Deck deck;
  deck.slides.emplace_back().objects = std::move(objects);
  return deck;
}

dffix::Object Shaded(uint8_t code, dffix::Rect bounds) {
  dffix::Object o = dffix::Rectangle(bounds);
  o.fillKind = dffix::kShadedFill;
  o.fillPattern = code;
  o.lineStyle = 0;
  dffix::OtherAttrs lighter;
  lighter.shadeAmount = 3;
  o.otherAttrs = lighter;
  return o;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string PdfOf(const Loaded& loaded) {
  std::vector<const model::Slide*> slides;
  for (const model::Slide& s : loaded.document.slides) slides.push_back(&s);
  const fs::path path = fs::path(testing::TempDir()) / "fixture-drawing.pdf";
  WritePdf(path, loaded.document, slides, {});
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stop colours of the SVG's linear gradients, in order, as "r,g,b"
// percentages the way cairo writes them.
std::vector<std::vector<std::string>> GradientStops(const std::string& svg) {
  std::vector<std::vector<std::string>> gradients;
  const std::regex gradient("<linearGradient[^>]*>([\\s\\S]*?)</linearGradient>");
  const std::regex stop("stop-color:rgb\\(([^)]*)\\)");
  for (auto g = std::sregex_iterator(svg.begin(), svg.end(), gradient);
       g != std::sregex_iterator(); ++g) {
    const std::string body = (*g)[1];
    std::vector<std::string> stops;
    for (auto s = std::sregex_iterator(body.begin(), body.end(), stop);
         s != std::sregex_iterator(); ++s)
      stops.push_back((*s)[1]);
    gradients.push_back(stops);
  }
  return gradients;
}

std::string SvgRgb(const model::Rgb& c) {
  auto percent = [](uint8_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", v / 255.0 * 100);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s + "%";
  };
  return percent(c.red) + "," + percent(c.green) + "," + percent(c.blue);
}

// The shaded item's brush and background colours as drawn.
struct ShadeColours {
  model::Rgb brush, background;
};
ShadeColours ColoursOf(const model::Slide& slide) {
  for (const model::Item& item : slide.items) {
    if (item.state->brush.style == model::kBrushShaded) {
      return {slide.Resolve(item.state->brush.color),
              slide.Resolve(item.state->backgroundColor)};
    }
  }
  ADD_FAILURE() << "no shaded item";
  return {};
}

TEST(FixtureShadings, FromTheCentreKeepTheFillColourOnBothEdges) {
  // Shade code 0x12 (vertical, from the centre) sends the fill colour as
  // the brush and its lighter shade as the background; the real files'
  // rendering has the fill colour at the top and bottom edges.
  const Loaded loaded = Load(OneSlide({Shaded(0x12, {1000, 1000, 3000, 2000})}));
  const model::Slide& slide = loaded.document.slides.at(0);
  ASSERT_EQ(loaded.document.gradients.size(), 1u);
  EXPECT_EQ(loaded.document.gradients[0].angle, 90);
  EXPECT_EQ(loaded.document.gradients[0].x, 50);
  const ShadeColours c = ColoursOf(slide);
  const auto gradients = GradientStops(SvgString(loaded.document, slide, {}));
  ASSERT_EQ(gradients.size(), 1u);
  EXPECT_EQ(gradients[0],
            (std::vector<std::string>{SvgRgb(c.brush), SvgRgb(c.background), SvgRgb(c.brush)}));
}

TEST(FixtureShadings, StayVectorInSvgAndPdf) {
  // Every shading kind the codes make (from a corner, from the centre,
  // linear, axial) on one slide, a pattern fill on the next, and the
  // shaded slide backgrounds. PDF pages hold no image at all; SVG pages
  // none but the pattern's own 8 x 8 bitmap.
  dffix::Deck shapes = OneSlide({});
  const uint8_t codes[] = {0x50, 0x51, 0x52, 0x53, 0x70, 0x71, 0x10, 0x12, 0x32};
  int16_t x = 100;
  for (uint8_t code : codes) {
    shapes.slides[0].objects.push_back(
        Shaded(code, {x, 500, static_cast<int16_t>(x + 500), 1500}));
    x = static_cast<int16_t>(x + 600);
  }
  dffix::Object pattern = dffix::Rectangle({100, 2000, 2000, 3000});
  pattern.fillKind = dffix::kPatternFill;
  pattern.fillPattern = 21;
  shapes.slides.emplace_back().objects.push_back(pattern);
  std::vector<Loaded> decks;
  decks.push_back(Load(shapes));
  decks.push_back(Load(dffix::MakeFixture("shaded-background")));
  for (const Loaded& loaded : decks) {
    for (const model::Slide& slide : loaded.document.slides) {
      const std::string svg = SvgString(loaded.document, slide, {});
      const bool patterned = &loaded == &decks[0] && slide.number == 2;
      EXPECT_EQ(Count(svg, "<image"), patterned ? 1u : 0u) << "slide " << slide.number;
      const std::regex tile("<image id=\"[^\"]*\" width=\"8\" height=\"8\"");
      EXPECT_EQ(Count(svg, "<image"), static_cast<size_t>(std::distance(
                                          std::sregex_iterator(svg.begin(), svg.end(), tile),
                                          std::sregex_iterator())));
    }
    const std::string pdf = PdfOf(loaded);
    EXPECT_EQ(Count(pdf, "/Subtype /Image"), 0u);
    EXPECT_GT(Count(pdf, "/ShadingType 2"), 0u);  // axial shadings, not a bitmap
  }
}

TEST(FixtureShadings, FromAPointAreExactAndSeamless) {
  // A shading from the point at 25 % / 75 % of the box: the colour at any
  // point is the brush colour moved toward the background by the largest
  // share of the way from the point to an edge.
  Loaded loaded = Load(OneSlide({Shaded(0x71, {0, 0, 576, 576})}));
  ASSERT_EQ(loaded.document.gradients.size(), 1u);
  loaded.document.gradients[0].x = 25;
  loaded.document.gradients[0].y = 75;
  model::Slide& slide = loaded.document.slides.at(0);
  slide.rect = {0, 0, 576, 576};
  const ShadeColours c = ColoursOf(slide);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 200);
  cairo_t* cr = cairo_create(image);
  DrawSlide(cr, loaded.document, slide, 200, {});
  cairo_destroy(cr);
  cairo_surface_flush(image);
  const double px = 50, py = 150;  // the point, in pixels
  int worst = 0;
  for (int y = 2; y < 198; y += 3) {
    for (int x = 2; x < 198; x += 3) {
      const double cx = x + 0.5, cy = y + 0.5;
      const double share = std::max(
          {(cx - px) / (200 - px), (px - cx) / px, (cy - py) / (200 - py), (py - cy) / py});
      const auto* row = reinterpret_cast<const uint32_t*>(
          cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image));
      const int channels[3][2] = {{c.brush.red, c.background.red},
                                  {c.brush.green, c.background.green},
                                  {c.brush.blue, c.background.blue}};
      for (int k = 0; k < 3; ++k) {
        const int drawn = static_cast<int>(row[x] >> (16 - 8 * k) & 0xFF);
        const auto expected =
            std::lround(channels[k][0] + (channels[k][1] - channels[k][0]) * share);
        worst = std::max(worst, std::abs(drawn - static_cast<int>(expected)));
      }
    }
  }
  cairo_surface_destroy(image);
  // Within rounding and a gradient's own step across a pixel, also on the
  // lines from the point to the corners where the four gradients meet.
  EXPECT_LE(worst, 3);
}

// The dash arrays of the SVG's stroked paths, in slide units, in order.
std::vector<std::string> DashArrays(const std::string& svg) {
  std::vector<std::string> dashes;
  const std::regex path("<path style=\"fill:none;[^\"]*\"");
  const std::regex dash("stroke-dasharray:([^;]*);");
  for (auto p = std::sregex_iterator(svg.begin(), svg.end(), path); p != std::sregex_iterator();
       ++p) {
    const std::string style = (*p)[0];
    std::smatch m;
    dashes.push_back(std::regex_search(style, m, dash) ? m[1].str() : "none");
  }
  return dashes;
}

TEST(FixtureDashes, EachLineStyleHasItsPatternGrowingWithTheLine) {
  // Line styles 1 solid, 3 dotted, 4 short and 5 long dashes, 6 dash-dot
  // at the thinnest weight (5 units) and at weight 4 (45 units). On a
  // vector page a thin pen is drawn 1 pt (8 units) wide, and the pattern's
  // unit is the pen's width, at least a point. Styles 4 and 5 share the
  // dashed pen; the extension's line style tells them apart.
  std::vector<dffix::Object> lines;
  int16_t y = 200;
  for (uint8_t weight : {1, 4}) {
    for (uint8_t style : {1, 3, 4, 5, 6}) {
      dffix::Object line = dffix::Line(200, y, 3000, y);
      line.lineStyle = style;
      line.lineWeight = weight;
      lines.push_back(line);
      y = static_cast<int16_t>(y + 200);
    }
  }
  const Loaded loaded = Load(OneSlide(lines));
  const model::Slide& slide = loaded.document.slides.at(0);
  EXPECT_EQ(DashArrays(SvgString(loaded.document, slide, {})),
            (std::vector<std::string>{"none", "8,8", "16,16", "32,32", "16,16,8,16",  //
                                      "none", "45,45", "90,90", "180,180", "90,90,45,90"}));
}

TEST(FixtureDashes, WithoutTheLineStylePenStylesDrawAsWindowsDrawsThem) {
  // A model without the extension's line style: dashes 3 on 1 off, dots
  // 1 on 1 off, dash-dot 3, 1, 1, 1 in units of the pen's width.
  Loaded loaded =
      Load(OneSlide({dffix::Line(200, 200, 3000, 200), dffix::Line(200, 400, 3000, 400),
                     dffix::Line(200, 600, 3000, 600)}));
  model::Slide& slide = loaded.document.slides.at(0);
  const uint32_t styles[] = {model::kPenDash, model::kPenDot, model::kPenDashDot};
  size_t next = 0;
  for (model::Item& item : slide.items) {
    if (!std::holds_alternative<model::LineItem>(item.shape)) continue;
    auto state = std::make_shared<model::GraphicsState>(*item.state);
    state->pen.style = styles[next++];
    state->pen.lineStyle = 0;
    item.state = state;
  }
  ASSERT_EQ(next, 3u);
  EXPECT_EQ(DashArrays(SvgString(loaded.document, slide, {})),
            (std::vector<std::string>{"24,8", "8,8", "24,8,8,8"}));
}

// A metafile 2000 x 1000 units whose black rectangle fills its whole frame.
std::vector<uint8_t> BlackFrameMetafile() {
  std::vector<uint8_t> records;
  auto put16 = [](std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto record = [&](uint16_t function, std::vector<uint16_t> params) {
    const auto words = static_cast<uint32_t>(3 + params.size());
    put16(records, words & 0xFFFF);
    put16(records, words >> 16);
    put16(records, function);
    for (uint16_t p : params) put16(records, p);
  };
  record(0x020B, {0, 0});              // SetWindowOrg
  record(0x020C, {1000, 2000});        // SetWindowExt (y, x)
  record(0x02FC, {0, 0, 0, 0});        // CreateBrushIndirect: solid black
  record(0x012D, {0});                 // SelectObject
  record(0x02FA, {5, 0, 0, 0, 0});     // CreatePenIndirect: no pen
  record(0x012D, {1});                 // SelectObject
  record(0x041B, {1000, 2000, 0, 0});  // Rectangle: bottom, right, top, left
  record(0x0000, {});                  // end of file
  std::vector<uint8_t> b;
  const auto words = static_cast<uint32_t>((18 + records.size()) / 2);
  for (uint32_t v : {1u, 9u, 0x300u}) put16(b, v);
  put16(b, words & 0xFFFF);
  put16(b, words >> 16);
  put16(b, 2);  // objects
  put16(b, 7);  // largest record, in words
  put16(b, 0);
  put16(b, 0);
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

// Pango keeps positions in 32-bit counts of 1/1024 unit, so a line that
// could run past 2^20 units is laid out that wide (fuzzing found a long
// line of tabs at the largest size on which pango's search for the next
// stop never ended). A single unwrapped line starts where the frame's text
// starts whatever its alignment (it is its paragraph's widest line), also
// when held to that reach: here nine characters of the largest size.
TEST(FixtureText, UnwrappedLinesHeldToPangosReachKeepTheirPlace) {
  std::vector<double> starts;
  for (const uint16_t alignment : {0, 1, 2}) {
    SCOPED_TRACE(alignment);
    dffix::Text text;
    text.chars = "ABCDEFGHI";
    text.frameFlag = false;
    dffix::Run run;
    run.size = 1000;
    text.runs = {run};
    dffix::Paragraph paragraph;
    paragraph.alignment = alignment;
    text.paragraphs = {paragraph};
    const Loaded loaded = Load(OneSlide({dffix::TextBox({100, 100, 5000, 4000}, text)}));
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
    cairo_t* cr = cairo_create(image);
    std::vector<TextLine> lines;
    DrawOptions options;
    options.lines = &lines;
    DrawSlide(cr, loaded.document, loaded.document.slides.at(0), 10, options);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "ABCDEFGHI");
    starts.push_back(lines[0].x);
  }
  EXPECT_NEAR(starts[1], starts[0], 0.01);
  EXPECT_NEAR(starts[2], starts[0], 0.01);
}

// A bitmap's header alone can ask for 64 M pixels, so a deck of small
// pictures could hold gigabytes: a document's pictures hold no more pixels
// together than the cache's bound (256 M by default; 20 here, two of
// the fixture's 8-pixel bitmaps). The pictures past it are not decoded and
// are reported once each, whichever order they are asked for in.
TEST(FixturePictures, PicturesHoldNoMorePixelsTogetherThanTheDocumentsBound) {
  dffix::Deck deck = OneSlide({});
  for (uint16_t i = 0; i < 4; ++i) {
    dffix::Picture picture;
    picture.data = dffix::ClipboardBitmap();
    deck.pictures.push_back(picture);
    deck.slides[0].objects.push_back(dffix::PictureObject(
        {static_cast<int16_t>(100 + 1000 * i), 100, static_cast<int16_t>(900 + 1000 * i), 600},
        i));
  }
  const Loaded loaded = Load(deck);
  std::ostringstream warnings;
  pictures::PictureCache cache(loaded.bytes, loaded.document, "fixture", &warnings, 20);
  for (const uint32_t number : {1u, 3u, 0u, 2u, 3u, 1u}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(cache.Picture(number).surface != nullptr, number == 1 || number == 3);
  }
  EXPECT_EQ(warnings.str(),
            "deckfilter: fixture: picture 1: cannot decode the DIB picture: bitmap of 4 x 2 "
            "pixels, more than the document's pictures may still hold\n"
            "deckfilter: fixture: picture 3: cannot decode the DIB picture: bitmap of 4 x 2 "
            "pixels, more than the document's pictures may still hold\n");
}

// A slide of the metafile (picture 0) and the bitmap (picture 1) placed
// `placements` times each, side by side; `ownCopies` gives every placement
// its own copy of the picture's bytes instead.
dffix::Deck PlacedPictures(uint16_t placements, bool ownCopies) {
  dffix::Deck deck = OneSlide({});
  for (uint16_t i = 0; i < placements; ++i) {
    for (uint16_t row = 0; row < 2; ++row) {
      const uint16_t id = ownCopies ? static_cast<uint16_t>(2 * i + row) : row;
      if (id == deck.pictures.size()) {
        dffix::Picture picture;
        if (row == 0) {
          picture.signature = dffix::PictureSignature::Win3;
          picture.data = BlackFrameMetafile();
        } else {
          picture.data = dffix::ClipboardBitmap();
        }
        deck.pictures.push_back(picture);
      }
      const auto left = static_cast<int16_t>(100 + 600 * i),
                 top = static_cast<int16_t>(100 + 600 * row);
      deck.slides[0].objects.push_back(dffix::PictureObject(
          {left, top, static_cast<int16_t>(left + 500), static_cast<int16_t>(top + 250)}, id));
    }
  }
  return deck;
}

// The slide drawn at 24 dpi with the cache's pictures.
std::string SlidePng(const Loaded& loaded, pictures::PictureCache& cache) {
  DrawOptions options;
  options.pictures = &cache;
  std::string png;
  WritePng(
      [&](const unsigned char* data, size_t size) {
        png.append(reinterpret_cast<const char*>(data), size);
        return true;
      },
      loaded.document, loaded.document.slides.at(0), 24, options);
  return png;
}

// A slide whose picture is an EPS of `{} loop` is drawn, the picture a
// placeholder, once Ghostscript's time for it has passed (the drawing
// waited for ever while GraphicsMagick ran Ghostscript).
TEST(FixturePictures, ASlideOfALoopingEpsIsDrawnAtItsTimeLimit) {
  dffix::Deck deck = OneSlide({dffix::PictureObject({100, 100, 900, 600}, 0)});
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{} loop\n";
  dffix::Picture picture;
  picture.signature = dffix::PictureSignature::Epsf;
  picture.data.assign(eps.begin(), eps.end());
  deck.pictures.push_back(picture);
  const Loaded loaded = Load(deck);
  std::ostringstream warnings;
  pictures::PictureCache cache(loaded.bytes, loaded.document, "fixture", &warnings,
                               pictures::kMaxDocumentPixels, pictures::kMaxDrawingRecords,
                               std::chrono::milliseconds{300}, std::chrono::milliseconds{300});
  EXPECT_TRUE(SlidePng(loaded, cache).starts_with("\x89PNG"));
  EXPECT_EQ(
      warnings.str(),
      "deckfilter: fixture: picture 1: cannot decode the EPS picture: Ghostscript did not "
      "finish within 0.3 s\n");
}

// The filter numbers every placement of a picture on its own; placements
// of the same bytes share one decoding (a deck's logo on every slide, or a
// hostile deck placing one huge metafile many times, was decoded and held
// once per placement) and draw as copies of the picture each did.
TEST(FixturePictures, PlacementsOfTheSameBytesShareOneDecodingAndDrawAsCopiesDo) {
  constexpr uint16_t kPlacements = 4;
  const Loaded shared = Load(PlacedPictures(kPlacements, false));
  const Loaded copies = Load(PlacedPictures(kPlacements, true));
  ASSERT_EQ(shared.document.pictures.size(), 2u * kPlacements);
  ASSERT_EQ(copies.document.pictures.size(), 2u * kPlacements);
  // Two bitmaps' pixels: shared, every placement of the bitmap is drawn;
  // as copies, two of them.
  const uint64_t twoBitmaps = 16;
  std::ostringstream sharedWarnings, copiesWarnings;
  pictures::PictureCache sharedCache(shared.bytes, shared.document, "fixture", &sharedWarnings,
                                     twoBitmaps);
  pictures::PictureCache copiesCache(copies.bytes, copies.document, "fixture", &copiesWarnings,
                                     twoBitmaps);
  for (uint32_t number = 0; number < 2u * kPlacements; ++number) {
    SCOPED_TRACE(number);
    const uint32_t first = number % 2;
    EXPECT_EQ(sharedCache.Picture(number).surface, sharedCache.Picture(first).surface);
    EXPECT_NE(sharedCache.Picture(number).surface, nullptr);
  }
  EXPECT_EQ(sharedWarnings.str(), "");
  // With the pixel bound out of the way the drawings are the same.
  pictures::PictureCache sharedUnbound(shared.bytes, shared.document, "fixture", nullptr);
  pictures::PictureCache copiesUnbound(copies.bytes, copies.document, "fixture", nullptr);
  const std::string png = SlidePng(shared, sharedUnbound);
  EXPECT_EQ(png, SlidePng(copies, copiesUnbound));
  EXPECT_EQ(SlidePng(shared, sharedCache), png);
  EXPECT_NE(SlidePng(copies, copiesCache), png) << "the copies' bitmaps pass the bound";
}

// Every playing of a metafile (its decoding, and each placement: raster
// pages play it again for every one) counts its records against the
// budget of one drawing of the slide; past it the picture draws as a
// placeholder there, reported once. The fixture's metafile has 8 records:
// a budget of 24 decodes it and draws two placements.
TEST(FixturePictures, MetafilesPlayNoMoreRecordsInADrawingThanItsBudget) {
  // Each drawing has the whole budget and none gives up for good: a
  // decoding is paid in the drawing that needs it, and one that does not
  // fit waits for a later drawing.
  const struct {
    bool ownCopies;
    std::vector<std::vector<bool>> drawn;  // by drawing, the placements
    std::vector<int> warned;               // the pictures named, once each
  } cases[] = {
      // One decoding (8) and two drawings first; three drawings after.
      {false, {{1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}}, {5}},
      // Every placement its own decoding: each drawing gets one further.
      {true, {{1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}}, {3, 5, 7, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownCopies);
    const Loaded loaded = Load(PlacedPictures(5, c.ownCopies));
    std::ostringstream warnings;
    pictures::PictureCache cache(loaded.bytes, loaded.document, "fixture", &warnings,
                                 pictures::kMaxDocumentPixels, 24);
    const model::Slide& slide = loaded.document.slides.at(0);
    for (size_t drawing = 0; drawing < c.drawn.size(); ++drawing) {
      SCOPED_TRACE(drawing);
      cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 200);
      cairo_t* cr = cairo_create(image);
      DrawOptions options;
      options.pictures = &cache;
      DrawSlide(cr, loaded.document, slide, 57.6, options);  // ten slide units to the pixel
      cairo_destroy(cr);
      cairo_surface_flush(image);
      // Each placement's top row, a fifth of the way down the middle: black
      // where the metafile is drawn, the placeholder's grey where not.
      std::vector<bool> drawn;
      for (int i = 0; i < 5; ++i) {
        const int x = 35 + 60 * i, y = 15;
        const auto* row = reinterpret_cast<const uint32_t*>(
            cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image));
        const uint32_t blue = row[x] & 0xFF;
        EXPECT_TRUE(blue < 32 || (blue > 200 && blue < 250)) << i << ": " << blue;
        drawn.push_back(blue < 32);
      }
      cairo_surface_destroy(image);
      EXPECT_EQ(drawn, c.drawn[drawing]);
    }
    std::string expected;
    for (int picture : c.warned) {
      expected += "deckfilter: fixture: picture " + std::to_string(picture) +
                  ": the WMF picture is not drawn where a drawing's metafiles have played as "
                  "many records as one drawing may\n";
    }
    EXPECT_EQ(warnings.str(), expected);
  }
}

TEST(FixturePictures, MetafilesFillTheirPlaceOnPngPagesAsOnPdfPages) {
  // Cairo draws a recording scaled down to a fifth a few pixels short on an
  // image; PNG pages play the metafile again instead. The picture's right
  // edge at 887.5 px (96 dpi) must end there, as on a PDF page.
  // The sample's picture place: 2394 x 2378 units from (2931, 1355).
  dffix::Deck deck = OneSlide({dffix::PictureObject({2931, 1355, 5325, 3733}, 0)});
  deck.slides[0].objects[0].lineStyle = 0;
  dffix::Picture picture;
  picture.signature = dffix::PictureSignature::Win3;
  picture.data = BlackFrameMetafile();
  deck.pictures.push_back(picture);
  const Loaded loaded = Load(deck);
  const model::Slide& slide = loaded.document.slides.at(0);
  pictures::PictureCache cache(loaded.bytes, loaded.document, "fixture", nullptr);
  DrawOptions options;
  options.pictures = &cache;
  ASSERT_NE(cache.Picture(0).surface, nullptr);
  const fs::path png = fs::path(testing::TempDir()) / "fixture-picture.png";
  WritePng(png, loaded.document, slide, 96, options);
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  auto dark = [&](int x, int y) {
    const auto* row = reinterpret_cast<const uint32_t*>(
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image));
    return (row[x] & 0xFF) < 128;
  };
  // Six slide units to the pixel: the picture spans 488.5 to 887.5 px
  // across and 225.8 to 622.2 px down.
  EXPECT_FALSE(dark(487, 424));
  EXPECT_TRUE(dark(489, 424));
  EXPECT_TRUE(dark(886, 424)) << "the right edge ends early";
  EXPECT_FALSE(dark(888, 424));
  EXPECT_TRUE(dark(700, 621)) << "the bottom edge ends early";
  EXPECT_FALSE(dark(700, 623));
  cairo_surface_destroy(image);
}

struct PropertyCase {
  const char* name;
  uint16_t formatId;
  std::optional<uint16_t> codePage;  // the one the stream names
  std::string bytes;
  std::string expected;  // UTF-8
};

class FixtureProperties : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(FixtureProperties, AreDecodedInTheirCodePage) {
  const PropertyCase& c = GetParam();
  dffix::Deck deck = dffix::Deck::ForFormat(c.formatId, true);
  deck.slides.emplace_back();
  dffix::SummaryInfo summary;
  summary.codePage = c.codePage.has_value();
  summary.codePageValue = c.codePage.value_or(0);
  summary.properties = {{2, c.bytes}};
  deck.container.summary = summary;
  const Loaded loaded = Load(deck);
  ASSERT_EQ(loaded.document.properties.size(), 1u);
  EXPECT_EQ(loaded.document.properties[0].value, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixtureProperties,
    ::testing::Values(
        PropertyCase{"MacWithoutCodePage", 0x60D, std::nullopt, "mot cl\x8Es", "mot clés"},
        PropertyCase{"MacNamingWindows", 0x60D, 1252, "mot cl\x8Es", "mot clŽs"},
        PropertyCase{"WindowsWithoutCodePage", 0x602, std::nullopt, "mot cl\x8Es", "mot clŽs"},
        PropertyCase{"WindowsNamingMacRoman", 0x602, 10000, "mot cl\x8Es", "mot clés"},
        PropertyCase{"NamingUtf8", 0x602, 65001, "mot cl\xC3\xA9s", "mot clés"},
        PropertyCase{"NamingAnUnknownCodePage", 0x60D, 1200, "mot cl\x8Es", "mot clés"},
        PropertyCase{"MacLineBreaks", 0x60D, std::nullopt, "one\rtwo\r\nthree",
                     "one\ntwo\nthree"},
        PropertyCase{"WindowsLineBreaks", 0x602, 1252, "one\r\ntwo\r", "one\ntwo\n"}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dfhost::render
