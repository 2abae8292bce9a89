/*
 * Checks when two spellings count as one caller's name. CallerNameKey reduces a name to a key, and
 * SameCallerName has to agree with that reduction, except that names with nothing left in them
 * match nobody, not even each other.
 */
#include "platform/caller_name_key.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(CallerNameKey, NamesThatLookAlikeAreOneName) {
  struct Case {
    const char* What;
    std::string A, B;
    bool Same;
  };
  const std::string sysop = "Jo Sysop";
  // The limit of 35 counts inner blanks but not leading ones. "Jo Sysop" has 8 characters: after
  // 30 blanks the X is the 39th and is cut, after 26 it is the 35th and still makes another name.
  const Case cases[] = {
      {"as written", sysop, "Jo Sysop", true},
      {"in any case", sysop, "JO sysop", true},
      {"blanks around", sysop, "   Jo Sysop  ", true},
      {"blanks between", sysop, "Jo    Sysop", true},
      {"no blank", sysop, "JoSysop", true},
      {"the PC's hard blank", sysop, "Jo\xFFSysop", true},
      {"control codes", sysop, "Jo\x01 Sys\x7Fop", true},
      {"past the 35th character", sysop, "Jo Sysop" + std::string(30, ' ') + "X", true},
      {"leading blanks are not counted in the 35", sysop,
       std::string(10, ' ') + "Jo Sysop" + std::string(27, ' ') + "X", true},
      {"a letter more within 35", sysop, "Jo Sysop" + std::string(26, ' ') + "X", false},
      {"another letter", sysop, "Jo Sysup", false},
      // Only ASCII is folded, as the door folds it: the PC's \x94 is not \x99.
      {"PC letters keep their case", "J\x94 Sysop", "J\x99 SYSOP", false},
      {"a PC letter is not its plain letter", sysop, "J\x94 Sysop", false},
      {"nothing is nobody's name", "", "", false},
      {"blanks are nobody's name", "  ", " \xFF ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameCallerName(c.A, c.B), c.Same) << c.What;
    EXPECT_EQ(SameCallerName(c.B, c.A), c.Same) << c.What;
  }
  EXPECT_EQ(CallerNameKey("  Jo  sysop\xFF"), "JOSYSOP");
  EXPECT_EQ(CallerNameKey(std::string(40, 'a')), std::string(35, 'A'));
}

}  // namespace
}  // namespace tvx
