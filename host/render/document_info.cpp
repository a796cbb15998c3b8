/*
 * Gathers the document's properties and finds a language and slide names from its text.
 * DescribeDocument copies the properties the model holds and the summary's dates and application,
 * and turns to GuessLanguage when the summary names no language. GuessLanguage feeds each text run
 * to a Tally, which counts East Asian letters and scores Latin words against kLatin, then decides
 * first between the two groups of scripts and then within one. SlideName builds on SlideHeading,
 * which takes the first line that is not blank.
 */
#include "document_info.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "deckfilter/protocol.h"
#include "host/io/summary.h"
#include "host/model/model.h"
#include "host/model/model_text.h"

namespace dfhost::render {

namespace {

// Words common in running text of one language and rare in the others',
// and the accented letters its spelling uses. Shared words (French and
// Spanish "de") count for each language that has them.
struct LatinLanguage {
  // Key of the scores in Tally::latin, and the answer when this language wins.
  const char* tag;
  // In lower case, because Tally::Add lowers each letter before the lookup.
  std::array<std::string_view, 32> words;
  std::string_view letters;  // UTF-8
};

const std::array<LatinLanguage, 7> kLatin = {{
    {"en",
     {"the",   "of",  "and", "to",   "is",   "that", "it",   "for",   "was",  "on",   "are",
      "with",  "as",  "be",  "this", "by",   "at",   "from", "or",    "have", "an",   "not",
      "which", "but", "you", "we",   "they", "can",  "will", "after", "what", "there"},
     ""},
    {"fr",
     {"le",   "la",   "les",  "des",  "du", "et",  "est",  "un",  "une",   "que",  "qui",
      "dans", "pour", "pas",  "sur",  "au", "aux", "avec", "ce",  "cette", "sont", "ou",
      "par",  "plus", "nous", "vous", "ne", "il",  "elle", "ici", "sous",  "de"},
     "àâæçéèêëîïôœùûÿ"},
    {"de",
     {"der",  "die", "das",  "und",  "ist", "nicht", "ein",   "eine", "zu",   "den",    "mit",
      "von",  "dem", "des",  "sich", "auf", "für",   "im",    "auch", "es",   "werden", "wird",
      "oder", "bei", "sind", "nach", "wie", "aus",   "einer", "über", "noch", "kann"},
     "äöüß"},
    {"es",
     {"el",  "la",   "los",  "las", "y",       "de",  "que", "en",    "un",    "una", "es",
      "por", "con",  "para", "del", "se",      "no",  "al",  "lo",    "como",  "más", "pero",
      "sus", "este", "esta", "son", "también", "muy", "sin", "sobre", "entre", "ya"},
     "áéíñóúü¡¿"},
    {"it",
     {"il",  "lo",   "gli", "le",    "di",    "che",   "e",      "un",
      "una", "per",  "con", "non",   "del",   "della", "sono",   "è",
      "si",  "al",   "nel", "anche", "come",  "ma",    "questo", "questa",
      "dei", "alla", "più", "delle", "degli", "nella", "ha",     "tra"},
     "àèéìíîòóù"},
    {"pt",
     {"o",   "a",    "os",  "as",  "de",  "que",    "e",    "do",   "da",  "em",  "um",
      "uma", "para", "com", "não", "no",  "na",     "por",  "se",   "dos", "das", "mais",
      "ao",  "como", "mas", "é",   "são", "também", "pelo", "pela", "seu", "sua"},
     "áâãàçéêíóôõú"},
    {"nl",
     {"de",    "het",  "een",  "en",     "van", "is",  "dat", "op",   "te",  "in",   "voor",
      "met",   "zijn", "niet", "die",    "er",  "aan", "ook", "als",  "bij", "door", "maar",
      "wordt", "naar", "uit",  "worden", "kan", "nog", "dit", "werd", "wel", "geen"},
     "ëïé"},
}};

// True when the word contains at least one of the letters. Each letter is searched for as its
// whole UTF-8 byte sequence, which in valid UTF-8 can match only at a character boundary.
bool HasLetterOf(std::string_view word, std::string_view letters) {
  for (const char* p = letters.data(); p < letters.data() + letters.size();
       p = g_utf8_next_char(p)) {
    const char* next = g_utf8_next_char(p);
    if (word.find(std::string_view(p, static_cast<size_t>(next - p))) != std::string_view::npos)
      return true;
  }
  return false;
}

// Evidence for each language, word by word.
void ScoreWord(std::string_view word, std::map<std::string, double>& scores) {
  for (const LatinLanguage& language : kLatin) {
    // A word earns up to 2 points per language: one for being listed, one for an accented letter,
    // however many it has. "für" gives German 2 and Spanish 1, since Spanish spelling has ü too.
    double score = 0;
    if (std::find(language.words.begin(), language.words.end(), word) != language.words.end())
      score += 1;
    if (!language.letters.empty() && HasLetterOf(word, language.letters)) score += 1;
    // Languages without evidence get no entry in the map.
    if (score > 0) scores[language.tag] += score;
  }
}

// The winner when it has some evidence and at least twice the runner-up's.
std::string Clear(const std::map<std::string, double>& scores, double least) {
  // One pass keeps the two highest scores. A tie with the leader lands in `second`, so equal
  // scores never produce a winner.
  std::string best;
  double first = 0, second = 0;
  for (const auto& [tag, score] : scores) {
    if (score > first) {
      second = first;
      first = score;
      best = tag;
    } else if (score > second) {
      second = score;
    }
  }
  // With 2 for German and 1 for Spanish the answer is German; 3 against 2 is too close and gives
  // an empty string.
  return first >= least && first >= 2 * second ? best : std::string();
}

// Running totals over all text runs. GuessLanguage fills one through Add and reads the totals once
// every slide has been seen.
struct Tally {
  std::map<std::string, double> eastAsian;  // letters by language
  std::map<std::string, double> latin;      // evidence by language
  // Counts letters, not evidence, so that it can be weighed against the East Asian letter counts.
  double latinLetters = 0;

