// The drawing module (draw_module.h): slides as PNG, SVG, PDF or the HTML
// page into the caller's write routine, onto the caller's cairo context,
// and the stored thumbnail as PNG. The host library checks the arguments
// and holds the document's slide lock; this side owns the drawing state.
#include "draw_module.h"

#include <cairo.h>

#include <exception>
#include <filesystem>
#include <vector>

#include "document_internal.h"
#include "host/io/metadata.h"
#include "host/io/summary.h"
#include "host/pictures/pictures.h"
#include "host/pictures/thumbnail.h"
#include "host/render/document_info.h"
#include "host/render/render.h"
#include "host/render/writers.h"

namespace dfapi {

namespace {

// What drawing keeps of a document.
struct Drawing {
  dfhost::pictures::PictureCache pictures;
  // What the PDF and the page say of the document, made on first drawing:
  // guessing the language reads the whole text, too much for every slide.
  std::optional<dfhost::render::DocumentInfo> info;
};

extern "C" void DfDrawRelease(void* state) {
  delete static_cast<Drawing*>(state);
}

// cairo 1.16 shares its FreeType faces between threads without a lock, and
// text laid out by pango on two threads at once fails inside cairo's font
// code: the process draws one slide at a time.
std::mutex& DrawingLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string> TakeLines(std::ostringstream& stream) {
  std::vector<std::string> lines;
  std::istringstream text(stream.str());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  stream.str({});
  return lines;
}

// Runs `draw` with the document's drawing state under the drawing lock;
// the warnings it gave go to the caller's routine after the locks are
// released, so that the routine may call the library again.
template <class Draw>
void WithDrawing(const deckfilter_document& document, Draw draw) {
  std::exception_ptr failure;
  std::vector<std::string> warnings;
  {
    const std::lock_guard drawing(DrawingLock());
    const std::lock_guard own(document.mutex);
    if (document.drawing.state == nullptr) {
      document.drawing.state =
          new Drawing{{document.bytes, document.model, document.label, &document.warnings}, {}};
      document.drawing.release = DfDrawRelease;
    }
    try {
      draw(*static_cast<Drawing*>(document.drawing.state));
    } catch (...) {
      failure = std::current_exception();
    }
    warnings = TakeLines(document.warnings);
  }
  if (document.warning != nullptr) {
    for (const std::string& line : warnings)
      document.warning(document.warningContext, line.c_str());
  }
  if (failure) std::rethrow_exception(failure);
}

// The slide the host library reads for the module.
const dfhost::model::Slide& HostSlide(const dfapi_draw_host& host,
                                      const deckfilter_document* document, uint32_t number) {
  deckfilter_error error;
  const dfhost::model::Slide* slide = host.slide(document, number, &error);
  if (slide == nullptr) throw Failure(error.kind, error.message);
  return *slide;
}

dfhost::render::DrawOptions OptionsFor(Drawing& drawing) {
  dfhost::render::DrawOptions options;
  options.pictures = &drawing.pictures;
  return options;
}

extern "C" int DfDrawRender(const deckfilter_document* document, const uint32_t* numbers,
                            size_t count, const char* kindName, double dpi,
                            deckfilter_write_fn write, void* context,
                            const dfapi_draw_host* host, deckfilter_error* error) {
  return Barrier(error, [&] {
    const deckfilter_document& d = Checked(document);
    const dfhost::render::OutputKind* kind = dfhost::render::FindOutputKind(kindName);
    if (kind == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "not an output kind");
    CallerSink sink(write, context);
    const dfhost::render::ByteSink bytes = [&sink](const unsigned char* data, size_t size) {
      return sink(data, size);
    };
    std::string title = std::filesystem::path(d.label).stem().string();
    if (title.empty()) title = "slides";
    WithDrawing(d, [&](Drawing& drawing) {
      try {
        // The PDF and the page say what the document is: its properties,
        // and the dates and application of its summary stream.
        if (!drawing.info) {
          drawing.info = dfhost::render::DescribeDocument(
              d.model, d.bytes ? dfhost::ReadSummary(d.bytes) : dfhost::Summary{});
        }
        dfhost::render::DrawOptions options = OptionsFor(drawing);
        options.info = &*drawing.info;
        dfhost::render::OutputJob job{d.model,
                                      count,
                                      [&](size_t index) -> const dfhost::model::Slide& {
                                        return HostSlide(*host, document, numbers[index]);
                                      },
                                      options,
                                      dpi,
                                      title};
        job.pngCompression = d.pngCompression.load();
        // The pages are the host library's, the numbers checked by it.
        job.pageAt = [&](size_t index) -> const dfhost::model::Slide& {
          return d.model.slides[numbers[index] - 1];
        };
        dfhost::render::WriterOf(*kind).write(bytes, job);
      } catch (const Failure&) {
        throw;
      } catch (const std::runtime_error& failure) {
        sink.Failed(failure.what());
      }
    });
    return DECKFILTER_OK;
  });
}

extern "C" int DfDrawSlide(const deckfilter_document* document, uint32_t slide,
                           struct _cairo* cr, double unitsPerInch, const dfapi_draw_host* host,
                           deckfilter_error* error) {
  return Barrier(error, [&] {
    const dfhost::model::Slide& s = HostSlide(*host, document, slide);
    if (cr == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "no cairo context");
    if (!(unitsPerInch > 0 && unitsPerInch <= 1e6))
      throw Failure(DECKFILTER_ERROR_USAGE, "units per inch must be above 0");
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      throw Failure(DECKFILTER_ERROR_OUTPUT, std::string("the cairo context is in error: ") +
                                                 cairo_status_to_string(cairo_status(cr)));
    }
    WithDrawing(*document, [&](Drawing& drawing) {
      cairo_save(cr);
      try {
        dfhost::render::DrawSlide(cr, document->model, s, unitsPerInch, OptionsFor(drawing));
      } catch (...) {
        cairo_restore(cr);
        throw;
      }
      cairo_restore(cr);
    });
    return DECKFILTER_OK;
  });
}

extern "C" int DfDrawThumbnail(const dfhost::Thumbnail* thumbnail, int size,
                               deckfilter_write_fn write, void* context,
                               deckfilter_error* error) {
  return Barrier(error, [&] {
    std::string reason;
    std::optional<std::string> png;
    {
      const std::lock_guard drawing(DrawingLock());
      png = dfhost::pictures::ThumbnailPng(*thumbnail, size, reason);
    }
    if (!png) throw Failure(DECKFILTER_ERROR_DAMAGED, reason);
    CallerSink(write, context).Send(*png);
    return DECKFILTER_OK;
  });
}

constexpr dfapi_draw_table kTable = {kDrawTableVersion, DfDrawRender, DfDrawSlide,
                                     DfDrawThumbnail};

}  // namespace

}  // namespace dfapi

extern "C" __attribute__((visibility("default"))) const dfapi_draw_table*
deckfilter_draw_module(uint32_t version) {
  return version == dfapi::kDrawTableVersion ? &dfapi::kTable : nullptr;
}
