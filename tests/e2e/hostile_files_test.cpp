// Files that are not what they should be, files held for good, and signals meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;
const std::string kRunTimeError = "Run Time Error Occured. See TVXERR.LOG";

std::string RegexQuoted(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (std::string("\\^$.|?*+()[]{}").find(ch) != npos) out += '\\';
    out += ch;
  }
  return out;
}

// The node's run-time error names the path and the reason in the board's log, below the
// line that points to the report in TVXERR.LOG.
void ExpectRefusalReported(TestBoard& board, int node, const std::string& detail) {
  std::string log = board.Log();
  std::string why;
  EXPECT_TRUE(LogHasInOrder(log,
                            {std::string("! ") + kLogTime + " " + RegexQuoted(kRunTimeError),
                             std::string("! ") + kLogTime + " " + RegexQuoted(detail)},
                            &why))
      << why << "\n"
      << log;
  std::string report = ReadTextFile(board.NodeDir(node) + "/TVXERR.LOG");
  EXPECT_NE(report.find("Error no [5]"), npos) << report;
}

// Another node's mailbox turned into a link: the sender refuses it, the file it points
// to stays as it was, and the sender's session goes on.
TEST(HostileFiles, LinkInPlaceOfAMailboxIsNeverWrittenThrough) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN ONE")));
  ASSERT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB TWO")));
  Node node(board, 1);
  ASSERT_TRUE(node.Start());
  ASSERT_TRUE(node.WaitGreeting()) << node.Line.Text();
  // Node 2 is in the chat on channel 1, its mailbox a link to a file of somebody else.
  ChatRecord inChat;
  inChat.ChatState = kInChat;
  inChat.Channel = 1;
  ASSERT_TRUE(WriteChatRecord(board.ChatRecPath(), 2, inChat));
  const std::string victim = board.Dir() + "victim.txt";
  ASSERT_TRUE(WriteTextFile(victim, "precious\n"));
  std::filesystem::create_symlink(victim, board.MailboxPath(2));

  node.Type("hello\r");
  const std::string refused =
      "Message not delivered to node 02: " + board.MailboxPath(2) + ": is a symbolic link";
  std::string why;
  for (int i = 0; i < 100 && board.Log().find(refused) == npos; ++i) SleepMs(50);
  EXPECT_TRUE(
      LogHasInOrder(board.Log(), {std::string("! ") + kLogTime + " " + RegexQuoted(refused)}, &why))
      << why << board.Log();
  EXPECT_EQ(node.Quit(), 0);
  EXPECT_EQ(ReadTextFile(victim), "precious\n");
  EXPECT_TRUE(std::filesystem::is_symlink(board.MailboxPath(2)));
}

// CHAT.REC as a FIFO: opening it neither hangs the door nor writes into the pipe.
TEST(HostileFiles, FifoInPlaceOfChatRecIsRefusedAtOnce) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN ONE")));
  ASSERT_TRUE(board.Write());
  ASSERT_EQ(mkfifo(board.ChatRecPath().c_str(), 0600), 0);
  Node node(board, 1);
  ASSERT_TRUE(node.Start());
  EXPECT_EQ(node.Door.WaitExit(), 5) << node.Door.Stderr();
  EXPECT_TRUE(std::filesystem::is_fifo(board.ChatRecPath()));
  ExpectRefusalReported(board, 1, board.ChatRecPath() + ": not a regular file");
}

// A stop during a wait for a CHAT.REC that another process holds for good: the door
// gives the wait up and ends at once with code 0. It never got to register, so there
// is no record of it, no log-off, the drop file is as the BBS wrote it, and no error.
TEST(HostileFiles, StopEndsAWaitForAFileHeldForGood) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN ONE")));
  SharedFile held;
  ASSERT_EQ(held.OpenOrCreate(board.ChatRecPath(), FileAccess::ReadWrite, FileShare::DenyAll),
            kDosOk);
  Node node(board, 1);
  ASSERT_TRUE(node.Start());
  SleepMs(500);
  ASSERT_TRUE(node.Door.Running());  // waiting for CHAT.REC
  node.Door.Signal(SIGTERM);
  EXPECT_EQ(node.Door.WaitExit(), 0) << node.Door.Stderr();
  EXPECT_TRUE(board.ChatRecordBytes(1).empty());
  Bytes exitInfo;
  ASSERT_TRUE(ReadFileBytes(board.NodeDir(1) + "/EXITINFO.BBS", exitInfo));
  EXPECT_EQ(exitInfo, board.ExitInfoWritten(1));
  std::string log = board.Log();
  EXPECT_EQ(log.find("User logged off"), npos) << log;
  EXPECT_EQ(log.find("Run Time Error"), npos) << log;
  EXPECT_FALSE(FileExists(board.NodeDir(1) + "/TVXERR.LOG"));
}

