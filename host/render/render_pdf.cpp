// The PDF: cairo draws the pages; qpdf then adds what cairo 1.16 cannot
// write or writes wrongly (the XMP metadata, the outline and page labels,
// the document's language, the output intent of PDF/A) and sets the
// document information so that it and the XMP packet say the same, as
// PDF/A requires.
#include <cairo-pdf.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fstream>
#include <ostream>
#include <sstream>
#include <qpdf/Pl_OStream.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <string>

#include "document_info.h"
#include "render.h"
#include "render_internal.h"

namespace dfhost::render {

namespace detail {
extern const unsigned char kSrgbProfile[];
extern const std::size_t kSrgbProfileSize;
}  // namespace detail

namespace {

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The pages as cairo writes them; throws with cairo's reason.
std::string DrawPages(const model::Document& document,
                      const std::vector<const model::Slide*>& slides,
                      const DrawOptions& options) {
  std::string bytes;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Append, &bytes, 720, 540);
  cairo_t* cr = cairo_create(surface);
  for (const model::Slide* slide : slides) {
    const PageGeometry geometry = PageOf(*slide);
    cairo_pdf_surface_set_size(surface, geometry.WidthInches() * 72,
                               geometry.HeightInches() * 72);
    DrawSlide(cr, document, *slide, 72, options);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
  return bytes;
}

std::tm Utc(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  return parts;
}

std::string PdfDate(int64_t seconds) {
  const std::tm parts = Utc(seconds);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "D:%Y%m%d%H%M%S+00'00'", &parts);
  return buffer;
}

std::string Producer() {
  return std::string("deckfilter ") + DF_VERSION + " (cairo " + cairo_version_string() +
         ", qpdf " + QPDF::QPDFVersion() + ")";
}

// One property of the XMP packet, when it has a value.
void XmpProperty(std::string& xmp, const char* name, const std::string& value,
                 const char* container = nullptr) {
  if (value.empty()) return;
  xmp += std::string("   <") + name + ">";
  if (container == nullptr) {
    xmp += detail::EscapeMarkup(value);
  } else {
    const bool alternatives = std::strcmp(container, "Alt") == 0;
    xmp += std::string("<rdf:") + container + "><rdf:li" +
           (alternatives ? " xml:lang=\"x-default\"" : "") + ">" + detail::EscapeMarkup(value) +
           "</rdf:li></rdf:" + container + ">";
  }
  xmp += std::string("</") + name + ">\n";
}

// The XMP packet: the same values as the document information, under the
// names PDF/A pairs them with.
std::string Xmp(const DocumentInfo& info, const std::string& producer, bool pdfa) {
  std::string xmp =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
      "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
      "   <dc:format>application/pdf</dc:format>\n";
  XmpProperty(xmp, "dc:title", info.title, "Alt");
  XmpProperty(xmp, "dc:creator", info.author, "Seq");
  XmpProperty(xmp, "dc:description", info.subject, "Alt");
  XmpProperty(xmp, "dc:language", info.language, "Bag");
  XmpProperty(xmp, "pdf:Keywords", info.keywords);
  XmpProperty(xmp, "pdf:Producer", producer);
  XmpProperty(xmp, "xmp:CreatorTool", info.application);
  if (info.created) XmpProperty(xmp, "xmp:CreateDate", IsoTime(*info.created));
  if (info.modified) XmpProperty(xmp, "xmp:ModifyDate", IsoTime(*info.modified));
  if (pdfa) {
    xmp += "   <pdfaid:part>2</pdfaid:part>\n   <pdfaid:conformance>B</pdfaid:conformance>\n";
  }
  xmp +=
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n";
  // Room for editors to rewrite the packet in place, as XMP suggests.
  xmp += std::string(20, ' ') + "\n";
  xmp += "<?xpacket end=\"w\"?>";
  return xmp;
}

void SetText(QPDFObjectHandle dictionary, const char* key, const std::string& value) {
  if (value.empty()) {
    dictionary.removeKey(key);
  } else {
    dictionary.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
  }
}

// The profile of the colour space every slide is drawn in, as PDF/A asks
// a file with device colours to name.
QPDFObjectHandle OutputIntent(QPDF& pdf) {
  QPDFObjectHandle profile = QPDFObjectHandle::newStream(
      &pdf, std::string(reinterpret_cast<const char*>(detail::kSrgbProfile),
                        detail::kSrgbProfileSize));
  profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
  QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
  intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
  intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFA1"));
  intent.replaceKey("/OutputConditionIdentifier",
                    QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
  intent.replaceKey("/RegistryName", QPDFObjectHandle::newString("http://www.color.org"));
  intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
  intent.replaceKey("/DestOutputProfile", profile);
  return pdf.makeIndirectObject(intent);
}

// What PDF/A forbids in what cairo writes: images that ask the viewer to
// smooth them (cairo asks for every picture drawn with a smoothing filter).
void ForbidInterpolation(QPDF& pdf) {
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isStream()) continue;
    QPDFObjectHandle dict = object.getDict();
    if (dict.hasKey("/Interpolate"))
      dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));
  }
}

