// The code pages decoded from tables of the host's own read every byte as
// glibc's iconv does.
#include "host/io/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace dfhost {
namespace {

// What iconv makes of one byte: its UTF-8, or U+FFFD where it refuses it.
std::string IconvByte(const char* codePage, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-8", codePage);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << codePage;
  char in[1] = {static_cast<char>(byte)};
  char out[16];
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1) || inLeft != 0) return "\xEF\xBF\xBD";
  return std::string(out, static_cast<size_t>(outPtr - out));
}

struct TableCodePage {
  uint32_t charsetId;
  const char* name;
};

class TableCodePages : public testing::TestWithParam<TableCodePage> {};

TEST_P(TableCodePages, ReadEveryByteAsIconvDoes) {
  const TableCodePage page = GetParam();
  ASSERT_STREQ(CodePageName(page.charsetId), page.name);
  CharsetDecoder decoder;
  std::string all;
  std::string expectedAll;
  for (unsigned value = 0; value < 256; ++value) {
    const auto byte = static_cast<uint8_t>(value);
    const std::string expected = IconvByte(page.name, byte);
    std::string character;
    decoder.Append(character, page.charsetId, byte);
    EXPECT_EQ(character, expected) << page.name << " byte " << value;
    EXPECT_EQ(decoder.DecodeNamed(page.name, std::string(1, static_cast<char>(byte))), expected)
        << page.name << " byte " << value;
    all += static_cast<char>(byte);
    expectedAll += expected;
  }
  // A whole string, refused bytes among the others, as a property's is.
  EXPECT_EQ(decoder.DecodeNamed(page.name, all), expectedAll);
  EXPECT_EQ(decoder.Decode(page.charsetId, all), expectedAll);
}

INSTANTIATE_TEST_SUITE_P(WesternAndMacRoman, TableCodePages,
                         testing::Values(TableCodePage{DF_CHARSET_WESTERN, "CP1252"},
                                         TableCodePage{DF_CHARSET_MAC_ROMAN, "MACINTOSH"}));

}  // namespace
}  // namespace dfhost
