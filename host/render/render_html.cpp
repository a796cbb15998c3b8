#include "render_html.h"

#include <cstdio>
#include <string_view>

namespace dfhost::render {

namespace {

std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += ' ';
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\n') out += c;
        break;
    }
  }
  return out;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Several inline drawings share one page: their element ids must differ.
std::string Inline(std::string svg, const std::string& prefix) {
  if (svg.starts_with("<?xml")) {
    const size_t end = svg.find("?>");
    if (end != std::string::npos) svg.erase(0, end + 2);
  }
  svg = ReplaceAll(std::move(svg), "id=\"", "id=\"" + prefix);
  svg = ReplaceAll(std::move(svg), "href=\"#", "href=\"#" + prefix);
  svg = ReplaceAll(std::move(svg), "url(#", "url(#" + prefix);
  return svg;
}

std::string Number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

constexpr std::string_view kStyle = R"(
body { margin: 0; background: #3a3a3a; font-family: sans-serif; color: #eee; }
main { display: flex; flex-direction: column; align-items: center; padding: 16px; }
.slide { display: none; position: relative; width: min(96vw, calc((100vh - 64px) * var(--ratio)));
         box-shadow: 0 2px 12px #000; background: #fff; }
.slide.current { display: block; }
.slide > svg { display: block; width: 100%; height: auto; }
.slide > svg.text { position: absolute; left: 0; top: 0; height: 100%; }
.slide > svg.text text { fill: transparent; white-space: pre; }
.slide > svg.text text::selection { fill: transparent; background: rgba(0, 120, 215, 0.35); }
nav { margin-top: 10px; font-size: 14px; }
)";

constexpr std::string_view kScript = R"(
const slides = Array.from(document.querySelectorAll('.slide'));
const counter = document.getElementById('counter');
let current = 0;
function show(n) {
  if (slides.length === 0) return;
  current = Math.max(0, Math.min(slides.length - 1, n));
  slides.forEach((s, i) => s.classList.toggle('current', i === current));
  counter.textContent = (current + 1) + ' / ' + slides.length;
}
document.addEventListener('keydown', (e) => {
  if (['ArrowRight', 'ArrowDown', 'PageDown', ' '].includes(e.key)) { show(current + 1); e.preventDefault(); }
  else if (['ArrowLeft', 'ArrowUp', 'PageUp'].includes(e.key)) { show(current - 1); e.preventDefault(); }
  else if (e.key === 'Home') show(0);
  else if (e.key === 'End') show(slides.length - 1);
});
show(0);
)";

}  // namespace

std::string HtmlPage(const model::Document& document,
                     const std::vector<const model::Slide*>& slides, const std::string& title,
                     const DrawOptions& options) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"und\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      Escape(title) + "</title>\n<style>" + std::string(kStyle) +
      "</style>\n</head>\n<body>\n<main>\n";
  for (const model::Slide* slide : slides) {
    std::vector<TextLine> lines;
    DrawOptions withLines = options;
    withLines.lines = &lines;
    const std::string svg = SvgString(document, *slide, withLines);
    const PageGeometry page = PageOf(*slide);
    const double w = page.WidthInches() * 72;
    const double h = page.HeightInches() * 72;
    const std::string prefix = "s" + std::to_string(slide->number) + "-";
    html += "<section class=\"slide\" id=\"slide-" + std::to_string(slide->number) +
            "\" style=\"--ratio: " + Number(w / h) + "\">\n";
    html += Inline(svg, prefix);
    html += "\n<svg class=\"text\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
            Number(w) + " " + Number(h) + "\">\n";
    for (const TextLine& line : lines) {
      std::string text = line.text;
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      if (text.empty()) continue;
      html += "<text x=\"" + Number(line.x) + "\" y=\"" + Number(line.baseline) +
              "\" font-size=\"" + Number(line.size) + "\" font-family=\"" + Escape(line.font) +
              "\"";
      if (line.width > 0) {
        html += " textLength=\"" + Number(line.width) + "\" lengthAdjust=\"spacingAndGlyphs\"";
      }
      html += ">" + Escape(text) + "</text>\n";
    }
    html += "</svg>\n</section>\n";
  }
  html += "<nav><span id=\"counter\"></span> &#8212; arrow keys move between slides</nav>\n";
  html += "</main>\n<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return html;
}

}  // namespace dfhost::render
