// The slides as one HTML page: each slide an inline SVG with its text laid
// over it as selectable (invisible) text where the glyphs were drawn, and
// its pictures labelled; every slide one screen of a page the browser can
// search and print whole (one slide per sheet); arrow keys step between
// slides.
#pragma once

#include <string>
#include <vector>

#include "host/model/model.h"
#include "render.h"

namespace dfhost::render {

// The page's title is the document's; `title` stands in for a document
// without one (escaped here).
// Writes the HTML page of `count` slides through `sink`, a slide at a time:
// `pageAt(i)` needs only slide i's page (number and header), and
// `slideAt(i)` is asked for each slide once, in order, and held only while
// its section is written. Throws std::runtime_error when the sink refuses.
void WriteHtmlPage(const ByteSink& sink, const model::Document& document, size_t count,
                   const SlideSource& pageAt, const SlideSource& slideAt,
                   const std::string& title, const DrawOptions& options);

}  // namespace dfhost::render
