// The last lines said in a channel, shown to a caller who enters it.
#include "exchange/channel_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "doorio/terminal_forms.h"
#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;
const char kHelpLine[] = "Please type /? and return for help.";

NodeOptions WithHistory(const std::string& lines) {
  NodeOptions options;
  options.Env = {{"TOLVEX_HISTORY", lines}};
  return options;
}

// What the node showed between its greeting and the echo of a /v typed now: on
// entering, that is the history alone (the keys are taken once start-up is done).
std::string ShownAfterGreeting(Node& node) {
  const size_t mark = node.Line.Mark();
  node.Type("/v\r");
  if (node.Line.WaitFor(" You are on channel", mark) == npos) return "no /v answer";
  const std::string text = node.Line.Text();
  const size_t from = text.find(kHelpLine);
  if (from == npos) return "no greeting";
  return text.substr(from, text.find("/v", from) - from);
}

void Say(Node& from, Node& to, const std::string& text) {
  const size_t mark = to.Line.Mark();
  from.Type(text + "\r");
  EXPECT_NE(to.Line.WaitFor(") " + text, mark), npos) << to.Line.Text();
}

// Chat lines are kept; private messages, yak, and the door's announcements are not.
// They come on entering at start-up and after /c, stamped and in the history colour.
TEST(ChannelHistory, LastLinesShownOnEnteringWithoutPrivateMessagesOrYak) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN");
  auto bob = StartCaller(board, 2, "BOB");
  if (HasFailure()) return;
  ASSERT_NE(ann->Line.WaitFor("(2:BOB) Entering.."), npos);
  Say(*ann, *bob, "one");
  Say(*bob, *ann, "two");
  size_t bobMark = bob->Line.Mark();
  ann->Type("/s,2 secret note\r");
  ASSERT_NE(bob->Line.WaitFor("*(01:ANN) secret note", bobMark), npos) << bob->Line.Text();

  ann->Type("/y,2\r");
  ASSERT_NE(bob->Line.WaitFor("type /Y,1", bobMark), npos);
  size_t annMark = ann->Line.Mark();
  bob->Type("/y,1\r");
  ASSERT_NE(ann->Line.WaitFor("BOB is now in yak\r\n", annMark), npos) << ann->Line.Text();
  bobMark = bob->Line.Mark();
  ann->Type("yakword\r");
  ASSERT_NE(bob->Line.WaitFor("yakword", bobMark), npos);
  ann->Type("\x1b");
  ASSERT_NE(bob->Line.WaitFor("Has quit yak, press ESC", bobMark), npos);
  bob->Type("\x1b");
  ASSERT_NE(bob->Line.WaitFor("Back to the REAL chat :)", bobMark), npos);
  Say(*ann, *bob, "three");

  auto cal = StartCaller(board, 3, "CAL");
  if (HasFailure()) return;
  const std::string shown = ShownAfterGreeting(*cal);
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(\[\d\d:\d\d\] \(1:ANN\) one\r\n)")))
      << Escaped(shown);
  EXPECT_TRUE(cal->Line.WaitForInOrder(
      {kHelpLine, "] (1:ANN) one\r\n", "] (2:BOB) two\r\n", "] (1:ANN) three\r\n"}))
      << Escaped(shown);
  for (const char* never : {"secret note", "yakword", "YAK", "Entering..", "(3:CAL)"})
    EXPECT_EQ(shown.find(never), npos) << never << " in " << Escaped(shown);
  // In the history colour, then back to the caller's own.
  const std::string raw = cal->Line.Raw();
  const size_t one = raw.find("] (1:ANN) one");
  ASSERT_NE(one, npos);
  const size_t colour = raw.rfind("\x1b[0;", one);
  ASSERT_NE(colour, npos);
  EXPECT_EQ(raw.substr(colour, raw.find('m', colour) + 1 - colour), AnsiColour(8)) << Escaped(raw);

  // After /c: the new channel's lines, and the announcements of the move are not among them.
  bobMark = bob->Line.Mark();
  bob->Type("/c,2\r");
  ASSERT_NE(bob->Line.WaitFor("You are now on channel 2", bobMark), npos);
  bob->Type("over here\r");
  ASSERT_TRUE(bob->WaitCaughtUp());
  size_t calMark = cal->Line.Mark();
  cal->Type("/c,2\r");
  EXPECT_TRUE(cal->Line.WaitForInOrder({"You are now on channel 2\r\n", "] (2:BOB) over here\r\n"},
                                       calMark))
      << Escaped(cal->Line.Text().substr(calMark));
  ASSERT_TRUE(cal->WaitCaughtUp());
  const std::string moved = cal->Line.Text().substr(calMark);
  for (const char* never : {"(1:ANN)", "Changing Channel", "(2:BOB) Entering.."})
    EXPECT_EQ(moved.find(never), npos) << never << " in " << Escaped(moved);
  for (auto* node : {ann.get(), bob.get(), cal.get()}) EXPECT_EQ(node->Quit(), 0);
}

