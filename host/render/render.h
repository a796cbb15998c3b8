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
#include "output_kinds.h"  // kDefaultPngCompression
#include "page.h"

namespace dfhost::pictures {
class PictureCache;
}

namespace dfhost::render {

struct DocumentInfo;

// A piece of one style within a line of text, in the device units of the
// surface drawn on.
struct TextSpan {
  double x = 0;         // left end of its baseline
  double baseline = 0;  // raised and lowered text has its own
  double width = 0;     // advance along the baseline
  double size = 0;      // font size
  std::string font;     // the face the deck names
  std::string face;     // the face it was drawn with
  bool bold = false;
  bool italic = false;
  std::string language;  // BCP 47 from its code page; empty when that says nothing
  std::string text;
};

// One line of laid-out text, in device units (the HTML page lays
// selectable text over the slide with these).
struct TextLine {
  double x = 0;         // left end of the baseline
  double baseline = 0;  // y of the baseline
  double width = 0;
  double size = 0;  // font size
  std::string font;
  bool bold = false;
  bool italic = false;
  std::string text;
  double angle = 0;  // of the baseline on the device, degrees clockwise
  std::vector<TextSpan> spans;
};

// Where a picture was drawn: the box around it on the device.
struct PictureBox {
  uint32_t number = 0;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

struct DrawOptions {
  pictures::PictureCache* pictures = nullptr;  // null: pictures are drawn as placeholders
  std::vector<TextLine>* lines = nullptr;      // where to collect the text lines, if wanted
  std::vector<PictureBox>* pictureBoxes = nullptr;  // and where the pictures went
  // What the PDF and the HTML page say about the document; null: what the
  // model's properties and text tell.
  const DocumentInfo* info = nullptr;
  bool pdfa = false;  // the PDF is to conform to PDF/A-2b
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
              double dpi, const DrawOptions& options, int compression = kDefaultPngCompression);
void WriteSvg(const ByteSink& sink, const model::Document& document, const model::Slide& slide,
              const DrawOptions& options);
void WritePdf(const ByteSink& sink, const model::Document& document,
              const std::vector<const model::Slide*>& slides, const DrawOptions& options);
// Slide 0..count-1 of an output of several, asked for in order; it need
// live only until the next is asked for, so that one slide is held at a time.
using SlideSource = std::function<const model::Slide&(size_t index)>;
void WritePdf(const ByteSink& sink, const model::Document& document, size_t count,
              const SlideSource& slideAt, const DrawOptions& options);

// The bytes that `write` sends its sink, into the file at `path`; the
// one-line error names the file.
void WriteToFile(const std::filesystem::path& path,
                 const std::function<void(const ByteSink& sink)>& write);

// Output files, the same; the reason names the file.
void WritePng(const std::filesystem::path& path, const model::Document& document,
              const model::Slide& slide, double dpi, const DrawOptions& options,
              int compression = kDefaultPngCompression);
void WriteSvg(const std::filesystem::path& path, const model::Document& document,
              const model::Slide& slide, const DrawOptions& options);
// One page per slide, with the document's properties (also as XMP), an
// outline entry and a page label per slide.
void WritePdf(const std::filesystem::path& path, const model::Document& document,
              const std::vector<const model::Slide*>& slides, const DrawOptions& options);
// The slide as an SVG document in memory (for the HTML page).
std::string SvgString(const model::Document& document, const model::Slide& slide,
                      const DrawOptions& options);

// Pixel size of a slide at `dpi`, capped so that one image stays within
// reasonable memory.
void PngSize(const model::Slide& slide, double dpi, int& width, int& height);

}  // namespace dfhost::render
