// HTML: one page, the slides as inline SVG with selectable text over them,
// named after the input (STEM.html), so that the pages of many decks share a
// directory.
#include <stdexcept>

#include "render_html.h"
#include "writers.h"

namespace dfhost::render {

namespace {

void Write(const ByteSink& sink, const OutputJob& job) {
  // The page holds every slide's drawing anyway: the slides are copied when
  // they are read one at a time.
  std::vector<model::Slide> copies;
  std::vector<const model::Slide*> slides;
  for (size_t i = 0; i < job.slideCount; ++i) {
    if (job.document.slidesHeld) {
      slides.push_back(&job.slideAt(i));
    } else {
      copies.push_back(job.slideAt(i));
    }
  }
  for (const model::Slide& copy : copies) slides.push_back(&copy);
  const std::string page = HtmlPage(job.document, slides, job.title, job.options);
  if (!sink(reinterpret_cast<const unsigned char*>(page.data()), page.size()))
    throw std::runtime_error("cannot write: the output was refused");
}

}  // namespace

extern const OutputKind kHtmlOutput = {"html", "html", false, false, nullptr, Write};

}  // namespace dfhost::render
