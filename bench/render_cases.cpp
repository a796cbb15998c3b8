// The runs through the host's slide model: its text path and the renderer.
#include "render_cases.h"

#include <sstream>

#include "host/model/model_driver.h"
#include "host/model/model_text.h"
#include "host/pictures/pictures.h"
#include "host/render/render.h"

namespace dfbench {

namespace {

using Source = std::shared_ptr<const dfhost::ByteSource>;

struct Loaded {
  bool completed = false;
  dfhost::model::Document document;
};

Loaded Load(const Source& file, uint16_t formatId) {
  dfhost::FileSession session;
  dfhost::model::LoadOptions options;
  options.formatId = formatId;
  dfhost::model::LoadResult r =
      dfhost::model::LoadDocument(FilterTable(), session.OpenRoot(file).c_file(), options);
  return {r.end == dfhost::model::LoadEnd::Completed && !r.document.truncated,
          std::move(r.document)};
}

// The model with the pictures that drawing it needs.
struct Drawable {
  Drawable(const Source& file, uint16_t formatId)
      : loaded(Load(file, formatId)), pictures(file, loaded.document, "bench", &warnings) {
    options.pictures = &pictures;
  }
  Loaded loaded;
  std::ostringstream warnings;
  dfhost::pictures::PictureCache pictures;
  dfhost::render::DrawOptions options;
};

// The slides the per-slide kinds draw: every tenth (the first included), so
// that the 3000 standard slides draw 300, each of the deck's three kinds of
// slide a hundred times, and a deck of one slide draws it.
constexpr size_t kDrawEvery = 10;

template <typename Draw>
void ForDrawnSlides(const dfhost::model::Document& document, Draw draw) {
  for (size_t i = 0; i < document.slides.size(); i += kDrawEvery) draw(document.slides[i]);
}

}  // namespace

RunResult ModelText(const Source& file, const Source&, uint16_t formatId) {
  Loaded loaded = Load(file, formatId);
  RunResult result;
  result.completed = loaded.completed;
  result.checksum = dfhost::model::PlainText(loaded.document).size();
  result.slides = loaded.document.slides.size();
  return result;
}

RunResult RenderSvg(const Source& file, const Source&, uint16_t formatId) {
  Drawable d(file, formatId);
  RunResult result;
  result.completed = d.loaded.completed;
  ForDrawnSlides(d.loaded.document, [&](const dfhost::model::Slide& slide) {
    result.checksum += dfhost::render::SvgString(d.loaded.document, slide, d.options).size();
  });
  return result;
}

RunResult RenderPdf(const Source& file, const Source&, uint16_t formatId) {
  Drawable d(file, formatId);
  std::vector<const dfhost::model::Slide*> slides;
  for (const auto& slide : d.loaded.document.slides) slides.push_back(&slide);
  dfhost::render::WritePdf("/dev/null", d.loaded.document, slides, d.options);
  RunResult result;
  result.completed = d.loaded.completed;
  return result;
}

RunResult RenderPng(const Source& file, const Source&, uint16_t formatId) {
  Drawable d(file, formatId);
  RunResult result;
  result.completed = d.loaded.completed;
  const dfhost::render::ByteSink count = [&result](const unsigned char*, size_t size) {
    result.checksum += size;
    return true;
  };
  ForDrawnSlides(d.loaded.document, [&](const dfhost::model::Slide& slide) {
    dfhost::render::WritePng(count, d.loaded.document, slide, 96, d.options);
  });
  result.slides = d.loaded.document.slides.size();
  return result;
}

}  // namespace dfbench
