// Files that are not what they should be, files held for good, and signals meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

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
  ASSERT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB TWO")));
  auto started = StartCaller(board, 1, "ANN ONE");
  if (HasFailure()) return;
  Node& node = *started;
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
  WaitUntil([&] { return board.Log().find(refused) != npos; });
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

// A wait at start-up for a CHAT.REC that another process holds for good, which the
// sysop sees as the step the door is in: Ctrl-Break (the interrupt signal or Ctrl-C on
// the local keyboard) ends the door with 255, a stop with 0. It never got to register,
// so there is no record of it, no log-off, the drop file is as the BBS wrote it, and no
// error.
struct HeldAtStartCase {
  const char* Name;
  int Signal;  // 0: Ctrl-C typed on the sysop's terminal
  int ExitCode;
};

void PrintTo(const HeldAtStartCase& c, std::ostream* os) {
  *os << c.Name;
}

class WaitAtStartUp : public ::testing::TestWithParam<HeldAtStartCase> {};

TEST_P(WaitAtStartUp, ForAFileHeldForGoodEnds) {
  const HeldAtStartCase& c = GetParam();
  TestBoard board;
  SharedFile held;
  ASSERT_EQ(held.OpenOrCreate(board.ChatRecPath(), FileAccess::ReadWrite, FileShare::DenyAll),
            kDosOk);
  CallerLine sysopTerminal;
  NodeOptions options = WithSysopTerminal(sysopTerminal);
  options.AwaitGreeting = false;
  auto node = StartCaller(board, 1, "ANN ONE", options);
  ASSERT_NE(sysopTerminal.WaitFor("Opening CHAT file"), npos) << Escaped(sysopTerminal.Raw());
  ASSERT_TRUE(node->WaitUntilWaitingForALock()) << Escaped(sysopTerminal.Raw());
  if (c.Signal != 0)
    node->Door.Signal(c.Signal);
  else
    sysopTerminal.Send("\x03");
  EXPECT_EQ(node->Door.WaitExit(), c.ExitCode) << node->Door.Stderr();
  EXPECT_TRUE(board.ChatRecordBytes(1).empty());
  Bytes exitInfo;
  ASSERT_TRUE(ReadFileBytes(board.NodeDir(1) + "/EXITINFO.BBS", exitInfo));
  EXPECT_EQ(exitInfo, board.ExitInfoWritten(1));
  std::string log = board.Log();
  EXPECT_EQ(log.find("User logged off"), npos) << log;
  EXPECT_EQ(log.find("Run Time Error"), npos) << log;
  EXPECT_FALSE(FileExists(board.NodeDir(1) + "/TVXERR.LOG"));
}

INSTANTIATE_TEST_SUITE_P(Endings, WaitAtStartUp,
                         ::testing::Values(HeldAtStartCase{"InterruptSignal", SIGINT, 255},
                                           HeldAtStartCase{"CtrlCKey", 0, 255},
                                           HeldAtStartCase{"Stop", SIGTERM, 0}),
                         [](const ::testing::TestParamInfo<HeldAtStartCase>& p) {
                           return std::string(p.param.Name);
                         });

