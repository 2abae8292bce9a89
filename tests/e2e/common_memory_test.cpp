// Exchange type 3: the nodes of one machine chat through the board's common memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>

#include "exchange/common_area.h"
#include "platform/common_pool.h"
#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;
// Mailbox polls every 2 ticks of real time: a storm is over in seconds.
constexpr double kFastClock = 4;

// A board of exchange type 3 with a pool of its own, removed at the end.
struct PoolBoard {
  PoolBoard() {
    board.Files.Chat.ExchangeType = 3;
    EXPECT_TRUE(board.Write());
  }
  ~PoolBoard() { ::shm_unlink(name.c_str()); }
  std::unique_ptr<Node> Caller(int number, const std::string& who,
                               std::vector<std::pair<std::string, std::string>> env = {},
                               std::string binary = std::string()) {
    EXPECT_TRUE(board.AddCaller(number, TestBoard::Caller(who)));
    NodeOptions options;
    options.Binary = binary;
    options.ClockSpeed = kFastClock;
    options.Env = {{"TOLVEX_COMMON", name}};
    for (auto& e : env) options.Env.push_back(e);
    auto node = std::make_unique<Node>(board, number, options);
    EXPECT_TRUE(node->Start());
    return node;
  }
  std::unique_ptr<Node> InChat(int number, const std::string& who,
                               std::string binary = std::string()) {
    auto node = Caller(number, who, {}, binary);
    EXPECT_TRUE(node->WaitGreeting()) << node->Line.Text() << node->Door.Stderr()
                                      << ReadTextFile(board.NodeDir(number) + "/TVXERR.LOG");
    return node;
  }
  uint16_t Largest() {
    CommonPool pool;
    EXPECT_TRUE(pool.Open(name, kCommonPoolDefaultSize)) << pool.FailureText();
    return pool.LargestBlock();
  }
  bool NoMailboxFiles() {
    for (const auto& entry : std::filesystem::directory_iterator(board.ChatDir())) {
      std::string file = entry.path().filename().string();
      if (file.find(".MSG") != npos || file.find(".INT") != npos) return false;
    }
    return true;
  }

  TestBoard board;
  std::string name = "/tvx-e2e-" + std::to_string(::getpid()) + "-" +
                     std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF);
};

TEST(CommonMemory, StartUpsThatCannotUseThePool) {
  PoolBoard b;
  ASSERT_TRUE(b.board.AddCaller(1, TestBoard::Caller("ANN")));
  Node noPool(b.board, 1);  // TOLVEX_COMMON unset: no multitasker to share memory through
  ASSERT_TRUE(noPool.Start());
  EXPECT_EQ(noPool.Door.WaitExit(), 1);
  EXPECT_NE(ReadTextFile(b.board.NodeDir(1) + "/TVXERR.LOG").find("  DesqView Not loaded\r\n"),
            npos);
  EXPECT_FALSE(FileExists(b.board.ChatRecPath()));

  std::filesystem::remove(b.board.NodeDir(1) + "/TVXERR.LOG");
  auto small =
      b.Caller(1, "ANN", {{"TOLVEX_COMMON_SIZE", std::to_string(kCommonPoolHeaderSize + 100)}});
  EXPECT_EQ(small->Door.WaitExit(), 1);
  EXPECT_NE(ReadTextFile(b.board.NodeDir(1) + "/TVXERR.LOG")
                .find("  Not enough common memory for DV DDE\r\n"),
            npos)
      << ReadTextFile(b.board.NodeDir(1) + "/TVXERR.LOG");
  EXPECT_FALSE(FileExists(b.board.ChatRecPath()));
}

