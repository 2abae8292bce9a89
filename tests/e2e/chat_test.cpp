// Callers on several nodes chatting through the mailbox files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>

#include "doorio/terminal_forms.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;

// A typing caller's door whose mailbox polls (8 ticks each) come four times as often, so
// that the time it takes to show it leaves them alone is short; comfortably more than two.
constexpr double kQuickClock = 4;
constexpr int kTwoPollsTicks = 27;

NodeOptions Quick() {
  NodeOptions options;
  options.ClockSpeed = kQuickClock;
  return options;
}

// Callers on the nodes 1 to names.size(), each started after the previous greeting.
std::vector<std::unique_ptr<Node>> StartAll(TestBoard& board,
                                            const std::vector<std::string>& names) {
  std::vector<std::unique_ptr<Node>> nodes;
  for (size_t n = 1; n <= names.size(); ++n)
    nodes.push_back(StartCaller(board, static_cast<int>(n), names[n - 1]));
  return nodes;
}

TEST(Chat, TwoNodesGreetEachOtherAndExchangeLines) {
  TestBoard board;
  auto second = StartCaller(board, 2, "BOB TWO");
  auto first = StartCaller(board, 1, "ALICE ONE");
  if (HasFailure()) return;

  std::string greeting2 = second->Line.Text();
  EXPECT_NE(greeting2.find("Welcome to TOLVEX v1.0 8088"), npos);
  EXPECT_NE(greeting2.find("You are on node 02"), npos);
  EXPECT_NE(greeting2.find("You are the only one in chat at the moment use /s to call someone in"),
            npos);
  std::string greeting1 = first->Line.Text();
  EXPECT_NE(greeting1.find("You are on node 01"), npos);
  EXPECT_NE(greeting1.find("There is [1] user in chat at the moment"), npos) << greeting1;
  EXPECT_NE(second->Line.WaitFor("(1:ALICE ONE) Entering.."), npos) << second->Line.Text();

  // The BBS's own record of the line keeps everything but Status, which becomes 0.
  std::vector<UserOnRecord> board1 = ReadUserOn(board.UserOnPath());
  ASSERT_GE(board1.size(), 2u);
  EXPECT_EQ(board1[0].Name, "ALICE ONE");
  EXPECT_EQ(board1[0].Line, 1);
  EXPECT_EQ(board1[0].Baud, 2400);
  EXPECT_EQ(board1[0].Status, 0);

  size_t mark1 = first->Line.Mark();
  size_t mark2 = second->Line.Mark();
  first->Type("hello\r");
  size_t at = second->Line.WaitFor("(1:ALICE ONE) hello", mark2);
  ASSERT_NE(at, npos) << second->Line.Text();
  // In the incoming colour: the last colour sent before it is IncomingColour's.
  std::string raw2 = second->Line.Raw();
  size_t hello = raw2.find("(1:ALICE ONE) hello\r\n");
  ASSERT_NE(hello, npos);
  size_t colour = raw2.rfind("\x1b[0;", hello);
  ASSERT_NE(colour, npos);
  EXPECT_EQ(raw2.substr(colour, raw2.find('m', colour) + 1 - colour), AnsiColour(14))
      << Escaped(raw2);
  second->Type("hi there\r");
  EXPECT_NE(first->Line.WaitFor("(2:BOB TWO) hi there", mark1), npos) << first->Line.Text();
  EXPECT_TRUE(first->WaitMailShown());
  EXPECT_TRUE(second->WaitMailShown());
  EXPECT_EQ(CountOf(second->Line.Text(), "(1:ALICE ONE) hello"), 1u);
  EXPECT_EQ(CountOf(first->Line.Text(), "(2:BOB TWO) hi there"), 1u);
  // A sender never gets its own line back.
  EXPECT_EQ(first->Line.Text().find("(1:ALICE ONE) hello"), npos);
  EXPECT_EQ(second->Line.Text().find("(2:BOB TWO) hi there"), npos);

  EXPECT_EQ(first->Quit(), 0);
  EXPECT_NE(second->Line.WaitFor("(1:ALICE ONE) Leaving..."), npos);
  EXPECT_EQ(second->Quit(), 0);
}

