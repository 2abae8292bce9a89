// One door per node number, and nodes that died are left out by the others.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;

TEST(NodeLock, SecondStartOnARunningNodeIsRefused) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN");
  auto cal = StartCaller(board, 3, "CAL");
  ASSERT_NE(ann->Line.WaitFor("(3:CAL) Entering.."), npos);
  const Bytes calRecord = board.ChatRecordBytes(3);

  // The BBS sends a second caller into the door on line 3 while the first is there.
  Node again(board, 3);
  ASSERT_TRUE(again.Start());
  EXPECT_EQ(again.Door.WaitExit(), 1);
  const std::string lockPath = board.ChatDir() + "NODE03.RUN";
  EXPECT_NE(ReadTextFile(board.NodeDir(3) + "/TVXERR.LOG")
                .find("  Node 3 is already running (lock held on " + lockPath + ")\r\n"),
            npos)
      << ReadTextFile(board.NodeDir(3) + "/TVXERR.LOG");
  EXPECT_EQ(again.Line.Text().find("Welcome"), npos);

  // The first is unharmed: its record, its mailbox and its lines.
  EXPECT_EQ(board.ChatRecordBytes(3), calRecord);
  size_t calMark = cal->Line.Mark();
  size_t annMark = ann->Line.Mark();
  ann->Type("still there?\r");
  EXPECT_NE(cal->Line.WaitFor("(1:ANN) still there?", calMark), npos) << cal->Line.Text();
  cal->Type("yes\r");
  EXPECT_NE(ann->Line.WaitFor("(3:CAL) yes", annMark), npos) << ann->Line.Text();
  EXPECT_TRUE(cal->Door.Running());
  EXPECT_EQ(cal->Quit(), 0);
  EXPECT_EQ(ann->Quit(), 0);
  // A clean end takes its lock file with it: the number is free again.
  EXPECT_FALSE(FileExists(lockPath));
  Node after(board, 3);
  ASSERT_TRUE(after.Start());
  EXPECT_TRUE(after.WaitGreeting()) << after.Line.Text() << after.Door.Stderr();
  EXPECT_EQ(after.Quit(), 0);
}

TEST(NodeLock, KilledNodeIsLeftOutAndClearedByTheNextStart) {
  TestBoard board;
  ExitInfoFields plain = TestBoard::Caller("ANN");
  plain.Ansi = false;
  auto ann = StartCaller(board, 1, plain);
  auto bob = StartCaller(board, 2, "BOB");
  ASSERT_NE(ann->Line.WaitFor("(2:BOB) Entering.."), npos);

  bob->Door.Signal(SIGKILL);
  EXPECT_EQ(bob->Door.WaitExit(), 128 + SIGKILL);
  ASSERT_EQ(ReadChatRec(board.ChatRecPath()).at(2).ChatState, kInChat) << "left as it died";

  // The who list shows the line as the board's, not in a channel.
  size_t mark = ann->Line.Mark();
  ann->Type("/w\r");
  ASSERT_TRUE(ann->Line.WaitForInOrder({"|02|BOB", "+--+"}, mark)) << ann->Line.Text();
  std::string who = ann->Line.Text().substr(mark);
  EXPECT_NE(who.find("|Browsing   |"), npos) << who;
  EXPECT_EQ(CountOf(who, "Channel[1]"), 1u) << who;  // ANN's own row only

  // Nothing is delivered to it.
  ann->Type("anyone?\r");
  ASSERT_TRUE(ann->WaitCaughtUp());  // the line has gone wherever it goes
  EXPECT_TRUE(ReadMailbox(board.MailboxPath(2)).empty());

  // A message left behind in its mailbox goes with its record at the next start.
  NodeMessage left;
  left.FromNode = 1;
  left.FromName = "ANN";
  left.Text = "for the dead";
  auto leftBytes = left.Encode();
  ASSERT_TRUE(WriteFileBytes(board.MailboxPath(2), Bytes(leftBytes.begin(), leftBytes.end())));
  auto cal = StartCaller(board, 3, "CAL");
  EXPECT_NE(cal->Line.Text().find("There is [1] user in chat at the moment"), npos)
      << cal->Line.Text();
  EXPECT_EQ(board.ChatRecordBytes(2), Bytes(12, 0));
  EXPECT_FALSE(FileExists(board.MailboxPath(2)));
  EXPECT_FALSE(FileExists(board.ChatDir() + "NODE02.RUN")) << "cleared, it marks nothing more";

  EXPECT_EQ(cal->Quit(), 0);
  EXPECT_EQ(ann->Quit(), 0);
}

