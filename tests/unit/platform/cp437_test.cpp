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

// What a typed character becomes where the PC set has no code for it.
TEST(Cp437Test, NearestPcTextOfCharactersThePcLacks) {
  struct Case {
    char32_t Typed;
    std::string Pc;
  };
  const Case cases[] = {
      {U'\u00F8', "o"},
      {U'\u00D8', "O"},
      {U'\u0141', "L"},
      {U'\u0142', "l"},
      {U'\u20AC', "EUR"},
      {U'\u0153', "oe"},
      {U'\u0152', "OE"},
      {U'\u00DE', "TH"},
      {U'\u0110', "D"},
      {U'\u0131', "i"},
      {U'\u0159', "r"},
      {U'\u015F', "s"},
      {U'\u0219', "s"},
      {U'\u1EBF', "\x88"},
      {U'\u01D6', "\x81"},
      {U'\u00E3', "a"},
      {U'\u2018', "'"},
      {U'\u2019', "'"},
      {U'\u201C', "\""},
      {U'\u201E', "\""},
      {U'\u2013', "-"},
      {U'\u2014', "-"},
      {U'\u2212', "-"},
      {U'\u2026', "..."},
      // The PC's own: ß and Æ stay themselves, ASCII too.
      {U'\u00DF', "\xE1"},
      {U'\u00C6', "\x92"},
      {U'\u00E9', "\x82"},
      {U'q', "q"},
      // Nothing near: an emoji, a CJK letter, a PC glyph that is a control code.
      {U'\U0001F600', ""},
      {U'\u4E2D', ""},
      {U'\u263A', ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestPcText(c.Typed), c.Pc) << std::hex << c.Typed;
  // Every letter of Latin-1 and Latin Extended-A comes as one; none comes as a control,
  // none longer than its UTF-8 (typed text never grows), the PC's own first.
  for (char32_t cp = 0x80; cp < 0x3000; ++cp) {
    const std::string pc = NearestPcText(cp);
    if (cp >= 0xC0 && cp < 0x180) {
      EXPECT_FALSE(pc.empty()) << std::hex << cp;
    }
    EXPECT_LE(pc.size(), Utf8Encode(cp).size()) << std::hex << cp;
    for (char b : pc) EXPECT_GE(static_cast<unsigned char>(b), 0x20) << std::hex << cp;
    const int own = Cp437FromUnicode(cp);
    if (own >= 0) {
      EXPECT_EQ(pc, std::string(1, static_cast<char>(own))) << std::hex << cp;
    }
  }
}

}  // namespace
}  // namespace tvx
