/*
 * Writes slides as one HTML page and hands it to a sink in pieces: the head with its styles, a
 * section per slide, then the script. WriteHtmlPage goes through the slides twice, first for page
 * sizes alone, because the print rules belong in a head that is sent before any slide is drawn. In
 * the second pass SvgString draws a slide and fills the lists of text lines and picture boxes,
 * which become a second, invisible SVG on top of the drawing. Both passes share one table of page
 * sizes, so a size first met in the second pass would have no print rule.
 */
#include "render_html.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include "document_info.h"
#include "host/pictures/pictures.h"
#include "markup.h"
#include "render_internal.h"

namespace dfhost::render {

namespace {

using detail::EscapeMarkup;

// The search goes on behind the inserted text, because a replacement may contain what it replaces:
// id=" becomes id="s3- and would otherwise match itself forever. An empty search string must not
// be passed, as it matches at every position.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Several inline drawings share one page: their element ids must differ.
// The drawing shows what the text layer and the picture labels tell, so
// assistive technology skips it.
std::string Inline(std::string svg, const std::string& prefix) {
  // An XML declaration is allowed only at the very start of an XML document, so it cannot stay in
  // the middle of the page.
  if (svg.starts_with("<?xml")) {
    const size_t end = svg.find("?>");
    if (end != std::string::npos) svg.erase(0, end + 2);
  }
  // Ids and both forms of reference to them must get the same prefix, or clips and reused glyphs
  // would point at nothing. With the prefix s3-, id="a" becomes id="s3-a" and url(#a) becomes
  // url(#s3-a). Links without a # right after the quote, such as embedded data, stay as they are.
  svg = ReplaceAll(std::move(svg), "id=\"", "id=\"" + prefix);
  svg = ReplaceAll(std::move(svg), "href=\"#", "href=\"#" + prefix);
  svg = ReplaceAll(std::move(svg), "url(#", "url(#" + prefix);
  const size_t root = svg.find("<svg");
  if (root != std::string::npos)
    svg.insert(root + 4, " class=\"drawing\" aria-hidden=\"true\"");
  return svg;
}

// Infinities and NaN are written as 0, since their printed forms are not numbers in an SVG
// attribute.
std::string Number(double v, const char* format = "%.2f") {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, std::isfinite(v) ? v : 0.0);
  return buffer;
}

// A face name inside a quoted CSS family list.
std::string Family(const std::string& name) {
  std::string out;
  for (char c : name) {
    // Quotes and backslashes would end or alter the quoted name, and a line break would make the
    // CSS string invalid. The cast keeps the bytes of UTF-8 names from 0x80 up, which are negative
    // where char is signed and would be dropped.
    if (c != '\'' && c != '"' && c != '\\' && c != ';' && static_cast<unsigned char>(c) >= 0x20)
      out += c;
  }
  return out;
}

// The deck's face comes first and the drawn one is the fallback. The search for duplicates
// includes the quotes, so that "Sans" is still added after "Sans Mono". If neither name has a
// usable character, the list is the generic serif.
std::string FamilyList(const TextSpan& span) {
  std::string list;
  for (const std::string* name : {&span.font, &span.face}) {
    const std::string family = Family(*name);
    if (family.empty() || list.find("'" + family + "'") != std::string::npos) continue;
    if (!list.empty()) list += ", ";
    list += "'" + family + "'";
  }
  return list.empty() ? "serif" : list;
}

// The page box is the largest of its ratio that fits the window, where 48px is the section's
// padding of 8 and 40. In a window of 1000 by 800 at ratio 1.33333, the width is min(960, 1002.7)
// = 960 and the height min(720, 752) = 720. The text layer is transparent rather than hidden,
// because hidden text could not be selected. The variables are set on each section by
// WriteHtmlPage.
constexpr std::string_view kStyle = R"(
html { background: #3a3a3a; }
body { margin: 0; font-family: sans-serif; color: #eee; }
.slide { min-height: 100vh; display: flex; align-items: center; justify-content: center;
         box-sizing: border-box; padding: 8px 0 40px; }
.page { position: relative; flex: none; background: #fff; box-shadow: 0 2px 12px #000;
        width: min(96vw, calc((100vh - 48px) * var(--ratio)));
        height: min(calc(96vw / var(--ratio)), calc(100vh - 48px)); }
.page > svg { position: absolute; left: 0; top: 0; width: 100%; height: 100%; display: block; }
svg.text text { fill: transparent; white-space: pre; }
svg.text text::selection { fill: transparent; background: rgba(0, 120, 215, 0.35); }
svg.text .picture { fill: none; stroke: none; }
nav { position: fixed; left: 0; right: 0; bottom: 10px; text-align: center; font-size: 14px;
      pointer-events: none; }
@media print {
  html, body { background: #fff; }
  nav { display: none; }
  .slide { display: block; min-height: 0; padding: 0; break-after: page; }
  .slide:last-of-type { break-after: auto; }
  .page { width: var(--width); height: var(--height); box-shadow: none; }
}
)";

// Every slide is laid out, one screen each, so that the browser's own find
// reaches all of them; the keys step from one to the next.
constexpr std::string_view kScript = R"(
const slides = Array.from(document.querySelectorAll('.slide'));
const counter = document.getElementById('counter');
let current = 0;
function update() {
  const middle = window.innerHeight / 2;
  slides.forEach((s, i) => {
    const r = s.getBoundingClientRect();
    if (r.top <= middle && r.bottom > middle) current = i;
  });
  counter.textContent = slides.length ? (current + 1) + ' / ' + slides.length : '';
}
function show(n) {
  if (slides.length === 0) return;
  current = Math.max(0, Math.min(slides.length - 1, n));
  slides[current].scrollIntoView({block: 'start'});
  update();
}
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  // From where the page is now, even when its scroll event is still due.
  update();
  if (['ArrowRight', 'ArrowDown', 'PageDown', ' '].includes(e.key)) show(current + 1);
  else if (['ArrowLeft', 'ArrowUp', 'PageUp'].includes(e.key)) show(current - 1);
  else if (e.key === 'Home') show(0);
  else if (e.key === 'End') show(slides.length - 1);
  else return;
  e.preventDefault();
});
// A match of the browser's find selects its text (window.find at once, the
// find bar when it closes): its slide is brought into view whole.
let pointing = false;
document.addEventListener('pointerdown', () => { pointing = true; });
document.addEventListener('pointerup', () => { pointing = false; });
document.addEventListener('selectionchange', () => {
  const node = pointing ? null : window.getSelection().focusNode;
  const element = node && (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement);
  const n = slides.indexOf(element && element.closest('.slide'));
  if (n >= 0 && n !== current) show(n);
});
window.addEventListener('scroll', update, {passive: true});
window.addEventListener('resize', update);
update();
)";