// tvxboard's output, or "did not end" when it hangs.
std::string Tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TVXBOARD_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  if (!RunProgram(argv, &out, kWaitMs)) return "did not end: " + out;
  return out;
}

// What tvxboard state --json says of a node's process ("" when the node is not listed).
std::string ProcessOf(TestBoard& board, int node) {
  const std::string json = Tool({"state", board.Dir(), "--json"});
  const size_t at = json.find("{\"node\":" + std::to_string(node) + ",");
  if (at == npos) return json;
  const std::string key = "\"process\":\"";
  const size_t from = json.find(key, at);
  if (from == npos) return json;
  return json.substr(from + key.size(), json.find('"', from + key.size()) - from - key.size());
}

bool RegularFileAt(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A FIFO or a link that points nowhere in place of another node's run lock file is no
// lock file: a node that reloads its tables, tvxboard state and mend look at it without
// blocking, so signals still end the node, and nothing is made through the link.
TEST(NodeLock, FifoOrDanglingLinkInPlaceOfARunLockHoldsNobody) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN");
  ChatRecord inChat;
  inChat.ChatState = kInChat;
  inChat.Channel = 1;
  ASSERT_TRUE(WriteChatRecord(board.ChatRecPath(), 2, inChat));
  ASSERT_TRUE(WriteChatRecord(board.ChatRecPath(), 4, inChat));
  ASSERT_EQ(mkfifo((board.ChatDir() + "NODE02.RUN").c_str(), 0600), 0);
  const std::string target = board.Dir() + "made-through-the-link";
  std::filesystem::create_symlink(target, board.ChatDir() + "NODE04.RUN");

  size_t mark = ann->Line.Mark();
  ann->Type("hello\r/w\r");
  EXPECT_TRUE(ann->Line.WaitForInOrder({"hello", "ANN ", "Channel[1]"}, mark)) << ann->Line.Text();
  EXPECT_EQ(ProcessOf(board, 2), "no lock");
  EXPECT_EQ(ProcessOf(board, 4), "no lock");
  EXPECT_EQ(Tool({"mend", board.Dir()}), "nothing to mend\n");
  ann->Door.Signal(SIGTERM);
  EXPECT_EQ(ann->Door.WaitExit(), 0) << ann->Line.Text();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_fifo(board.ChatDir() + "NODE02.RUN"));

  // The node's own run lock file a link that points nowhere: a file of its own takes
  // its place, and the number is taken while the node runs.
  std::filesystem::create_symlink(target, board.ChatDir() + "NODE03.RUN");
  auto cal = StartCaller(board, 3, "CAL");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(RegularFileAt(board.ChatDir() + "NODE03.RUN"));
  EXPECT_EQ(ProcessOf(board, 3), "running");
  Node again(board, 3);
  ASSERT_TRUE(again.Start());
  EXPECT_EQ(again.Door.WaitExit(), 1);
  EXPECT_EQ(cal->Quit(), 0);
}

// A run lock file removed while its node runs is laid again at the node's next reload:
// a second start on the number is still refused, and the tools still call it running.
TEST(NodeLock, RunLockFileRemovedWhileTheNodeRunsIsLaidAgain) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN");
  auto cal = StartCaller(board, 3, "CAL");
  ASSERT_NE(ann->Line.WaitFor("(3:CAL) Entering.."), npos);
  const std::string lockPath = board.ChatDir() + "NODE03.RUN";
  const Bytes calRecord = board.ChatRecordBytes(3);
  ASSERT_TRUE(std::filesystem::remove(lockPath));

  size_t mark = ann->Line.Mark();
  cal->Type("still here\r");
  ASSERT_NE(ann->Line.WaitFor("(3:CAL) still here", mark), npos) << ann->Line.Text();
  EXPECT_TRUE(RegularFileAt(lockPath));
  EXPECT_EQ(ProcessOf(board, 3), "running");
  EXPECT_EQ(Tool({"mend", board.Dir()}), "nothing to mend\n");
  EXPECT_EQ(board.ChatRecordBytes(3), calRecord);

  Node again(board, 3);
  ASSERT_TRUE(again.Start());
  EXPECT_EQ(again.Door.WaitExit(), 1);
  EXPECT_NE(ReadTextFile(board.NodeDir(3) + "/TVXERR.LOG").find("Node 3 is already running"), npos);
  mark = cal->Line.Mark();
  ann->Type("and you\r");
  EXPECT_NE(cal->Line.WaitFor("(1:ANN) and you", mark), npos) << cal->Line.Text();
  EXPECT_EQ(cal->Quit(), 0);
  EXPECT_EQ(ann->Quit(), 0);
}