// A stop while the caller's line waits for a CHAT.REC held for good: the session ends
// through its clean ending, whose steps on that file are skipped (its record cannot be
// cleared while the file is held, so it stays); the rest of the ending runs.
TEST(HostileFiles, StopInASessionSkipsOnlyTheStepsOnTheHeldFile) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN ONE")));
  Node node(board, 1);
  ASSERT_TRUE(node.Start());
  ASSERT_TRUE(node.WaitGreeting()) << node.Line.Text();
  SharedFile held;
  ASSERT_EQ(held.Open(board.ChatRecPath(), FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  node.Type("anyone there\r");  // the broadcast reads CHAT.REC
  SleepMs(500);
  node.Door.Signal(SIGTERM);
  EXPECT_EQ(node.Door.WaitExit(), 0) << node.Door.Stderr();
  EXPECT_NE(node.Line.WaitFor(kGoodbye), npos) << node.Line.Text();
  std::string log = board.Log();
  std::string why;
  EXPECT_TRUE(LogHasInOrder(log, {kLogOff}, &why)) << why << "\n" << log;
  EXPECT_EQ(log.find("Run Time Error"), npos) << log;
  held.Close();
  Bytes record = board.ChatRecordBytes(1);
  ASSERT_EQ(record.size(), ChatRecord::kSize);
  EXPECT_EQ(ChatRecord::Decode(record.data()).ChatState, kInChat);
  EXPECT_FALSE(FileExists(board.MailboxPath(1)));
}

// The sysop's terminal (a pseudo-terminal of its own) goes away with a hang-up signal
// while the caller's line is up: the caller chats on, and leaves as usual.
TEST(HostileFiles, SysopTerminalGoingAwayLeavesTheCallerInTheChat) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN ONE")));
  ASSERT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB TWO")));
  CallerLine sysopTerminal;
  ASSERT_TRUE(sysopTerminal.Open());
  NodeOptions options;
  options.Env = {{"TOLVEX_CONSOLE", sysopTerminal.SlavePath()}, {"TERM", "xterm"}};
  Node subject(board, 1, options);
  Node watcher(board, 2);
  ASSERT_TRUE(watcher.Start());
  ASSERT_TRUE(watcher.WaitGreeting());
  ASSERT_TRUE(subject.Start());
  ASSERT_TRUE(subject.WaitGreeting()) << subject.Line.Text() << subject.Door.Stderr();
  ASSERT_NE(sysopTerminal.WaitFor("TOLVEX"), npos) << Escaped(sysopTerminal.Raw());

  sysopTerminal.Hangup();
  subject.Door.Signal(SIGHUP);
  SleepMs(kQuietMs);
  ASSERT_TRUE(subject.Door.Running()) << subject.Line.Text();
  size_t mark = watcher.Line.Mark();
  subject.Type("still here\r");
  EXPECT_NE(watcher.Line.WaitFor("(1:ANN ONE) still here", mark), npos) << watcher.Line.Text();
  mark = subject.Line.Mark();
  watcher.Type("good\r");
  EXPECT_NE(subject.Line.WaitFor("(2:BOB TWO) good", mark), npos) << subject.Line.Text();
  EXPECT_EQ(subject.Quit(), 0);
  std::string log = board.Log();
  EXPECT_EQ(log.find("Lost Carrier"), npos) << log;
  EXPECT_EQ(board.ChatRecordBytes(1), Bytes(ChatRecord::kSize, 0));
  EXPECT_EQ(watcher.Quit(), 0);
}

}  // namespace
}  // namespace tvx::e2e

namespace tvx::e2e {
namespace {

// While the door waits for a file held for good, the sysop sees the step it waits in
// and can end it with Ctrl-C on the local keyboard, as with the interrupt signal.
TEST(HostileFiles, SysopSeesTheWaitAndEndsItWithCtrlC) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN ONE")));
  SharedFile held;
  ASSERT_EQ(held.OpenOrCreate(board.ChatRecPath(), FileAccess::ReadWrite, FileShare::DenyAll),
            kDosOk);
  CallerLine sysopTerminal;
  ASSERT_TRUE(sysopTerminal.Open());
  NodeOptions options;
  options.Env = {{"TOLVEX_CONSOLE", sysopTerminal.SlavePath()}, {"TERM", "xterm"}};
  Node node(board, 1, options);
  ASSERT_TRUE(node.Start());
  ASSERT_NE(sysopTerminal.WaitFor("Opening CHAT file"), std::string::npos)
      << Escaped(sysopTerminal.Raw());
  EXPECT_TRUE(node.Door.Running());
  sysopTerminal.Send("\x03");
  EXPECT_EQ(node.Door.WaitExit(), 255) << node.Door.Stderr();
  EXPECT_TRUE(board.ChatRecordBytes(1).empty());
}

}  // namespace
}  // namespace tvx::e2e
