// PNG: an image per slide at the job's resolution.
#include "writers.h"

namespace dfhost::render {

namespace {

void Write(const ByteSink& sink, const OutputJob& job) {
  WritePng(sink, job.document, job.slideAt(0), job.dpi, job.options, job.pngCompression);
}

}  // namespace

extern const OutputWriter kPngWriter = {kPngOutput, Write};

}  // namespace dfhost::render
