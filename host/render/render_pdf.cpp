// The PDF: cairo draws the pages into a temporary file; the PDF module (pdf_finish.h) then adds
// what cairo 1.16 cannot write or writes wrongly (the XMP metadata, the
// outline and page labels, the document's language, the output intent of
// PDF/A) and sets the document information so that it and the XMP packet
// say the same, as PDF/A requires.
#include <cairo-pdf.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "document_info.h"
#include "host/io/installed.h"
#include "host/pictures/pictures.h"
#include "pdf_finish.h"
#include "render.h"

namespace dfhost::render {

namespace {

// In the library directory, in the folder of the host's own modules.
constexpr const char* kPdfModule = "deckfilter/libdeckfilter_pdf.so";

extern "C" int ToSink(void* context, const unsigned char* data, size_t size) {
  try {
    return (*static_cast<const ByteSink*>(context))(data, size) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// A file of no name in the temporary directory ($TMPDIR, else /tmp), open
// for reading and writing, gone when closed: the drawn pages wait there for
// the finishing, so that memory does not grow with the PDF.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TemporaryFile = std::unique_ptr<std::FILE, FileCloser>;

TemporaryFile OpenTemporaryFile() {
  const char* env = std::getenv("TMPDIR");
  const std::string directory = env != nullptr && *env != '\0' ? env : "/tmp";
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // File systems without unnamed files: a named one, removed at once.
    std::string name = directory + "/deckfilter-pdf-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no temporary file for the drawn pages in " + directory + ": " +
                             std::strerror(error));
  }
  return TemporaryFile(file);
}

std::string IsoDate(const std::optional<int64_t>& seconds) {
  const auto t = static_cast<std::time_t>(seconds.value_or(0));
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

extern "C" cairo_status_t AppendToDrawnPages(void* closure, const unsigned char* data,
                                             unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

// The pages as cairo writes them, into `file`; throws with cairo's reason.
// Each slide's number and outline name go to `finishing` as it is drawn,
// and each slide is let go of once its page is shown.
void DrawPages(std::FILE* file, const model::Document& document, size_t count,
               const SlideSource& slideAt, const DrawOptions& options,
               detail::PdfFinishing& finishing) {
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendToDrawnPages, file, 720, 540);
  // cairo dates its document information by the moment of drawing, and the
  // drawn file is kept whole in the finished one, which must come out the
  // same for every conversion of a deck. The finishing's information, which
  // supersedes cairo's, has the document's date or none; cairo's takes the
  // document's too, or the epoch (cairo 1.16 has no way to write none: an
  // empty date makes it misbehave).
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE,
                                 IsoDate(finishing.info.created).c_str());
  cairo_t* cr = cairo_create(surface);
  for (size_t index = 0; index < count && cairo_status(cr) == CAIRO_STATUS_SUCCESS; ++index) {
    const model::Slide& slide = slideAt(index);
    finishing.slideNumbers.push_back(slide.number);
    finishing.outlineEntries.push_back(SlideName(slide));
    const PageGeometry geometry = PageOf(slide);
    cairo_pdf_surface_set_size(surface, geometry.WidthInches() * 72,
                               geometry.HeightInches() * 72);
    DrawSlide(cr, document, slide, 72, options);
    cairo_show_page(cr);
  }
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status == CAIRO_STATUS_SUCCESS && std::fflush(file) != 0)
    status = CAIRO_STATUS_WRITE_ERROR;
  if (status == CAIRO_STATUS_WRITE_ERROR)
    throw std::runtime_error(
        std::string("the drawn pages cannot be kept in a temporary file: ") +
        std::strerror(errno));
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
}

using FinishFn = decltype(&DfFinishPdf);

FinishFn Finisher() {
  static const FinishFn finish = [] {
    void* handle = OpenModule(kPdfModule, "DECKFILTER_PDF_MODULE");
    return handle ? reinterpret_cast<FinishFn>(dlsym(handle, "DfFinishPdf")) : nullptr;
  }();
  if (finish == nullptr)
    throw std::runtime_error("the PDF module (libdeckfilter_pdf.so) is not available");
  return finish;
}

}  // namespace

void WritePdf(const ByteSink& sink, const model::Document& document,
              const std::vector<const model::Slide*>& slides, const DrawOptions& options) {
  WritePdf(
      sink, document, slides.size(),
      [&slides](size_t index) -> const model::Slide& { return *slides[index]; }, options);
}

void WritePdf(const ByteSink& sink, const model::Document& document, size_t count,
              const SlideSource& slideAt, const DrawOptions& options) {
  try {
    const FinishFn finish = Finisher();
    detail::PdfFinishing finishing;
    finishing.info = options.info ? *options.info : DescribeDocument(document);
    finishing.drawnBy = std::string("cairo ") + cairo_version_string();
    finishing.pdfa = options.pdfa;
    const TemporaryFile drawn = OpenTemporaryFile();
    DrawPages(drawn.get(), document, count, slideAt, options, finishing);
    char message[512] = {0};
    if (finish(drawn.get(), &finishing, ToSink, const_cast<ByteSink*>(&sink), message,
               sizeof message) != 0)
      throw std::runtime_error(message);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("cannot write: ") + error.what());
  }
}

}  // namespace dfhost::render
