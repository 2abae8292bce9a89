/*
 * Checks the translation between code page 437 bytes and Unicode: chosen glyphs against their code
 * points and UTF-8 bytes, all 256 codes for control characters, and the upper half for a round
 * trip. The tests share no state and can run in any order.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace tvx {
namespace {

TEST(Cp437Test, GlyphsOfThePcCharacterSet) {
  struct Case {
    uint8_t pc;
    char32_t unicode;
    const char* utf8;
  };
  const Case cases[] = {
      {0x41, U'A', "A"},
      {0xB3, 0x2502, "\xE2\x94\x82"},
      {0xFE, 0x25A0, "\xE2\x96\xA0"},
      {0x01, 0x263A, "\xE2\x98\xBA"},
      {0x1B, 0x2190, "\xE2\x86\x90"},
      {0x07, 0x2022, "\xE2\x80\xA2"},
      {0x82, 0x00E9, "\xC3\xA9"},
      {0xC9, 0x2554, "\xE2\x95\x94"},
      {0xDB, 0x2588, "\xE2\x96\x88"},
      {0xE1, 0x00DF, "\xC3\x9F"},
      {0x7F, 0x2302, "\xE2\x8C\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.pc), c.unicode) << int(c.pc);
    EXPECT_EQ(Cp437ToUtf8(c.pc), c.utf8) << int(c.pc);
  }
}

TEST(Cp437Test, NoCodeReachesTheTerminalAsAControl) {
  std::set<char32_t> upper;
  for (int ch = 0; ch < 256; ++ch) {
    char32_t u = Cp437ToUnicode(static_cast<uint8_t>(ch));
    EXPECT_GE(u, 0x20u) << ch;
    // 0x7F to 0x9F are DEL and the C1 controls, so they are shut out beside the C0 codes below
    // 0x20.
    EXPECT_FALSE(u >= 0x7F && u < 0xA0) << ch;
    for (unsigned char byte : Cp437ToUtf8(static_cast<uint8_t>(ch))) EXPECT_GE(byte, 0x20) << ch;
    if (ch >= 0x80) upper.insert(u);
  }
  EXPECT_EQ(upper.size(), 128u);  // the upper half is one to one
}

TEST(Cp437Test, TypedCharactersMapBack) {
  for (int ch = 0x80; ch < 256; ++ch) {
    EXPECT_EQ(Cp437FromUnicode(Cp437ToUnicode(static_cast<uint8_t>(ch))), ch);
  }
  // Plain ASCII maps to itself, and -1 marks a character outside the set.
  EXPECT_EQ(Cp437FromUnicode(U'q'), 'q');
  EXPECT_EQ(Cp437FromUnicode(0x20AC), -1);  // the euro sign has no PC code
}

}  // namespace
}  // namespace tvx
