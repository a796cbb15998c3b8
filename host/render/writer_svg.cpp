// SVG: a drawing per slide.
#include "writers.h"

namespace dfhost::render {

namespace {

void Write(const ByteSink& sink, const OutputJob& job) {
  WriteSvg(sink, job.document, job.slideAt(0), job.options);
}

}  // namespace

extern const OutputWriter kSvgWriter = {kSvgOutput, Write};

}  // namespace dfhost::render
