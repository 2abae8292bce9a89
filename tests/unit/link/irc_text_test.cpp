#include "link/irc_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "records/node_message.h"

namespace tvx {
namespace {

TEST(IrcText, FormattingCodesAreTakenOut) {
  // The literals are split because a hex escape takes in all hex digits that follow: "\x02bold" in
  // one piece would swallow the b.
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

// Text that is not UTF-8 is read as Latin-1, as a whole line; UTF-8 stays as it is.
TEST(IrcText, TextThatIsNotUtf8IsReadAsLatin1) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xE9 cr\xE8me",
       "caf\x82 cr\x8A"
       "me"},
      {"caf\xC3\xA9", "caf\x82"},         // UTF-8
      {"\xE9 caf\xC3\xA9", "\x82 cafA"},  // a stray byte: all of it is Latin-1
      {"x\xC0\xAF\xE9", "xA-\x82"},       // overlong: not UTF-8
      {"x\xED\xA0\x80", "x\xA1\xFF"},     // a surrogate: not UTF-8
      {"x\xE2\x82", "x\x83"},             // cut short
      {"a\x9B"
       "2Jb\xFF",
       "a2Jb\x98"},  // C1 controls read as Latin-1 have no PC character: they go
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BoardTextFromIrc(c.first), c.second) << c.first;
    const std::vector<BoardLine> lines = BoardLinesFromIrc("ann", c.first);
    ASSERT_EQ(lines.size(), 1u) << c.first;
    EXPECT_EQ(lines[0].Text, c.second) << c.first;
  }
  EXPECT_EQ(IrcTextAsUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(IrcTextAsUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  // A peer link's line read as one: the name and the text alike.
  const std::vector<BoardLine> peer = BoardLinesFromIrc("boardb", "<J\xD6RG> gr\xFC\xDF");
  ASSERT_EQ(peer.size(), 1u);
  EXPECT_EQ(peer[0].Name, "J\x99RG@boardb");
  EXPECT_EQ(peer[0].Text, "gr\x81\xE1");
}

TEST(IrcText, LongTextIsWrappedAtBlanksOrCutHard) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  for (const std::string& line : WrapText(words)) {
    EXPECT_LE(line.size(), kBoardTextMax);
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
  }
  // Wrapping takes away the blank at each break and at the end. Putting one back after each line
  // gives the input again only if no word was lost or split.
  std::string joined;
  for (const std::string& line : WrapText(words)) joined += line + " ";
  EXPECT_EQ(joined, words);  // every word, in order, none cut
  // There is no blank to break at, so 170 characters are cut into 80, 80 and 10.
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
      {"boardb",
       "\x01"
       "ACTION <JOHN> waves\x01",
       {{"JOHN@boardb", "* JOHN@boardb waves"}}},
      // Only a peer link's action may carry a board's notice.
      {"ann",
       "\x01"
       "ACTION Entering..\x01",
       {{"ann", "* ann Entering.."}}},
      {"ann",
       "\x01"
       "ACTION  \x01",
       {}},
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

// What the board shows is "(nn:Name) text": each piece fits an 80-column screen without
// folding, as a caller's own typing does, whatever the name's length.
TEST(IrcText, LinesFromIrcFitTheBoardsScreenWithTheirName) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  auto noBlanks = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
  };
  const struct {
    std::string Nick, Text, Said;
  } cases[] = {
      {"ann", words, words},
      {"ann", std::string(300, 'x'), std::string(300, 'x')},
      {"boardb", "<JOHN SMITH> " + words, words},
      {"boardb", "<" + std::string(40, 'N') + "> " + words, words},
      {std::string(30, 'n'), words, words},
  };
  for (const auto& c : cases) {
    const std::vector<BoardLine> lines = BoardLinesFromIrc(c.Nick, c.Text);
    ASSERT_GT(lines.size(), 1u) << c.Text;
    std::string joined;
    for (const BoardLine& line : lines) {
      for (const uint16_t node : {uint16_t{9}, uint16_t{99}}) {
        NodeMessage m;
        m.FromNode = node;
        m.FromName = line.Name;
        m.Text = line.Text;
        EXPECT_LE(DisplayForm(m).size(), 79u) << DisplayForm(m);
      }
      joined += line.Text;
    }
    // No shorter than the door's own wrap would make it.
    EXPECT_GE(lines[0].Text.size() + 8, LineTextWidth(lines[0].Name)) << lines[0].Text;
    EXPECT_EQ(noBlanks(joined), noBlanks(c.Said));  // nothing lost in the wrap
  }
}

// A long action comes in pieces that each read as the action; on a door that knows no
// actions each still fits the screen with its "(99:ann) " before it.
TEST(IrcText, ALongActionFromIrcIsAnActionInEveryPiece) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  words.pop_back();
  const std::vector<BoardLine> lines = BoardLinesFromIrc("ann", AsAction(words));
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (const BoardLine& line : lines) {
    NodeMessage m;
    m.FromNode = 99;
    m.FromName = line.Name;
    m.Text = line.Text;
    EXPECT_TRUE(IsActionLine(m)) << line.Text;
    EXPECT_EQ(DisplayForm(m), line.Text);
    EXPECT_LE(("(99:ann) " + line.Text).size(), 79u) << line.Text;
    joined += line.Text.substr(6) + " ";
  }
  joined.pop_back();
  EXPECT_EQ(joined, words);
}

TEST(IrcText, HostileTextReachesTheBoardDefusedAndCut) {
  const std::string hostile =
      "\x1B[2J\x1B]0;owned\x07\x9B"
      "31m\x0E\x05 " +
      std::string(600, 'z');
  const std::vector<BoardLine> lines = BoardLinesFromIrc("e\x1B[1mvil", hostile);
  // Stops the test here if there are no lines, since the loop would then check nothing and
  // lines[0] would not exist.
  ASSERT_FALSE(lines.empty());
  for (const BoardLine& line : lines) {
    EXPECT_LE(line.Name.size(), kBoardNameMax);
    EXPECT_LE(line.Text.size(), kBoardTextMax);
    for (const std::string* s : {&line.Name, &line.Text})
      for (char c : *s) {
        // char may be signed, in which case PC characters from 128 up would be negative and fail
        // the comparison with 32.
        const auto b = static_cast<unsigned char>(c);
        // 127 is DEL. 155 is 0x9B, which some terminals take as the start of a control sequence,
        // just like ESC [.
        EXPECT_TRUE(b >= 32 && b != 127 && b != 155) << "byte " << int(b);
      }
  }
  // ESC becomes a question mark. The printable rest of the sequence stays, harmless without it.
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
  // A caller's action goes as a CTCP ACTION that a peer link reads the name back from.
  NodeMessage m;
  m.FromNode = 3;
  m.FromName = "J\x94RG";
  m.Text = "* J\x94RG waves";
  EXPECT_EQ(IrcTextFromBoard(m),
            "\x01"
            "ACTION <J\xC3\xB6RG> waves\x01");
  m.Text = "* J\x94RGE waves";  // another name's: a plain line
  EXPECT_EQ(IrcTextFromBoard(m), "<J\xC3\xB6RG> * J\xC3\xB6RGE waves");
  const std::vector<BoardLine> back = BoardLinesFromIrc("boarda", AsAction("<ANN> waves"));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Text, "* ANN@boarda waves");
}

}  // namespace
}  // namespace tvx
