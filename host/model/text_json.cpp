#include "text_json.h"

#include "model_text.h"

namespace dfhost::model {

namespace {

const char* AlignmentName(uint32_t alignment) {
  switch (alignment) {
    case kAlignCenter:
      return "center";
    case kAlignRight:
      return "right";
    case kAlignJustify:
      return "justify";
    default:
      return "left";
  }
}

nlohmann::json ParagraphJson(const Paragraph& paragraph) {
  nlohmann::json p{{"text", paragraph.Text()},
                   {"alignment", AlignmentName(paragraph.format.alignment)}};
  if (paragraph.bullet) p["bullet"] = paragraph.bullet->text;
  nlohmann::json runs = nlohmann::json::array();
  for (const Run& run : paragraph.runs) {
    runs.push_back({{"text", run.text},
                    {"font", run.style.font},
                    {"size", run.style.size / 8.0},
                    {"bold", run.style.bold},
                    {"italic", run.style.italic},
                    {"underline", run.style.underline}});
  }
  p["runs"] = std::move(runs);
  return p;
}

}  // namespace

nlohmann::json SlideJson(const Slide& slide) {
  nlohmann::json frames = nlohmann::json::array();
  for (const TextFrame* frame : TextFrames(slide)) {
    nlohmann::json paragraphs = nlohmann::json::array();
    for (const Paragraph& paragraph : frame->paragraphs)
      paragraphs.push_back(ParagraphJson(paragraph));
    const Rect& b = frame->bounds;
    frames.push_back({{"bounds", {b.left, b.top, b.right, b.bottom}},
                      {"paragraphs", std::move(paragraphs)}});
  }
  return {{"number", slide.number}, {"frames", std::move(frames)}};
}

nlohmann::json TextJson(const Document& document) {
  nlohmann::json properties = nlohmann::json::object();
  for (const Property& p : document.properties) properties[p.name] = p.value;
  nlohmann::json slides = nlohmann::json::array();
  for (const Slide& slide : document.slides) slides.push_back(SlideJson(slide));
  return {{"properties", std::move(properties)}, {"slides", std::move(slides)}};
}

std::string JsonString(const nlohmann::json& json) {
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

std::string TextJsonString(const Document& document) {
  return JsonString(TextJson(document));
}

}  // namespace dfhost::model
