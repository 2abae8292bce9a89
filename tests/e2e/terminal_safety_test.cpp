// What one caller or the board's files hold cannot steer another caller's terminal,
// and a telnet caller's Enter lets incoming lines through at once.
#include <gtest/gtest.h>

#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;

ExitInfoFields Terminal(const std::string& name, bool ansi, bool avatar) {
  ExitInfoFields caller = TestBoard::Caller(name);
  caller.Ansi = ansi;
  caller.Avatar = avatar;
  return caller;
}

// The raw bytes of the first line the caller got that starts with `start`, up to
// its CR LF; empty when it did not come in time.
std::string ReceivedLine(Node& node, const std::string& start) {
  size_t at = node.Line.WaitFor(start);
  if (at == npos || node.Line.WaitFor("\r\n", at) == npos) return std::string();
  const std::string raw = node.Line.Raw();
  size_t from = raw.find(start);
  size_t end = from == npos ? npos : raw.find("\r\n", from);
  return end == npos ? std::string() : raw.substr(from, end - from);
}

bool Has(const std::string& text, uint8_t byte) {
  return text.find(static_cast<char>(byte)) != npos;
}

// Pieces in order; the bytes between them are whatever stood in for a control byte.
bool InOrder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    at = text.find(piece, at);
    if (at == npos) return false;
    at += piece.size();
  }
  return true;
}

TEST(TerminalSafety, ControlSequencesInAChatLineReachNoOtherTerminal) {
  TestBoard board;
  struct Receiver {
    int Number;
    const char* Name;
    bool Ansi, Avatar;
  };
  const Receiver receivers[] = {
      {2, "BEN", true, false}, {3, "CAL", false, true}, {4, "DOT", false, false}};
  std::vector<std::unique_ptr<Node>> nodes;
  nodes.push_back(StartCaller(board, 1, "ANN"));
  for (const Receiver& r : receivers)
    nodes.push_back(StartCaller(board, r.Number, Terminal(r.Name, r.Ansi, r.Avatar)));
  if (HasFailure()) return;
  Node& sender = *nodes[0];
  ASSERT_NE(sender.Line.WaitFor("(4:DOT) Entering.."), npos);
  // Without the noise filter the 8-bit CSI gets into the line too.
  sender.Type("/f\r");
  ASSERT_NE(sender.Line.WaitFor("Line Noise Filter now off"), npos) << sender.Line.Text();

  const std::string typed =
      "A\x1b[2JB\x1b]52;c;SGVsbG8=\aC\x1b[6nD\x9b"
      "2JE\x16\x01\x0c"
      "F\x19Z\x05G\x1b(0H";
  sender.Type(typed + "\r");
  // The sender's own echo is every byte as typed, but the CSI sequences: those are keys'
  // sequences, no characters of the line.
  ASSERT_NE(sender.Line.WaitFor("H\r\n"), npos);
  const std::string echo =
      "AB\x1b]52;c;SGVsbG8=\aCD\x9b"
      "2JE\x16\x01\x0c"
      "F\x19Z\x05G\x1b(0H";
  EXPECT_NE(sender.Line.Raw().find(echo + "\r\n"), npos) << Escaped(sender.Line.Raw());

  for (size_t i = 0; i < std::size(receivers); ++i) {
    const Receiver& r = receivers[i];
    SCOPED_TRACE(r.Name);
    const std::string got = ReceivedLine(*nodes[i + 1], "(1:ANN) A");
    ASSERT_FALSE(got.empty()) << Escaped(nodes[i + 1]->Line.Raw());
    EXPECT_TRUE(InOrder(got, {"AB", "]52;c;SGVsbG8=", "CD", "2JE", "F", "Z", "G", "(0H"}))
        << Escaped(got);
    EXPECT_FALSE(Has(got, 27)) << Escaped(got);
    EXPECT_FALSE(Has(got, 155)) << Escaped(got);
    if (r.Avatar) {
      EXPECT_FALSE(Has(got, 0x16)) << Escaped(got);
      EXPECT_FALSE(Has(got, 0x19)) << Escaped(got);
    }
    if (!r.Ansi && !r.Avatar) {
      for (char ch : got) {
        const auto b = static_cast<uint8_t>(ch);
        EXPECT_TRUE(b >= 32 && b < 127) << Escaped(got);
      }
    }
  }
  for (auto& node : nodes) EXPECT_EQ(node->Quit(), 0);
}

