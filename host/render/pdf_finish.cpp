#include "pdf_finish.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

#include "markup.h"

namespace dfhost::render::detail {

extern const unsigned char kSrgbProfile[];
extern const std::size_t kSrgbProfileSize;

namespace {

std::tm Utc(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  return parts;
}

std::string Time(int64_t seconds, const char* format) {
  const std::tm parts = Utc(seconds);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &parts);
  return buffer;
}

std::string PdfDate(int64_t seconds) {
  return Time(seconds, "D:%Y%m%d%H%M%S+00'00'");
}

std::string IsoTime(int64_t seconds) {
  return Time(seconds, "%Y-%m-%dT%H:%M:%SZ");
}

// One property of the XMP packet, when it has a value.
void XmpProperty(std::string& xmp, const char* name, const std::string& value,
                 const char* container = nullptr) {
  if (value.empty()) return;
  xmp += std::string("   <") + name + ">";
  if (container == nullptr) {
    xmp += EscapeMarkup(value);
  } else {
    const bool alternatives = std::strcmp(container, "Alt") == 0;
    xmp += std::string("<rdf:") + container + "><rdf:li" +
           (alternatives ? " xml:lang=\"x-default\"" : "") + ">" + EscapeMarkup(value) +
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

// One entry per page, named by its slide, showing the whole page. (cairo
// 1.16 writes its outline with a negative count, which PDF forbids, and
// drops page labels; both are written here instead.)
void AddOutline(QPDF& pdf, const std::vector<std::string>& entries) {
  const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
  const size_t count = std::min(pages.size(), entries.size());
  QPDFObjectHandle root = pdf.getRoot();
  root.removeKey("/Outlines");
  if (count == 0) return;
  QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
  std::vector<QPDFObjectHandle> items;
  for (size_t i = 0; i < count; ++i) {
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(entries[i]));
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
void AddPageLabels(QPDF& pdf, const std::vector<uint32_t>& numbers) {
  QPDFObjectHandle nums = QPDFObjectHandle::newArray();
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0 && numbers[i] == numbers[i - 1] + 1) continue;
    QPDFObjectHandle range = QPDFObjectHandle::newDictionary();
    range.replaceKey("/S", QPDFObjectHandle::newName("/D"));
    range.replaceKey("/St", QPDFObjectHandle::newInteger(numbers[i]));
    nums.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(i)));
    nums.appendItem(range);
  }
  QPDFObjectHandle labels = QPDFObjectHandle::newDictionary();
  labels.replaceKey("/Nums", nums);
  pdf.getRoot().replaceKey("/PageLabels", labels);
}

// The caller's write routine at the end of qpdf's pipeline.
class CallerPipeline final : public Pipeline {
 public:
  CallerPipeline(PdfWriteFn routine, void* context)
      : Pipeline("finished PDF", nullptr), write_(routine), context_(context) {}
  void write(unsigned char const* data, size_t length) override {
    if (length != 0 && write_(context_, data, length) == 0)
      throw std::runtime_error("the output was refused");
  }
  void finish() override {}

 private:
  PdfWriteFn write_;
  void* context_;
};

}  // namespace

void FinishPdf(std::FILE* drawn, const PdfFinishing& finishing, PdfWriteFn write,
               void* context) {
  const DocumentInfo& info = finishing.info;
  const bool pdfa = finishing.pdfa;
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile("drawn pages", drawn, false);
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle infoDict = trailer.getKey("/Info");
  if (!infoDict.isDictionary()) {
    infoDict = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", infoDict);
  }
  const std::string producer = std::string("deckfilter ") + DF_VERSION + " (" +
                               finishing.drawnBy + ", qpdf " + QPDF::QPDFVersion() + ")";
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
  AddOutline(pdf, finishing.outlineEntries);
  if (!finishing.slideNumbers.empty()) {
    AddPageLabels(pdf, finishing.slideNumbers);
    // Opening shows the outline beside the pages.
    root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
  }

  if (pdfa) {
    root.replaceKey("/OutputIntents", QPDFObjectHandle::newArray({OutputIntent(pdf)}));
    ForbidInterpolation(pdf);
  }

  QPDFWriter writer(pdf);
  CallerPipeline pipeline(write, context);
  writer.setOutputPipeline(&pipeline);
  // The file identifier follows from the content, so that the same deck
  // always gives the same file.
  writer.setDeterministicID(true);
  writer.write();
}

}  // namespace dfhost::render::detail

extern "C" int DfFinishPdf(std::FILE* drawn,
                           const dfhost::render::detail::PdfFinishing* finishing,
                           dfhost::render::detail::PdfWriteFn write, void* context,
                           char* message, std::size_t size) {
  try {
    dfhost::render::detail::FinishPdf(drawn, *finishing, write, context);
    return 0;
  } catch (const std::exception& error) {
    std::snprintf(message, size, "%s", error.what());
  } catch (...) {
    std::snprintf(message, size, "qpdf failed");
  }
  return 1;
}
