// Character codes as the filter sends them, turned into UTF-8.
//
// The filter sends the bytes of the document: one code per single-byte
// character, lead byte * 256 + trail byte for a two-byte one. Which code page
// they belong to follows from the character set id of the font (Windows
// documents) or from the document's byte order (Macintosh documents, whose
// text is Mac Roman). Fonts with symbol layouts have no code page; their
// bullets are mapped to look-alike characters.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "deckfilter/protocol.h"

namespace dfhost {

// The iconv name of the code page behind a character set id (DF_CHARSET_);
// Windows Western for ids the filter does not name.
const char* CodePageName(uint32_t charsetId);

// The iconv name of a code page as property sets name it (1252, 932,
// 10000 for Mac Roman, 65001 for UTF-8, ...); null for code pages that have
// no single-byte or double-byte form here (UTF-16) or that are unknown.
const char* PropertyCodePageName(uint16_t codePage);

// Fonts whose characters are pictures rather than letters.
enum class SymbolFont { None, Symbol, Wingdings, Dingbats };
SymbolFont SymbolFontOf(std::string_view faceName);

// The look-alike of a character of a symbol font, or 0 when there is none.
char32_t SymbolLookAlike(SymbolFont font, uint8_t code);

void AppendUtf8(std::string& out, char32_t c);

// Converts codes of Windows Western and Mac Roman from tables of its own,
// and those of other code pages with one iconv descriptor per code page,
// opened on first use and kept for the decoder's life.
class CharsetDecoder {
 public:
  CharsetDecoder() = default;
  ~CharsetDecoder();
  CharsetDecoder(const CharsetDecoder&) = delete;
  CharsetDecoder& operator=(const CharsetDecoder&) = delete;

  // Appends the UTF-8 of one character code; U+FFFD when the code page has
  // no such character. Codes above 0xFF are lead byte first.
  void Append(std::string& out, uint32_t charsetId, uint16_t code);
  // A byte string (a face name, a property) in one code page.
  std::string Decode(uint32_t charsetId, std::string_view bytes);
  // A byte string in the code page of that iconv name (a static string, as
  // CodePageName and PropertyCodePageName give); U+FFFD for each byte that
  // is not a character there.
  std::string DecodeNamed(const char* codePageName, std::string_view bytes);

 private:
  void* Descriptor(const char* codePageName);
  void Convert(std::string& out, const char* codePageName, uint16_t code);
  std::map<const char*, void*> descriptors_;
  // What each byte 0x80..0xFF of a code page reads as, found on first use:
  // most text is single bytes, and each would be an iconv call.
  struct ByteTable {
    std::array<std::string, 128> utf8;
    std::bitset<128> known;
  };
  std::map<const char*, ByteTable> byteTables_;
};

}  // namespace dfhost