// An empty value writes no tag at all. The name is not escaped, so it must be plain text.
void Meta(std::string& html, const char* name, const std::string& value) {
  if (!value.empty())
    html +=
        "<meta name=\"" + std::string(name) + "\" content=\"" + EscapeMarkup(value) + "\">\n";
}

// One line of the text layer: its spans where the glyphs were drawn, each
// stretched to the drawn width so that a selection covers what it shows.
void AppendLine(std::string& html, const TextLine& line, const std::string& pageLanguage) {
  bool any = false;
  for (const TextSpan& span : line.spans) any = any || !span.text.empty();
  if (!any) return;
  const bool turned = std::fabs(line.angle) > 0.01;
  // The angle is negated because this turn has to undo the rotate() written on the text element,
  // around the same point, the start of the line's baseline.
  const double a = -line.angle * std::numbers::pi / 180;
  html += "<text";
  if (turned) {
    html += " transform=\"rotate(" + Number(line.angle, "%.3f") + " " + Number(line.x) + " " +
            Number(line.baseline) + ")\"";
  }
  html += ">";
  for (const TextSpan& span : line.spans) {
    if (span.text.empty()) continue;
    double x = span.x, y = span.baseline;
    if (turned) {
      // Back onto the unturned baseline, which the rotation turns again.
      const double dx = x - line.x, dy = y - line.baseline;
      // For a line at (100, 200) turned by 90 degrees, a span drawn at (100, 250) has dx 0 and dy
      // 50 and is written at (150, 200); the element's rotation then carries it back to (100,
      // 250).
      x = line.x + dx * std::cos(a) - dy * std::sin(a);
      y = line.baseline + dx * std::sin(a) + dy * std::cos(a);
    }
    html += "<tspan x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" font-size=\"" +
            Number(span.size) + "\" font-family=\"" + EscapeMarkup(FamilyList(span)) + "\"";
    if (span.bold) html += " font-weight=\"bold\"";
    if (span.italic) html += " font-style=\"italic\"";
    // Spans inherit the language of the html element, so only a different one needs stating.
    if (!span.language.empty() && span.language != pageLanguage)
      html += " lang=\"" + EscapeMarkup(span.language) + "\"";
    // The browser may lay the text out in another font, and textLength makes it fill the drawn
    // width all the same. A width of zero would squash the span, so such a span keeps its natural
    // width.
    if (span.width > 0) {
      html += " textLength=\"" + Number(span.width) + "\" lengthAdjust=\"spacingAndGlyphs\"";
    }
    html += ">" + EscapeMarkup(span.text) + "</tspan>";
  }
  html += "</text>\n";
}

