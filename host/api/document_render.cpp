// The document interface's drawing: slides as PNG, SVG, PDF or the HTML
// page into the caller's write routine, or onto the caller's cairo context.
#include <cairo.h>

#include <exception>
#include <filesystem>
#include <vector>

#include "document_internal.h"
#include "host/io/summary.h"
#include "host/render/document_info.h"
#include "host/render/render.h"
#include "host/render/writers.h"

namespace dfapi {

namespace {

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

// Runs `draw` with the document's pictures under the drawing lock; the
// warnings it gave go to the caller's routine after the locks are released,
// so that the routine may call the library again.
template <class Draw>
void WithPictures(const deckfilter_document& document, Draw draw) {
  std::exception_ptr failure;
  std::vector<std::string> warnings;
  {
    const std::lock_guard drawing(DrawingLock());
    const std::lock_guard own(document.mutex);
    if (!document.pictures) {
      document.pictures = std::make_unique<dfhost::pictures::PictureCache>(
          document.bytes, document.model, document.label, &document.warnings);
    }
    dfhost::render::DrawOptions options;
    options.pictures = document.pictures.get();
    try {
      draw(options);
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

// "a, b and c"
std::string Listed(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text += i + 1 == names.size() ? last : ", ";
    text += names[i];
  }
  return text;
}

const dfhost::render::OutputKind& KindOf(const char* name) {
  const std::string kind = name != nullptr ? name : "";
  if (const dfhost::render::OutputKind* found = dfhost::render::FindOutputKind(kind)) {
    return *found;
  }
  throw Failure(DECKFILTER_ERROR_USAGE,
                "not an output kind (" + Listed(dfhost::render::OutputKindNames(false), ", ") +
                    "): " + kind);
}

// The kinds that hold one slide, as "png and svg".
std::string OneSlideKinds() {
  std::vector<std::string> names;
  for (const dfhost::render::OutputKind* kind : dfhost::render::OutputKinds()) {
    if (kind->perSlide) names.emplace_back(kind->name);
  }
  return Listed(names, " and ");
}

int Render(const deckfilter_document* document, const std::vector<uint32_t>& numbers,
           const char* kindName, double dpi, deckfilter_write_fn write, void* context) {
  const deckfilter_document& d = Checked(document);
  const dfhost::render::OutputKind& kind = KindOf(kindName);
  if (write == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "no write routine");
  if (kind.pixels && !(dpi >= 1 && dpi <= 2400))
    throw Failure(DECKFILTER_ERROR_USAGE, "the resolution is not between 1 and 2400 dpi");
  for (const uint32_t n : numbers) PageSlideOf(document, n);
  if (numbers.empty()) throw Failure(DECKFILTER_ERROR_USAGE, "no slides to render");
  if (numbers.size() != 1 && kind.perSlide)
    throw Failure(DECKFILTER_ERROR_USAGE, OneSlideKinds() + " hold one slide: give its number");
  const std::lock_guard slideLock(d.slideMutex);

  CallerSink sink(write, context);
  const dfhost::render::ByteSink bytes = [&sink](const unsigned char* data, size_t size) {
    return sink(data, size);
  };
  std::string title = std::filesystem::path(d.label).stem().string();
  if (title.empty()) title = "slides";
  WithPictures(d, [&](const dfhost::render::DrawOptions& drawing) {
    try {
      // The PDF and the page say what the document is: its properties, and
      // the dates and application of its summary stream.
      if (!d.info) {
        d.info = dfhost::render::DescribeDocument(
            d.model, d.bytes ? dfhost::ReadSummary(d.bytes) : dfhost::Summary{});
      }
      dfhost::render::DrawOptions options = drawing;
      options.info = &*d.info;
      dfhost::render::OutputJob job{d.model,
                                    numbers.size(),
                                    [&](size_t index) -> const dfhost::model::Slide& {
                                      return SlideOf(document, numbers[index]);
                                    },
                                    options,
                                    dpi,
                                    title};
      job.pngCompression = d.pngCompression.load();
      job.pageAt = [&](size_t index) -> const dfhost::model::Slide& {
        return PageSlideOf(document, numbers[index]);
      };
      kind.write(bytes, job);
    } catch (const Failure&) {
      throw;
    } catch (const std::runtime_error& error) {
      sink.Failed(error.what());
    }
  });
  return DECKFILTER_OK;
}

}  // namespace

}  // namespace dfapi

using dfapi::Barrier;
using dfapi::Failure;

extern "C" {

int deckfilter_render(const deckfilter_document* document, uint32_t slide, const char* kind,
                      double dpi, deckfilter_write_fn write, void* context,
                      deckfilter_error* error) {
  return Barrier(error, [&] {
    std::vector<uint32_t> numbers;
    if (slide != 0) {
      numbers.push_back(slide);
    } else {
      for (uint32_t n = 1; n <= deckfilter_slide_count(&dfapi::Checked(document)); ++n)
        numbers.push_back(n);
    }
    return dfapi::Render(document, numbers, kind, dpi, write, context);
  });
}

int deckfilter_render_slides(const deckfilter_document* document, const uint32_t* slides,
                             size_t slide_count, const char* kind, double dpi,
                             deckfilter_write_fn write, void* context,
                             deckfilter_error* error) {
  return Barrier(error, [&] {
    if (slides == nullptr && slide_count != 0)
      throw Failure(DECKFILTER_ERROR_USAGE, "no list of slides");
    return dfapi::Render(document, std::vector<uint32_t>(slides, slides + slide_count), kind,
                         dpi, write, context);
  });
}

int deckfilter_set_png_compression(deckfilter_document* document, int level,
                                   deckfilter_error* error) {
  return Barrier(error, [&] {
    if (document == nullptr)
      throw Failure(DECKFILTER_ERROR_USAGE, "no document (a null handle)");
    if (level < 0 || level > 9)
      throw Failure(DECKFILTER_ERROR_USAGE, "the PNG compression is not a level from 0 to 9");
    document->pngCompression.store(level);
    return DECKFILTER_OK;
  });
}

int deckfilter_draw(const deckfilter_document* document, uint32_t slide, struct _cairo* cr,
                    double units_per_inch, deckfilter_error* error) {
  return Barrier(error, [&] {
    const std::lock_guard slideLock(dfapi::Checked(document).slideMutex);
    const dfhost::model::Slide& s = dfapi::SlideOf(document, slide);
    if (cr == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "no cairo context");
    if (!(units_per_inch > 0 && units_per_inch <= 1e6))
      throw Failure(DECKFILTER_ERROR_USAGE, "units per inch must be above 0");
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      throw Failure(DECKFILTER_ERROR_OUTPUT, std::string("the cairo context is in error: ") +
                                                 cairo_status_to_string(cairo_status(cr)));
    }
    dfapi::WithPictures(*document, [&](const dfhost::render::DrawOptions& options) {
      cairo_save(cr);
      try {
        dfhost::render::DrawSlide(cr, document->model, s, units_per_inch, options);
      } catch (...) {
        cairo_restore(cr);
        throw;
      }
      cairo_restore(cr);
    });
    return DECKFILTER_OK;
  });
}

}  // extern "C"