// TOLVEX_HISTORY: how many lines a caller is shown; 0 shows none and keeps none.
TEST(ChannelHistory, TheCountIsRespectedAndZeroTurnsItOff) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN");
  auto bob = StartCaller(board, 2, "BOB");
  if (HasFailure()) return;
  ASSERT_NE(ann->Line.WaitFor("(2:BOB) Entering.."), npos);
  for (const char* line : {"l1", "l2", "l3", "l4"}) Say(*ann, *bob, line);

  auto dee = StartCaller(board, 4, "DEE", WithHistory("2"));
  if (HasFailure()) return;
  std::string shown = ShownAfterGreeting(*dee);
  EXPECT_NE(shown.find("] (1:ANN) l3\r\n"), npos) << Escaped(shown);
  EXPECT_NE(shown.find("] (1:ANN) l4\r\n"), npos) << Escaped(shown);
  EXPECT_EQ(shown.find("l2"), npos) << Escaped(shown);

  auto eve = StartCaller(board, 5, "EVE", WithHistory("0"));
  if (HasFailure()) return;
  shown = ShownAfterGreeting(*eve);
  EXPECT_EQ(shown.find("(1:ANN)"), npos) << Escaped(shown);
  Say(*eve, *bob, "not kept");

  auto fay = StartCaller(board, 6, "FAY");
  if (HasFailure()) return;
  shown = ShownAfterGreeting(*fay);
  EXPECT_TRUE(fay->Line.WaitForInOrder({kHelpLine, "] (1:ANN) l1\r\n", "] (1:ANN) l4\r\n"}))
      << Escaped(shown);
  EXPECT_EQ(shown.find("not kept"), npos) << Escaped(shown);
  for (auto* node : {ann.get(), bob.get(), dee.get(), eve.get(), fay.get()})
    EXPECT_EQ(node->Quit(), 0);
}

// A node built from the record layouts alone gets the same records as ever: history is
// the entering node's own reading, never sent to anybody.
TEST(ChannelHistory, ANodeOfTheLayoutsAloneSeesNothingNewButReadableLines) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN");
  if (HasFailure()) return;
  ann->Type("before anybody\r");
  ASSERT_TRUE(ann->WaitCaughtUp());

  ChatRecord inChat;
  inChat.ChatState = kInChat;
  inChat.Channel = 1;
  ASSERT_TRUE(WriteChatRecord(board.ChatRecPath(), 2, inChat));
  UserOnRecord peer;
  peer.Name = "DEE";
  peer.Line = 2;
  peer.Status = 3;
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 2, peer));
  ann->Type("hello dee\r");
  ASSERT_TRUE(ann->WaitCaughtUp());
  std::vector<NodeMessage> waiting;
  EXPECT_TRUE(WaitUntil([&] {
    waiting = ReadMailbox(board.MailboxPath(2));
    return !waiting.empty() && waiting.back().Text == "hello dee";
  }));
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].FromNode, 1);
  EXPECT_EQ(waiting[0].FromName, "ANN");
  EXPECT_EQ(std::filesystem::file_size(board.MailboxPath(2)), NodeMessage::kSize);
  EXPECT_EQ(ann->Quit(), 0);
}

