/*
 * Checks the number, padding, case and parsing helpers against literal results. The tests share no
 * state, so each can be read or changed alone. Together they fix two rules of the helpers that
 * build text to a length: a negative length counts as zero, and no result grows past 255
 * characters.
 */
#include "platform/text_utils.h"

#include <gtest/gtest.h>

#include <climits>

namespace tvx {
namespace {

TEST(NumText, PositiveNegativeAndZero) {
  EXPECT_EQ(NumText(0), "0");
  EXPECT_EQ(NumText(42), "42");
  EXPECT_EQ(NumText(-5), "-5");
  EXPECT_EQ(NumText(-1234), "-1234");
  EXPECT_EQ(NumText(INT32_MAX), "2147483647");
  // INT32_MIN has no positive counterpart in 32 bits, so digits taken after a plain negation would
  // overflow here.
  EXPECT_EQ(NumText(INT32_MIN), "-2147483648");
}

TEST(HexText, LeadingZerosAndUpperCase) {
  EXPECT_EQ(HexText(0x1234, 8), "00001234");
  EXPECT_EQ(HexText(0x1234, 4), "1234");
  EXPECT_EQ(HexText(0xABCDEF01u, 8), "ABCDEF01");
  EXPECT_EQ(HexText(0x1000, 4), "1000");
  EXPECT_EQ(HexText(0x12345, 4), "2345");  // only the chosen low digits
  EXPECT_EQ(HexText(0xF, 1), "F");
  EXPECT_EQ(HexText(0, 4), "0000");
}

TEST(RepeatChar, CountsAndLimits) {
  EXPECT_EQ(RepeatChar('-', 0), "");
  EXPECT_EQ(RepeatChar('-', -3), "");
  EXPECT_EQ(RepeatChar('-', 3), "---");
  // 0xC4 is negative where char is signed; it must still be repeated as the same byte.
  EXPECT_EQ(RepeatChar('\xC4', 70), std::string(70, '\xC4'));
  EXPECT_EQ(RepeatChar('x', 1000).size(), 255u);
}

TEST(Spaces, CountsAndLimits) {
  EXPECT_EQ(Spaces(0), "");
  EXPECT_EQ(Spaces(-3), "");
  EXPECT_EQ(Spaces(80), std::string(80, ' '));
  EXPECT_EQ(Spaces(300), std::string(255, ' '));
}

TEST(PadText, ShortLongAndZeroWidth) {
  EXPECT_EQ(PadText("abc", 5, '.'), "abc..");
  EXPECT_EQ(PadText("abcdefg", 5, '.'), "abcde");
  EXPECT_EQ(PadText("abcde", 5, '.'), "abcde");
  EXPECT_EQ(PadText("abc", 0, '.'), "");
  EXPECT_EQ(PadText("", 3, ' '), "   ");
  EXPECT_EQ(PadText("abc", -2, ' '), "");
  EXPECT_EQ(PadText("x", 300, ' ').size(), 255u);
}

TEST(UpperCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("quit"), "QUIT");
  EXPECT_EQ(UpperCase("Quiet 123 /x"), "QUIET 123 /X");
  EXPECT_EQ(UpperCase("\x82"), "\x82");  // é stays é
  // All 128 bytes from 0x80 up, each of which must come back unchanged. The counter is an int
  // because a char could not reach 256.
  std::string high;
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  EXPECT_EQ(UpperCase(high), high);
  // These four are the direct neighbours of a-z and A-Z, so a range check off by one would change
  // one of them.
  EXPECT_EQ(UpperCase("`{@["), "`{@[");
}

TEST(CutText, FirstCharacters) {
  EXPECT_EQ(CutText("abcdef", 3), "abc");
  EXPECT_EQ(CutText("ab", 3), "ab");
  EXPECT_EQ(CutText("ab", 0), "");
}

TEST(TwoDigits, LeadingZero) {
  EXPECT_EQ(TwoDigits(5), "05");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(10), "10");
  EXPECT_EQ(TwoDigits(99), "99");
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

TEST(IntegerOfText, SignsSpacesAndWhatIsNoNumber) {
  struct Case {
    const char* Text;
    bool Valid;
    int32_t Value;
  };
  const Case cases[] = {
      {"5", true, 5},
      {"+5", true, 5},
      {"-5", true, -5},
      {"  12", true, 12},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"5 ", false, 0},
      {"5x", false, 0},
      {"+-5", false, 0},
      {"x", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so the second check proves that a failed parse stores 0 instead of
    // leaving the caller's value alone.
    int32_t value = 99;
    EXPECT_EQ(IntegerOfText(c.Text, value), c.Valid) << c.Text;
    EXPECT_EQ(value, c.Value) << c.Text;
  }
}

}  // namespace
}  // namespace tvx
