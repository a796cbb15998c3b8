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

// Whether `text` is UTF-8 as the JSON library reads it (no overlong forms,
// surrogates or code points past U+10FFFF).
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<uint8_t>(text[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// A string as JsonString writes it.
void AppendString(std::string_view text, std::string& out) {
  if (!IsUtf8(text)) {
    // What is not UTF-8 is replaced as the library does it.
    out += nlohmann::json(std::string(text))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, from, i - from);
    from = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  out.append(text, from);
  out += '"';
}

// A run's size in points, eighths as the library writes the double.
void AppendSize(int32_t eighths, std::string& out) {
  if (eighths < 0 || eighths > 0xFFFF) {
    out += nlohmann::json(eighths / 8.0).dump();
    return;
  }
  static constexpr const char* kEighths[] = {".0", ".125", ".25", ".375",
                                             ".5", ".625", ".75", ".875"};
  out += std::to_string(eighths >> 3);
  out += kEighths[eighths & 7];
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
