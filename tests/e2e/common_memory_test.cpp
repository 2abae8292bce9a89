// Exchange type 3: the nodes of one machine chat through the board's common memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "exchange/common_area.h"
#include "platform/common_pool.h"
#include "platform/monotonic_clock.h"
#include "platform/node_bell.h"
#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"
#include "tests/support/kernel_waits.h"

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
  // A caller on the pool's board; `awaitGreeting` off for a start that is to fail.
  std::unique_ptr<Node> Caller(int number, const std::string& who,
                               std::vector<std::pair<std::string, std::string>> env = {},
                               bool awaitGreeting = true, std::string binary = std::string()) {
    NodeOptions options;
    options.Binary = binary;
    options.ClockSpeed = kFastClock;
    options.Env = {{"TOLVEX_COMMON", name}};
    for (auto& e : env) options.Env.push_back(e);
    options.AwaitGreeting = awaitGreeting;
    return StartCaller(board, number, who, options);
  }
  std::unique_ptr<Node> InChat(int number, const std::string& who,
                               std::string binary = std::string()) {
    return Caller(number, who, {}, true, binary);
  }
  uint16_t Largest() {
    CommonPool pool;
    EXPECT_TRUE(pool.Open(name, kCommonPoolDefaultSize)) << pool.FailureText();
    return pool.LargestBlock();
  }
  // `node`'s area as its CHAT.REC record gives it, through the test's own pool.
  uint8_t* AreaOf(CommonPool& pool, int node, size_t size, size_t* blockSize = nullptr) {
    Bytes r = board.ChatRecordBytes(node);
    if (r.size() != ChatRecord::kSize) return nullptr;
    PoolAddress a;
    a.Offset = static_cast<uint16_t>(r[8] | r[9] << 8);
    a.Segment = static_cast<uint16_t>(r[10] | r[11] << 8);
    return pool.Block(a, size, blockSize);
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
  const std::string errors = b.board.NodeDir(1) + "/TVXERR.LOG";

  // A size that holds no node's area is refused before any pool is made of it.
  std::filesystem::remove(errors);
  auto small = b.Caller(
      1, "ANN", {{"TOLVEX_COMMON_SIZE", std::to_string(kCommonPoolHeaderSize + 100)}}, false);
  EXPECT_EQ(small->Door.WaitExit(), 1);
  EXPECT_NE(ReadTextFile(errors).find("leaves no room for a node's area: at least " +
                                      std::to_string(PoolSizeFor(kCommonAreaSize)) + " bytes"),
            npos)
      << ReadTextFile(errors);
  EXPECT_EQ(::shm_open(b.name.c_str(), O_RDONLY, 0), -1);

  // One left that small from before: every start says what to do about it.
  {
    CommonPool leftover;
    ASSERT_TRUE(leftover.Open(b.name, kCommonPoolHeaderSize)) << leftover.FailureText();
  }
  std::filesystem::remove(errors);
  auto stuck = b.Caller(1, "ANN", {}, false);
  EXPECT_EQ(stuck->Door.WaitExit(), 1);
  EXPECT_NE(ReadTextFile(errors).find("/dev/shm" + b.name +
                                      " is too small for one node's area: stop every node and "
                                      "remove it"),
            npos)
      << ReadTextFile(errors);
  ::shm_unlink(b.name.c_str());

  // Room for one area: the first node gets it, the second is told there is no more.
  std::filesystem::remove(errors);
  const std::string one = std::to_string(PoolSizeFor(kCommonAreaSize));
  auto first = b.Caller(1, "ANN", {{"TOLVEX_COMMON_SIZE", one}});
  if (HasFailure()) return;
  auto second = b.Caller(2, "BOB", {{"TOLVEX_COMMON_SIZE", one}}, false);
  EXPECT_EQ(second->Door.WaitExit(), 1);
  EXPECT_NE(ReadTextFile(b.board.NodeDir(2) + "/TVXERR.LOG")
                .find("  Not enough common memory for DV DDE\r\n"),
            npos)
      << ReadTextFile(b.board.NodeDir(2) + "/TVXERR.LOG");
  EXPECT_EQ(first->Quit(), 0);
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
  ASSERT_TRUE(cal->WaitCaughtUp());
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
  WaitUntil([&] { return b.board.Log().find("node 05") != npos; });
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

// What a node built from the shared layout alone does to an area: holds Busy for one
// short step (test and set), as its writers and drains do.
template <typename Step>
bool UnderBusy(uint8_t* area, Step step) {
  for (int i = 0; i < 100000; ++i) {
    if (!__atomic_test_and_set(area, __ATOMIC_ACQUIRE)) {
      step();
      __atomic_clear(area, __ATOMIC_RELEASE);
      return true;
    }
  }
  return false;
}

// Such a node's drain: every used slot taken.
std::vector<NodeMessage> PlainDrain(uint8_t* area) {
  std::vector<NodeMessage> taken;
  UnderBusy(area, [&] {
    for (int slot = 0; slot < 4; ++slot) {
      uint8_t* at = area + 2 + slot * NodeMessage::kSize;
      if ((at[0] | at[1]) == 0) continue;
      taken.push_back(NodeMessage::Decode(at));
      at[0] = at[1] = 0;
    }
  });
  return taken;
}

std::string PascalAt(const uint8_t* at) {
  return std::string(at + 1, at + 1 + std::min<int>(at[0], 80));
}

// A node built from the record layouts alone, played by the test with a 478-byte block:
// the door's chat lines and pages land in its slots, yak text to it in slot 1's Text,
// and the yak text it writes there in the door's area is shown to the door's caller.
TEST(CommonMemory, ANodeOfTheSharedLayoutChatsAndYaksWithTheDoor) {
  PoolBoard b;
  auto ann = b.InChat(1, "ANN");
  CommonPool pool;
  ASSERT_TRUE(pool.Open(b.name, kCommonPoolDefaultSize)) << pool.FailureText();
  const PoolAddress mine = pool.Allocate(kPlainAreaSize, 2, getpid());
  ASSERT_FALSE(mine.Null()) << pool.FailureText();
  uint8_t* area = pool.Block(mine, kPlainAreaSize);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(b.board.AddCaller(2, TestBoard::Caller("PLAIN")));
  ChatRecord record;
  record.ChatState = kInChat;
  record.Channel = 1;
  record.AreaOffset = mine.Offset;
  record.AreaSegment = mine.Segment;
  ASSERT_TRUE(WriteChatRecord(b.board.ChatRecPath(), 2, record));

  std::vector<std::string> got;
  auto waitForText = [&](const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      for (const NodeMessage& m : PlainDrain(area)) {
        EXPECT_EQ(m.FromNode, 1);
        EXPECT_EQ(m.FromName, "ANN");
        got.push_back(m.Text);
      }
      if (std::find(got.begin(), got.end(), text) != got.end()) return true;
      SleepMs(20);
    }
    return false;
  };
  ann->Type("hello plain\r");
  EXPECT_TRUE(waitForText("hello plain"));
  ann->Type("/y,2\r");
  EXPECT_TRUE(waitForText("ANN has requested you to yak, type /Y,1"));
  // It answers with a yak of its own: partner line 1, YakText emptied.
  ASSERT_TRUE(UnderBusy(area, [&] {
    area[1] = 1;
    area[40] = 0;
  }));
  ann->Type("hi");
  bool typed = false;
  for (int i = 0; i < 500 && !typed; ++i) {
    UnderBusy(area, [&] { typed = PascalAt(area + 40) == "hi"; });
    if (!typed) SleepMs(20);
  }
  EXPECT_TRUE(typed) << Escaped(PascalAt(area + 40));
  EXPECT_EQ(area[2] | area[3], 0);  // the yak text went to no slot

  // Its keystrokes into the door's area, where the layout has yak text.
  uint8_t* annArea = b.AreaOf(pool, 1, kPlainAreaSize);
  ASSERT_NE(annArea, nullptr);
  const size_t mark = ann->Line.Mark();
  bool written = false;
  for (int i = 0; i < 500 && !written; ++i) {
    UnderBusy(annArea, [&] {
      if (annArea[1] != 2 || (annArea[2] | annArea[3]) != 0) return;
      std::string text = PascalAt(annArea + 40) + "yo there";
      annArea[40] = static_cast<uint8_t>(text.size());
      std::memcpy(annArea + 41, text.data(), text.size());
      written = true;
    });
    if (!written) SleepMs(20);
  }
  ASSERT_TRUE(written) << "the door's area never took yak text from line 2";
  EXPECT_NE(ann->Line.WaitFor("yo there", mark), npos) << ann->Line.Text();
  ann->Type("\x1b");
  EXPECT_NE(ann->Line.WaitFor("Back to the REAL chat :)", mark), npos);
  EXPECT_EQ(ann->Quit(), 0);
}