TEST(Chat, LinesReachTheirOwnChannelOnlyAndExactlyOnce) {
  TestBoard board;
  auto nodes = StartAll(board, {"ANN", "BEN", "CAL", "DOT"});
  if (HasFailure()) return;
  Node& one = *nodes[0];
  Node& four = *nodes[3];
  for (int n = 1; n <= 3; ++n)
    ASSERT_NE(nodes[n - 1]->Line.WaitFor("(4:DOT) Entering.."), npos) << n;

  // Nothing rewrites a running node's record but the node itself at /c, so
  // moving node 4 by hand puts it on channel 2 for the rest of its stay.
  ChatRecord moved;
  moved.ChatState = kInChat;
  moved.Channel = 2;
  ASSERT_TRUE(WriteChatRecord(board.ChatRecPath(), 4, moved));

  std::vector<size_t> marks;
  for (auto& node : nodes) marks.push_back(node->Line.Mark());
  one.Type("to channel one\r");
  for (int n = 2; n <= 3; ++n)
    EXPECT_NE(nodes[n - 1]->Line.WaitFor("(1:ANN) to channel one", marks[n - 1]), npos) << n;
  four.Type("from channel two\r");
  // The senders first: their lines are all sent once they have caught up.
  EXPECT_TRUE(one.WaitCaughtUp());
  EXPECT_TRUE(four.WaitCaughtUp());
  for (auto& node : nodes) EXPECT_TRUE(node->WaitMailShown()) << node->Number;
  for (int n = 2; n <= 3; ++n)
    EXPECT_EQ(CountOf(nodes[n - 1]->Line.Text(), "(1:ANN) to channel one"), 1u) << n;
  EXPECT_EQ(CountOf(one.Line.Text(), "(1:ANN) to channel one"), 0u);
  EXPECT_EQ(four.Line.Text().find("to channel one"), npos) << four.Line.Text();
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(nodes[n - 1]->Line.Text().find("(4:DOT) from channel two"), npos) << n;

  for (auto& node : nodes) EXPECT_EQ(node->Quit(), 0);
}

TEST(Chat, IncomingLinesWaitWhileTheCallerTypes) {
  TestBoard board;
  auto first = StartCaller(board, 1, "ALICE ONE");
  auto second = StartCaller(board, 2, "BOB TWO", Quick());
  if (HasFailure()) return;
  ASSERT_NE(first->Line.WaitFor("(2:BOB TWO) Entering.."), npos);

  struct Round {
    const char* Typed;   // half a line on node 2
    const char* Sent;    // node 1's line meanwhile
    const char* Finish;  // what ends node 2's typing
  };
  const Round rounds[] = {{"abc", "first", "\b\b\b"}, {"xyz", "second", "\r"}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.Sent);
    size_t mark = second->Line.Mark();
    second->Type(r.Typed);
    ASSERT_NE(second->Line.WaitFor(r.Typed, mark), npos);
    first->Type(std::string(r.Sent) + "\r");
    // Delivered, and left alone by its owner while the caller types.
    ASSERT_TRUE(WaitUntil([&] { return !ReadMailbox(board.MailboxPath(2)).empty(); }));
    // Nothing shows the door's looks at a mailbox it leaves alone: two polls' time.
    SleepMs(DoorTicksMs(kTwoPollsTicks, kQuickClock));
    const std::string shown = "(1:ALICE ONE) " + std::string(r.Sent);
    EXPECT_EQ(second->Line.Text().find(shown, mark), npos) << "shown while typing";
    EXPECT_FALSE(ReadMailbox(board.MailboxPath(2)).empty());
    second->Type(r.Finish);
    EXPECT_NE(second->Line.WaitFor(shown, mark), npos) << second->Line.Text();
  }
  // The erased line never went out; the finished one did.
  EXPECT_NE(first->Line.WaitFor("(2:BOB TWO) xyz"), npos);
  EXPECT_EQ(first->Line.Text().find("(2:BOB TWO) abc"), npos);
  EXPECT_EQ(second->Quit(), 0);
  EXPECT_EQ(first->Quit(), 0);
}

