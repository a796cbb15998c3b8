// The writers of the output kinds that `render`, `batch` and the document
// interface write (output_kinds.h names them): each in a file of its own,
// writer_<kind>.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/model/model.h"
#include "output_kinds.h"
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

// How a kind is written: k<Kind>Writer, in writer_<kind>.cpp.
struct OutputWriter {
  const OutputKind& kind;
  // Writes one output; throws std::runtime_error with a one-line reason
  // when it cannot be made or the sink refuses it.
  void (*write)(const ByteSink& sink, const OutputJob& job);
};

// The writer of a kind of the registry.
const OutputWriter& WriterOf(const OutputKind& kind);

// Writes the output into the file at `path`; the one-line error names the
// file.
void WriteOutputFile(const OutputKind& kind, const std::filesystem::path& path,
                     const OutputJob& job);

}  // namespace dfhost::render
