// What the PDF and the HTML page say about a deck: its language and the
// headings of its slides.
#include "host/render/document_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deckfilter/protocol.h"
#include "host/io/summary.h"
#include "host/model/model.h"

namespace dfhost::render {
namespace {

using namespace model;

// One slide with one frame holding a paragraph per (text, code page).
Document Deck(const std::vector<std::pair<std::string, uint32_t>>& paragraphs) {
  Document document;
  Slide slide;
  // SlideName puts this number in front of the heading, which is why the tests below expect "Slide
  // 1".
  slide.number = 1;
  TextFrame frame;
  // Each pair becomes a paragraph with a single run, so the code page travels with its own text
  // and one deck can mix several.
  for (const auto& [text, charset] : paragraphs) {
    Paragraph p;
    CharStyle style;
    style.charset = charset;
    p.runs.push_back({style, text});
    frame.paragraphs.push_back(p);
  }
  // The frame is added even when it holds no paragraphs, so Deck({}) still has a slide and
  // slides[0] is valid. Frame and slide are copied on insertion, so each must be filled before it
  // is pushed.
  slide.items.push_back({std::make_shared<GraphicsState>(), frame});
  document.slides.push_back(slide);
  return document;
}

TEST(DeckLanguage, IsTakenFromTheTextWhenItsEvidenceIsClear) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, uint32_t>> text;
    const char* language;
  };
  // An empty language means that no guess is made. Evidence for two languages cancels out: the
  // English line beside the German one gives "".
  const Case cases[] = {
      {"English",
       {{"The results of the first quarter", DF_CHARSET_WESTERN},
        {"What we learned", DF_CHARSET_WESTERN}},
       "en"},
      {"French",
       {{"Le texte est ici", DF_CHARSET_WESTERN},
        {"line 2 (bullet classique)", DF_CHARSET_WESTERN}},
       "fr"},
      {"German", {{"Die Ergebnisse und der Plan für das Jahr", DF_CHARSET_WESTERN}}, "de"},
      {"Spanish",
       {{"El plan para el año", DF_CHARSET_WESTERN},
        {"Los resultados de la empresa", DF_CHARSET_WESTERN}},
       "es"},
      {"Mac Roman text is judged alike",
       {{"Ce que nous avons fait avec les clients", DF_CHARSET_MAC_ROMAN}},
       "fr"},
      {"Japanese: kana among Han letters", {{"日本語のテキスト", DF_CHARSET_SHIFT_JIS}}, "ja"},
      {"Korean", {{"가나다라", DF_CHARSET_HANGUL}}, "ko"},
      {"Chinese, simplified by its code page", {{"中文简体", DF_CHARSET_GB2312}}, "zh-Hans"},
      {"Chinese, traditional by its code page", {{"中文繁體", DF_CHARSET_BIG5}}, "zh-Hant"},
      {"East Asian text outweighs a few Western words",
       {{"日本語のテキスト abc", DF_CHARSET_SHIFT_JIS}, {"Title", DF_CHARSET_WESTERN}},
       "ja"},
      {"Names and numbers tell nothing",
       {{"Q3 2024", DF_CHARSET_WESTERN}, {"ACME Widgets", DF_CHARSET_WESTERN}},
       ""},
      {"One word is not enough", {{"the", DF_CHARSET_WESTERN}}, ""},
      {"Split evidence tells nothing",
       {{"the plan and the results", DF_CHARSET_WESTERN},
        {"der Plan und die Ergebnisse", DF_CHARSET_WESTERN}},
       ""},
      {"No text", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuessLanguage(Deck(c.text)), c.language) << c.what;
  }
}

TEST(DeckLanguage, AFileThatNamesItsLanguageIsBelieved) {
  // The text is English, so "de-CH" can only come from the summary, and it must come back whole,
  // region included.
  Summary summary;
  summary.language = "de-CH";
  EXPECT_EQ(DescribeDocument(Deck({{"The results of the first quarter", DF_CHARSET_WESTERN}}),
                             summary)
                .language,
            "de-CH");
}

TEST(SlideHeadings, AreTheFirstLineOfTextCutAtAWord) {
  // The blank paragraph is passed over, the tab and the trailing space are trimmed, and the line
  // separator U+2028 (E2 80 A8 in UTF-8) becomes one space.
  EXPECT_EQ(SlideHeading(Deck({{"  ", DF_CHARSET_WESTERN},
                               {"\tFirst\xE2\x80\xA8line ", DF_CHARSET_WESTERN}})
                             .slides[0]),
            "First line");
  EXPECT_EQ(SlideHeading(Deck({}).slides[0]), "");
  // The colon appears only when there is a heading to follow it.
  EXPECT_EQ(SlideName(Deck({{"Titre", DF_CHARSET_WESTERN}}).slides[0]), "Slide 1: Titre");
  EXPECT_EQ(SlideName(Deck({}).slides[0]), "Slide 1");
  // One repeat is 10 bytes, as é and à take two each, so the loop stops at 120 bytes, well past
  // the cut.
  std::string words;
  while (words.size() < 120) words += "déjà vu ";
  const std::string heading = SlideHeading(Deck({{words, DF_CHARSET_WESTERN}}).slides[0]);
  // The limit counts bytes: 80 of text plus 3 for the ellipsis in UTF-8.
  EXPECT_LE(heading.size(), 80u + 3);
  // Either word may come last, but whole and with no space before the ellipsis.
  EXPECT_TRUE(heading.ends_with("vu…") || heading.ends_with("déjà…")) << heading;
}

}  // namespace
}  // namespace dfhost::render
