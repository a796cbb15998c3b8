// Finishing the PDF cairo drew, with qpdf's library: the document
// information and the same as XMP, the outline, page labels and, for
// PDF/A-2b, the output intent and what else that asks for.
//
// It lives in a module of its own (LIBDIR/deckfilter/libdeckfilter_pdf.so,
// in the build tree as when installed), which the renderer loads with
// dlopen when it writes a PDF: qpdf and the libraries it links would
// otherwise cost every run of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "document_info.h"

namespace dfhost::render::detail {

struct PdfFinishing {
  std::vector<uint32_t> slideNumbers;       // of the pages, in order
  std::vector<std::string> outlineEntries;  // one per page
  DocumentInfo info;
  std::string drawnBy;  // "cairo 1.16.0", for the producer
  bool pdfa = false;
};

// Where the finished file's bytes go, in pieces; 0 stops the output.
extern "C" typedef int (*PdfWriteFn)(void* context, const unsigned char* data,
                                     std::size_t size);

// Writes the finished file through `write`; throws with qpdf's reason when
// the drawn PDF cannot be read, or when `write` stops the output. `drawn`
// holds the PDF cairo drew (where it is positioned does not matter): qpdf
// reads from it what it needs when it needs it, stream data only while
// writing it out, so that the drawn file is not held in memory.
void FinishPdf(std::FILE* drawn, const PdfFinishing& finishing, PdfWriteFn write,
               void* context);

}  // namespace dfhost::render::detail

// The module's entry: FinishPdf behind an exception barrier. 0 on success;
// otherwise the reason is in `message`.
extern "C" int DfFinishPdf(std::FILE* drawn,
                           const dfhost::render::detail::PdfFinishing* finishing,
                           dfhost::render::detail::PdfWriteFn write, void* context,
                           char* message, std::size_t size);