// While every area's owner rings its bell, an idle door sleeps on its safety net (ten
// seconds on this real-time clock); a node of the shared layout rings nothing, so its
// line in CHAT.REC wakes the door, which polls its area again as long as that node is in
// the pool. Each line below comes with no ring, and is shown well inside the safety net.
TEST(CommonMemory, ASilentNodeThatEntersIsHeardWithoutABell) {
  PoolBoard b;
  NodeOptions options;
  options.Env = {{"TOLVEX_COMMON", b.name}};
  auto ann = StartCaller(b.board, 1, "ANN", options);
  ASSERT_TRUE(ann->WaitCaughtUp());
  CommonPool pool;
  ASSERT_TRUE(pool.Open(b.name, kCommonPoolDefaultSize)) << pool.FailureText();
  CommonArea annArea;
  annArea.Bytes = b.AreaOf(pool, 1, kPlainAreaSize, &annArea.Size);
  ASSERT_NE(annArea.Bytes, nullptr);
  const AreaWaits once;
  // Taken by the door's first look, after which it sleeps on the safety net.
  ASSERT_EQ(PutSlotMessage(annArea, 1, 3, "EARLY", "before", once, nullptr), PutResult::Put);
  ASSERT_NE(ann->Line.WaitFor("(3:EARLY) before"), npos) << ann->Line.Text();

  const PoolAddress mine = pool.Allocate(kPlainAreaSize, 2, getpid());
  ASSERT_FALSE(mine.Null()) << pool.FailureText();
  ASSERT_TRUE(b.board.AddCaller(2, TestBoard::Caller("PLAIN")));
  ChatRecord record;
  record.ChatState = kInChat;
  record.Channel = 1;
  record.AreaOffset = mine.Offset;
  record.AreaSegment = mine.Segment;
  ASSERT_TRUE(WriteChatRecord(b.board.ChatRecPath(), 2, record));
  for (const char* text : {"first words", "and more"}) {
    const size_t mark = ann->Line.Mark();
    ASSERT_EQ(PutSlotMessage(annArea, 1, 2, "PLAIN", text, once, nullptr), PutResult::Put);
    EXPECT_NE(ann->Line.WaitFor(std::string("(2:PLAIN) ") + text, mark, 5000), npos)
        << ann->Line.Text().substr(mark);
  }
  EXPECT_EQ(ann->Quit(), 0);
}

