// PDF: one file, a page per slide.
#include "writers.h"

namespace dfhost::render {

namespace {

void Write(const ByteSink& sink, const OutputJob& job) {
  WritePdf(sink, job.document, job.slideCount, job.slideAt, job.options);
}

}  // namespace

extern const OutputWriter kPdfWriter = {kPdfOutput, Write};

}  // namespace dfhost::render