std::string OutlineTitle(const model::Slide& slide) {
  std::string title = "Slide " + std::to_string(slide.number);
  const std::string heading = SlideHeading(slide);
  if (!heading.empty()) title += ": " + heading;
  return title;
}

// One entry per page, named by its slide, showing the whole page. (cairo
// 1.16 writes its outline with a negative count, which PDF forbids, and
// drops page labels; both are written here instead.)
void AddOutline(QPDF& pdf, const std::vector<const model::Slide*>& slides) {
  const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  const size_t count = std::min(pages.size(), slides.size());
  QPDFObjectHandle root = pdf.getRoot();
  root.removeKey("/Outlines");
  if (count == 0) return;
  QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
  std::vector<QPDFObjectHandle> items;
  for (size_t i = 0; i < count; ++i) {
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(OutlineTitle(*slides[i])));
    item.replaceKey("/Parent", outlines);
    item.replaceKey("/Dest",
                    QPDFObjectHandle::newArray({pages[i], QPDFObjectHandle::newName("/Fit")}));
    if (i > 0) {
      item.replaceKey("/Prev", items.back());
      items.back().replaceKey("/Next", item);
    }
    items.push_back(item);
  }
  outlines.replaceKey("/First", items.front());
  outlines.replaceKey("/Last", items.back());
  outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(count)));
  root.replaceKey("/Outlines", outlines);
}

// Pages are labelled with their slides' numbers, which differ from the
// pages' when only some slides are drawn: one decimal range per run of
// consecutive slides.
void AddPageLabels(QPDF& pdf, const std::vector<const model::Slide*>& slides) {
  QPDFObjectHandle nums = QPDFObjectHandle::newArray();
  for (size_t i = 0; i < slides.size(); ++i) {
    if (i > 0 && slides[i]->number == slides[i - 1]->number + 1) continue;
    QPDFObjectHandle range = QPDFObjectHandle::newDictionary();
    range.replaceKey("/S", QPDFObjectHandle::newName("/D"));
    range.replaceKey("/St", QPDFObjectHandle::newInteger(slides[i]->number));
    nums.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(i)));
    nums.appendItem(range);
  }
  QPDFObjectHandle labels = QPDFObjectHandle::newDictionary();
  labels.replaceKey("/Nums", nums);
  pdf.getRoot().replaceKey("/PageLabels", labels);
}

}  // namespace

namespace detail {

void FinishPdf(const std::string& drawn, const std::vector<const model::Slide*>& slides,
               const DocumentInfo& info, bool pdfa, std::ostream& out) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile("drawn pages", drawn.data(), drawn.size());
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle infoDict = trailer.getKey("/Info");
  if (!infoDict.isDictionary()) {
    infoDict = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", infoDict);
  }
  const std::string producer = Producer();
  SetText(infoDict, "/Title", info.title);
  SetText(infoDict, "/Author", info.author);
  SetText(infoDict, "/Subject", info.subject);
  SetText(infoDict, "/Keywords", info.keywords);
  SetText(infoDict, "/Creator", info.application);
  SetText(infoDict, "/Producer", producer);
  // The dates are the document's, not the moment of drawing (which would
  // make two conversions of one file differ); without them, none is given.
  SetText(infoDict, "/CreationDate", info.created ? PdfDate(*info.created) : std::string());
  SetText(infoDict, "/ModDate", info.modified ? PdfDate(*info.modified) : std::string());

  QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&pdf, Xmp(info, producer, pdfa));
  metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
  metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
  root.replaceKey("/Metadata", metadata);
  SetText(root, "/Lang", info.language);
  AddOutline(pdf, slides);
  if (!slides.empty()) {
    AddPageLabels(pdf, slides);
    // Opening shows the outline beside the pages.
    root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
  }

  if (pdfa) {
    root.replaceKey("/OutputIntents", QPDFObjectHandle::newArray({OutputIntent(pdf)}));
    ForbidInterpolation(pdf);
  }

  QPDFWriter writer(pdf);
  Pl_OStream pipeline("finished PDF", out);
  writer.setOutputPipeline(&pipeline);
  // The file identifier follows from the content, so that the same deck
  // always gives the same file.
  writer.setDeterministicID(true);
  writer.write();
}

}  // namespace detail

void WritePdf(const ByteSink& sink, const model::Document& document,
              const std::vector<const model::Slide*>& slides, const DrawOptions& options) {
  std::ostringstream out;
  try {
    const DocumentInfo info = options.info ? *options.info : DescribeDocument(document);
    detail::FinishPdf(DrawPages(document, slides, options), slides, info, options.pdfa, out);
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("cannot write: ") + error.what());
  }
  const std::string bytes = out.str();
  if (!sink(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
    throw std::runtime_error("cannot write: the output was refused");
}

}  // namespace dfhost::render
