#include "tools/caller_names.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(CallerNames, ReadInTheCallersCharacterSet) {
  struct Case {
    const char* What;
    std::string Typed;
    bool Utf8;
    std::string Name;
  };
  const Case cases[] = {
      // Æ is the PC's 92h; ø it has not: its plain letter stands in.
      {"utf-8, letters the PC has and lacks", "Bj\xC3\xB8rn \xC3\x86r\xC3\xB8", true,
       "Bjorn \x92ro"},
      {"utf-8 accents", "Andr\xC3\xA9 M\xC3\xBCller", true, "Andr\x82 M\x81ller"},
      // Beyond Latin-1 too: Ł, Ż, ć have their plain letters, ó is the PC's A2h.
      {"utf-8, letters beyond Latin-1", "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87", true,
       "Lukasz Z\xA2lc"},
      {"utf-8, a no-break space is none",
       "a\xC2\xA0"
       "b",
       true, "ab"},
      {"the PC's set as typed", "Andr\x82 M\x81ller", false, "Andr\x82 M\x81ller"},
      {"a broken sequence is left out", "A\xC3 B\xE2\x94", true, "A B"},
      {"no PC letter at all", "\xE4\xB8\xAD\xE6\x96\x87", true, ""},
      {"box drawing comes through as the PC's", "\xE2\x94\x80x", true, "\xC4x"},
      {"blanks trimmed", "  ann lee  ", true, "ann lee"},
      {"control codes and 255 are left out",
       "a\x01\x7f\xFF"
       "b",
       false, "ab"},
      {"cut at 35", std::string(40, 'x'), true, std::string(35, 'x')},
      {"lead bytes alone are broken", std::string(20, '\xC3'), true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NameInPcCharset(c.Typed, c.Utf8), c.Name) << c.What;
  std::string long8;
  for (int i = 0; i < 40; ++i) long8 += "\xC3\xA9";
  EXPECT_EQ(NameInPcCharset(long8, true), std::string(35, '\x82'));
}

TEST(CallerNames, BackspaceTakesAWholeCharacter) {
  struct Case {
    std::string Typed, Left;
  };
  const Case cases[] = {
      {"ab", "a"},
      {"a\xC3\xB8", "a"},          // ø: two bytes
      {"a\xE2\x94\x80", "a"},      // ─: three
      {"a\xF0\x9F\x98\x80", "a"},  // an emoji: four
      {"a\x94", "a"},              // the PC's ö: one byte
      {"a\xC3", "a"},              // half a sequence
      {"\x82\x94", "\x82"},        // two PC letters that are no UTF-8
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string typed = c.Typed;
    EraseLastTyped(typed);
    EXPECT_EQ(typed, c.Left) << testing::PrintToString(c.Typed);
  }
}

}  // namespace
}  // namespace tvx