// Picture numbers count from 0 and labels from 1. The kind is added only when there is a picture
// cache and it knows the kind.
std::string PictureLabel(const PictureBox& box, const DrawOptions& options) {
  std::string label = "Picture " + std::to_string(box.number + 1);
  if (options.pictures != nullptr) {
    const pictures::Kind kind = options.pictures->KindOf(box.number);
    if (kind != pictures::Kind::Unknown) label += std::string(", ") + pictures::KindName(kind);
  }
  return label;
}

}  // namespace

// For each index, pageAt and slideAt must agree on the page's size. With a count of 0 the page has
// no sections and an empty counter. When the sink refuses a piece, the exception ends the work and
// the pieces already accepted stay with the sink.
void WriteHtmlPage(const ByteSink& sink, const model::Document& document, size_t count,
                   const SlideSource& pageAt, const SlideSource& slideAt,
                   const std::string& title, const DrawOptions& options) {
  const DocumentInfo info = options.info ? *options.info : DescribeDocument(document);
  // "und" is the BCP 47 tag for an undetermined language.
  const std::string language = info.language.empty() ? "und" : info.language;
  auto send = [&sink](const std::string& piece) {
    if (!sink(reinterpret_cast<const unsigned char*>(piece.data()), piece.size()))
      throw std::runtime_error("cannot write: the output was refused");
  };

  // Printing gives each slide a page of its own size; slides of one size
  // share a named page. The rules go into the head, before the slides, and
  // come from their pages alone (no slide is read for them).
  std::map<std::pair<std::string, std::string>, std::string> pageNames;
  std::string pageRules;
  auto pageName = [&](const PageGeometry& page) {
    // Sizes are compared as printed text, so those equal to four decimals share a name. A page of
    // 10 by 7.5 inches has the key 10.0000in and 7.5000in; the first size is named p0, the next
    // new one p1.
    const auto size = std::pair{Number(page.WidthInches(), "%.4f") + "in",
                                Number(page.HeightInches(), "%.4f") + "in"};
    auto [at, added] = pageNames.try_emplace(size, "p" + std::to_string(pageNames.size()));
    if (added) {
      // The first size also becomes the unnamed @page rule, which holds for content outside a
      // named page.
      if (pageRules.empty()) {
        pageRules += "@page { size: " + size.first + " " + size.second + "; margin: 0; }\n";
      }
      pageRules += "@page " + at->second + " { size: " + size.first + " " + size.second +
                   "; margin: 0; }\n";
    }
    return std::pair{at->second, size};
  };
  for (size_t i = 0; i < count; ++i) pageName(PageOf(pageAt(i)));

  std::string html =
      "<!DOCTYPE html>\n<html lang=\"" + EscapeMarkup(language) +
      "\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" +
      EscapeMarkup(info.title.empty() ? title : info.title) + "</title>\n";
  Meta(html, "author", info.author);
  Meta(html, "description", info.subject);
  Meta(html, "keywords", info.keywords);
  Meta(html, "generator", std::string("deckfilter ") + DF_VERSION);
  html += "<style>" + std::string(kStyle) + pageRules + "</style>\n</head>\n<body>\n<main>\n";
  send(html);

  // One slide's section at a time.
  for (size_t i = 0; i < count; ++i) {
    // The reference lasts only until the next call of slideAt, so nothing taken from it by pointer
    // may outlive this round.
    const model::Slide* slide = &slideAt(i);
    std::vector<TextLine> lines;
    std::vector<PictureBox> boxes;
    // A copy, so that lists the caller put in the options are neither filled nor replaced.
    // SvgString fills the local ones, and must therefore run before they are read below.
    DrawOptions collecting = options;
    collecting.lines = &lines;
    collecting.pictureBoxes = &boxes;
    const std::string svg = SvgString(document, *slide, collecting);
    const PageGeometry page = PageOf(*slide);
    // The text layer is measured in points, 72 to the inch: 10 by 7.5 inches give a viewBox of 720
    // by 540. Lines and boxes go in unscaled, so they have to be in the same unit to lie over the
    // drawing.
    const double w = page.WidthInches() * 72;
    const double h = page.HeightInches() * 72;
    const auto [name, size] = pageName(page);
    // The number goes into the section's id and the prefix of the drawing's ids, so it must differ
    // from slide to slide.
    const std::string number = std::to_string(slide->number);
    std::string body = "<section class=\"slide\" id=\"slide-" + number + "\" aria-label=\"" +
                       EscapeMarkup(SlideName(*slide)) +
                       "\" style=\"--ratio: " + Number(w / h, "%.5f") +
                       "; --width: " + size.first + "; --height: " + size.second +
                       "; page: " + name + "\">\n<div class=\"page\">\n";
    // The hyphen keeps prefixes apart: without it, id "1a" on slide 1 and id "a" on slide 11 would
    // both become "s11a".
    body += Inline(svg, "s" + number + "-");
    body += "\n<svg class=\"text\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
            Number(w) + " " + Number(h) + "\">\n";
    for (const TextLine& line : lines) AppendLine(body, line, language);
    // The rectangles lie above the text, but with neither fill nor stroke they catch no pointer,
    // so text beneath them can still be selected.
    for (const PictureBox& box : boxes) {
      const std::string label = EscapeMarkup(PictureLabel(box, options));
      body += "<rect class=\"picture\" role=\"img\" aria-label=\"" + label + "\" x=\"" +
              Number(box.left) + "\" y=\"" + Number(box.top) + "\" width=\"" +
              Number(box.right - box.left) + "\" height=\"" + Number(box.bottom - box.top) +
              "\"><title>" + label + "</title></rect>\n";
    }
    body += "</svg>\n</div>\n</section>\n";
    send(body);
  }

  // The script looks up the slides and the counter as soon as it runs, so it has to follow them in
  // the page.
  send(
      "</main>\n<nav lang=\"en\"><span id=\"counter\"></span> &#8212; arrow keys "
      "move between slides</nav>\n<script>" +
      std::string(kScript) + "</script>\n</body>\n</html>\n");
}

}  // namespace dfhost::render
