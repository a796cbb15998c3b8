/*
 * Turns document text in old code pages into UTF-8 and finds Unicode characters that look like the
 * signs of symbol fonts. A charset id or a property code page number is first mapped to an iconv
 * name. Two single-byte pages are then read from built-in tables, the others through iconv
 * descriptors that a CharsetDecoder opens once and shares between its calls, which is why each
 * conversion first resets the descriptor. Bytes that cannot be converted become U+FFFD, whereas
 * the symbol lookup answers 0 and leaves the choice to its caller.
 */
#include "charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace dfhost {

namespace {

// Convert appends this and nothing else when it fails, and Decode recognises the failure by its
// UTF-8 form, EF BF BD.
constexpr char32_t kReplacement = 0xFFFD;

// One font place and its character. The character must not be 0, since Find uses 0 for no match.
struct LookAlike {
  uint8_t code;
  char32_t character;
};

// The Symbol font: Greek letters and mathematical signs in ASCII places.
constexpr LookAlike kSymbol[] = {
    {0x22, 0x2200}, {0x24, 0x2203}, {0x27, 0x220B}, {0x2A, 0x2217}, {0x2D, 0x2212},
    {0x40, 0x2245}, {0x41, 0x0391}, {0x42, 0x0392}, {0x43, 0x03A7}, {0x44, 0x0394},
    {0x45, 0x0395}, {0x46, 0x03A6}, {0x47, 0x0393}, {0x48, 0x0397}, {0x49, 0x0399},
    {0x4A, 0x03D1}, {0x4B, 0x039A}, {0x4C, 0x039B}, {0x4D, 0x039C}, {0x4E, 0x039D},
    {0x4F, 0x039F}, {0x50, 0x03A0}, {0x51, 0x0398}, {0x52, 0x03A1}, {0x53, 0x03A3},
    {0x54, 0x03A4}, {0x55, 0x03A5}, {0x56, 0x03C2}, {0x57, 0x03A9}, {0x58, 0x039E},
    {0x59, 0x03A8}, {0x5A, 0x0396}, {0x5C, 0x2234}, {0x5E, 0x22A5}, {0x60, 0x203E},
    {0x61, 0x03B1}, {0x62, 0x03B2}, {0x63, 0x03C7}, {0x64, 0x03B4}, {0x65, 0x03B5},
    {0x66, 0x03C6}, {0x67, 0x03B3}, {0x68, 0x03B7}, {0x69, 0x03B9}, {0x6A, 0x03D5},
    {0x6B, 0x03BA}, {0x6C, 0x03BB}, {0x6D, 0x03BC}, {0x6E, 0x03BD}, {0x6F, 0x03BF},
    {0x70, 0x03C0}, {0x71, 0x03B8}, {0x72, 0x03C1}, {0x73, 0x03C3}, {0x74, 0x03C4},
    {0x75, 0x03C5}, {0x76, 0x03D6}, {0x77, 0x03C9}, {0x78, 0x03BE}, {0x79, 0x03C8},
    {0x7A, 0x03B6}, {0x7E, 0x223C}, {0xA1, 0x03D2}, {0xA2, 0x2032}, {0xA3, 0x2264},
    {0xA4, 0x2044}, {0xA5, 0x221E}, {0xA6, 0x0192}, {0xA7, 0x2663}, {0xA8, 0x2666},
    {0xA9, 0x2665}, {0xAA, 0x2660}, {0xAB, 0x2194}, {0xAC, 0x2190}, {0xAD, 0x2191},
    {0xAE, 0x2192}, {0xAF, 0x2193}, {0xB0, 0x00B0}, {0xB1, 0x00B1}, {0xB2, 0x2033},
    {0xB3, 0x2265}, {0xB4, 0x00D7}, {0xB5, 0x221D}, {0xB6, 0x2202}, {0xB7, 0x2022},
    {0xB8, 0x00F7}, {0xB9, 0x2260}, {0xBA, 0x2261}, {0xBB, 0x2248}, {0xBC, 0x2026},
    {0xBF, 0x21B5}, {0xC0, 0x2135}, {0xC4, 0x2297}, {0xC5, 0x2295}, {0xC6, 0x2205},
    {0xC7, 0x2229}, {0xC8, 0x222A}, {0xC9, 0x2283}, {0xCA, 0x2287}, {0xCC, 0x2282},
    {0xCD, 0x2286}, {0xCE, 0x2208}, {0xCF, 0x2209}, {0xD0, 0x2220}, {0xD1, 0x2207},
    {0xD2, 0x00AE}, {0xD3, 0x00A9}, {0xD4, 0x2122}, {0xD5, 0x220F}, {0xD6, 0x221A},
    {0xD7, 0x22C5}, {0xD8, 0x00AC}, {0xD9, 0x2227}, {0xDA, 0x2228}, {0xDB, 0x21D4},
    {0xDC, 0x21D0}, {0xDD, 0x21D1}, {0xDE, 0x21D2}, {0xDF, 0x21D3}, {0xE0, 0x25CA},
    {0xE5, 0x2211}, {0xF2, 0x222B},
};

// Wingdings: only the shapes that presentations use as bullets.
constexpr LookAlike kWingdings[] = {
    {0x22, 0x2702}, {0x4A, 0x263A}, {0x4C, 0x2639}, {0x6C, 0x25CF}, {0x6D, 0x274D},
    {0x6E, 0x25A0}, {0x6F, 0x25A1}, {0x70, 0x25FB}, {0x71, 0x2751}, {0x72, 0x2752},
    {0x73, 0x2B27}, {0x74, 0x29EB}, {0x75, 0x25C6}, {0x76, 0x2756}, {0x77, 0x2B25},
    {0x9E, 0x00B7}, {0x9F, 0x2022}, {0xA1, 0x25CB}, {0xA4, 0x25C9}, {0xA7, 0x25AA},
    {0xA8, 0x25FB}, {0xAB, 0x2605}, {0xD8, 0x27A2}, {0xE8, 0x2794}, {0xF0, 0x21E8},
    {0xFB, 0x2717}, {0xFC, 0x2714}, {0xFE, 0x2611},
};

// Places of the dingbats layout that Unicode's Dingbats block left empty
// because the character was already elsewhere.
constexpr LookAlike kDingbatsMoved[] = {
    {0x25, 0x260E}, {0x2A, 0x261B}, {0x2B, 0x261E}, {0x48, 0x2605}, {0x6C, 0x25CF},
    {0x6E, 0x25A0}, {0x73, 0x25B2}, {0x74, 0x25BC}, {0x75, 0x25C6}, {0x77, 0x25D7},
    {0xA8, 0x2663}, {0xA9, 0x2666}, {0xAA, 0x2665}, {0xAB, 0x2660}, {0xD5, 0x2192},
    {0xD6, 0x2194}, {0xD7, 0x2195},
};

// The two code pages nearly all of these documents' text is in, read from
// tables rather than through iconv: opening iconv's converter for either
// loads a gconv module, a tenth of a millisecond of a small deck's `text`.
// The tables hold what glibc's converters give (a test compares every
// byte), U+FFFD where there is no character; below 0x80 both are ASCII.
struct ByteCodePage {
  // Compared letter by letter, so it must be spelled as CodePageName and PropertyCodePageName
  // return it.
  const char* name;
  std::array<char16_t, 128> upper;  // bytes 0x80..0xFF
};

// Byte b stands at index b - 0x80: in CP1252, 0x80 is the first entry, U+20AC, and 0x85 the sixth,
// U+2026.
constexpr ByteCodePage kByteCodePages[] = {
    {"CP1252",
     {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178, 0x00A0,
      0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB,
      0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6,
      0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1,
      0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC,
      0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
      0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2,
      0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED,
      0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8,
      0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF}},
    // glibc gives the Apple logo (0xF0) as the private-use U+E01E.
    {"MACINTOSH",
     {0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
      0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
      0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
      0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
      0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
      0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
      0x00AC, 0x221A, 0x0192, 0x2248, 0x0394, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
      0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
      0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
      0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
      0x00D3, 0x00D4, 0xE01E, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
      0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7}},
};

// Null means the page has no table here and the caller has to go through iconv. A different
// spelling, such as "cp1252", also ends there.
const ByteCodePage* ByteCodePageNamed(const char* name) {
  for (const ByteCodePage& page : kByteCodePages) {
    if (std::strcmp(page.name, name) == 0) return &page;
  }
  return nullptr;
}

// Bytes below 0x80 are copied, which also keeps the index from going negative; a U+FFFD entry is
// written out like any other character.
void AppendByte(std::string& out, const ByteCodePage& page, uint8_t byte) {
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else {
    AppendUtf8(out, page.upper[byte - 0x80]);
  }
}

template <size_t N>
char32_t Find(const LookAlike (&table)[N], uint8_t code) {
  // A linear search, so the tables need no sorting; if a code stood there twice, the first entry
  // would win.
  const auto it = std::find_if(std::begin(table), std::end(table),
                               [code](const LookAlike& e) { return e.code == code; });
  return it == std::end(table) ? 0 : it->character;
}

// The Dingbats block follows the dingbats layout place for place.
char32_t Dingbat(uint8_t code) {
  // Must come before the ranges, which cover these places too: 0x25 would otherwise give U+2705
  // instead of U+260E.
  if (const char32_t moved = Find(kDingbatsMoved, code)) return moved;
  // Each range adds the distance from its first code to its first character: 0x34 gives 0x2700 +
  // 0x14 = U+2714, and 0xAE gives 0x2460 + 2 = U+2462. Codes outside the ranges and the moved
  // table, such as 0x20 or 0xF0, end at 0.
  if (code >= 0x21 && code <= 0x7E) return 0x2700 + (code - 0x20);
  if (code >= 0xA1 && code <= 0xA7) return 0x2761 + (code - 0xA1);
  if (code >= 0xAC && code <= 0xB5) return 0x2460 + (code - 0xAC);
  if (code >= 0xB6 && code <= 0xD4) return 0x2776 + (code - 0xB6);
  if (code >= 0xD8 && code <= 0xEF) return 0x2798 + (code - 0xD8);
  if (code >= 0xF1 && code <= 0xFE) return 0x27B1 + (code - 0xF1);
  return 0;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes from 0x80 up would be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Does not return null: an id without a case of its own is read as CP1252.
const char* CodePageName(uint32_t charsetId) {
  switch (charsetId) {
    case DF_CHARSET_MAC_ROMAN:
      return "MACINTOSH";
    case DF_CHARSET_SHIFT_JIS:
      return "CP932";
    case DF_CHARSET_GB2312:
      return "CP936";
    case DF_CHARSET_HANGUL:
      return "CP949";
    case DF_CHARSET_BIG5:
      return "CP950";
    default:
      return "CP1252";
  }
}

// Unlike CodePageName this has no fallback: an unlisted number gives null, which the caller must
// check before passing the name on.
const char* PropertyCodePageName(uint16_t codePage) {
  struct Named {
    uint16_t codePage;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {437, "CP437"},   {850, "CP850"},       {874, "CP874"},
      {932, "CP932"},   {936, "CP936"},       {949, "CP949"},
      {950, "CP950"},   {1250, "CP1250"},     {1251, "CP1251"},
      {1252, "CP1252"}, {1253, "CP1253"},     {1254, "CP1254"},
      {1255, "CP1255"}, {1256, "CP1256"},     {1257, "CP1257"},
      {1258, "CP1258"}, {10000, "MACINTOSH"}, {10029, "MAC-CENTRALEUROPE"},
      {65001, "UTF-8"},
  };
  for (const Named& n : kNames) {
    if (n.codePage == codePage) return n.name;
  }
  return nullptr;
}

// Ignores the case of the name. "Symbol" must match as a whole, while "Wingdings" and "Zapf
// Dingbats" may be followed by more text.
SymbolFont SymbolFontOf(std::string_view faceName) {
  const std::string name = Lower(faceName);
  if (name == "symbol") return SymbolFont::Symbol;
  if (name.starts_with("wingdings")) return SymbolFont::Wingdings;
  if (name == "monotype sorts" || name.starts_with("zapf dingbats") || name == "zapfdingbats" ||
      name == "dingbats") {
    return SymbolFont::Dingbats;
  }
  return SymbolFont::None;
}

// 0 means no look-alike is known, which is the only answer for SymbolFont::None.
char32_t SymbolLookAlike(SymbolFont font, uint8_t code) {
  switch (font) {
    case SymbolFont::Symbol:
      if (const char32_t c = Find(kSymbol, code)) return c;
      // Printable ASCII the table does not replace stands for itself, so 0x31 stays the digit 1;
      // control codes and unlisted high codes give 0.
      return code >= 0x20 && code < 0x7F ? code : 0;
    case SymbolFont::Wingdings:
      return Find(kWingdings, code);
    case SymbolFont::Dingbats:
      return Dingbat(code);
    case SymbolFont::None:
      break;
  }
  return 0;
}

// Appends one to four bytes. U+20AC takes the third branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C
// make E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no valid UTF-8 form, so they are replaced before the
  // length is chosen.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

CharsetDecoder::~CharsetDecoder() {
  // A null entry records a name iconv could not open, so there is nothing to close.
  for (auto& [name, cd] : descriptors_) {
    if (cd != nullptr) iconv_close(static_cast<iconv_t>(cd));
  }
}

// Opens the converter for a name once and returns the same one afterwards. A failure is stored as
// null, so an unsupported page does not cost an iconv_open for each character.
void* CharsetDecoder::Descriptor(const char* name) {
  auto [it, inserted] = descriptors_.try_emplace(name, nullptr);
  if (inserted) {
    iconv_t cd = iconv_open("UTF-8", name);
    // iconv_open reports failure as (iconv_t)-1, not null; it is translated so that callers need
    // only a null check.
    it->second = cd == reinterpret_cast<iconv_t>(-1) ? nullptr : static_cast<void*>(cd);
  }
  return it->second;
}

// Appends one character code: a single byte up to 0xFF, or a two-byte code with the lead byte in
// the upper half. The cheap ways come first, and iconv is left for what they do not cover.
void CharsetDecoder::Append(std::string& out, uint32_t charsetId, uint16_t code) {
  // ASCII is the same for every charset here, so 0x5C stays a backslash in Shift-JIS too.
  if (code < 0x80) {
    out += static_cast<char>(code);
    return;
  }
  const char* name = CodePageName(charsetId);
  if (code > 0xFF) {
    Convert(out, name, code);
    return;
  }
  if (const ByteCodePage* page = ByteCodePageNamed(name)) {
    AppendByte(out, *page, static_cast<uint8_t>(code));
    return;
  }
  // Single bytes of the remaining pages are converted when first met and then served from memory.
  // A result of U+FFFD is remembered as well.
  ByteTable& table = byteTables_[name];
  // Codes here run from 0x80 to 0xFF, so the index runs from 0 to 127.
  const size_t index = code - 0x80;
  if (!table.known[index]) {
    Convert(table.utf8[index], name, code);
    table.known[index] = true;
  }
  out += table.utf8[index];
}

// Converts one code from a clean start and always appends something: the converted text or one
// U+FFFD.
void CharsetDecoder::Convert(std::string& out, const char* codePageName, uint16_t code) {
  char in[2];
  size_t inLength = 0;
  // The lead byte goes first: 0x82A0 becomes the bytes 82 A0, and a code up to 0xFF is passed as
  // one byte.
  if (code > 0xFF) in[inLength++] = static_cast<char>(code >> 8);
  in[inLength++] = static_cast<char>(code & 0xFF);
  auto* cd = static_cast<iconv_t>(Descriptor(codePageName));
  if (cd == nullptr) {
    AppendUtf8(out, kReplacement);
    return;
  }
  char buffer[16];
  char* inPtr = in;
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  // The descriptor is shared, and an earlier call may have stopped in the middle of a character;
  // this returns it to its initial state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const size_t result = iconv(cd, &inPtr, &inLength, &outPtr, &outLeft);
  // Input left over or no output counts as a failure too, so a lone lead byte does not vanish
  // silently.
  if (result == static_cast<size_t>(-1) || inLength != 0 || outPtr == buffer) {
    AppendUtf8(out, kReplacement);
    return;
  }
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
}

// In the two-byte charsets, a byte from 0x81 up is first tried together with the one after it, and
// alone if that fails.
std::string CharsetDecoder::Decode(uint32_t charsetId, std::string_view bytes) {
  std::string out;
  const bool twoByte = charsetId == DF_CHARSET_SHIFT_JIS || charsetId == DF_CHARSET_GB2312 ||
                       charsetId == DF_CHARSET_HANGUL || charsetId == DF_CHARSET_BIG5;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    // A lead byte at the very end has no partner and falls through to the single-byte call.
    if (twoByte && byte >= 0x81 && i + 1 < bytes.size()) {
      const auto trail = static_cast<uint8_t>(bytes[i + 1]);
      std::string pair;
      // iconv gets both bytes, so in Shift-JIS the single-byte katakana 0xB1 followed by 0x41
      // comes back as two characters, and skipping both is still right.
      Append(pair, charsetId, static_cast<uint16_t>(byte << 8 | trail));
      // On a failed pair only the first byte is used up: 0x81 0x20 in Shift-JIS gives U+FFFD and a
      // space, so the good byte after a damaged one survives.
      if (pair != "\xEF\xBF\xBD") {
        out += pair;
        ++i;
        continue;
      }
    }
    Append(out, charsetId, byte);
  }
  return out;
}

// Decodes a whole string by the name of its code page, which must not be null. It hands iconv the
// string in one piece instead of guessing at character lengths, so UTF-8 works as well.
std::string CharsetDecoder::DecodeNamed(const char* codePageName, std::string_view bytes) {
  std::string out;
  if (const ByteCodePage* page = ByteCodePageNamed(codePageName)) {
    for (const char c : bytes) AppendByte(out, *page, static_cast<uint8_t>(c));
    return out;
  }
  auto* cd = static_cast<iconv_t>(Descriptor(codePageName));
  if (cd == nullptr) {
    // Without a converter the ASCII part is still readable, and each other byte becomes one
    // U+FFFD.
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) {
        out += c;
      } else {
        AppendUtf8(out, kReplacement);
      }
    }
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // iconv takes a pointer to non-const input but does not write through it.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[256];
  // Each turn fills the buffer at most once. E2BIG only means that it is full, and the next turn
  // goes on from where `in` now points.
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Appended before the result is looked at, because characters converted ahead of a bad byte
    // are already in the buffer.
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      // Not a character of the code page, or cut off at the end.
      AppendUtf8(out, kReplacement);
      // Steps over one byte and starts afresh, so the loop ends even on pure garbage: 41 FF 42
      // read as UTF-8 gives A, U+FFFD, B.
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace dfhost
