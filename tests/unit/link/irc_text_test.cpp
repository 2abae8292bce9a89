#include "link/irc_text.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(IrcText, FormattingCodesAreTakenOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"\x02"
       "bold"
       "\x02",
       "bold"},
      {"\x03"
       "4red\x03 plain",
       "red plain"},
      {"\x03"
       "04,12on blue",
       "on blue"},
      {"\x03"
       "123",
       "3"},  // two digits at most
      {"\x03"
       "4,text",
       ",text"},           // a comma with no colour behind it is text
      {"\x03,5x", ",5x"},  // a bare ^C ends colour; the comma stays
      {"\x04"
       "FF0000hex",
       "hex"},
      {"\x16rev\x12"
       "erse\x0Freset",
       "reversereset"},
      {"\x1Dital\x1Funder\x1Estrike\x11mono", "italunderstrikemono"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripIrcFormatting(c.first), c.second) << c.first;
}

TEST(IrcText, Utf8BecomesPcCharactersAndBackWhatThePcLacksIsDropped) {
  EXPECT_EQ(Utf8ToCp437Text("caf\xC3\xA9 \xE2\x96\x88"), "caf\x82 \xDB");
  EXPECT_EQ(Utf8ToCp437Text("a\xE2\x82\xAC"
                            "b"),
            "aEURb");  // euro: no PC code, so its nearest letters
  EXPECT_EQ(Utf8ToCp437Text("a\xC3(\xFF\xC0\xAF"
                            "b"),
            "a(b");                                      // broken, overlong
  EXPECT_EQ(Utf8ToCp437Text("\xF0\x9F\x98\x80!"), "!");  // emoji
  EXPECT_EQ(Cp437ToUtf8Text("caf\x82 \xDB"), "caf\xC3\xA9 \xE2\x96\x88");
  // No control byte leaves for IRC: the PC's glyphs for them go instead.
  EXPECT_EQ(Cp437ToUtf8Text(std::string("\x01\x1B", 2)), "\xE2\x98\xBA\xE2\x86\x90");
  EXPECT_EQ(Cp437ToUtf8Text(std::string(1, '\0')), " ");
}

TEST(IrcText, LongTextIsWrappedAtBlanksOrCutHard) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  for (const std::string& line : WrapText(words)) {
    EXPECT_LE(line.size(), kBoardTextMax);
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
  }
  std::string joined;
  for (const std::string& line : WrapText(words)) joined += line + " ";
  EXPECT_EQ(joined, words);  // every word, in order, none cut
  const std::vector<std::string> hard = WrapText(std::string(170, 'x'));
  ASSERT_EQ(hard.size(), 3u);
  EXPECT_EQ(hard[0].size(), 80u);
  EXPECT_EQ(hard[2].size(), 10u);
  EXPECT_EQ(WrapText("short"), std::vector<std::string>{"short"});
  EXPECT_TRUE(WrapText("").empty());
}

TEST(IrcText, LinesFromIrcAreNamedAsTheBoardShowsThem) {
  struct Case {
    const char* Nick;
    const char* Text;
    std::vector<std::pair<std::string, std::string>> Lines;
  } cases[] = {
      {"ann", "hello", {{"ann", "hello"}}},
      {"boardb", "<JOHN SMITH> hi all", {{"JOHN SMITH@boardb", "hi all"}}},
      {"boardb",
       "\x01"
       "ACTION <JOHN> Entering..\x01",
       {{"JOHN@boardb", "Entering.."}}},
      {"ann",
       "\x01"
       "ACTION waves\x01",
       {{"ann", "* ann waves"}}},
      {"ann",
       "\x03"
       "4\x02\x02   ",
       {}},
      {"averyveryverylongnickname",
       "<A NAME OF TWENTY CHARS> x",
       {{"A NAME OF TWENTY CHARS@averyveryver", "x"}}},
      {"ann", "<> not a peer", {{"ann", "<> not a peer"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const BoardLine& line : BoardLinesFromIrc(c.Nick, c.Text))
      got.push_back({line.Name, line.Text});
    EXPECT_EQ(got, c.Lines) << c.Text;
  }
}

TEST(IrcText, HostileTextReachesTheBoardDefusedAndCut) {
  const std::string hostile =
      "\x1B[2J\x1B]0;owned\x07\x9B"
      "31m\x0E\x05 " +
      std::string(600, 'z');
  const std::vector<BoardLine> lines = BoardLinesFromIrc("e\x1B[1mvil", hostile);
  ASSERT_FALSE(lines.empty());
  for (const BoardLine& line : lines) {
    EXPECT_LE(line.Name.size(), kBoardNameMax);
    EXPECT_LE(line.Text.size(), kBoardTextMax);
    for (const std::string* s : {&line.Name, &line.Text})
      for (char c : *s) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 32 && b != 127 && b != 155) << "byte " << int(b);
      }
  }
  EXPECT_EQ(lines[0].Name, "e?[1mvil");
}

TEST(IrcText, BoardLinesGoOutAsNamedUtf8AndPeerLinesReadBack) {
  const std::string out = IrcTextFromBoard("J\x94RG",
                                           "\x9B"
                                           "ber");
  EXPECT_EQ(out,
            "<J\xC3\xB6RG> \xC2\xA2"
            "ber");
  std::string name, rest;
  ASSERT_TRUE(PeerLine(out, name, rest));
  EXPECT_EQ(name, "J\xC3\xB6RG");
  EXPECT_EQ(AsAction("waves"),
            "\x01"
            "ACTION waves\x01");
  EXPECT_TRUE(IsBoardNotice("Entering.."));
  EXPECT_TRUE(IsBoardNotice("Leaving..."));
  EXPECT_FALSE(IsBoardNotice("Entering..."));
}

}  // namespace
}  // namespace tvx