TEST(TerminalSafety, NoticeFileAndBoardNamesReachTheCallerDefused) {
  TestBoard board;
  auto caller = StartCaller(board, 1, "ANN");
  if (HasFailure()) return;

  // A notice file written by hand, and a name on the board's line 5.
  ASSERT_TRUE(WriteFileBytes(board.Dir() + "NODE01.RA",
                             Bytes{'n', 'o', 't', 'e', ' ', 27, '[', '2', 'J', ' ', 155, '6', 'n',
                                   ' ', 'e', 'n', 'd', '\r', '\n'}));
  const std::string notice = ReceivedLine(*caller, "note ");
  ASSERT_FALSE(notice.empty()) << Escaped(caller->Line.Raw());
  EXPECT_TRUE(InOrder(notice, {"note ", "[2J ", "6n end"})) << Escaped(notice);
  EXPECT_FALSE(Has(notice, 27) || Has(notice, 155)) << Escaped(notice);

  UserOnRecord evil;
  evil.Name = "EVIL\x1b]0;pwned\aONE";
  evil.Line = 5;
  evil.City = "X\x1b[6nCITY";
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 5, evil));
  const std::string logon = ReceivedLine(*caller, "EVIL");
  ASSERT_FALSE(logon.empty()) << Escaped(caller->Line.Raw());
  EXPECT_TRUE(InOrder(logon, {"EVIL", "]0;pwned\aONE has just logged onto line [5]"}))
      << Escaped(logon);
  EXPECT_FALSE(Has(logon, 27)) << Escaped(logon);

  const size_t mark = caller->Line.Raw().size();
  const size_t textMark = caller->Line.Mark();
  caller->Type("/w\r");
  ASSERT_TRUE(caller->Line.WaitForInOrder({"EVIL", "CITY"}, textMark));
  ASSERT_NE(caller->Line.WaitFor("\xD4"), npos);  // the bottom rule
  const std::string raw = caller->Line.Raw();
  size_t row = raw.find("05\xB3", mark);
  ASSERT_NE(row, npos) << Escaped(raw.substr(mark));
  const std::string rowText = raw.substr(row, raw.find("\r\n", row) - row);
  EXPECT_TRUE(InOrder(rowText, {"EVIL", "]0;pwned\aONE", "\xB3", "[6nCITY", "\xB3"}))
      << Escaped(rowText);
  EXPECT_FALSE(Has(rowText, 27)) << Escaped(rowText);
  EXPECT_EQ(caller->Quit(), 0);
}

// A well-formed UTF-8 text with no C1 code point (U+0080 to U+009F) and no ESC in it.
bool FreeOfC1(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 27) return false;
    size_t n = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    if (b == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0) return false;
    i += n;
  }
  return true;
}

// OSC 0 ... ST behind AVATAR cursor commands: the two bytes after ^V ^H, passed raw
// on a UTF-8 line, would set an ANSI caller's window title. From every road text
// from elsewhere takes, it reaches the caller as letters.
TEST(TerminalSafety, AvatarParametersSetNoWindowTitleOnAUtf8Line) {
  const std::string attack =
      "\x16\x08\xC2\x9D"
      "0;TITLE\x16\x08\xC2\x9C";
  TestBoard board;
  NodeOptions options;
  options.Env = {{"TOLVEX_CHARSET", "UTF-8"}};
  auto started = StartCaller(board, 1, "ANN", options);
  if (HasFailure()) return;
  Node& caller = *started;

  ASSERT_TRUE(WriteTextFile(board.Dir() + "NODE01.RA", "note " + attack + " end\r\n"));
  const std::string notice = ReceivedLine(caller, "note ");
  ASSERT_FALSE(notice.empty()) << Escaped(caller.Line.Raw());

  NodeMessage chat;
  chat.FromNode = 2;
  chat.FromName = "BEN";
  chat.Text = "chat " + attack + " end";
  const auto record = chat.Encode();
  ASSERT_TRUE(WriteFileBytes(board.MailboxPath(1), Bytes(record.begin(), record.end())));
  const std::string line = ReceivedLine(caller, "(2:BEN) chat ");
  ASSERT_FALSE(line.empty()) << Escaped(caller.Line.Raw());

  UserOnRecord evil;
  evil.Name = "EVIL" + attack;
  evil.Line = 5;
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 5, evil));
  const std::string logon = ReceivedLine(caller, "EVIL");
  ASSERT_FALSE(logon.empty()) << Escaped(caller.Line.Raw());

  for (const std::string& got : {notice, line, logon}) {
    EXPECT_NE(got.find("0;TITLE"), npos) << Escaped(got);
    EXPECT_TRUE(FreeOfC1(got)) << Escaped(got);
  }
  EXPECT_TRUE(FreeOfC1(StripAnsi(caller.Line.Raw()))) << Escaped(caller.Line.Raw());
  EXPECT_EQ(caller.Quit(), 0);
}