// A caller's /me on the other node's screen as a line of its own, held while that caller
// types and kept away by /i as a chat line is; a node built from the record layouts alone
// (line 3) reads it as a plain line, which still reads right.
TEST(Chat, AnActionIsHeldIgnoredAndReadsRightOnANodeThatKnowsNoActions) {
  TestBoard board;
  ChatRecord inChat;
  inChat.ChatState = kInChat;
  inChat.Channel = 1;
  ASSERT_TRUE(WriteChatRecord(board.ChatRecPath(), 3, inChat));
  UserOnRecord dee;
  dee.Name = "DEE";
  dee.Line = 3;
  dee.Status = 3;
  ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 3, dee));
  auto bob = StartCaller(board, 2, "BOB TWO", Quick());
  auto ann = StartCaller(board, 1, "ANN ONE");
  if (HasFailure()) return;
  ASSERT_NE(bob->Line.WaitFor("(1:ANN ONE) Entering.."), npos);

  size_t mark = bob->Line.Mark();
  bob->Type("abc");
  ASSERT_NE(bob->Line.WaitFor("abc", mark), npos);
  ann->Type("/me waves to all\r");
  ASSERT_TRUE(WaitUntil([&] { return !ReadMailbox(board.MailboxPath(2)).empty(); }));
  // Nothing shows the door's looks at a mailbox it leaves alone: two polls' time.
  SleepMs(DoorTicksMs(kTwoPollsTicks, kQuickClock));
  EXPECT_EQ(bob->Line.Text().find("waves to all", mark), npos) << "shown while typing";
  bob->Type("\b\b\b");
  ASSERT_NE(bob->Line.WaitFor("* ANN ONE waves to all", mark), npos) << bob->Line.Text();
  CallerScreen screen;
  bob->Line.Render(screen);
  const std::vector<std::string> rows = screen.Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "* ANN ONE waves to all"), rows.end())
      << screen.Dump();

  // Its mailbox holds the two callers' entrances, then the action.
  ASSERT_TRUE(WaitUntil([&] { return ReadMailbox(board.MailboxPath(3)).size() == 3; }));
  const NodeMessage toDee = ReadMailbox(board.MailboxPath(3)).back();
  // What a node of the layouts alone shows: "(node:name) text".
  EXPECT_EQ("(" + std::to_string(toDee.FromNode) + ":" + toDee.FromName + ") " + toDee.Text,
            "(1:ANN ONE) * ANN ONE waves to all");

  bob->Type("/i,1 ON\r");
  EXPECT_TRUE(bob->WaitCaughtUp());
  mark = bob->Line.Mark();
  ann->Type("/me hides\r");
  EXPECT_TRUE(ann->WaitCaughtUp());
  EXPECT_TRUE(bob->WaitMailShown());
  EXPECT_EQ(bob->Line.Text().find("hides", mark), npos) << bob->Line.Text().substr(mark);
  EXPECT_EQ(ReadMailbox(board.MailboxPath(3)).back().Text, "* ANN ONE hides");
  EXPECT_EQ(ann->Quit(), 0);
  EXPECT_EQ(bob->Quit(), 0);
}

