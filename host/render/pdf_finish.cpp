#include "pdf_finish.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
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
QPDFObjectHandle PageLabels(const std::vector<uint32_t>& numbers) {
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
  return labels;
}

std::string Producer(const PdfFinishing& finishing) {
  return std::string("deckfilter ") + DF_VERSION + " (" + finishing.drawnBy + ", qpdf " +
         QPDF::QPDFVersion() + ")";
}

// The document information, set in `dictionary`.
void SetInformation(QPDFObjectHandle dictionary, const DocumentInfo& info,
                    const std::string& producer) {
  SetText(dictionary, "/Title", info.title);
  SetText(dictionary, "/Author", info.author);
  SetText(dictionary, "/Subject", info.subject);
  SetText(dictionary, "/Keywords", info.keywords);
  SetText(dictionary, "/Creator", info.application);
  SetText(dictionary, "/Producer", producer);
  // The dates are the document's, not the moment of drawing (which would
  // make two conversions of one file differ); without them, none is given.
  SetText(dictionary, "/CreationDate", info.created ? PdfDate(*info.created) : std::string());
  SetText(dictionary, "/ModDate", info.modified ? PdfDate(*info.modified) : std::string());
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

// ---------------------------------------------------------------------------
// Finishing as an update appended to the drawn file
// ---------------------------------------------------------------------------
//
// qpdf's object model costs a few KB per object, and a rewrite holds every
// object of the file (four per page): 300 MiB for 30 000 pages. What the
// finishing changes is a handful of document-level objects, so the drawn
// file is copied as it is and an incremental update after it adds the
// information, the XMP packet, the outline, the output intent and a new
// catalogue naming them (PDF and PDF/A-2 allow updates). qpdf only reads
// the drawn file's trailer, catalogue and page tree node, lazily; the
// pages themselves are never loaded.

// The offset of the drawn file's last cross-reference section when it is a
// table (as cairo writes it), which an update's table may follow.
std::optional<long long> TableXrefStart(std::FILE* drawn, long long& size) {
  if (fseeko(drawn, 0, SEEK_END) != 0) return std::nullopt;
  size = ftello(drawn);
  const long long from = size > 1024 ? size - 1024 : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  if (fseeko(drawn, from, SEEK_SET) != 0 ||
      std::fread(tail.data(), 1, tail.size(), drawn) != tail.size())
    return std::nullopt;
  const size_t at = tail.rfind("startxref");
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const long long start = std::strtoll(tail.c_str() + at + 9, &end, 10);
  if (end == tail.c_str() + at + 9 || start <= 0 || start >= size) return std::nullopt;
  char head[4] = {};
  if (fseeko(drawn, start, SEEK_SET) != 0 || std::fread(head, 1, 4, drawn) != 4 ||
      std::memcmp(head, "xref", 4) != 0)
    return std::nullopt;
  return start;
}

// The caller's routine, with the offset reached and a digest of all that
// went through, which makes the file identifier (128-bit FNV-1a: qpdf's MD5
// would bring in its crypto library's thread-local state for this alone).
class UpdateOutput {
 public:
  UpdateOutput(PdfWriteFn routine, void* context) : write_(routine), context_(context) {}
  void Write(const char* data, size_t size) {
    if (size == 0) return;
    if (write_(context_, reinterpret_cast<const unsigned char*>(data), size) == 0)
      throw std::runtime_error("the output was refused");
    if (!identified_) {
      for (size_t i = 0; i < size; ++i) {
        digest_ ^= static_cast<unsigned char>(data[i]);
        digest_ *= kPrime;
      }
    }
    offset_ += size;
    last_ = data[size - 1];
  }
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  unsigned long long offset() const { return offset_; }
  char last() const { return last_; }
  // Of what went through so far; what follows is not digested.
  std::string Identifier() {
    identified_ = true;
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx",
                  static_cast<unsigned long long>(digest_ >> 64),
                  static_cast<unsigned long long>(digest_));
    return hex;
  }

 private:
  static constexpr unsigned __int128 kPrime = (static_cast<unsigned __int128>(1) << 88) + 0x13B;
  PdfWriteFn write_;
  void* context_;
  unsigned __int128 digest_ =
      static_cast<unsigned __int128>(0x6c62272e07bb0142ULL) << 64 | 0x62b821756295c58dULL;
  unsigned long long offset_ = 0;
  char last_ = '\n';
  bool identified_ = false;
};

std::string Ref(int number, int generation = 0) {
  return std::to_string(number) + " " + std::to_string(generation) + " R";
}

std::string Text(const std::string& utf8) {
  return QPDFObjectHandle::newUnicodeString(utf8).unparse();
}

