// PDF/A-2b: the PDF, made to conform, for archiving.
#include "writers.h"

namespace dfhost::render {

namespace {

void Write(const ByteSink& sink, const OutputJob& job) {
  DrawOptions options = job.options;
  options.pdfa = true;
  WritePdf(sink, job.document, job.slideCount, job.slideAt, options);
}

}  // namespace

extern const OutputWriter kPdfaWriter = {kPdfaOutput, Write};

}  // namespace dfhost::render