TEST(CommonMemory, ThreeNodesChatYakAndMessageOverThePool) {
  PoolBoard b;
  auto ann = b.InChat(1, "ANN");
  auto bob = b.InChat(2, "BOB");
  auto cal = b.InChat(3, "CAL", TOLVEX286_BIN);  // both builds share one pool
  ASSERT_NE(ann->Line.WaitFor("(3:CAL) Entering.."), npos) << ann->Line.Text();
  // The address in CHAT.REC: offset word, segment word, inside the pool.
  Bytes record = b.board.ChatRecordBytes(2);
  ASSERT_EQ(record.size(), 12u);
  EXPECT_NE(record[8] | record[9] << 8 | record[10] << 16 | record[11] << 24, 0);

  size_t annMark = ann->Line.Mark(), bobMark = bob->Line.Mark();
  cal->Type("hello pool\r");
  EXPECT_NE(ann->Line.WaitFor("(3:CAL) hello pool", annMark), npos);
  EXPECT_NE(bob->Line.WaitFor("(3:CAL) hello pool", bobMark), npos);
  bob->Type("/w\r");
  EXPECT_NE(bob->Line.WaitFor("CAL", bobMark), npos);

  // Yak, keystroke by keystroke.
  annMark = ann->Line.Mark();
  bobMark = bob->Line.Mark();
  ann->Type("/y,2\r");
  EXPECT_NE(bob->Line.WaitFor("(1:ANN) ANN has requested you to yak, type /Y,1", bobMark), npos);
  bob->Type("/y,1\r");
  EXPECT_NE(ann->Line.WaitFor("BOB is now in yak\r\n", annMark), npos) << ann->Line.Text();
  bobMark = bob->Line.Mark();
  ann->Type("hi");
  EXPECT_NE(bob->Line.WaitFor("hi", bobMark), npos);
  bob->Type("yo");
  EXPECT_NE(ann->Line.WaitFor("yo", annMark), npos);
  ann->Type("\x1b");
  bob->Type("\x1b");
  EXPECT_NE(ann->Line.WaitFor("Back to the REAL chat :)", annMark), npos);
  EXPECT_NE(bob->Line.WaitFor("Back to the REAL chat :)", bobMark), npos);

  // A private message and ignore work as over the files.
  size_t calMark = cal->Line.Mark();
  ann->Type("/s,3 psst\r");
  EXPECT_NE(cal->Line.WaitFor("*(01:ANN) psst", calMark), npos) << cal->Line.Text();
  cal->Type("/i,1 ON\r");
  SleepMs(300);
  calMark = cal->Line.Mark();
  ann->Type("not for cal\r");
  bob->Type("for cal\r");
  EXPECT_NE(cal->Line.WaitFor("(2:BOB) for cal", calMark), npos);
  EXPECT_EQ(cal->Line.Text().find("not for cal", calMark), npos);

  // A record whose address points outside the pool costs that node the line, nobody
  // the session.
  ChatRecord wild;
  wild.ChatState = kInChat;
  wild.Channel = 1;
  wild.AreaSegment = 0xFFFF;
  ASSERT_TRUE(WriteChatRecord(b.board.ChatRecPath(), 5, wild));
  ASSERT_TRUE(b.board.AddCaller(5, TestBoard::Caller("WILD")));
  bobMark = bob->Line.Mark();
  ann->Type("still here\r");
  EXPECT_NE(bob->Line.WaitFor("(1:ANN) still here", bobMark), npos);
  for (int i = 0; i < 100 && b.board.Log().find("node 05") == npos; ++i) SleepMs(50);
  EXPECT_NE(b.board.Log().find("Message not delivered to node 05: no common area at its address"),
            npos)
      << b.board.Log();
  ASSERT_TRUE(WriteChatRecord(b.board.ChatRecPath(), 5, ChatRecord()));

  EXPECT_TRUE(b.NoMailboxFiles());
  for (auto* node : {ann.get(), bob.get(), cal.get()}) EXPECT_EQ(node->Quit(), 0);
  // The pool outlives its nodes, every area given back.
  EXPECT_EQ(b.Largest(), kCommonPoolDefaultSize - kCommonPoolHeaderSize);
}

TEST(CommonMemory, AStormOfLinesArrivesWholeAndInOrder) {
  PoolBoard b;
  constexpr int kNodes = 4, kLines = 25;
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 1; n <= kNodes; ++n) nodes.push_back(b.InChat(n, "N" + std::to_string(n)));
  ASSERT_NE(nodes[0]->Line.WaitFor("(" + std::to_string(kNodes) + ":N" + std::to_string(kNodes) +
                                   ") Entering.."),
            npos);
  std::vector<size_t> marks;
  for (auto& node : nodes) marks.push_back(node->Line.Mark());
  // Everybody talks at once.
  for (int i = 0; i < kLines; ++i)
    for (auto& node : nodes) node->Type("line " + std::to_string(i) + "\r");
  for (int r = 0; r < kNodes; ++r) {
    for (int s = 0; s < kNodes; ++s) {
      if (s == r) continue;
      std::vector<std::string> expected;
      const std::string from = "(" + std::to_string(s + 1) + ":N" + std::to_string(s + 1) + ") ";
      for (int i = 0; i < kLines; ++i)
        expected.push_back(from + "line " + std::to_string(i) + "\r\n");
      EXPECT_TRUE(nodes[static_cast<size_t>(r)]->Line.WaitForInOrder(
          expected, marks[static_cast<size_t>(r)], 30000))
          << "node " << r + 1 << " from " << s + 1;
      std::string got =
          nodes[static_cast<size_t>(r)]->Line.Text().substr(marks[static_cast<size_t>(r)]);
      EXPECT_EQ(CountOf(got, from + "line 1\r\n"), 1u) << "node " << r + 1 << " from " << s + 1;
    }
  }
  EXPECT_EQ(b.board.Log().find("dropped"), npos) << b.board.Log();
  for (auto& node : nodes) EXPECT_EQ(node->Quit(), 0);
}

TEST(CommonMemory, AKilledNodesAreaComesBackAtItsNextStart) {
  PoolBoard b;
  auto ann = b.InChat(1, "ANN");
  ASSERT_EQ(ann->Quit(), 0);
  const uint16_t free = b.Largest();
  auto bob = b.InChat(2, "BOB");
  EXPECT_LT(b.Largest(), free);
  bob->Door.Signal(SIGKILL);
  bob->Door.WaitExit();
  // Started again on its number, the node finds its old block gone and takes one.
  auto again = b.InChat(2, "BOB");
  EXPECT_EQ(again->Quit(), 0);
  EXPECT_EQ(b.Largest(), free);
}

}  // namespace
}  // namespace tvx::e2e
