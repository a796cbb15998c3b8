// SVG: a drawing per slide.
#include "writers.h"

namespace dfhost::render {

namespace {

void Write(const ByteSink& sink, const OutputJob& job) {
  WriteSvg(sink, job.document, job.slideAt(0), job.options);
}

}  // namespace

extern const OutputKind kSvgOutput = {"svg", "svg", true, false, nullptr, Write};

}  // namespace dfhost::render
