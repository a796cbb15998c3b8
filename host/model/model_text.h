// The text of a model, as `deckfilter text` prints it.
#pragma once

#include <string>
#include <vector>

#include "model.h"

namespace dfhost::model {

// The slide's text frames in drawing order.
std::vector<const TextFrame*> TextFrames(const Slide& slide);

// UTF-8: one paragraph per line (a line break inside a paragraph becomes a
// space), a blank line between text frames, a form feed after each slide,
// as pdftotext prints pages.
std::string PlainText(const Document& document);
// The same for one slide, appended to `out`.
void AppendPlainText(const Slide& slide, std::string& out);
// A paragraph's text, from `start` to the end of `out`, as AppendPlainText
// writes it: its line breaks (and any newline) become spaces.
void FlattenLineBreaks(std::string& out, size_t start);

}  // namespace dfhost::model