std::string StreamObject(const std::string& dictionaryWithoutEnd, const std::string& data) {
  return dictionaryWithoutEnd + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

// The objects that hold an image asking to be smoothed, found from the
// places of "/Interpolate true" in the file and the objects' offsets.
std::vector<QPDFObjGen> SmoothedImages(std::FILE* drawn, long long size, QPDF& pdf) {
  static constexpr char kKey[] = "/Interpolate true";
  constexpr size_t kKeyLength = sizeof kKey - 1;
  std::vector<long long> hits;
  std::string buffer;
  std::vector<char> chunk(1 << 16);
  long long base = 0;  // offset of buffer[0]
  if (fseeko(drawn, 0, SEEK_SET) != 0) throw std::runtime_error("cannot read the drawn pages");
  for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), drawn)) > 0;) {
    buffer.append(chunk.data(), got);
    for (size_t at = buffer.find(kKey); at != std::string::npos; at = buffer.find(kKey, at + 1))
      hits.push_back(base + static_cast<long long>(at));
    const size_t keep = std::min(buffer.size(), kKeyLength - 1);
    base += static_cast<long long>(buffer.size() - keep);
    buffer.erase(0, buffer.size() - keep);
  }
  (void)size;
  std::vector<QPDFObjGen> found;
  if (hits.empty()) return found;
  std::vector<std::pair<long long, QPDFObjGen>> offsets;
  for (const auto& [og, entry] : pdf.getXRefTable()) {
    if (entry.getType() == 1) offsets.emplace_back(entry.getOffset(), og);
  }
  std::sort(offsets.begin(), offsets.end());
  for (const long long hit : hits) {
    auto after = std::upper_bound(offsets.begin(), offsets.end(), hit,
                                  [](long long h, const auto& o) { return h < o.first; });
    if (after == offsets.begin()) continue;
    const QPDFObjGen og = std::prev(after)->second;
    if (std::find(found.begin(), found.end(), og) == found.end()) found.push_back(og);
  }
  return found;
}

