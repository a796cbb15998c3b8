// The output kinds that `render`, `batch` and the document interface write,
// by name: each kind is a writer record in a file of its own
// (writer_<kind>.cpp), and the registry (writers.cpp) lists them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/model/model.h"
#include "render.h"

namespace dfhost::render {

// What a writer draws into one output.
struct OutputJob {
  const model::Document& document;
  // The output's slides, asked for in order, each valid until the next is
  // asked for (a document that does not hold its slides reads them again
  // one at a time): one for a kind of a file per slide, else every slide
  // asked for.
  size_t slideCount = 0;
  SlideSource slideAt;
  DrawOptions options;
  double dpi = 96;
  std::string title;                            // the input's stem
  int pngCompression = kDefaultPngCompression;  // zlib level of PNG output
  // The same slides' pages (number and header) without their items, for a
  // kind that needs every page before it draws the first slide (the HTML
  // page's print rules); empty: slideAt's slides are read for them.
  SlideSource pageAt = {};
};

struct OutputKind {
  const char* name;       // what --to and deckfilter_render take
  const char* extension;  // of its files
  bool perSlide;          // a file per slide, else one file of every slide asked for
  bool pixels;            // drawn in pixels at the job's dpi (1 to 2400)
  // A file name of its own, whatever the input (so batch, which puts many
  // inputs' files into one directory, cannot take the kind); null when the
  // files are named after the input.
  const char* fileName;
  // Writes one output; throws std::runtime_error with a one-line reason
  // when it cannot be made or the sink refuses it.
  void (*write)(const ByteSink& sink, const OutputJob& job);
};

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

// Writes the output into the file at `path`; the one-line error names the
// file.
void WriteOutputFile(const OutputKind& kind, const std::filesystem::path& path,
                     const OutputJob& job);

}  // namespace dfhost::render