// /s to a caller elsewhere on the board: the board shows its notice file as it
// stands, so the sender's control bytes go into it defused.
TEST(TerminalSafety, PrivateMessageToTheBoardCarriesNoControlSequence) {
  TestBoard board;
  auto sender = StartCaller(board, 1, "ANN");
  if (HasFailure()) return;
  UserOnRecord browsing;
  browsing.Name = "CAL";
  browsing.Line = 3;
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 3, browsing));

  // (A CSI is a key's sequence, and no character of the line at all.)
  sender->Type("/s,3 x\x1b]0;TITLE\x1b\\ y\x1b[2J z\r");
  const std::string path = board.Dir() + "NODE03.RA";
  std::string written;
  WaitUntil([&] { return (written = ReadTextFile(path)).find("\r\n") != npos; });
  EXPECT_EQ(written, "\a*(01:ANN) x?]0;TITLE?\\ y z (In Tolvex) Press RETURN\x01\r\n")
      << Escaped(written);
  EXPECT_EQ(sender->Quit(), 0);
}

// The board's log is read on the sysop's own terminal: a caller's name as the board
// gave it (CSI as one byte, OSC) steers nothing there.
TEST(TerminalSafety, CallersNameReachesTheBoardsLogDefused) {
  TestBoard board;
  auto caller = StartCaller(board, 1,
                            "ANN\x9b"
                            "2J\x1b]0;X");
  if (HasFailure()) return;
  EXPECT_EQ(caller->Quit(), 0);
  const std::string log = board.Log();
  EXPECT_NE(log.find("ANNc2J?]0;X logged onto the chat server"), npos) << Escaped(log);
  EXPECT_FALSE(Has(log, 27) || Has(log, 155)) << Escaped(log);
}

// A caller whose terminal ends Enter with CR LF or CR NUL sees what waited for it
// right after that Enter, with no further key.
TEST(TerminalSafety, TelnetEnterLetsHeldLinesThrough) {
  for (const std::string& tail : {std::string("\n"), std::string(1, '\0')}) {
    SCOPED_TRACE(static_cast<int>(tail[0]));
    TestBoard board;
    auto first = StartCaller(board, 1, "ANN");
    auto second = StartCaller(board, 2, "BEN");
    if (HasFailure()) return;
    ASSERT_NE(first->Line.WaitFor("(2:BEN) Entering.."), npos);

    size_t mark = second->Line.Mark();
    second->Type("abc");
    ASSERT_NE(second->Line.WaitFor("abc", mark), npos);
    first->Type("while you typed\r");
    ASSERT_TRUE(WaitUntil([&] { return !ReadMailbox(board.MailboxPath(2)).empty(); }));
    second->Type("\r" + tail);
    EXPECT_NE(second->Line.WaitFor("(1:ANN) while you typed", mark), npos)
        << Escaped(second->Line.Raw());
    EXPECT_NE(first->Line.WaitFor("(2:BEN) abc"), npos);
    EXPECT_EQ(second->Quit(), 0);
    EXPECT_EQ(first->Quit(), 0);
  }
}

}  // namespace
}  // namespace tvx::e2e
