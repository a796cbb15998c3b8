#include "text_json.h"

#include <functional>
#include <string_view>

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

// A string or number as JsonString writes it: the library's own
// serializer escapes it (and replaces what is not UTF-8), so only the
// layout around the values is made here.
template <typename Value>
void AppendValue(const Value& value, std::string& out) {
  out += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AppendString(std::string_view text, std::string& out) {
  AppendValue(text, out);
}

// A run's size in points.
void AppendSize(int32_t eighths, std::string& out) {
  AppendValue(eighths / 8.0, out);
}

// Values laid out as JsonString lays them out: each element of an array,
// and each key of an object with its value, on a line of its own, indented
// by two per level. The caller writes an object's keys in the library's
// order, sorted.
class PrettyWriter {
 public:
  PrettyWriter(std::string_view indent, std::string& out) : indent_(indent), out_(out) {}
  void Open(char bracket) {
    out_ += bracket;
    first_ = true;
    indent_ += "  ";
  }
  void Close(char bracket) {
    indent_.resize(indent_.size() - 2);
    if (!first_) {
      out_ += '\n';
      out_ += indent_;
    }
    out_ += bracket;
    first_ = false;
  }
  // Starts the next element of an array, or the value of the next key.
  void Next(std::string_view key = {}) {
    out_ += first_ ? "\n" : ",\n";
    out_ += indent_;
    first_ = false;
    if (!key.empty()) {
      out_ += '"';
      out_ += key;
      out_ += "\": ";
    }
  }
  // An empty array, written whole.
  void Empty() {
    out_ += "[]";
    first_ = false;
  }
  void Bool(bool value) { out_ += value ? "true" : "false"; }

 private:
  std::string indent_;
  std::string& out_;
  bool first_ = true;
};

}  // namespace

void AppendSlideJson(const Slide& slide, std::string_view indent, std::string& out) {
  PrettyWriter w(indent, out);
  w.Open('{');
  w.Next("frames");
  const std::vector<const TextFrame*> frames = TextFrames(slide);
  if (frames.empty()) w.Empty();
  if (!frames.empty()) w.Open('[');
  for (const TextFrame* frame : frames) {
    w.Next();
    w.Open('{');
    w.Next("bounds");
    w.Open('[');
    const Rect& b = frame->bounds;
    for (const int32_t v : {b.left, b.top, b.right, b.bottom}) {
      w.Next();
      out += std::to_string(v);
    }
    w.Close(']');
    w.Next("paragraphs");
    if (frame->paragraphs.empty()) w.Empty();
    if (!frame->paragraphs.empty()) w.Open('[');
    for (const Paragraph& paragraph : frame->paragraphs) {
      w.Next();
      w.Open('{');
      w.Next("alignment");
      AppendString(AlignmentName(paragraph.format.alignment), out);
      if (paragraph.bullet) {
        w.Next("bullet");
        AppendString(paragraph.bullet->text, out);
      }
      w.Next("runs");
      if (paragraph.runs.empty()) w.Empty();
      if (!paragraph.runs.empty()) w.Open('[');
      for (const Run& run : paragraph.runs) {
        w.Next();
        w.Open('{');
        w.Next("bold");
        w.Bool(run.style.bold);
        w.Next("font");
        AppendString(run.style.font, out);
        w.Next("italic");
        w.Bool(run.style.italic);
        w.Next("size");
        AppendSize(run.style.size, out);
        w.Next("text");
        AppendString(run.text, out);
        w.Next("underline");
        w.Bool(run.style.underline);
        w.Close('}');
      }
      if (!paragraph.runs.empty()) w.Close(']');
      w.Next("text");
      AppendString(paragraph.Text(), out);
      w.Close('}');
    }
    if (!frame->paragraphs.empty()) w.Close(']');
    w.Close('}');
  }
  if (!frames.empty()) w.Close(']');
  w.Next("number");
  out += std::to_string(slide.number);
  w.Close('}');
}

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
  std::string piece;
  for (uint32_t n = 1; n <= count; ++n) {
    piece = n == 1 ? "[\n    " : ",\n    ";
    AppendSlideJson(slide(n), "    ", piece);
    write(piece);
  }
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