// A caller who types a long line while others talk, on doors that sleep on their bells:
// the rings still empty the few slots meanwhile, and every line is shown after the line.
TEST(CommonMemory, LinesThatComeWhileTheCallerTypesAreAllShownAfter) {
  PoolBoard b;
  auto ann = b.InChat(1, "ANN");
  auto bob = b.InChat(2, "BOB");
  ASSERT_NE(ann->Line.WaitFor("(2:BOB) Entering.."), npos);
  const size_t mark = ann->Line.Mark();
  ann->Type("a long line");
  ASSERT_NE(ann->Line.WaitFor("a long line", mark), npos);
  constexpr int kLines = 8;  // twice the slots, and no more than the lines held
  std::vector<std::string> expected;
  for (int i = 0; i < kLines; ++i) {
    bob->Type("meanwhile " + std::to_string(i) + "\r");
    expected.push_back("(2:BOB) meanwhile " + std::to_string(i) + "\r\n");
  }
  ASSERT_TRUE(bob->WaitCaughtUp());
  ann->Type(" ends\r");
  EXPECT_TRUE(ann->Line.WaitForInOrder(expected, mark)) << ann->Line.Text().substr(mark);
  EXPECT_EQ(b.board.Log().find("lost at node 01"), npos) << b.board.Log();
  EXPECT_EQ(ann->Quit(), 0);
  EXPECT_EQ(bob->Quit(), 0);
}

