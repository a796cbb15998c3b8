// The document interface's drawing: the arguments are checked here, and the
// drawing module (draw_module.h), loaded on first use, draws. Nothing here
// calls cairo or pango, so that the host library does not link them.
#include <vector>

#include "document_internal.h"
#include "draw_module.h"

namespace dfapi {

namespace {

// The outcome of loading is kept by DrawModule, so after a failed load each later call throws the
// same message again.
const dfapi_draw_table& Drawing() {
  const char* problem = nullptr;
  if (const dfapi_draw_table* table = DrawModule(problem)) return *table;
  throw Failure(DECKFILTER_ERROR_MODULE, problem);
}

// The module calls this back while it draws. It takes no lock itself: SlideOf needs slideMutex,
// which Render and deckfilter_draw already hold. A failure is caught by the barrier and leaves the
// result null with `error` filled in, so no exception crosses into the module.
extern "C" const dfhost::model::Slide* DfHostSlide(const deckfilter_document* document,
                                                   uint32_t number, deckfilter_error* error) {
  const dfhost::model::Slide* slide = nullptr;
  Barrier(error, [&] {
    slide = &SlideOf(document, number);
    return DECKFILTER_OK;
  });
  return slide;
}

constexpr dfapi_draw_host kHost = {DfHostSlide};

// Runs one of the module's routines; its failure becomes ours.
template <class Call>
void InModule(Call call) {
  // The module reports into this local error, not the caller's. Throwing it on as a Failure lets
  // the outer Barrier fill in the caller's error, and the message is copied before the local goes
  // away.
  deckfilter_error error;
  if (call(Drawing(), &error) != DECKFILTER_OK) throw Failure(error.kind, error.message);
}

// "a, b and c"
std::string Listed(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // With three names, i = 1 adds ", " and i = 2 adds `last`; with two names only `last` is used,
    // and a single name gets no separator.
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

// Every check here comes before InModule, so a wrong argument is reported as a usage error even
// where the drawing module cannot be loaded.
int Render(const deckfilter_document* document, const std::vector<uint32_t>& numbers,
           const char* kindName, double dpi, deckfilter_write_fn write, void* context) {
  const deckfilter_document& d = Checked(document);
  const dfhost::render::OutputKind& kind = KindOf(kindName);
  if (write == nullptr) throw Failure(DECKFILTER_ERROR_USAGE, "no write routine");
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. Kinds
  // without pixels accept any value.
  if (kind.pixels && !(dpi >= 1 && dpi <= 2400))
    throw Failure(DECKFILTER_ERROR_USAGE, "the resolution is not between 1 and 2400 dpi");
  // The module indexes the document's slides with number - 1 and does no check of its own, so
  // every number must pass here first.
  for (const uint32_t n : numbers) PageSlideOf(document, n);
  if (numbers.empty()) throw Failure(DECKFILTER_ERROR_USAGE, "no slides to render");
  // The list is not empty by now, so this means two or more. Slide 0 on a one-slide document gives
  // the list {1} and passes; on a three-slide document it gives {1, 2, 3} and is refused for such
  // a kind.
  if (numbers.size() != 1 && kind.perSlide)
    throw Failure(DECKFILTER_ERROR_USAGE, OneSlideKinds() + " hold one slide: give its number");
  // Held until the module returns, because it fetches slides through DfHostSlide and each may live
  // only until the next is read. It must be taken before the module takes the document's own
  // mutex.
  const std::lock_guard slideLock(d.slideMutex);
  InModule([&](const dfapi_draw_table& module, deckfilter_error* error) {
    return module.render(document, numbers.data(), numbers.size(), kind.name, dpi, write,
                         context, &kHost, error);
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
      // Slide 0 asks for the whole document. Checked throws on a null handle before the count is
      // read, and a count of 0 leaves the list empty for Render to refuse.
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
    // A null list of length 0 gets past this test and becomes an empty vector, which Render
    // refuses as having no slides.
    if (slides == nullptr && slide_count != 0)
      throw Failure(DECKFILTER_ERROR_USAGE, "no list of slides");
    // The order and any repeats are kept: {3, 1, 3} reaches the module as given.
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
    // Atomic, so no lock is needed; a render reads the level once while setting up its job, and a
    // later change does not affect that job.
    document->pngCompression.store(level);
    return DECKFILTER_OK;
  });
}

int deckfilter_draw(const deckfilter_document* document, uint32_t slide, struct _cairo* cr,
                    double units_per_inch, deckfilter_error* error) {
  return Barrier(error, [&] {
    // Checked throws on a null handle before there is a mutex to lock. The lock then covers the
    // whole drawing, as the module goes on using the slide it fetched.
    const std::lock_guard slideLock(dfapi::Checked(document).slideMutex);
    // The slide is checked first: a wrong number is the caller's, whatever
    // the module.
    dfapi::PageSlideOf(document, slide);
    // The cairo context and the units are checked by the module, after it has fetched the slide.
    dfapi::InModule([&](const dfapi_draw_table& module, deckfilter_error* failure) {
      return module.draw(document, slide, cr, units_per_inch, &dfapi::kHost, failure);
    });
    return DECKFILTER_OK;
  });
}

}  // extern "C"
