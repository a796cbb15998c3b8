/*
 * Turns slides into plain text by walking their items for text frames, joining each paragraph's
 * runs and flattening that stretch in place, unless the slide already carries its finished text.
 */
#include "model_text.h"

#include <variant>

namespace dfhost::model {

// The pointers lead into `slide.items`, so they hold only while that vector is left unchanged.
std::vector<const TextFrame*> TextFrames(const Slide& slide) {
  std::vector<const TextFrame*> frames;
  for (const Item& item : slide.items) {
    if (const auto* frame = std::get_if<TextFrame>(&item.shape)) frames.push_back(frame);
  }
  return frames;
}

size_t FlattenLineBreaks(char* text, size_t size) {
  // From the first byte that may change: a whole deck has many paragraphs,
  // and few hold a line break.
  size_t first = 0;
  while (first < size && text[first] != '\n' && text[first] != '\xE2') ++first;
  size_t to = first;
  for (size_t from = first; from < size; ++from, ++to) {
    char c = text[from];
    // U+2028 is E2 80 A8 in UTF-8: "a", U+2028, "b" shrinks from 5 bytes to 3. Other characters
    // starting with E2 are copied whole.
    if (c == '\xE2' && size - from >= 3 && text[from + 1] == '\x80' &&
        text[from + 2] == '\xA8') {
      c = ' ';
      from += 2;
    } else if (c == '\n') {
      c = ' ';
    }
    text[to] = c;
  }
  return to;
}

void AppendPlainText(const Slide& slide, std::string& out) {
  // Kept text is copied as is, so it must already end in its form feed.
  if (slide.plainText) {
    out += *slide.plainText;
    return;
  }
  bool firstFrame = true;
  for (const Item& item : slide.items) {
    const auto* frame = std::get_if<TextFrame>(&item.shape);
    if (frame == nullptr || frame->paragraphs.empty()) continue;
    // The previous paragraph ended its own line, so this newline makes the blank one.
    if (!firstFrame) out += '\n';
    firstFrame = false;
    for (const Paragraph& paragraph : frame->paragraphs) {
      const size_t start = out.size();
      for (const Run& run : paragraph.runs) out += run.text;
      // Flattened before the newline is added, which would otherwise become a space too.
      out.resize(start + FlattenLineBreaks(out.data() + start, out.size() - start));
      out += '\n';
    }
  }
  out += '\f';
}

std::string PlainText(const Document& document) {
  std::string out;
  for (const Slide& slide : document.slides) AppendPlainText(slide, out);
  return out;
}

}  // namespace dfhost::model
