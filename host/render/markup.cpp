/*
 * Makes text fit for XML and HTML, byte by byte, in element content and in quoted attributes
 * alike.
 */
#include "markup.h"

namespace dfhost::render::detail {

std::string EscapeMarkup(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
        out += ' ';
        break;
      default:
        // Bytes of multibyte UTF-8 characters may be negative as plain char; without the cast they
        // would be dropped as control characters.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\n') out += c;
        break;
    }
  }
  return out;
}

}  // namespace dfhost::render::detail