// A stop while the caller's line waits for a CHAT.REC held for good: the session ends
// through its clean ending, whose steps on that file are skipped (its record cannot be
// cleared while the file is held, so it stays); the rest of the ending runs.
TEST(HostileFiles, StopInASessionSkipsOnlyTheStepsOnTheHeldFile) {
  TestBoard board;
  auto started = StartCaller(board, 1, "ANN ONE");
  if (HasFailure()) return;
  Node& node = *started;
  SharedFile held;
  ASSERT_EQ(held.Open(board.ChatRecPath(), FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
  node.Type("anyone there\r");  // the broadcast reads CHAT.REC
  ASSERT_TRUE(node.WaitUntilWaitingForALock());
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
  CallerLine sysopTerminal;
  auto watching = StartCaller(board, 2, "BOB TWO");
  auto subjectStarted = StartCaller(board, 1, "ANN ONE", WithSysopTerminal(sysopTerminal));
  if (HasFailure()) return;
  Node& watcher = *watching;
  Node& subject = *subjectStarted;
  ASSERT_NE(sysopTerminal.WaitFor("TOLVEX"), npos) << Escaped(sysopTerminal.Raw());

  sysopTerminal.Hangup();
  subject.Door.Signal(SIGHUP);
  // A line typed after the signal is taken in a later turn: the door has seen it by then.
  size_t mark = watcher.Line.Mark();
  subject.Type("still here\r");
  EXPECT_NE(watcher.Line.WaitFor("(1:ANN ONE) still here", mark), npos) << watcher.Line.Text();
  ASSERT_TRUE(subject.Door.Running()) << subject.Line.Text();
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

namespace fs = std::filesystem;

// The board's USERON.BBS a link that points nowhere: the door refuses it, naming it, and
// nothing is made where it points.
TEST(HostileFiles, DanglingLinkInPlaceOfUserOnIsNeverMadeThrough) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN ONE")));
  const std::string target = board.Dir() + "made-through-the-link";
  ASSERT_TRUE(fs::remove(board.UserOnPath()));
  fs::create_symlink(target, board.UserOnPath());
  Node node(board, 1);
  ASSERT_TRUE(node.Start());
  EXPECT_EQ(node.Door.WaitExit(), 5) << node.Door.Stderr();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(board.UserOnPath()));
  ExpectRefusalReported(board, 1, board.UserOnPath() + ": is a symbolic link to nothing");
  EXPECT_EQ(board.ChatRecordBytes(1), Bytes(ChatRecord::kSize, 0));
}

// The sysop's link to the real USERON.BBS works for the door and for tvxboard mend; a
// link another user put in its place, to somebody else's file, is never written by mend.
TEST(HostileFiles, MendWritesThroughTheSysopsLinkOnly) {
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN ONE")));
  ASSERT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB TWO")));
  const std::string real = board.Dir() + "real-useron";
  fs::rename(board.UserOnPath(), real);
  fs::create_symlink(real, board.UserOnPath());
  auto killedInChat = [&board]() {
    Node bob(board, 2);
    EXPECT_TRUE(bob.Start());
    EXPECT_TRUE(bob.WaitGreeting()) << bob.Line.Text() << bob.Door.Stderr();
    bob.Door.Signal(SIGKILL);
    EXPECT_EQ(bob.Door.WaitExit(), 128 + SIGKILL);
  };
  killedInChat();
  ASSERT_EQ(ReadUserOn(real).at(1).Name, "BOB TWO");
  std::string out;
  ASSERT_TRUE(RunProgram({TVXBOARD_BIN, "mend", board.Dir()}, &out, kWaitMs));
  EXPECT_EQ(out, "node 2: cleared CHAT.REC record, USERON.BBS line\n");
  EXPECT_TRUE(ReadUserOn(real).at(1).Name.empty());
  EXPECT_TRUE(fs::is_symlink(board.UserOnPath()));

  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  ASSERT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB TWO")));
  killedInChat();
  // Somebody else's file, the same bytes as the board's, behind another user's link.
  const std::string victim = board.Dir() + "victim";
  fs::copy_file(real, victim);
  Bytes before;
  ASSERT_TRUE(ReadFileBytes(victim, before));
  ASSERT_TRUE(fs::remove(board.UserOnPath()));
  fs::create_symlink(victim, board.UserOnPath());
  ASSERT_EQ(lchown(board.UserOnPath().c_str(), 4242, 4242), 0);
  ASSERT_TRUE(RunProgram({TVXBOARD_BIN, "mend", board.Dir()}, &out, kWaitMs));
  EXPECT_EQ(out, "node 2: cleared CHAT.REC record\n");
  Bytes after;
  ASSERT_TRUE(ReadFileBytes(victim, after));
  EXPECT_EQ(after, before);
}

// USERON.BBS as another user's link to somebody else's file: no node writes its line
// there, each says so in the log once, and the chat goes on, read through the link.
TEST(HostileFiles, OtherUsersLinkAsUserOnIsNeverWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN ONE")));
  ASSERT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB TWO")));
  const std::string victim = board.Dir() + "victim";
  fs::rename(board.UserOnPath(), victim);
  fs::create_symlink(victim, board.UserOnPath());
  ASSERT_EQ(lchown(board.UserOnPath().c_str(), 4242, 4242), 0);
  Bytes before;
  ASSERT_TRUE(ReadFileBytes(victim, before));
  {
    // Their drop files are there: the board wrote them before the link came.
    Node ann(board, 1), bob(board, 2);
    ASSERT_TRUE(ann.Start());
    ASSERT_TRUE(ann.WaitGreeting()) << ann.Line.Text() << ann.Door.Stderr() << board.Log();
    ASSERT_TRUE(bob.Start());
    ASSERT_TRUE(bob.WaitGreeting()) << bob.Line.Text() << bob.Door.Stderr() << board.Log();
    ASSERT_NE(ann.Line.WaitFor("(2:BOB TWO) Entering.."), npos) << ann.Line.Text();
    size_t mark = bob.Line.Mark();
    ann.Type("through the link\r");
    EXPECT_NE(bob.Line.WaitFor("(1:ANN ONE) through the link", mark), npos) << bob.Line.Text();
    EXPECT_EQ(bob.Quit(), 0);
    EXPECT_EQ(ann.Quit(), 0);
  }
  Bytes after;
  ASSERT_TRUE(ReadFileBytes(victim, after));
  EXPECT_EQ(after, before);
  const std::string log = board.Log();
  const std::string line = std::string("! ") + kLogTime + " " +
                           RegexQuoted("Board's file not written: " + board.UserOnPath() +
                                       ": is a symbolic link of another user");
  std::string why;
  EXPECT_TRUE(LogHasInOrder(log, {line, line}, &why)) << why << log;  // one for each node
  EXPECT_FALSE(LogHasInOrder(log, {line, line, line}, &why)) << log;
  EXPECT_EQ(log.find("Run Time Error"), npos) << log;
}

// CHAT.REC removed under two running nodes: each lays it again or registers in it at its
// next reload, and the lines go both ways again.
TEST(HostileFiles, ChatRecRemovedWhileNodesRunIsLaidAgain) {
  TestBoard board;
  auto annStarted = StartCaller(board, 1, "ANN ONE");
  auto bobStarted = StartCaller(board, 2, "BOB TWO");
  if (HasFailure()) return;
  Node &ann = *annStarted, &bob = *bobStarted;
  ASSERT_NE(ann.Line.WaitFor("(2:BOB TWO) Entering.."), npos);
  const Bytes annRecord = board.ChatRecordBytes(1), bobRecord = board.ChatRecordBytes(2);
  ASSERT_TRUE(fs::remove(board.ChatRecPath()));

  size_t mark = bob.Line.Mark();
  bob.Type("one\r");
  ASSERT_NE(bob.Line.WaitFor("one", mark), npos);
  mark = bob.Line.Mark();
  ann.Type("two\r");
  EXPECT_NE(bob.Line.WaitFor("(1:ANN ONE) two", mark), npos) << bob.Line.Text();
  mark = ann.Line.Mark();
  bob.Type("three\r");
  EXPECT_NE(ann.Line.WaitFor("(2:BOB TWO) three", mark), npos) << ann.Line.Text();
  EXPECT_EQ(board.ChatRecordBytes(1), annRecord);
  EXPECT_EQ(board.ChatRecordBytes(2), bobRecord);
  EXPECT_EQ(bob.Quit(), 0);
  EXPECT_EQ(ann.Quit(), 0);
  EXPECT_EQ(board.Log().find("Run Time Error"), npos) << board.Log();
}

// A link, a second name of another file, a directory or a FIFO put in place of a running
// node's own mailbox goes at its next look, as a leftover goes at start-up; another user's
// file there is put aside and the mailbox laid anew, which the log says. The node goes on
// receiving, and the file a link names is never written or emptied.
TEST(HostileFiles, ThingPlantedAsARunningNodesMailboxIsRemoved) {
  // Each returns false when it could not plant (the path was taken).
  const struct {
    const char* Name;
    std::function<bool(const std::string& at, const std::string& victim)> Plant;
    bool NeedsRoot;      // ownership can only be given away by root
    const char* Logged;  // the log's line, after the path
  } cases[] = {
      {"link",
       [](const std::string& at, const std::string& v) {
         std::error_code error;
         fs::create_symlink(v, at, error);
         return !error;
       },
       false, nullptr},
      {"hard link",
       [](const std::string& at, const std::string& v) {
         std::error_code error;
         fs::create_hard_link(v, at, error);
         return !error;
       },
       false, nullptr},
      {"directory",
       [](const std::string& at, const std::string&) { return ::mkdir(at.c_str(), 0700) == 0; },
       false, nullptr},
      {"FIFO",
       [](const std::string& at, const std::string&) { return mkfifo(at.c_str(), 0600) == 0; },
       false, nullptr},
      {"file of another user",
       [](const std::string& at, const std::string&) {
         const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         if (fd < 0) return false;
         const bool given = fchown(fd, 65534, 65534) == 0;
         ::close(fd);
         return given;
       },
       true, " was another user's file: put aside and laid anew"},
  };
  TestBoard board;
  auto annStarted = StartCaller(board, 1, "ANN ONE");
  auto bobStarted = StartCaller(board, 2, "BOB TWO");
  if (HasFailure()) return;
  Node &ann = *annStarted, &bob = *bobStarted;
  // BOB's arrival is a line in ANN's mailbox: planted before ANN has taken it, the thing
  // would meet a mailbox at its place.
  ASSERT_NE(ann.Line.WaitFor("(2:BOB TWO) Entering.."), npos) << ann.Line.Text();
  ASSERT_TRUE(ann.WaitMailShown());
  const std::string victim = board.Dir() + "victim.txt";
  ASSERT_TRUE(WriteTextFile(victim, "precious\n"));
  const std::string at = board.MailboxPath(1);
  auto planted = [&at] {
    struct stat st;
    return ::lstat(at.c_str(), &st) == 0 &&
           (!S_ISREG(st.st_mode) || st.st_nlink > 1 || st.st_uid != geteuid());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsRoot && geteuid() != 0) continue;
    // The running node keeps its mailbox there and lays it again when it goes: the
    // thing goes in once the name is free.
    bool in = false;
    for (int i = 0; i < 1000 && !in; ++i) {
      std::error_code e;
      fs::remove(at, e);
      in = c.Plant(at, victim);
    }
    ASSERT_TRUE(in) << std::strerror(errno);
    EXPECT_TRUE(WaitUntil([&] { return !planted(); }));
    ASSERT_TRUE(ann.Door.Running()) << ann.Door.Stderr() << board.Log();
    size_t mark = ann.Line.Mark();
    bob.Type(std::string("after the ") + c.Name + "\r");
    EXPECT_NE(ann.Line.WaitFor(std::string("(2:BOB TWO) after the ") + c.Name, mark), npos)
        << ann.Line.Text();
    if (c.Logged != nullptr) {
      const std::string line = "Own mailbox " + at + c.Logged;
      std::string why;
      EXPECT_TRUE(LogHasInOrder(board.Log(),
                                {std::string("! ") + kLogTime + " " + RegexQuoted(line)}, &why))
          << why << board.Log();
    }
  }
  EXPECT_EQ(ReadTextFile(victim), "precious\n");
  EXPECT_EQ(bob.Quit(), 0);
  EXPECT_EQ(ann.Quit(), 0);
  EXPECT_EQ(board.Log().find("Run Time Error"), npos) << board.Log();
}

