#include "model_text.h"

#include <variant>

namespace dfhost::model {

std::vector<const TextFrame*> TextFrames(const Slide& slide) {
  std::vector<const TextFrame*> frames;
  for (const Item& item : slide.items) {
    if (const auto* frame = std::get_if<TextFrame>(&item.shape)) frames.push_back(frame);
  }
  return frames;
}

void FlattenLineBreaks(std::string& out, size_t start) {
  // In place, from the first byte that may change: a whole deck has many
  // paragraphs, and few hold a line break.
  size_t first = start;
  while (first < out.size() && out[first] != '\n' && out[first] != '\xE2') ++first;
  if (first == out.size()) return;
  size_t to = first;
  for (size_t from = first; from < out.size(); ++from, ++to) {
    char c = out[from];
    if (c == '\xE2' && out.compare(from, 3, "\xE2\x80\xA8") == 0) {
      c = ' ';
      from += 2;
    } else if (c == '\n') {
      c = ' ';
    }
    out[to] = c;
  }
  out.resize(to);
}

void AppendPlainText(const Slide& slide, std::string& out) {
  if (slide.plainText) {
    out += *slide.plainText;
    return;
  }
  bool firstFrame = true;
  for (const Item& item : slide.items) {
    const auto* frame = std::get_if<TextFrame>(&item.shape);
    if (frame == nullptr || frame->paragraphs.empty()) continue;
    if (!firstFrame) out += '\n';
    firstFrame = false;
    for (const Paragraph& paragraph : frame->paragraphs) {
      const size_t start = out.size();
      for (const Run& run : paragraph.runs) out += run.text;
      FlattenLineBreaks(out, start);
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
