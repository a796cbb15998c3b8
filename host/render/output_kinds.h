// The output kinds by name, and the files each makes, without drawing: the
// command and the document interface check and name outputs with these
// alone, so that neither loads cairo before it draws. The writers of the
// kinds are in writers.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dfhost::render {

// The registry, in the order --help lists the kinds: the record
// k<Kind>Output of each is in output_kinds.cpp, its writer k<Kind>Writer in
// writer_<kind>.cpp.
#define DF_OUTPUT_KINDS(KIND) \
  KIND(Png)                   \
  KIND(Svg)                   \
  KIND(Pdf)                   \
  KIND(Pdfa)                  \
  KIND(Html)

struct OutputKind {
  const char* name;       // what --to and deckfilter_render take
  const char* extension;  // of its files
  bool perSlide;          // a file per slide, else one file of every slide asked for
  bool pixels;            // drawn in pixels at the job's dpi (1 to 2400)
  // A file name of its own, whatever the input (so batch, which puts many
  // inputs' files into one directory, cannot take the kind); null when the
  // files are named after the input.
  const char* fileName;
};

// PNG output is compressed at zlib level 0 (stored) to 9 (smallest); the
// default 1 is the fastest that still compresses, since compressing at
// cairo's level 6 took nine tenths of a slide's time for a file only a
// tenth smaller. Levels up to 3 leave rows unfiltered (flat slide colours
// compress best so at those levels); from 4 on libpng picks a filter per
// row.
constexpr int kDefaultPngCompression = 1;

#define DF_DECLARE_KIND(Kind) extern const OutputKind k##Kind##Output;
DF_OUTPUT_KINDS(DF_DECLARE_KIND)
#undef DF_DECLARE_KIND

// Every kind, in the registry's order.
const std::vector<const OutputKind*>& OutputKinds();
// Null for a name that is no kind.
const OutputKind* FindOutputKind(std::string_view name);
// The names of the kinds, only those named after their input when asked.
std::vector<std::string> OutputKindNames(bool namedAfterInputOnly);

// "STEM-N.EXTENSION", N zero-padded to the width of `count`, so that the
// files sort in number order.
std::string Numbered(std::string_view stem, uint64_t n, uint64_t count,
                     std::string_view extension);

// One file of an output: its name, relative to the output directory, and
// the slides (numbers from 1) drawn into it.
struct OutputFile {
  std::string name;
  std::vector<uint32_t> slides;
};

// The files `kind` makes of `slides` of a document of `slideCount` slides:
// STEM.EXTENSION, STEM-N.EXTENSION per slide, or the kind's own name.
std::vector<OutputFile> OutputFiles(const OutputKind& kind, std::string_view stem,
                                    const std::vector<uint32_t>& slides, uint32_t slideCount);

}  // namespace dfhost::render