// A writer killed while it held a node's Busy flag: the flag names it, and the next
// writer takes it over at once, so the node goes on getting its lines.
TEST(CommonMemory, AWriterThatDiedHoldingAnAreaCutsNobodyOff) {
  PoolBoard b;
  auto ann = b.InChat(1, "ANN");
  auto bob = b.InChat(2, "BOB");
  ASSERT_NE(ann->Line.WaitFor("(2:BOB) Entering.."), npos);
  CommonPool pool;
  ASSERT_TRUE(pool.Open(b.name, kCommonPoolDefaultSize)) << pool.FailureText();
  size_t size = 0;
  uint8_t* area = b.AreaOf(pool, 2, kPlainAreaSize, &size);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(size, kCommonAreaSize);
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  ASSERT_TRUE(UnderBusy(area, [] {}));  // between BOB's drains
  area[0] = 1;
  const int32_t holder = dead;
  if (size >= kCommonAreaSize) std::memcpy(area + kAreaHolderAt, &holder, sizeof holder);

  const size_t mark = bob->Line.Mark();
  ann->Type("after the crash\r");
  EXPECT_NE(bob->Line.WaitFor("(1:ANN) after the crash", mark), npos) << bob->Line.Text();
  ann->Type("and again\r");
  EXPECT_NE(bob->Line.WaitFor("(1:ANN) and again", mark), npos) << bob->Line.Text();
  EXPECT_EQ(b.board.Log().find("node 02"), npos) << b.board.Log();
  EXPECT_EQ(ann->Quit(), 0);
  EXPECT_EQ(bob->Quit(), 0);
}

// One caller stops reading and their door is stuck printing: the lines between the
// other nodes go on at once, the first line that finds the stuck area gives it a short
// try, the later ones none, and the log says so once.
TEST(CommonMemory, ACallerWhoStopsReadingCostsTheOtherNodesNothing) {
  PoolBoard b;
  const char* names[] = {"ANN", "BEN", "CAL", "DOT"};
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 1; n <= 4; ++n) nodes.push_back(b.InChat(n, names[n - 1]));
  for (int n = 1; n <= 3; ++n)
    ASSERT_NE(nodes[n - 1]->Line.WaitFor("(4:DOT) Entering.."), npos) << n;
  Node& dot = *nodes[3];
  dot.Line.Pause();

  // Fills DOT's slots as fast as it takes them, until its door stops taking any: its
  // output has backed up on the line, and it waits on the line alone for room.
  CommonPool pool;
  ASSERT_TRUE(pool.Open(b.name, kCommonPoolDefaultSize)) << pool.FailureText();
  CommonArea area;
  area.Bytes = b.AreaOf(pool, 4, kPlainAreaSize, &area.Size);
  ASSERT_NE(area.Bytes, nullptr);
  NodeBell bell;
  ASSERT_TRUE(bell.Open(b.board.ChatDir() + "TVXBELL")) << bell.FailureText();
  auto usedSlots = [&] {
    int used = 0;
    for (int slot = 0; slot < 4; ++slot) {
      const uint8_t* at = area.Bytes + 2 + slot * NodeMessage::kSize;
      if ((__atomic_load_n(at, __ATOMIC_ACQUIRE) | __atomic_load_n(at + 1, __ATOMIC_ACQUIRE)) != 0)
        ++used;
    }
    return used;
  };
  const AreaWaits once;
  const int64_t giveUp = MonotonicMs() + 60000;
  bool stuck = false;
  for (int i = 0; MonotonicMs() < giveUp && !stuck; ++i) {
    if (usedSlots() < 4) {
      PutSlotMessage(area, 4, 9, "FLOOD", "flood " + std::to_string(i) + std::string(60, 'x'), once,
                     nullptr);
      bell.Ring(4);
      continue;
    }
    stuck = SleepsInPollOn(dot.Door.Pid(), 1);
    if (!stuck) SleepMs(5);
  }
  ASSERT_TRUE(stuck) << "DOT's door never stopped taking its slots";
  ASSERT_EQ(usedSlots(), 4);

  std::vector<size_t> marks;
  for (int n = 1; n <= 3; ++n) marks.push_back(nodes[n - 1]->Line.Mark());
  constexpr int kLines = 8;
  std::vector<std::string> expected;
  for (int i = 0; i < kLines; ++i) {
    nodes[0]->Type("quick " + std::to_string(i) + "\r");
    expected.push_back("(1:ANN) quick " + std::to_string(i));
  }
  // One second for each line to DOT was the cost before; far less than that is enough.
  for (int n = 2; n <= 3; ++n)
    EXPECT_TRUE(nodes[n - 1]->Line.WaitForInOrder(expected, marks[n - 1], 5000))
        << names[n - 1] << ": " << nodes[n - 1]->Line.Text().substr(marks[n - 1]);
  const std::string log = b.board.Log();
  EXPECT_EQ(CountOf(log, "at node 04"), 1u) << log;

  for (int n = 1; n <= 3; ++n) EXPECT_EQ(nodes[n - 1]->Quit(), 0) << n;
  dot.Line.Hangup();
  EXPECT_NE(dot.Door.WaitExit(), -1);
}

}  // namespace
}  // namespace tvx::e2e
