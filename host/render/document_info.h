// What the PDF and the HTML page say about the document as a whole: its
// properties, dates, language, and a title for each slide.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Declared only: the PDF module includes this header and is built without
// the model (see host/render/CMakeLists.txt).
namespace dfhost {
struct Summary;
namespace model {
struct Document;
struct Slide;
}  // namespace model
}  // namespace dfhost

namespace dfhost::render {

struct DocumentInfo {
  std::string title;
  std::string author;
  std::string subject;
  std::string keywords;
  std::string comments;
  std::string application;  // what wrote the file
  std::optional<int64_t> created;
  std::optional<int64_t> modified;
  std::string language;  // BCP 47; empty when neither the file nor its text tells
};

// The properties the filter sent, completed by the summary stream's dates,
// application and locale; the language is guessed from the text when the
// file names none.
DocumentInfo DescribeDocument(const model::Document& document, const Summary& summary);
// The same for a document without a summary stream.
DocumentInfo DescribeDocument(const model::Document& document);

// The language of the deck's text: East Asian scripts from their letters
// and code pages, the languages of Western Europe from their commonest
// words and accented letters. Empty when the evidence is thin or split.
std::string GuessLanguage(const model::Document& document);

// The language a run's code page implies ("ja" for Shift-JIS, ...), empty
// for the Western code pages, which say nothing about the language.
std::string CodePageLanguage(uint32_t charsetId);

// The first line of the slide's text (at most about 80 characters), empty
// when the slide has none.
std::string SlideHeading(const model::Slide& slide);

// What outlines and labels name the slide by: "Slide 3: <its heading>".
std::string SlideName(const model::Slide& slide);

}  // namespace dfhost::render
