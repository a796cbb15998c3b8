// Draws slides of the model with cairo (shapes, shadings, patterns,
// pictures) and pango (text frames), and writes them as SVG, PNG or PDF.
//
// Nothing in a model can make drawing fail: transforms that cannot be
// inverted, empty or inverted rectangles, unknown styles and pictures that
// cannot be decoded are drawn as far as they make sense (or not at all), and
// the cairo context is never left in an error state by the model's values.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/model/model.h"

namespace dfhost::pictures {
class PictureCache;
}

namespace dfhost::render {

// One line of laid-out text, in the device units of the surface drawn on
// (the HTML page lays selectable text over the slide with these).
struct TextLine {
  double x = 0;         // left end of the baseline
  double baseline = 0;  // y of the baseline
  double width = 0;
  double size = 0;  // font size
  std::string font;
  bool bold = false;
  bool italic = false;
  std::string text;
};

// The page of a slide: its rectangle in slide units and its size in inches.
struct PageGeometry {
  model::Rect rect;
  double unitsPerInchX = DF_UNITS_PER_INCH;
  double unitsPerInchY = DF_UNITS_PER_INCH;
  double WidthInches() const { return (rect.right - rect.left) / unitsPerInchX; }
  double HeightInches() const { return (rect.bottom - rect.top) / unitsPerInchY; }
};
// A usable page even for a missing or absurd header (10 x 7.5 inches then).
PageGeometry PageOf(const model::Slide& slide);

struct DrawOptions {
  pictures::PictureCache* pictures = nullptr;  // null: pictures are drawn as placeholders
  std::vector<TextLine>* lines = nullptr;      // where to collect the text lines, if wanted
};

// Draws the slide so that its page fills (0, 0) to (width, height) in the
// current user space of `cr`, `deviceUnitsPerInch` to the inch.
void DrawSlide(cairo_t* cr, const model::Document& document, const model::Slide& slide,
               double deviceUnitsPerInch, const DrawOptions& options);

// Where an output's bytes go, in pieces; answers false to stop the output.
using ByteSink = std::function<bool(const unsigned char* data, size_t size)>;

// Outputs into a sink. Each throws std::runtime_error with a one-line reason
// when the output cannot be made or the sink stops it.
void WritePng(const ByteSink& sink, const model::Document& document, const model::Slide& slide,
              double dpi, const DrawOptions& options);
void WriteSvg(const ByteSink& sink, const model::Document& document, const model::Slide& slide,
              const DrawOptions& options);
void WritePdf(const ByteSink& sink, const model::Document& document,
              const std::vector<const model::Slide*>& slides, const DrawOptions& options);

// Output files, the same; the reason names the file.
void WritePng(const std::filesystem::path& path, const model::Document& document,
              const model::Slide& slide, double dpi, const DrawOptions& options);
void WriteSvg(const std::filesystem::path& path, const model::Document& document,
              const model::Slide& slide, const DrawOptions& options);
void WritePdf(const std::filesystem::path& path, const model::Document& document,
              const std::vector<const model::Slide*>& slides, const DrawOptions& options);
// The slide as an SVG document in memory (for the HTML page).
std::string SvgString(const model::Document& document, const model::Slide& slide,
                      const DrawOptions& options);

// Pixel size of a slide at `dpi`, capped so that one image stays within
// reasonable memory.
void PngSize(const model::Slide& slide, double dpi, int& width, int& height);

}  // namespace dfhost::render