// Both builds greet with their own version and share one board.
TEST(Chat, The286BuildGreetsWithItsVersionAndChatsWithThe8088Build) {
  TestBoard board;
  NodeOptions build286;
  build286.Binary = TOLVEX286_BIN;
  auto second = StartCaller(board, 2, "BOB TWO");
  auto first = StartCaller(board, 1, "ALICE ONE", build286);
  if (HasFailure()) return;
  EXPECT_NE(first->Line.Text().find("Welcome to TOLVEX v1.0 286"), npos) << first->Line.Text();
  EXPECT_EQ(first->Line.Text().find("8088"), npos);
  EXPECT_NE(second->Line.Text().find("Welcome to TOLVEX v1.0 8088"), npos);
  size_t mark = second->Line.Mark();
  first->Type("from the 286\r");
  EXPECT_NE(second->Line.WaitFor("(1:ALICE ONE) from the 286", mark), npos);
  EXPECT_EQ(first->Quit(), 0);
  EXPECT_EQ(second->Quit(), 0);
}

// Lines "(k:NAME) nk-i" in the order a receiver showed them, per sender.
std::map<int, std::vector<int>> ReceivedSequence(const std::string& text) {
  static const std::regex line(R"(^\((\d+):[A-Z ]+\) n(\d+)-(\d+)$)");
  std::map<int, std::vector<int>> bySender;
  for (const std::string& l : SplitLines(text)) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    int from = std::stoi(m[1]);
    EXPECT_EQ(from, std::stoi(m[2])) << l;
    bySender[from].push_back(std::stoi(m[3]));
  }
  return bySender;
}

TEST(Chat, ThreeSendersAtOnceDeliverEveryLineOnceAndInOrder) {
  constexpr int kLines = 40;
  TestBoard board;
  const char* names[] = {"ANN", "BEN", "CAL", "DOT"};
  auto nodes = StartAll(board, {names[0], names[1], names[2], names[3]});
  if (HasFailure()) return;
  ASSERT_NE(nodes[0]->Line.WaitFor("(4:DOT) Entering.."), npos);

  std::vector<std::string> bursts;
  for (int n = 1; n <= 3; ++n) {
    std::string burst;
    for (int i = 0; i < kLines; ++i)
      burst += "n" + std::to_string(n) + "-" + std::to_string(i) + "\r";
    bursts.push_back(burst);
  }
  std::vector<std::thread> typists;
  for (int n = 1; n <= 3; ++n)
    typists.emplace_back([&nodes, &bursts, n] { nodes[n - 1]->Type(bursts[n - 1]); });
  for (auto& t : typists) t.join();

  for (int r = 1; r <= 4; ++r) {
    for (int s = 1; s <= 3; ++s) {
      if (s == r) continue;
      std::string last = "(" + std::to_string(s) + ":" + names[s - 1] + ") n" + std::to_string(s) +
                         "-" + std::to_string(kLines - 1);
      EXPECT_TRUE(nodes[r - 1]->Line.WaitForCount(last, 1, 30000)) << "node " << r << " from " << s;
    }
  }
  for (auto& node : nodes) EXPECT_TRUE(node->WaitMailShown()) << node->Number;
  std::vector<int> expected;
  for (int i = 0; i < kLines; ++i) expected.push_back(i);
  for (int r = 1; r <= 4; ++r) {
    std::map<int, std::vector<int>> got = ReceivedSequence(nodes[r - 1]->Line.Text());
    for (int s = 1; s <= 3; ++s) {
      if (s == r) {
        EXPECT_EQ(got.count(s), 0u) << "node " << r << " got its own lines";
        continue;
      }
      EXPECT_EQ(got[s], expected) << "node " << r << " from " << s;
    }
  }
  for (auto& node : nodes) EXPECT_EQ(node->Quit(), 0);
}