// Writes the finished file as the drawn file and an update; answers false,
// having written nothing, when the drawn file is not laid out as cairo lays
// it out (a table of cross-references, one page tree node).
bool FinishAsUpdate(std::FILE* drawn, const PdfFinishing& finishing, PdfWriteFn write,
                    void* context) {
  const DocumentInfo& info = finishing.info;
  long long size = 0;
  const std::optional<long long> previous = TableXrefStart(drawn, size);
  if (!previous) return false;
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile("drawn pages", drawn, false);
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle root = pdf.getRoot();
  if (!trailer.getKey("/Size").isInteger() || !root.isIndirect()) return false;
  QPDFObjectHandle pages = root.getKey("/Pages");
  QPDFObjectHandle kids = pages.getKey("/Kids");
  if (!kids.isArray() || !pages.getKey("/Count").isInteger() ||
      pages.getKey("/Count").getIntValue() != kids.getArrayNItems())
    return false;
  std::vector<QPDFObjGen> pageRefs;
  for (int i = 0; i < kids.getArrayNItems(); ++i) {
    QPDFObjectHandle kid = kids.getArrayItem(i);
    if (!kid.isIndirect()) return false;
    pageRefs.push_back(kid.getObjGen());
  }
  const std::vector<QPDFObjGen> smoothed =
      finishing.pdfa ? SmoothedImages(drawn, size, pdf) : std::vector<QPDFObjGen>{};

  UpdateOutput out(write, context);
  std::vector<char> chunk(1 << 16);
  if (fseeko(drawn, 0, SEEK_SET) != 0) throw std::runtime_error("cannot read the drawn pages");
  for (long long left = size; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<long long>(left, chunk.size()));
    if (std::fread(chunk.data(), 1, want, drawn) != want)
      throw std::runtime_error("cannot read the drawn pages");
    out.Write(chunk.data(), want);
    left -= static_cast<long long>(want);
  }
  if (out.last() != '\n' && out.last() != '\r') out.Write("\n");

  // Numbers of the new objects, after the drawn file's.
  int next = static_cast<int>(trailer.getKey("/Size").getIntValue());
  const int infoNumber = next++;
  const int metadataNumber = next++;
  const size_t entries = std::min(pageRefs.size(), finishing.outlineEntries.size());
  const int outlinesNumber = entries != 0 ? next++ : 0;
  const int firstItem = next;
  next += static_cast<int>(entries);
  const int intentNumber = finishing.pdfa ? next++ : 0;
  const int profileNumber = finishing.pdfa ? next++ : 0;

  std::vector<std::pair<QPDFObjGen, unsigned long long>> written;
  auto object = [&](QPDFObjGen og, const std::string& body) {
    written.emplace_back(og, out.offset());
    out.Write(std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n" +
              body + "\nendobj\n");
  };

  const std::string producer = Producer(finishing);
  QPDFObjectHandle drawnInfo = trailer.getKey("/Info");
  QPDFObjectHandle infoDict =
      drawnInfo.isDictionary() ? drawnInfo.shallowCopy() : QPDFObjectHandle::newDictionary();
  SetInformation(infoDict, info, producer);
  object(QPDFObjGen(infoNumber, 0), infoDict.unparse());
  object(QPDFObjGen(metadataNumber, 0),
         StreamObject("<< /Type /Metadata /Subtype /XML", Xmp(info, producer, finishing.pdfa)));

  if (entries != 0) {
    object(QPDFObjGen(outlinesNumber, 0), "<< /Type /Outlines /First " + Ref(firstItem) +
                                              " /Last " +
                                              Ref(firstItem + static_cast<int>(entries) - 1) +
                                              " /Count " + std::to_string(entries) + " >>");
    for (size_t i = 0; i < entries; ++i) {
      const int number = firstItem + static_cast<int>(i);
      std::string item = "<< /Title " + Text(finishing.outlineEntries[i]) + " /Parent " +
                         Ref(outlinesNumber) + " /Dest [ " +
                         Ref(pageRefs[i].getObj(), pageRefs[i].getGen()) + " /Fit ]";
      if (i > 0) item += " /Prev " + Ref(number - 1);
      if (i + 1 < entries) item += " /Next " + Ref(number + 1);
      object(QPDFObjGen(number, 0), item + " >>");
    }
  }
  if (finishing.pdfa) {
    object(QPDFObjGen(profileNumber, 0),
           StreamObject("<< /N 3", std::string(reinterpret_cast<const char*>(kSrgbProfile),
                                               kSrgbProfileSize)));
    object(QPDFObjGen(intentNumber, 0),
           "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier " +
               QPDFObjectHandle::newString("sRGB IEC61966-2.1").unparse() + " /RegistryName " +
               QPDFObjectHandle::newString("http://www.color.org").unparse() + " /Info " +
               QPDFObjectHandle::newString("sRGB IEC61966-2.1").unparse() +
               " /DestOutputProfile " + Ref(profileNumber) + " >>");
    for (const QPDFObjGen& og : smoothed) {
      QPDFObjectHandle image = pdf.getObject(og);
      if (!image.isStream() || !image.getDict().hasKey("/Interpolate")) continue;
      QPDFObjectHandle dict = image.getDict().shallowCopy();
      dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));
      dict.removeKey("/Length");
      const std::shared_ptr<Buffer> raw = image.getRawStreamData();
      std::string text = dict.unparse();
      text.resize(text.size() - 2);  // the closing ">>"
      object(og, StreamObject(text, std::string(reinterpret_cast<const char*>(raw->getBuffer()),
                                                raw->getSize())));
    }
  }

  // The catalogue again, naming what was added.
  QPDFObjectHandle catalogue = root.shallowCopy();
  for (const char* key :
       {"/Outlines", "/Metadata", "/Lang", "/PageLabels", "/PageMode", "/OutputIntents"})
    catalogue.removeKey(key);
  std::string text = catalogue.unparse();
  text.resize(text.size() - 2);
  text += "/Metadata " + Ref(metadataNumber);
  if (!info.language.empty()) text += " /Lang " + Text(info.language);
  if (entries != 0) text += " /Outlines " + Ref(outlinesNumber);
  if (!finishing.slideNumbers.empty()) {
    text += " /PageLabels " + PageLabels(finishing.slideNumbers).unparse() +
            " /PageMode /UseOutlines";
  }
  if (finishing.pdfa) text += " /OutputIntents [ " + Ref(intentNumber) + " ]";
  object(root.getObjGen(), text + " >>");

  // The update's table: one subsection per run of consecutive numbers.
  std::sort(written.begin(), written.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const unsigned long long table = out.offset();
  std::string xref = "xref\n";
  for (size_t i = 0; i < written.size();) {
    size_t j = i + 1;
    while (j < written.size() && written[j].first.getObj() == written[j - 1].first.getObj() + 1)
      ++j;
    xref += std::to_string(written[i].first.getObj()) + " " + std::to_string(j - i) + "\n";
    for (; i < j; ++i) {
      char entry[32];
      std::snprintf(entry, sizeof entry, "%010llu %05d n \n", written[i].second,
                    written[i].first.getGen());
      xref += entry;
    }
  }
  out.Write(xref);
  const std::string id = out.Identifier();
  out.Write("trailer\n<< /Size " + std::to_string(next) + " /Root " +
            Ref(root.getObjGen().getObj(), root.getObjGen().getGen()) + " /Info " +
            Ref(infoNumber) + " /Prev " + std::to_string(*previous) + " /ID [<" + id + "><" +
            id + ">] >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
  return true;
}

}  // namespace

void FinishPdf(std::FILE* drawn, const PdfFinishing& finishing, PdfWriteFn write,
               void* context) {
  if (FinishAsUpdate(drawn, finishing, write, context)) return;
  // A drawn file laid out otherwise is rewritten whole.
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
  const std::string producer = Producer(finishing);
  SetInformation(infoDict, info, producer);

  QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&pdf, Xmp(info, producer, pdfa));
  metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
  metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
  root.replaceKey("/Metadata", metadata);
  SetText(root, "/Lang", info.language);
  AddOutline(pdf, finishing.outlineEntries);
  if (!finishing.slideNumbers.empty()) {
    root.replaceKey("/PageLabels", PageLabels(finishing.slideNumbers));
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