// The caller hangs up while the door waits for a file held for good: the wait ends, with
// or without the hang-up signal that follows, and the session ends as a lost carrier.
// The whole ending shares one grace for that file, so the door is gone within 2 s of the
// hang-up (when each of the ending's steps waited a grace of its own it took over 5 s);
// a stop signal after the hang-up changes nothing but to cut the grace short.
TEST(HostileFiles, HangUpEndsAWaitForAFileHeldForGood) {
  const struct {
    const char* Name;
    std::vector<int> Signals;  // sent after the hang-up, in this order
    bool LostCarrier;          // else the stop ends it as the sysop's exit key does
  } cases[] = {
      {"carrier loss alone", {}, true},
      {"hang-up signal", {SIGHUP}, true},
      {"hang-up and stop signals", {SIGHUP, SIGTERM}, false},
  };
  // Twice what the door allows itself, for a machine busy with other tests.
  constexpr auto kEndingBound = std::chrono::seconds(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestBoard board;
    auto started = StartCaller(board, 1, "ANN ONE");
    if (HasFailure()) return;
    Node& node = *started;
    SharedFile held;
    ASSERT_EQ(held.Open(board.ChatRecPath(), FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
    // The next look at the other nodes (the logon watch, a broadcast) waits for CHAT.REC.
    node.Type("anyone there\r");
    ASSERT_TRUE(node.WaitUntilWaitingForALock());
    const auto hungUp = std::chrono::steady_clock::now();
    node.Line.Hangup();
    for (int sig : c.Signals) node.Door.Signal(sig);
    EXPECT_EQ(node.Door.WaitExit(), 0) << node.Door.Stderr();
    const auto took = std::chrono::steady_clock::now() - hungUp;
    EXPECT_LT(took, kEndingBound)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::string log = board.Log();
    std::vector<std::string> lines = {kLogOff};
    if (c.LostCarrier)
      lines.insert(lines.begin(), std::string("\\+ ") + kLogTime + " Lost Carrier");
    std::string why;
    EXPECT_TRUE(LogHasInOrder(log, lines, &why)) << why << "\n" << log;
    EXPECT_EQ(log.find("Run Time Error"), npos) << log;
  }
}

}  // namespace
}  // namespace tvx::e2e
