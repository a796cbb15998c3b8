#include "text_json.h"

#include <functional>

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

namespace {

nlohmann::json PropertiesJson(const Document& document) {
  nlohmann::json properties = nlohmann::json::object();
  for (const Property& p : document.properties) properties[p.name] = p.value;
  return properties;
}

// A value as JsonString gives it, its lines after the first indented by
// `indent` to sit inside an outer value (JSON strings hold no newline).
std::string Nested(const nlohmann::json& json, const std::string& indent) {
  std::string text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // A line at a time: a whole deck's JSON is megabytes.
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    out.append(text, from, end + 1 - from);
    out += indent;
  }
  out.append(text, from);
  return out;
}

}  // namespace

void WriteTextJson(const Document& document, uint32_t count,
                   const std::function<const Slide&(uint32_t)>& slide,
                   const std::function<void(const std::string&)>& write) {
  write("{\n  \"properties\": " + Nested(PropertiesJson(document), "  ") + ",\n  \"slides\": ");
  if (count == 0) {
    write("[]\n}\n");
    return;
  }
  for (uint32_t n = 1; n <= count; ++n)
    write((n == 1 ? "[\n    " : ",\n    ") + Nested(SlideJson(slide(n)), "    "));
  write("\n  ]\n}\n");
}

nlohmann::json TextJson(const Document& document) {
  nlohmann::json properties = PropertiesJson(document);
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
