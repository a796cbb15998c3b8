// HTML: one page, the slides as inline SVG with selectable text over them,
// named after the input (STEM.html), so that the pages of many decks share a
// directory.
#include "render_html.h"
#include "writers.h"

namespace dfhost::render {

namespace {

void Write(const ByteSink& sink, const OutputJob& job) {
  WriteHtmlPage(sink, job.document, job.slideCount, job.pageAt ? job.pageAt : job.slideAt,
                job.slideAt, job.title, job.options);
}

}  // namespace

extern const OutputWriter kHtmlWriter = {kHtmlOutput, Write};

}  // namespace dfhost::render
