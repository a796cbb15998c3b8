/*
 * Holds the record of each output kind and works out file names from it without drawing anything.
 * Lookup by name and the list of names both walk the one registry that DF_OUTPUT_KINDS expands to.
 */
#include "output_kinds.h"

namespace dfhost::render {

const OutputKind kPngOutput = {"png", "png", true, true, nullptr};
const OutputKind kSvgOutput = {"svg", "svg", true, false, nullptr};
const OutputKind kPdfOutput = {"pdf", "pdf", false, false, nullptr};
const OutputKind kPdfaOutput = {"pdfa", "pdf", false, false, nullptr};
const OutputKind kHtmlOutput = {"html", "html", false, false, nullptr};

const std::vector<const OutputKind*>& OutputKinds() {
#define DF_LIST_KIND(Kind) &k##Kind##Output,
  // Built on the first call, in the macro's order; a kind added to the macro needs its record
  // above.
  static const std::vector<const OutputKind*> kinds = {DF_OUTPUT_KINDS(DF_LIST_KIND)};
#undef DF_LIST_KIND
  return kinds;
}

const OutputKind* FindOutputKind(std::string_view name) {
  for (const OutputKind* kind : OutputKinds()) {
    if (name == kind->name) return kind;
  }
  return nullptr;
}

std::vector<std::string> OutputKindNames(bool namedAfterInputOnly) {
  std::vector<std::string> names;
  for (const OutputKind* kind : OutputKinds()) {
    if (kind->fileName == nullptr || !namedAfterInputOnly) names.emplace_back(kind->name);
  }
  return names;
}

// Slide 7 of 120 becomes "deck-007.png". A number wider than `count` is left whole.
std::string Numbered(std::string_view stem, uint64_t n, uint64_t count,
                     std::string_view extension) {
  std::string digits = std::to_string(n);
  const size_t width = std::to_string(count).size();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return std::string(stem) + "-" + digits + "." + std::string(extension);
}

std::vector<OutputFile> OutputFiles(const OutputKind& kind, std::string_view stem,
                                    const std::vector<uint32_t>& slides, uint32_t slideCount) {
  // A fixed name takes precedence over one file per slide.
  if (kind.fileName != nullptr) return {{kind.fileName, slides}};
  if (!kind.perSlide) return {{std::string(stem) + "." + kind.extension, slides}};
  std::vector<OutputFile> files;
  // Padding follows the document's slide count, not the selection's, so a slide keeps its file
  // name whichever others are drawn.
  for (const uint32_t n : slides)
    files.push_back({Numbered(stem, n, slideCount, kind.extension), {n}});
  return files;
}

}  // namespace dfhost::render