// Another node's text in the history file reaches the caller defused, as chat does; a
// link, a FIFO or a torn file in a channel's place is neither followed nor a stop, and
// the next line said there lays the file anew.
TEST(ChannelHistory, ForeignTextIsDefusedAndHostileFilesAreNotFollowed) {
  TestBoard board;
  ASSERT_TRUE(board.Write());
  HistoryLine wild;
  wild.FromNode = 7;
  wild.FromName = "MAL\x1b[5m";
  wild.Text =
      "boom\x1b[2J\x9b"
      "2Jend";
  ASSERT_EQ(KeepHistoryLine(board.ChatDir() + "CHAN01.HST", wild), "");
  const std::string victim = board.Dir() + "victim.txt";
  ASSERT_TRUE(WriteTextFile(victim, std::string(HistoryLine::kSize, 'v')));
  std::filesystem::create_symlink(victim, board.ChatDir() + "CHAN02.HST");
  ASSERT_EQ(mkfifo((board.ChatDir() + "CHAN03.HST").c_str(), 0600), 0);
  ASSERT_TRUE(WriteTextFile(board.ChatDir() + "CHAN04.HST", "torn"));

  auto ann = StartCaller(board, 1, "ANN");
  if (HasFailure()) return;
  const std::string shown = ShownAfterGreeting(*ann);
  EXPECT_NE(shown.find("] (7:MAL?[5m) boom?[2Jc2Jend\r\n"), npos) << Escaped(shown);
  const std::string raw = ann->Line.Raw();
  EXPECT_EQ(raw.find("\x1b[2J", raw.find(kHelpLine)), npos) << Escaped(raw);
  for (int channel : {2, 3, 4}) {
    SCOPED_TRACE(channel);
    const size_t mark = ann->Line.Mark();
    ann->Type("/c," + std::to_string(channel) + "\r");
    ASSERT_NE(ann->Line.WaitFor("You are now on channel " + std::to_string(channel), mark), npos);
    ann->Type("said on " + std::to_string(channel) + "\r");
    ASSERT_TRUE(ann->WaitCaughtUp());
    EXPECT_EQ(ann->Line.Text().find("] (", mark), npos) << Escaped(ann->Line.Text().substr(mark));
    const std::string path = board.ChatDir() + "CHAN0" + std::to_string(channel) + ".HST";
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, static_cast<off_t>(HistoryLine::kSize));
  }
  EXPECT_EQ(ReadTextFile(victim), std::string(HistoryLine::kSize, 'v'));
  EXPECT_EQ(ann->Quit(), 0);
}

// The sysop clears one channel's history or every channel's; a wrong channel is refused.
TEST(ChannelHistory, TheSysopsToolClearsIt) {
  TestBoard board;
  ASSERT_TRUE(board.Write());
  for (int channel : {1, 2, 3})
    ASSERT_EQ(KeepHistoryLine(HistoryPathIn(board.ChatDir(), static_cast<uint16_t>(channel)),
                              HistoryLine{0, 0, 4, "ANN", "kept"}),
              "");
  std::string out;
  EXPECT_FALSE(RunProgram({TVXBOARD_BIN, "history", board.Dir(), "clear", "100"}, &out, kWaitMs));
  EXPECT_FALSE(RunProgram({TVXBOARD_BIN, "history", board.Dir()}, &out, kWaitMs));
  EXPECT_TRUE(FileExists(board.ChatDir() + "CHAN02.HST"));
  ASSERT_TRUE(RunProgram({TVXBOARD_BIN, "history", board.Dir(), "clear", "2"}, &out, kWaitMs));
  EXPECT_EQ(out, "history cleared: channel 2\n");
  EXPECT_FALSE(FileExists(board.ChatDir() + "CHAN02.HST"));
  EXPECT_TRUE(FileExists(board.ChatDir() + "CHAN01.HST"));
  ASSERT_TRUE(RunProgram({TVXBOARD_BIN, "history", board.Dir(), "clear"}, &out, kWaitMs));
  EXPECT_FALSE(FileExists(board.ChatDir() + "CHAN01.HST"));
  EXPECT_FALSE(FileExists(board.ChatDir() + "CHAN03.HST"));
  auto ann = StartCaller(board, 1, "ANN");
  if (HasFailure()) return;
  EXPECT_EQ(ShownAfterGreeting(*ann).find("kept"), npos);
  EXPECT_EQ(ann->Quit(), 0);
}

}  // namespace
}  // namespace tvx::e2e
