/*
 * Parses DOOR32.SYS texts, sound and broken, and checks the session values they give. Lines are
 * taken by position, and a missing or unusable one leaves a default instead of stopping the parse.
 * The second test turns the parsed values into an exit info record, whose narrower fields limit
 * what they can carry.
 */
#include "records/door32_sys.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(Door32SysTest, EachFileGivesTheSessionWhatItSays) {
  // CallerName is the alias, or the real name where the alias is empty or blank. Emulation 1, 3
  // and 4 count as ANSI, 2 as AVATAR and 0 as neither.
  struct Case {
    const char* Name;
    std::string Text;
    int CommType, Handle;
    uint32_t Baud;
    std::string CallerName;
    uint16_t Security;
    int32_t Minutes;
    bool Ansi, Avatar;
    int Node;
  } cases[] = {
      {"telnet, ANSI",
       "2\r\n7\r\n38400\r\nBoard 1.0\r\n12\r\nAnn Lee\r\nannie\r\n50\r\n60\r\n1\r\n3\r\n", 2, 7,
       38400, "annie", 50, 60, true, false, 3},
      {"LF only, local, plain", "0\n0\n0\nB\n1\nBob Roe\n\n10\n5\n0\n12\n", 0, 0, 0, "Bob Roe", 10,
       5, false, false, 12},
      {"serial, AVATAR", "1\r\n4\r\n2400\r\nB\r\n1\r\nCal\r\nCally\r\n20\r\n30\r\n2\r\n99\r\n", 1,
       4, 2400, "Cally", 20, 30, false, true, 99},
      {"RIP and MaxGraphics are ANSI", "2\n5\n0\nB\n1\nDee\nD\n1\n1\n3\n1\n", 2, 5, 0, "D", 1, 1,
       true, false, 1},
      {"trailing spaces, alias all blanks", "2\n5\n0\nB\n1\n  Eve Ray   \n    \n1\n0\n4\n1\n", 2, 5,
       0, "Eve Ray", 1, 0, true, false, 1},
      {"minutes 99999, node 100", "2\n5\n0\nB\n1\nF\nF\n1\n99999\n1\n100\n", 2, 5, 0, "F", 1, 99999,
       true, false, 0},
      {"missing lines", "2\r\n9\r\n", 2, 9, 0, "", 0, 0, false, false, 0},
      {"junk numbers", "x\n-5x\n9600baud\nB\n1\nG\n\n-3\nlots\n1\nnode\n", 0, -1, 0, "G", 0, 0,
       true, false, 0},
      {"empty", "", 0, -1, 0, "", 0, 0, false, false, 0},
  };
  // In "junk numbers", the handle "-5x" gives -1, while "9600baud" and the security of -3 give 0.
  // Node 99 is kept but 100 becomes 0.
  for (const Case& c : cases) {
    Door32Info d = ParseDoor32(c.Text);
    EXPECT_EQ(d.CommType, c.CommType) << c.Name;
    EXPECT_EQ(d.Handle, c.Handle) << c.Name;
    EXPECT_EQ(d.Baud, c.Baud) << c.Name;
    EXPECT_EQ(d.CallerName(), c.CallerName) << c.Name;
    EXPECT_EQ(d.Security, c.Security) << c.Name;
    EXPECT_EQ(d.MinutesLeft, c.Minutes) << c.Name;
    EXPECT_EQ(d.Ansi(), c.Ansi) << c.Name;
    EXPECT_EQ(d.Avatar(), c.Avatar) << c.Name;
    EXPECT_EQ(d.Node, c.Node) << c.Name;
  }
}

TEST(Door32SysTest, TheExitInfoRecordCarriesItForTheStatusLine) {
  Door32Info d = ParseDoor32(
      "2\n7\n115200\nBoard\n12\nAnn Lee With A Very Long Name Indeed "
      "Yes\nannie\n50\n70000\n2\n3\n");
  ExitInfoRecord r = d.AsExitInfo();
  // The speed of 115200 and the 70000 minutes are both held at 65535 rather than wrapping round.
  EXPECT_EQ(r.Baud(), 65535);
  EXPECT_EQ(r.UserName(), "annie");
  EXPECT_EQ(r.Handle(), "annie");
  EXPECT_EQ(r.Security(), 50);
  EXPECT_EQ(r.TimeLeft(), 65535);
  EXPECT_TRUE(r.AvatarMode());
  EXPECT_FALSE(r.AnsiMode());
  EXPECT_EQ(r.Location(), "");
  d.Alias.clear();
  // Without an alias the real name takes its place, cut to 35 characters, while the handle stays
  // empty.
  EXPECT_EQ(d.AsExitInfo().UserName(), "Ann Lee With A Very Long Name Indee");
  EXPECT_EQ(d.AsExitInfo().Handle(), "");
}

}  // namespace
}  // namespace tvx
