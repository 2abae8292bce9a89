// Every way a caller's session ends, and what it leaves in the board's files.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;
const std::string kCaller = "ALICE ONE";
const std::string kFrom = "(1:ALICE ONE) ";

enum class Ending { Quit, LostCarrier, Hangup, TimeLimit, Inactivity, Terminate };

struct EndCase {
  const char* Name;
  Ending How;
  double ClockSpeed;
  uint16_t TimeLeft;
  // A message waits in the node's mailbox (the caller is typing) when the session ends.
  bool MailWaiting;
  std::vector<std::string> CallerSees;  // in this order
  std::vector<std::string> CallerNeverSees;
  std::vector<std::string> ChannelSees;  // in this order, from node 1
  std::vector<std::string> LogLines;     // patterns of the node's lines, in this order
  std::vector<std::string> NotInLog;
};

const EndCase kEndCases[] = {
    {"Quit", Ending::Quit, 1, 60, true, {kGoodbye}, {}, {"Leaving..."}, {kLogOff}, {"+ "}},
    {"LostCarrier",
     Ending::LostCarrier,
     1,
     60,
     true,
     {},
     {},
     {"Lost Carrier", "Leaving..."},
     {std::string(R"(\+ )") + kLogTime + " Lost Carrier", kLogOff},
     {}},
    // A line that hangs up with a hang-up signal (as a terminal the door runs on does) is
    // one lost carrier; a hang-up signal alone leaves the caller in the chat.
    {"HangupSignal",
     Ending::Hangup,
     1,
     60,
     true,
     {},
     {},
     {"Lost Carrier", "Leaving..."},
     {std::string(R"(\+ )") + kLogTime + " Lost Carrier", kLogOff},
     {}},
    {"TimeLimit",
     Ending::TimeLimit,
     40,
     3,
     false,
     {"** 5 Min Warning **", "** 2 Min Warning **", "** 1 Min Warning **", kGoodbye},
     {"Time Expired"},
     {"Out of time", "Leaving..."},
     {std::string(R"(\+ )") + kLogTime + " Time Expired", kLogOff},
     {}},
    {"Inactivity",
     Ending::Inactivity,
     100,
     60,
     false,
     {"You are about to be exited for inactivity", "Inactivity Timeout", kGoodbye},
     {},
     {"Inactivity Timeout", "Leaving..."},
     {std::string(R"(\+ )") + kLogTime + " Time Expired", kLogOff},
     {"Inactivity Timeout"}},
    // The system stopping the door ends the session as the sysop's exit key does.
    {"TerminateSignal",
     Ending::Terminate,
     1,
     60,
     true,
     {kGoodbye},
     {},
     {"Leaving..."},
     {kLogOff},
     {"+ "}},
};

// Node 1 with a message from node 2 waiting in its mailbox: its caller has half a line typed.
void LeaveMailWaiting(TestBoard& board, Node& subject, Node& watcher) {
  size_t mark = subject.Line.Mark();
  subject.Type("x");
  ASSERT_NE(subject.Line.WaitFor("x", mark), npos);
  watcher.Type("ping\r");
  ASSERT_TRUE(WaitUntil([&] { return !ReadMailbox(board.MailboxPath(1)).empty(); }))
      << "node 2's line never reached node 1's mailbox";
}

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.Name;
}

class SessionEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SessionEnd, EndsCleanlyAndTellsTheChannel) {
  const EndCase& c = GetParam();
  TestBoard board;
  auto watching = StartCaller(board, 2, "BOB TWO");
  NodeOptions options;
  options.ClockSpeed = c.ClockSpeed;
  auto started = StartCaller(board, 1, TestBoard::Caller(kCaller, c.TimeLeft), options);
  if (HasFailure()) return;
  Node& watcher = *watching;
  Node& subject = *started;
  ASSERT_NE(watcher.Line.WaitFor(kFrom + "Entering.."), npos);
  size_t watchMark = watcher.Line.Mark();
  if (c.MailWaiting) {
    LeaveMailWaiting(board, subject, watcher);
    if (HasFatalFailure()) return;
  }

  switch (c.How) {
    case Ending::Quit: subject.Type(c.MailWaiting ? "\b/q\r" : "/q\r"); break;
    case Ending::LostCarrier: subject.Line.Hangup(); break;
    case Ending::Hangup:
      subject.Line.Hangup();
      subject.Door.Signal(SIGHUP);
      break;
    case Ending::Terminate: subject.Door.Signal(SIGTERM); break;
    case Ending::TimeLimit:
    case Ending::Inactivity: break;
  }
  EXPECT_EQ(subject.Door.WaitExit(), 0) << subject.Door.Stderr();

