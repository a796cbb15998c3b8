/*
 * Collects a slide's text frames in item order and flattens a document to plain text: one line per
 * paragraph, a blank line between frames, a form feed after each slide.
 */
#include "model_text.h"

#include <algorithm>
#include <variant>

namespace dfhost::model {

std::vector<const TextFrame*> TextFrames(const Slide& slide) {
  std::vector<const TextFrame*> frames;
  for (const Item& item : slide.items) {
    if (const auto* frame = std::get_if<TextFrame>(&item.shape)) frames.push_back(frame);
  }
  return frames;
}

std::string PlainText(const Document& document) {
  std::string out;
  for (const Slide& slide : document.slides) {
    bool firstFrame = true;
    for (const TextFrame* frame : TextFrames(slide)) {
      if (frame->paragraphs.empty()) continue;
      if (!firstFrame) out += '\n';
      firstFrame = false;
      for (const Paragraph& paragraph : frame->paragraphs) {
        std::string text = paragraph.Text();
        // A newline inside a paragraph becomes a space, so that one paragraph stays one line.
        std::replace(text.begin(), text.end(), '\n', ' ');
        out += text;
        out += '\n';
      }
    }
    out += '\f';
  }
  return out;
}

}  // namespace dfhost::model