  void Add(std::string_view text, uint32_t charsetId) {
    // The loop below steps with g_utf8_next_char, which needs valid UTF-8, so an invalid run is
    // left out entirely.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
    const std::string byCodePage = CodePageLanguage(charsetId);
    std::string word;
    // Scores the collected word, if there is one, and starts afresh; several separators in a row
    // therefore cost nothing.
    auto endWord = [&] {
      if (!word.empty()) ScoreWord(word, latin);
      word.clear();
    };
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
      const gunichar c = g_utf8_get_char(p);
      const GUnicodeScript script = g_unichar_get_script(c);
      if (script == G_UNICODE_SCRIPT_HIRAGANA || script == G_UNICODE_SCRIPT_KATAKANA) {
        eastAsian["ja"] += 1;
      } else if (script == G_UNICODE_SCRIPT_HANGUL) {
        eastAsian["ko"] += 1;
      } else if (script == G_UNICODE_SCRIPT_HAN) {
        // Han letters alone do not tell Chinese from Japanese; the code
        // page they were written in does.
        eastAsian[byCodePage.empty() ? "zh" : byCodePage] += 1;
      } else if (script == G_UNICODE_SCRIPT_LATIN) {
        latinLetters += 1;
        // g_unichar_to_utf8 writes at most 6 bytes and no terminator, hence the explicit length in
        // the append.
        char buffer[8];
        const gint n = g_unichar_to_utf8(g_unichar_tolower(c), buffer);
        word.append(buffer, static_cast<size_t>(n));
        // Skips endWord, so the word goes on growing; a character of any other script, including
        // digits and punctuation, ends it.
        continue;
      }
      endWord();
    }
    // The last word of a run has no separator after it. Words do not carry over into the next run,
    // so one split by a change of style is scored in pieces.
    endWord();
  }
};

// The first property of that name with a value, skipping empty ones; null when there is none. The
// pointer leads into `document` and lives only as long as its properties stay unchanged.
const std::string* Property(const model::Document& document, std::string_view name) {
  for (const model::Property& p : document.properties) {
    if (p.name == name && !p.value.empty()) return &p.value;
  }
  return nullptr;
}

}  // namespace

