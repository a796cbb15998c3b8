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
// A paragraph's `size` bytes of UTF-8 as AppendPlainText writes them, in
// place: its line breaks (and any newline) become spaces. The new size.
size_t FlattenLineBreaks(char* text, size_t size);

}  // namespace dfhost::model
