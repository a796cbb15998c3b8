// How the PDF is finished after cairo drew it: read back with qpdf.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/render/document_info.h"
#include "host/render/pdf_finish.h"

namespace dfhost::render {
namespace {

// Draws small PDFs with cairo into strings, passes them through detail::FinishPdf and reads the
// results back with qpdf to check what the finishing added. Data goes from Drawn through InFile
// into Finish, which parses the output and returns it as a Finished; the tests then walk its
// trailer, root and objects, and read the XMP packet with Xmp. Finish names its outline entries
// "Slide N" after the slide numbers, so the tests expect those titles. The refused-output test
// calls FinishPdf itself, because it needs a callback that fails.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A PDF of `pages` pages as cairo writes it; `image` draws a bitmap shrunk
// with a smoothing filter on the first, which cairo marks /Interpolate.
std::string Drawn(size_t pages, bool image = false) {
  std::string bytes;
  // The surface keeps a pointer to `bytes` and calls Append as output is produced, so the string
  // is complete only once the surface is finished.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Append, &bytes, 720, 540);
  cairo_t* cr = cairo_create(surface);
  for (size_t i = 0; i < pages; ++i) {
    if (image && i == 0) {
      cairo_surface_t* bitmap = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
      // Set before the source, so the bitmap shrinks too: 64 pixels cover 32 points. The scale is
      // not undone, so the rectangles on this and later pages halve as well, from 100 to 50 points
      // a side.
      cairo_scale(cr, 0.5, 0.5);
      cairo_set_source_surface(cr, bitmap, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      // Gives up only this reference. The context still has the bitmap as its source, and the
      // rectangles below are filled from it.
      cairo_surface_destroy(bitmap);
    }
    cairo_rectangle(cr, 10, 10, 100, 100);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Dropping the last reference finishes the PDF, which writes its closing parts through Append.
  // It has to happen before `bytes` is returned.
  cairo_surface_destroy(surface);
  return bytes;
}

// The parsed `pdf` reads from the buffer of `bytes` instead of a copy, so `bytes` must stay
// unchanged while `pdf` is in use. Members are destroyed in reverse order, so `pdf` goes first.
struct Finished {
  std::string bytes;
  std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
};

// The drawn bytes in a file, as the renderer hands them to the finishing.
struct Closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unique_ptr<std::FILE, Closer> InFile(const std::string& drawn) {
  std::unique_ptr<std::FILE, Closer> file(std::tmpfile());
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite(drawn.data(), 1, drawn.size(), file.get()), drawn.size());
  // Pushes stdio's buffer out to the file, so that a read through the descriptor would also see
  // all the bytes. The position stays at the end; nothing here rewinds it.
  std::fflush(file.get());
  return file;
}

Finished Finish(const std::string& drawn, const std::vector<uint32_t>& numbers,
                const DocumentInfo& info, bool pdfa) {
  detail::PdfFinishing finishing;
  finishing.slideNumbers = numbers;
  // Keeps one entry per page, parallel to slideNumbers: {4, 5} gives "Slide 4" and "Slide 5".
  for (uint32_t n : numbers) finishing.outlineEntries.push_back("Slide " + std::to_string(n));
  finishing.info = info;
  finishing.drawnBy = "cairo";
  finishing.pdfa = pdfa;
  Finished finished;
  // The temporary from InFile lives until this whole call ends, so the file stays open throughout
  // the finishing and is closed, and thereby deleted, right after.
  detail::FinishPdf(
      InFile(drawn).get(), finishing,
      [](void* context, const unsigned char* data, size_t size) {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
        // Nonzero tells FinishPdf that the bytes were taken; 0 makes it throw, as a test below
        // checks.
        return 1;
      },
      &finished.bytes);
  // Parsed only after the last append, since a growing string may move its buffer.
  finished.pdf->processMemoryFile("finished", finished.bytes.data(), finished.bytes.size());
  return finished;
}

std::string Xmp(QPDF& pdf) {
  QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
  EXPECT_TRUE(metadata.isStream());
  // EXPECT_TRUE lets the function go on after a failure, so this return keeps the stream calls
  // below from running on something that is no stream.
  if (!metadata.isStream()) return {};
  // PDF/A reads the packet as it stands in the file: unfiltered.
  EXPECT_FALSE(metadata.getDict().hasKey("/Filter"));
  const auto data = metadata.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

TEST(PdfFinish, PropertiesAreTheSameInTheInformationAndTheXmpPacket) {
  DocumentInfo info;
  // Mixes characters that XML must escape with ones outside Latin text, so both the PDF string
  // encoding and the packet's escaping are exercised.
  info.title = "Ça & <ça> 日本";
  info.author = "Zoë \"Z\" O'Neil";
  info.subject = "subject";
  info.keywords = "a, b";
  info.application = "Microsoft PowerPoint 4.0";
  info.created = 1484513690;   // 2017-01-15T20:54:50Z
  info.modified = 1484610073;  // 2017-01-16T23:41:13Z
  info.language = "fr";
  Finished f = Finish(Drawn(1), {1}, info, false);
  QPDFObjectHandle dict = f.pdf->getTrailer().getKey("/Info");
  EXPECT_EQ(dict.getKey("/Title").getUTF8Value(), info.title);
  EXPECT_EQ(dict.getKey("/Author").getUTF8Value(), info.author);
  EXPECT_EQ(dict.getKey("/Creator").getUTF8Value(), info.application);
  // 1484513690 is 75290 seconds into its UTC day: 20 hours, 54 minutes and 50 seconds. The
  // Information writes this in PDF's date form, the packet in ISO 8601.
  EXPECT_EQ(dict.getKey("/CreationDate").getUTF8Value(), "D:20170115205450+00'00'");
  EXPECT_EQ(dict.getKey("/ModDate").getUTF8Value(), "D:20170116234113+00'00'");
  EXPECT_EQ(f.pdf->getRoot().getKey("/Lang").getUTF8Value(), "fr");
  const std::string xmp = Xmp(*f.pdf);
  EXPECT_NE(xmp.find("<rdf:li xml:lang=\"x-default\">Ça &amp; &lt;ça&gt; 日本</rdf:li>"),
            std::string::npos)
      << xmp;
  EXPECT_NE(xmp.find("<rdf:li>Zoë &quot;Z&quot; O&#39;Neil</rdf:li>"), std::string::npos);
  EXPECT_NE(xmp.find("<xmp:CreateDate>2017-01-15T20:54:50Z</xmp:CreateDate>"),
            std::string::npos);
  EXPECT_NE(xmp.find("<xmp:ModifyDate>2017-01-16T23:41:13Z</xmp:ModifyDate>"),
            std::string::npos);
  // The closing "<" makes the whole element match, not just a beginning of it.
  EXPECT_NE(xmp.find("<pdf:Producer>" + dict.getKey("/Producer").getUTF8Value() + "<"),
            std::string::npos);
  EXPECT_EQ(xmp.find("<pdfaid:part>"), std::string::npos);  // not claimed without --pdfa
}

TEST(PdfFinish, WhatTheDocumentDoesNotTellIsLeftOut) {
  Finished f = Finish(Drawn(1), {1}, DocumentInfo{}, false);
  QPDFObjectHandle dict = f.pdf->getTrailer().getKey("/Info");
  // cairo's own creation date (the moment of drawing) goes too.
  for (const char* key : {"/Title", "/Author", "/Creator", "/CreationDate", "/ModDate"})
    EXPECT_FALSE(dict.hasKey(key)) << key;
  EXPECT_FALSE(f.pdf->getRoot().hasKey("/Lang"));
  const std::string xmp = Xmp(*f.pdf);
  EXPECT_EQ(xmp.find("dc:title"), std::string::npos);
  EXPECT_EQ(xmp.find("xmp:CreateDate"), std::string::npos);
}

TEST(PdfFinish, AnOutputThatRefusesTheBytesIsAnError) {
  detail::PdfFinishing finishing;
  finishing.slideNumbers = {1};
  finishing.outlineEntries = {"Slide 1"};
  EXPECT_THROW(detail::FinishPdf(
                   InFile(Drawn(1)).get(), finishing,
                   [](void*, const unsigned char*, size_t) { return 0; }, nullptr),
               std::runtime_error);
}

TEST(PdfFinish, EachPageHasAnOutlineEntryAndIsLabelledWithItsSlidesNumber) {
  struct Case {
    std::vector<uint32_t> slides;
    std::vector<std::pair<int, int>> ranges;  // first page, first label
  };
  // A new range starts wherever a slide number is not one more than the page before. In {2, 3, 5,
  // 6} the first range labels pages 0 and 1, and 5 breaks the run, so page 2 starts a second range
  // at 5.
  const Case cases[] = {
      {{1, 2, 3}, {{0, 1}}},
      {{3, 1}, {{0, 3}, {1, 1}}},
      {{2, 3, 5, 6}, {{0, 2}, {2, 5}}},
  };
  for (const Case& c : cases) {
    Finished f = Finish(Drawn(c.slides.size()), c.slides, DocumentInfo{}, false);
    QPDFObjectHandle nums = f.pdf->getRoot().getKey("/PageLabels").getKey("/Nums");
    ASSERT_TRUE(nums.isArray());
    std::vector<std::pair<int, int>> ranges;
    // /Nums is a flat array of pairs, a zero-based page index and then its label dictionary, hence
    // the step of two.
    for (int i = 0; i + 1 < nums.getArrayNItems(); i += 2) {
      QPDFObjectHandle range = nums.getArrayItem(i + 1);
      EXPECT_EQ(range.getKey("/S").getName(), "/D");
      ranges.emplace_back(nums.getArrayItem(i).getIntValueAsInt(),
                          range.getKey("/St").getIntValueAsInt());
    }
    EXPECT_EQ(ranges, c.ranges);

    QPDFObjectHandle outlines = f.pdf->getRoot().getKey("/Outlines");
    EXPECT_EQ(outlines.getKey("/Count").getIntValueAsInt(), static_cast<int>(c.slides.size()));
    const std::vector<QPDFObjectHandle> pages = f.pdf->getAllPages();
    size_t n = 0;
    // Follows the linked list of entries; a missing /Next reads as a null object, which ends the
    // loop.
    for (QPDFObjectHandle item = outlines.getKey("/First"); item.isDictionary();
         item = item.getKey("/Next"), ++n) {
      // Stops a list that is too long, or that loops back on itself, before it indexes past the
      // slides.
      ASSERT_LT(n, c.slides.size());
      EXPECT_EQ(item.getKey("/Title").getUTF8Value(), "Slide " + std::to_string(c.slides[n]));
      EXPECT_EQ(item.getKey("/Dest").getArrayItem(0).getObjGen(), pages[n].getObjGen());
    }
    EXPECT_EQ(n, c.slides.size());
  }
}

TEST(PdfFinish, PdfaNamesItsColoursAndForbidsSmoothedImages) {
  // Counts the streams whose flag is true; one with the flag false or absent does not count.
  auto interpolated = [](QPDF& pdf) {
    int count = 0;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
      if (object.isStream() && object.getDict().getKey("/Interpolate").isBool() &&
          object.getDict().getKey("/Interpolate").getBoolValue())
        ++count;
    }
    return count;
  };
  Finished plain = Finish(Drawn(1, true), {1}, DocumentInfo{}, false);
  EXPECT_EQ(interpolated(*plain.pdf), 1);  // what cairo wrote stays outside PDF/A
  EXPECT_FALSE(plain.pdf->getRoot().hasKey("/OutputIntents"));

  Finished archival = Finish(Drawn(1, true), {1}, DocumentInfo{}, true);
  EXPECT_EQ(interpolated(*archival.pdf), 0);
  QPDFObjectHandle intents = archival.pdf->getRoot().getKey("/OutputIntents");
  ASSERT_TRUE(intents.isArray());
  ASSERT_EQ(intents.getArrayNItems(), 1);
  QPDFObjectHandle intent = intents.getArrayItem(0);
  // PDF/A-2 keeps this subtype name from part 1, so it agrees with the part 2 claimed below.
  EXPECT_EQ(intent.getKey("/S").getName(), "/GTS_PDFA1");
  QPDFObjectHandle profile = intent.getKey("/DestOutputProfile");
  ASSERT_TRUE(profile.isStream());
  EXPECT_EQ(profile.getDict().getKey("/N").getIntValueAsInt(), 3);
  // Decoded data, unlike the raw bytes Xmp takes, since a profile may be compressed. Twenty bytes
  // reach just past the two header fields compared.
  const auto icc = profile.getStreamData();
  const std::string header(reinterpret_cast<const char*>(icc->getBuffer()), 20);
  EXPECT_EQ(header.substr(12, 8), "mntrRGB ");  // a display profile of RGB data
  const std::string xmp = Xmp(*archival.pdf);
  EXPECT_NE(xmp.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  EXPECT_NE(xmp.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
}

// cairo's pages stay as drawn: the finished file is the drawn one followed
// by an update holding what the finishing adds (so that a deck of many pages
// costs no object model of every page), and the same deck finishes to the
// same bytes. A drawn file laid out otherwise (here the same pages with
// object streams and a cross-reference stream, which an update's table
// cannot follow) is rewritten whole, with the same content.
TEST(PdfFinish, TheDrawnPagesStayAsDrawnAndOtherLayoutsAreRewrittenTheSame) {
  const std::string drawn = Drawn(2, true);
  QPDF original;
  original.processMemoryFile("drawn", drawn.data(), drawn.size());
  QPDFWriter rewrite(original);
  rewrite.setOutputMemory();
  // Packing objects into object streams also forces a cross-reference stream, which gives the
  // second layout.
  rewrite.setObjectStreamMode(qpdf_o_generate);
  rewrite.write();
  const std::shared_ptr<Buffer> streams = rewrite.getBufferSharedPointer();
  const std::string withStreams(reinterpret_cast<const char*>(streams->getBuffer()),
                                streams->getSize());

  DocumentInfo info;
  info.title = "Deck";
  for (const bool cairos : {true, false}) {
    const std::string& input = cairos ? drawn : withStreams;
    Finished f = Finish(input, {4, 5}, info, true);
    // True when the output begins with the input byte for byte, which is expected for cairo's
    // layout and not for the rewritten one.
    EXPECT_EQ(f.bytes.compare(0, input.size(), input) == 0, cairos);
    if (cairos) {
      // Fails if a clock time or a random identifier gets into the output.
      EXPECT_EQ(Finish(input, {4, 5}, info, true).bytes, f.bytes);
    }
    EXPECT_EQ(f.pdf->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Deck");
    EXPECT_TRUE(f.pdf->getTrailer().getKey("/ID").isArray());
    const std::vector<QPDFObjectHandle> pages = f.pdf->getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    QPDFObjectHandle item = f.pdf->getRoot().getKey("/Outlines").getKey("/First");
    EXPECT_EQ(item.getKey("/Title").getUTF8Value(), "Slide 4");
    EXPECT_EQ(item.getKey("/Dest").getArrayItem(0).getObjGen(), pages[0].getObjGen());
    EXPECT_EQ(item.getKey("/Next").getKey("/Dest").getArrayItem(0).getObjGen(),
              pages[1].getObjGen());
    QPDFObjectHandle nums = f.pdf->getRoot().getKey("/PageLabels").getKey("/Nums");
    // 4 and 5 are consecutive, so one range, a page index and its dictionary, covers both pages.
    ASSERT_EQ(nums.getArrayNItems(), 2);
    EXPECT_EQ(nums.getArrayItem(1).getKey("/St").getIntValueAsInt(), 4);
    EXPECT_TRUE(f.pdf->getRoot().getKey("/OutputIntents").isArray());
    EXPECT_NE(Xmp(*f.pdf).find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
    // With cairo's layout the drawn bytes still contain the original flag, but qpdf resolves each
    // object to its newest version, so this sees what the update put in place.
    for (QPDFObjectHandle object : f.pdf->getAllObjects()) {
      if (object.isStream() && object.getDict().getKey("/Interpolate").isBool()) {
        EXPECT_FALSE(object.getDict().getKey("/Interpolate").getBoolValue());
      }
    }
  }
}

}  // namespace
}  // namespace dfhost::render
