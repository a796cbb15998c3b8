// Number, payload and string formatting of trace lines.
#include <gtest/gtest.h>

#include <cstring>

#include "host/trace/trace_recorder.h"

namespace dfhost {
namespace {

// The value is the raw 32-bit word, so negative cases are cast to unsigned first.
struct NumberCase {
  uint32_t value;
  const char* text;
};

class FormatNumberTest : public testing::TestWithParam<NumberCase> {};

// Decimal covers -32768 to 65535, with the word read as signed for the negative part. Everything
// else is hex with eight digits.
TEST_P(FormatNumberTest, DecimalInsideTheRangeHexOutside) {
  EXPECT_EQ(FormatNumber(GetParam().value), GetParam().text);
}

// The cases step over both edges: 65535 is decimal and 65536 hex, -32768 is decimal and -32769
// hex. 0xFFFF0001 would be -65535, which is below the range, so it stays hex.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, FormatNumberTest,
    testing::Values(NumberCase{0, "0"}, NumberCase{1, "1"}, NumberCase{65535, "65535"},
                    NumberCase{65536, "0x00010000"},
                    NumberCase{static_cast<uint32_t>(-1), "-1"},
                    NumberCase{static_cast<uint32_t>(-32768), "-32768"},
                    NumberCase{static_cast<uint32_t>(-32769), "0xFFFF7FFF"},
                    NumberCase{0xFFFF0001u, "0xFFFF0001"},
                    NumberCase{0x7FFFFFFFu, "0x7FFFFFFF"},
                    NumberCase{0x80000000u, "0x80000000"},
                    NumberCase{0x10000002u, "0x10000002"}, NumberCase{0x0000ABCDu, "43981"}));

// The second argument is a least number of digits, not counting the 0x.
TEST(FormatHex, PadsToTheMinimumWidthInUpperCase) {
  EXPECT_EQ(FormatHex(0x30A, 3), "0x30A");
  EXPECT_EQ(FormatHex(0xD, 2), "0x0D");
  EXPECT_EQ(FormatHex(0x41, 4), "0x0041");
  EXPECT_EQ(FormatHex(0x30100, 8), "0x00030100");
  EXPECT_EQ(FormatHex(0xabc, 3), "0xABC");
  // A wider value is never cut.
  EXPECT_EQ(FormatHex(0x1234, 3), "0x1234");
  EXPECT_EQ(FormatHex(0x100, 2), "0x100");
}

struct WordsCase {
  std::vector<uint32_t> words;
  const char* text;
};

class FormatWordsTest : public testing::TestWithParam<WordsCase> {};

// FormatWords takes its length in bytes, hence the factor of 4.
TEST_P(FormatWordsTest, FoldsRunsOfFourOrMoreZeros) {
  const auto& words = GetParam().words;
  EXPECT_EQ(FormatWords(words.data(), words.size() * 4), GetParam().text);
}

// Three zeros are written out and four become "0*4", with the run length after the star. Each run
// is judged alone, so in the case with a 1 in the middle the first four zeros fold and the last
// three do not. Other words follow the rules of FormatNumber, as -2880 shows.
INSTANTIATE_TEST_SUITE_P(
    Runs, FormatWordsTest,
    testing::Values(WordsCase{{1}, "1"}, WordsCase{{0, 0, 0}, "0 0 0"},
                    WordsCase{{0, 0, 0, 0}, "0*4"}, WordsCase{{5, 0, 0, 0, 7}, "5 0 0 0 7"},
                    WordsCase{{5, 0, 0, 0, 0, 7}, "5 0*4 7"},
                    WordsCase{{0, 0, 0, 0, 0, 9}, "0*5 9"}, WordsCase{{9, 0, 0, 0, 0}, "9 0*4"},
                    WordsCase{{0, 0, 0, 0, 1, 0, 0, 0}, "0*4 1 0 0 0"},
                    WordsCase{{0x12FFFFFFu, static_cast<uint32_t>(-2880)}, "0x12FFFFFF -2880"},
                    WordsCase{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "0*12"}));

// The bytes are copied from real words, so the expected text holds whatever the byte order of the
// host.
TEST(FormatWords, ReadsWordsInHostByteOrder) {
  unsigned char bytes[8];
  const uint32_t words[2] = {0x01020304u, 48};
  std::memcpy(bytes, words, sizeof bytes);
  EXPECT_EQ(FormatWords(bytes, sizeof bytes), "0x01020304 48");
}

// On a little-endian host the two remaining bytes are 02 01, and with the upper half filled with
// zeros they make 0x0102 = 258. A length of 0 gives an empty string.
TEST(FormatWords, PrintsATrailingPartialWordZeroExtended) {
  const uint32_t words[2] = {7, 0x00000102u};
  // Six bytes: the word 7, then the first two bytes of 0x102 in host order.
  EXPECT_EQ(FormatWords(words, 6), "7 258");
  EXPECT_EQ(FormatWords(words, 0), "");
}

// The bytes are a std::string so that a case can hold a NUL in the middle.
struct StringCase {
  std::string bytes;
  size_t limit;
  const char* text;
};

class FormatStringTest : public testing::TestWithParam<StringCase> {};

// Only a pointer and a limit are passed, so the formatter must find the end itself: the first NUL
// or the limit, whichever comes first.
TEST_P(FormatStringTest, EscapesQuotesBackslashesAndNonPrintableBytes) {
  EXPECT_EQ(FormatString(GetParam().bytes.data(), GetParam().limit), GetParam().text);
}

// Space and tilde, the ends of the printable ASCII range, stay as they are, while their neighbours
// 0x1F and 0x7F are escaped. A UTF-8 letter is escaped byte by byte. The case with an embedded NUL
// gives its length of 5, since a plain literal would already end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Escapes, FormatStringTest,
    testing::Values(StringCase{"Times New Roman", 32, "\"Times New Roman\""},
                    StringCase{"a\"b", 32, "\"a\\\"b\""}, StringCase{"a\\b", 32, "\"a\\\\b\""},
                    StringCase{"\x05SummaryInformation", 64, "\"\\x05SummaryInformation\""},
                    StringCase{"soulign\xC3\xA9", 32, "\"soulign\\xC3\\xA9\""},
                    StringCase{"\x7F\x1F ~", 32, "\"\\x7F\\x1F ~\""},
                    StringCase{std::string("ab\0cd", 5), 32, "\"ab\""},
                    // No NUL within the limit: exactly `limit` bytes.
                    StringCase{"abcdef", 3, "\"abc\""}, StringCase{"", 32, "\"\""}));

}  // namespace
}  // namespace dfhost
