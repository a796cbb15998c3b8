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
std::string HtmlPage(const model::Document& document,
                     const std::vector<const model::Slide*>& slides, const std::string& title,
                     const DrawOptions& options);

}  // namespace dfhost::render
