/*
 * Checks the rules a guest meets on the way to speaking: a name is held against the taken ones, a
 * line is cleaned, a place in the book is given and lost again, and the pace is limited. The two
 * Fault functions return an empty string for success and give the text in the PC set through their
 * last argument. Times are passed in as plain numbers, so no test waits on a clock.
 */
#include "web/guest_book.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(GuestName, RefusesTheBoardsNamesMarkupAndTooLong) {
  const std::vector<std::string> taken = {"ANN SMITH", "Sysop Sam", "Web"};
  struct Case {
    const char* Typed;
    // True when the name is accepted, that is when the fault must come back empty.
    bool Taken;
  };
  const Case cases[] = {
      {"Visitor", true},       {"  Ann", true},
      {"ann  smith", false},  // the same name to a caller's eye
      {"sysopsam", false},     {"ALL", false},
      {"web", false},          {"<b>x</b>", false},
      {"A\x1b[5mB", false},    {"", false},
      {"   ", false},          {"abcdefghijklmnopqrstu", false},  // 21
      {"Zo\xC3\xAB", true},                                       // UTF-8 with a PC letter
      {"\xE2\x98\x83", false},                                    // a snowman: the PC has none
  };
  for (const Case& c : cases) {
    std::string pc;
    EXPECT_EQ(GuestNameFault(c.Typed, taken, pc).empty(), c.Taken) << c.Typed;
  }
  std::string pc;
  ASSERT_EQ(GuestNameFault("Zo\xC3\xAB", taken, pc), "");
  EXPECT_EQ(pc, "Zo\x89");  // ë in the PC's set
}

TEST(GuestName, ACallerNamedAsTheGuestIsShownIsTaken) {
  std::string pc;
  EXPECT_FALSE(GuestNameFault("Ann", {"ANN@WEB"}, pc).empty());
}

TEST(GuestLine, ControlsDefusedWidthKept) {
  std::string pc;
  ASSERT_EQ(GuestLineFault("hi \x1b[2J there\x07", 40, pc), "");
  EXPECT_EQ(pc, "hi ?[2J there?");
  EXPECT_FALSE(GuestLineFault(std::string(41, 'x'), 40, pc).empty());
  EXPECT_FALSE(GuestLineFault("   ", 40, pc).empty());
  // A character the PC lacks refuses a name but not a line: its three bytes become one question
  // mark.
  ASSERT_EQ(GuestLineFault("snow \xE2\x98\x83!", 40, pc), "");
  EXPECT_EQ(pc, "snow ?!");
}

TEST(GuestBook, BoundedOneNameEachAndIdleOnesGo) {
  GuestBook book(2, 1, 1, 1000);
  std::string a, b, c;
  ASSERT_EQ(book.Admit("Ann", 0, a), "");
  EXPECT_FALSE(book.Admit("ANN", 0, b).empty());
  ASSERT_EQ(book.Admit("Bob", 0, b), "");
  EXPECT_FALSE(book.Admit("Cy", 0, c).empty());  // full
  EXPECT_NE(a, b);
  EXPECT_EQ(book.Find("nonsense", 0), nullptr);
  // Find counts as activity. At 1500 Ann has been idle for 600 and stays, while Bob, not seen
  // since 0, goes.
  ASSERT_NE(book.Find(a, 900), nullptr);
  EXPECT_EQ(book.ExpireIdle(1500), std::vector<std::string>{"Bob"});
  EXPECT_EQ(book.Find(b, 1500), nullptr);
  EXPECT_EQ(book.Admit("Cy", 1500, c), "");
  EXPECT_EQ(book.Clear().size(), 2u);
  EXPECT_EQ(book.Find(a, 1500), nullptr);
}

TEST(GuestPace, BurstThenRate) {
  GuestPace pace(2, 1);
  EXPECT_TRUE(pace.Take(0));
  EXPECT_TRUE(pace.Take(0));
  EXPECT_FALSE(pace.Take(10));
  // Both places were used up at 0; by 1010 one has come back, and taking it leaves nothing at
  // 1020.
  EXPECT_TRUE(pace.Take(1010));
  EXPECT_FALSE(pace.Take(1020));
}

}  // namespace
}  // namespace tvx