std::string CodePageLanguage(uint32_t charsetId) {
  switch (charsetId) {
    case DF_CHARSET_SHIFT_JIS:
      return "ja";
    case DF_CHARSET_GB2312:
      return "zh-Hans";
    case DF_CHARSET_HANGUL:
      return "ko";
    case DF_CHARSET_BIG5:
      return "zh-Hant";
    default:
      return {};
  }
}

std::string GuessLanguage(const model::Document& document) {
  Tally tally;
  for (const model::Slide& slide : document.slides) {
    for (const model::TextFrame* frame : model::TextFrames(slide)) {
      for (const model::Paragraph& p : frame->paragraphs) {
        for (const model::Run& run : p.runs) tally.Add(run.text, run.style.charset);
      }
    }
  }
  // The weight of 4 below means that 10 East Asian letters outweigh 39 Latin ones but not 40.
  double eastAsianLetters = 0;
  for (const auto& entry : tally.eastAsian) eastAsianLetters += entry.second;
  // One ideograph carries about as much text as a Western word.
  if (eastAsianLetters * 4 > tally.latinLetters) {
    // Kana mark Japanese even among many Han letters.
    if (tally.eastAsian.contains("ja")) return "ja";
    // A single letter is enough here, but variants compete: 10 letters under "zh-Hans" and 6 under
    // "zh" give no answer, as 10 is less than twice 6.
    return Clear(tally.eastAsian, 1);
  }
  // Two points are needed, so a lone "the" decides nothing while "the" and "and" together give
  // English.
  return Clear(tally.latin, 2);
}

// Blank paragraphs are passed over, in the order TextFrames gives the frames. The limit counts
// bytes, not characters, and the ellipsis comes on top of it.
std::string SlideHeading(const model::Slide& slide) {
  constexpr size_t kLongest = 80;
  for (const model::TextFrame* frame : model::TextFrames(slide)) {
    for (const model::Paragraph& p : frame->paragraphs) {
      std::string text = p.Text();
      std::replace(text.begin(), text.end(), '\n', ' ');
      std::replace(text.begin(), text.end(), '\t', ' ');
      const size_t first = text.find_first_not_of(' ');
      // Past this check the text has a character other than a space, so both trims below leave
      // something.
      if (first == std::string::npos) continue;
      text.erase(0, first);
      text.erase(text.find_last_not_of(' ') + 1);
      if (text.size() > kLongest) {
        // Cut at a character boundary, and at a word's end when there is one near.
        size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        // A space at byte 75 moves the cut there. If the last one is at byte 30, the cut stays
        // near 80, so that a long word does not cost most of the heading.
        const size_t space = text.rfind(' ', cut);
        if (space != std::string::npos && space > kLongest / 2) cut = space;
        text = text.substr(0, cut) + "…";
      }
      return text;
    }
  }
  return {};
}

std::string SlideName(const model::Slide& slide) {
  const std::string heading = SlideHeading(slide);
  return "Slide " + std::to_string(slide.number) + (heading.empty() ? "" : ": " + heading);
}

DocumentInfo DescribeDocument(const model::Document& document, const Summary& summary) {
  DocumentInfo info;
  // A property that is missing or empty leaves its field empty.
  auto take = [&](std::string& field, std::string_view name) {
    if (const std::string* value = Property(document, name)) field = *value;
  };
  take(info.title, "title");
  take(info.author, "author");
  take(info.subject, "subject");
  take(info.keywords, "keywords");
  take(info.comments, "comments");
  info.application = summary.application;
  info.created = summary.created;
  info.modified = summary.modified;
  // The guess walks the whole text, so it runs only when needed.
  info.language = summary.language.empty() ? GuessLanguage(document) : summary.language;
  return info;
}

DocumentInfo DescribeDocument(const model::Document& document) {
  return DescribeDocument(document, Summary{});
}

}  // namespace dfhost::render
