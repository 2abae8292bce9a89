/*
 * Checks the text layer of the IRC link in both directions: splitting a received line into prefix,
 * command and parameters, building a line to send, and cutting a byte stream into lines. Length
 * limits and stray line ends get the closest look, because a parameter must not turn into a second
 * command and a peer must not make a buffer grow without end. Nick comparison is tested apart from
 * these.
 */
#include "link/irc_line.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

struct ParseCase {
  const char* Line;
  bool Ok;
  const char* Prefix;
  const char* Command;
  std::vector<std::string> Params;
};

TEST(IrcLine, ParsesPrefixCommandParamsAndTrailing) {
  const ParseCase cases[] = {
      {"PING :irc.example.net", true, "", "PING", {"irc.example.net"}},
      {":ann!a@h PRIVMSG #retro :hello  there",
       true,
       "ann!a@h",
       "PRIVMSG",
       {"#retro", "hello  there"}},
      {":srv 001 me :Welcome", true, "srv", "001", {"me", "Welcome"}},
      {"privmsg #c ::-)", true, "", "PRIVMSG", {"#c", ":-)"}},
      {":srv 353 me = #c :a @b +c", true, "srv", "353", {"me", "=", "#c", "a @b +c"}},
      {"JOIN   #c   ", true, "", "JOIN", {"#c"}},
      {"CMD a b :", true, "", "CMD", {"a", "b", ""}},
      {"@time=2024;msgid=x :n!u@h PRIVMSG #c :tagged", true, "n!u@h", "PRIVMSG", {"#c", "tagged"}},
      {"@only-tags", false, "", "", {}},
      {":prefixonly", false, "prefixonly", "", {}},
      {"", false, "", "", {}},
  };
  for (const ParseCase& c : cases) {
    IrcMessage m;
    EXPECT_EQ(ParseIrcLine(c.Line, m), c.Ok) << c.Line;
    // After a refused line only the result counts; the fields of m are not compared.
    if (!c.Ok) continue;
    EXPECT_EQ(m.Prefix, c.Prefix) << c.Line;
    EXPECT_EQ(m.Command, c.Command) << c.Line;
    EXPECT_EQ(m.Params, c.Params) << c.Line;
  }
}

TEST(IrcLine, ALineLongerThanTheProtocolAllowsIsCutNotTrusted) {
  IrcMessage m;
  const std::string text(2000, 'x');
  ASSERT_TRUE(ParseIrcLine(":n PRIVMSG #c :" + text, m));
  // 510 is the protocol's 512 bytes less CR and LF. The part before the text takes 15, so 495 of
  // the 2000 x's remain.
  EXPECT_EQ(m.Params.back().size(), 510u - std::string(":n PRIVMSG #c :").size());
}

TEST(IrcLine, FormattedLinesCannotCarryASecondCommandAndFitTheLimit) {
  // CR and LF are dropped and the rest is kept, so QUIT stays part of the message text.
  EXPECT_EQ(FormatIrcLine("PRIVMSG", {"#c", "hi\r\nQUIT :bye"}), "PRIVMSG #c :hiQUIT :bye\r\n");
  EXPECT_EQ(FormatIrcLine("NICK", {"me"}), "NICK :me\r\n");
  // A middle parameter cannot grow into two.
  EXPECT_EQ(FormatIrcLine("JOIN", {"#c key", "x"}), "JOIN #c :x\r\n");
  // UTF-8 at the cut stays whole: 'é' is two bytes.
  std::string text;
  for (int i = 0; i < 400; ++i) text += "\xC3\xA9";
  const std::string line = FormatIrcLine("PRIVMSG", {"#c", text});
  EXPECT_LE(line.size(), kIrcLineMax);
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  const std::string body = line.substr(std::string("PRIVMSG #c :").size());
  // Without CR LF the body must be whole two-byte pairs, and its last byte must be 0xA9, the
  // second half of the character.
  EXPECT_EQ((body.size() - 2) % 2, 0u);
  EXPECT_EQ(static_cast<unsigned char>(body[body.size() - 3]), 0xA9);
}

TEST(IrcLine, TheReaderSplitsAStreamAndBoundsALineThatNeverEnds) {
  IrcLineReader reader;
  const std::string stream = "PING :a\r\nPRIVMSG #c :b\nPART";
  // Byte by byte, as a slow server would send it.
  for (char c : stream) reader.Feed(&c, 1);
  std::string line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "PING :a");
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "PRIVMSG #c :b");
  // "PART" has no line end yet, so it is held back until the next Feed completes it.
  EXPECT_FALSE(reader.Next(line));
  reader.Feed(" #c\r\n", 5);
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "PART #c");

  const std::string endless(100000, 'y');
  reader.Feed(endless.data(), endless.size());
  // The reader keeps the first kIrcLineMax bytes of the endless line and drops the rest up to its
  // line end, so the PING after it comes out whole.
  reader.Feed("\r\nPING :z\r\n", 11);
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.size(), kIrcLineMax);
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "PING :z");
  EXPECT_FALSE(reader.Next(line));
}

TEST(IrcLine, NicksCompareAsIrcFoldsThem) {
  EXPECT_EQ(NickOf("Ann!~a@host"), "Ann");
  EXPECT_EQ(NickOf("irc.example.net"), "irc.example.net");
  EXPECT_TRUE(SameNick("Ann[1]", "ann{1}"));
  EXPECT_TRUE(SameNick("A\\B~", "a|b^"));
  EXPECT_FALSE(SameNick("Ann", "Anne"));
  EXPECT_FALSE(SameNick("Ann", "Bnn"));
}

}  // namespace
}  // namespace tvx