// A node written from the record layouts alone keeps no run file: it writes its CHAT.REC
// record and its USERON.BBS line and nothing else. On a line a door node used before
// (ended cleanly, or killed and the line since taken by another caller), it is a node in
// the chat like any: counted, delivered to, and never cleared by the next start.
TEST(NodeLock, ANodeOfTheRecordsAloneOnALineADoorNodeLeftIsNotTakenForDead) {
  struct Case {
    const char* Name;
    int Signal;  // 0: /q
  } cases[] = {{"/q", 0}, {"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestBoard board;
    auto cal = StartCaller(board, 3, "CAL");
    auto bob = StartCaller(board, 2, "BOB");
    if (HasFailure()) return;
    ASSERT_NE(cal->Line.WaitFor("(2:BOB) Entering.."), npos);
    if (c.Signal == 0) {
      EXPECT_EQ(bob->Quit(), 0);
    } else {
      bob->Door.Signal(c.Signal);
      EXPECT_EQ(bob->Door.WaitExit(), c.Signal == SIGKILL ? 128 + SIGKILL : 0);
    }
    EXPECT_EQ(FileExists(board.ChatDir() + "NODE02.RUN"), c.Signal == SIGKILL);

    ChatRecord inChat;
    inChat.ChatState = kInChat;
    inChat.Channel = 1;
    ASSERT_TRUE(WriteChatRecord(board.ChatRecPath(), 2, inChat));
    UserOnRecord peer;
    peer.Name = "DEE";
    peer.Line = 2;
    peer.Status = 3;
    ASSERT_TRUE(WriteUserOnRecord(board.UserOnPath(), 2, peer));

    auto ann = StartCaller(board, 1, "ANN");
    if (HasFailure()) return;
    EXPECT_NE(ann->Line.Text().find("There are [2] users in chat at the moment"), npos)
        << ann->Line.Text();
    const auto written = inChat.Encode();
    EXPECT_EQ(board.ChatRecordBytes(2), Bytes(written.begin(), written.end()));
    size_t mark = cal->Line.Mark();
    ann->Type("hello dee\r");
    EXPECT_NE(cal->Line.WaitFor("(1:ANN) hello dee", mark), npos) << cal->Line.Text();
    EXPECT_TRUE(WaitUntil([&] {
      const std::vector<NodeMessage> waiting = ReadMailbox(board.MailboxPath(2));
      return !waiting.empty() && waiting.back().Text == "hello dee";
    }));
    EXPECT_EQ(ann->Quit(), 0);
    EXPECT_EQ(cal->Quit(), 0);
  }
}

// The running node lays its run file again only at its next reload; a second start in
// between finds the node's record in the chat, no run file, and the node still holding
// the one taken away: it is refused too.
TEST(NodeLock, ASecondStartJustAfterTheRunFileWentIsRefused) {
  TestBoard board;
  auto ann = StartCaller(board, 1, "ANN");
  auto cal = StartCaller(board, 3, "CAL");
  if (HasFailure()) return;
  ASSERT_NE(ann->Line.WaitFor("(3:CAL) Entering.."), npos);
  const std::string lockPath = board.ChatDir() + "NODE03.RUN";
  const Bytes calRecord = board.ChatRecordBytes(3);
  ASSERT_TRUE(std::filesystem::remove(lockPath));

  Node again(board, 3);
  ASSERT_TRUE(again.Start());
  EXPECT_EQ(again.Door.WaitExit(), 1);
  // Refused as the node whose file was taken away, or, where the running node laid its file
  // again first (its next reload may come at any time on a slow machine), as a held lock.
  const std::string report = ReadTextFile(board.NodeDir(3) + "/TVXERR.LOG");
  EXPECT_TRUE(report.find("Node 3 is already running (" + lockPath + " was taken away from it)") !=
                  npos ||
              report.find("Node 3 is already running (lock held on " + lockPath + ")") != npos)
      << report;
  EXPECT_EQ(again.Line.Text().find("Welcome"), npos);
  EXPECT_EQ(board.ChatRecordBytes(3), calRecord);

  // The first hears and is heard, and holds its number again.
  size_t mark = cal->Line.Mark();
  ann->Type("still one of you?\r");
  EXPECT_NE(cal->Line.WaitFor("(1:ANN) still one of you?", mark), npos) << cal->Line.Text();
  mark = ann->Line.Mark();
  cal->Type("just one\r");
  EXPECT_NE(ann->Line.WaitFor("(3:CAL) just one", mark), npos) << ann->Line.Text();
  EXPECT_TRUE(WaitUntil([&] { return ProcessOf(board, 3) == "running"; }));
  EXPECT_EQ(cal->Quit(), 0);
  EXPECT_EQ(ann->Quit(), 0);
}

}  // namespace
}  // namespace tvx::e2e
