// The slides as one HTML page: each slide an inline SVG with its text laid
// over it as selectable (invisible) text, arrow keys to move between slides.
#pragma once

#include <string>
#include <vector>

#include "host/model/model.h"
#include "render.h"

namespace dfhost::render {

// `title` is shown in the page's title bar (escaped here).
std::string HtmlPage(const model::Document& document,
                     const std::vector<const model::Slide*>& slides, const std::string& title,
                     const DrawOptions& options);

}  // namespace dfhost::render