// Shared files left in a state no well-behaved node writes.
TEST(Chat, WildSharedFilesAtStartUpNeitherCrashNorStopTheChat) {
  TestBoard board;
  std::mt19937 random(20240611);
  auto noise = [&random](size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(random());
    return b;
  };
  // CHAT.REC: 150 records of noise, a phantom on channel 1 and wild values.
  Bytes chat = noise(150 * ChatRecord::kSize);
  auto putRecord = [&chat](int node, uint16_t state, uint16_t channel) {
    ChatRecord r;
    r.ChatState = state;
    r.Channel = channel;
    auto bytes = r.Encode();
    std::copy(bytes.begin(), bytes.end(), chat.begin() + node * 12);
  };
  putRecord(5, kInChat, 1);
  putRecord(7, 0xFFFF, 0xFFFF);
  putRecord(8, kInChat, 0);
  ASSERT_TRUE(MakeDirectories(board.ChatDir()));
  ASSERT_TRUE(WriteFileBytes(board.ChatRecPath(), chat));
  // USERON.BBS: 120 records with wild length bytes.
  Bytes userOn = noise(120 * UserOnRecord::kSize);
  for (size_t r = 0; r < 120; ++r) {
    userOn[r * UserOnRecord::kSize] = 255;       // name length
    userOn[r * UserOnRecord::kSize + 39] = 200;  // city length
  }
  ASSERT_TRUE(WriteFileBytes(board.UserOnPath(), userOn));
  // A leftover mailbox ending in a torn record.
  NodeMessage stale;
  stale.FromNode = 9;
  stale.FromName = "GHOST";
  stale.Text = "stale line";
  Bytes mailbox;
  for (int i = 0; i < 2; ++i) {
    auto bytes = stale.Encode();
    mailbox.insert(mailbox.end(), bytes.begin(), bytes.end());
  }
  Bytes torn = noise(50);
  mailbox.insert(mailbox.end(), torn.begin(), torn.end());
  ASSERT_TRUE(WriteFileBytes(board.MailboxPath(2), mailbox));

  Bytes chatBefore, userOnBefore;
  ASSERT_TRUE(ReadFileBytes(board.ChatRecPath(), chatBefore));
  ASSERT_TRUE(ReadFileBytes(board.UserOnPath(), userOnBefore));

  // Lines 1 and 2 of USERON.BBS as the BBS writes them for the callers.
  auto second = StartCaller(board, 2, "BOB TWO");
  auto first = StartCaller(board, 1, "ALICE ONE");
  if (HasFailure()) return;
  ASSERT_NE(second->Line.WaitFor("(1:ALICE ONE) Entering.."), npos) << second->Line.Text();
  size_t mark = second->Line.Mark();
  first->Type("hello\r");
  ASSERT_NE(second->Line.WaitFor("(1:ALICE ONE) hello", mark), npos);
  EXPECT_TRUE(second->WaitMailShown());
  EXPECT_EQ(CountOf(second->Line.Text(), "(1:ALICE ONE) hello"), 1u);
  EXPECT_EQ(second->Line.Text().find("stale line"), npos);
  EXPECT_EQ(first->Quit(), 0);
  EXPECT_EQ(second->Quit(), 0);

  // Each node wrote its own records only.
  Bytes chatAfter, userOnAfter;
  ASSERT_TRUE(ReadFileBytes(board.ChatRecPath(), chatAfter));
  ASSERT_TRUE(ReadFileBytes(board.UserOnPath(), userOnAfter));
  ASSERT_EQ(chatAfter.size(), chatBefore.size());
  for (size_t i = 0; i < chatAfter.size(); ++i) {
    size_t record = i / ChatRecord::kSize;
    if (record == 1 || record == 2)
      EXPECT_EQ(chatAfter[i], 0) << "byte " << i;
    else
      EXPECT_EQ(chatAfter[i], chatBefore[i]) << "byte " << i;
  }
  ASSERT_EQ(userOnAfter.size(), userOnBefore.size());
  EXPECT_TRUE(std::equal(userOnAfter.begin() + 2 * UserOnRecord::kSize, userOnAfter.end(),
                         userOnBefore.begin() + 2 * UserOnRecord::kSize));
}

}  // namespace
}  // namespace tvx::e2e