  EXPECT_TRUE(subject.Line.WaitForInOrder(c.CallerSees)) << subject.Line.Text();
  std::string caller = subject.Line.Text();
  for (const std::string& never : c.CallerNeverSees) EXPECT_EQ(caller.find(never), npos) << never;
  std::vector<std::string> channel;
  for (const std::string& text : c.ChannelSees) channel.push_back(kFrom + text);
  EXPECT_TRUE(watcher.Line.WaitForInOrder(channel, watchMark)) << watcher.Line.Text();

  std::string log = board.Log();
  std::string why;
  std::vector<std::string> patterns{std::string("# ") + kLogTime + " " + kCaller +
                                    " logged onto the chat server"};
  patterns.insert(patterns.end(), c.LogLines.begin(), c.LogLines.end());
  EXPECT_TRUE(LogHasInOrder(log, patterns, &why)) << why << "\n" << log;
  for (const std::string& never : c.NotInLog) EXPECT_EQ(log.find(never), npos) << never;

  EXPECT_EQ(board.ChatRecordBytes(1), Bytes(ChatRecord::kSize, 0));
  EXPECT_FALSE(FileExists(board.MailboxPath(1)));
  Bytes exitInfo;
  ASSERT_TRUE(ReadFileBytes(board.NodeDir(1) + "/EXITINFO.BBS", exitInfo));
  EXPECT_EQ(exitInfo, board.ExitInfoWritten(1));
  // The BBS's record of a drop-file caller stays for the BBS to clear.
  std::vector<UserOnRecord> users = ReadUserOn(board.UserOnPath());
  ASSERT_GE(users.size(), 1u);
  EXPECT_EQ(users[0].Name, kCaller);

  EXPECT_EQ(watcher.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, SessionEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& p) {
                           return std::string(p.param.Name);
                         });

// Ctrl-Break as the interrupt signal or the sysop's Ctrl-C: the door ends at once with
// 255, and leaves its record and its mailbox for the next start on the node.
struct BreakCase {
  const char* Name;
  bool Key;  // Ctrl-C on the sysop's keyboard, else the interrupt signal
};

void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << c.Name;
}

class CtrlBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(CtrlBreak, LeavesRecordAndMailboxUntilTheNextStart) {
  TestBoard board;
  CallerLine sysopTerminal;
  // Its lines kept as history would come back at the next start, marked as such.
  NodeOptions keepsNone;
  keepsNone.Env = {{"TOLVEX_HISTORY", "0"}};
  auto watching = StartCaller(board, 2, "BOB TWO", keepsNone);
  auto subject = StartCaller(board, 1, kCaller, WithSysopTerminal(sysopTerminal));
  if (HasFailure()) return;
  Node& watcher = *watching;
  ASSERT_NE(watcher.Line.WaitFor(kFrom + "Entering.."), npos);
  LeaveMailWaiting(board, *subject, watcher);
  if (HasFatalFailure()) return;

  if (GetParam().Key)
    sysopTerminal.Send("\x03");
  else
    subject->Door.Signal(SIGINT);
  EXPECT_EQ(subject->Door.WaitExit(), 255);
  EXPECT_NE(sysopTerminal.WaitFor("Ctl Break"), npos) << Escaped(sysopTerminal.Raw());
  Bytes record = board.ChatRecordBytes(1);
  ASSERT_EQ(record.size(), ChatRecord::kSize);
  ChatRecord left = ChatRecord::Decode(record.data());
  EXPECT_EQ(left.ChatState, kInChat);
  EXPECT_EQ(left.Channel, 1);
  std::vector<NodeMessage> waiting = ReadMailbox(board.MailboxPath(1));
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].FromNode, 2);
  EXPECT_EQ(waiting[0].Text, "ping");
  EXPECT_TRUE(watcher.WaitMailShown());
  EXPECT_EQ(watcher.Line.Text().find(kFrom + "Leaving..."), npos);
  std::string log = board.Log();
  EXPECT_EQ(log.find("User logged off the chat server"), npos) << log;
  EXPECT_EQ(log.find("Run Time Error"), npos) << log;
  EXPECT_FALSE(FileExists(board.NodeDir(1) + "/TVXERR.LOG"));

  // The next start on the node throws the old mail away unseen.
  subject = StartCaller(board, 1, kCaller);
  if (HasFailure()) return;
  EXPECT_TRUE(ReadMailbox(board.MailboxPath(1)).empty());
  EXPECT_TRUE(subject->WaitMailShown());
  EXPECT_EQ(subject->Line.Text().find("ping"), npos);
  EXPECT_EQ(subject->Quit(), 0);
  EXPECT_EQ(board.ChatRecordBytes(1), Bytes(ChatRecord::kSize, 0));
  EXPECT_EQ(watcher.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, CtrlBreak,
                         ::testing::Values(BreakCase{"InterruptSignal", false},
                                           BreakCase{"CtrlCKey", true}),
                         [](const ::testing::TestParamInfo<BreakCase>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
}  // namespace tvx::e2e
