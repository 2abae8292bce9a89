// Two members of one board, with mailbox files and with common memory: joining, what each
// hears of the other, and leaving after a whole or a partial join.
#include "member/board_member.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange_type.h"
#include "platform/common_pool.h"
#include "platform/node_bell.h"
#include "records/chat_record.h"
#include "records/user_on_record.h"
#include "tests/unit/exchange/exchange_fixture.h"
#include "tools/board_writer.h"

namespace tvx {
namespace {

struct HeardSink : QuietSink {
  void Message(const NodeMessage& message, uint16_t) override { Heard.push_back(message); }
  std::vector<NodeMessage> Heard;
};

// A node of the board as the test runs it: who it is, what it hears, its member.
struct TestNode {
  TestNode(const NodeIdentity& base, uint16_t number, const std::string& name) : Self(base) {
    Self.NodeNumber = number;
    Self.NodeText = NodeFileText(number);
    Self.CallerName = name;
    Self.CommandLineLogon = true;  // the node writes its own USERON.BBS line
  }
  // The texts heard since the last call, as "NAME: text".
  std::vector<std::string> Drain() {
    while (Member.Exchange().DrainMailbox(false)) {
    }
    std::vector<std::string> texts;
    for (const NodeMessage& m : Sink.Heard) texts.push_back(m.FromName + ": " + m.Text);
    Sink.Heard.clear();
    return texts;
  }
  NodeIdentity Self;
  HeardSink Sink;
  BoardMember Member{Self, Sink};
};

enum class JoinedUpTo { RunLock, Exchange, Chat, Board, Announced };

class BoardMemberTest : public BoardFixture, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    self_.ExchangeType = GetParam();
    WriteUserOn({});
    ASSERT_TRUE(WriteFileBytes(Ra("CHANNEL.CHA"), ChannelFileBytes()));
    if (Common()) {
      name_ = "/tvx-member-test-" + std::to_string(getpid());
      shm_unlink(name_.c_str());
      ASSERT_TRUE(pool_.Open(name_, kCommonPoolDefaultSize)) << pool_.FailureText();
      freeAtStart_ = pool_.LargestBlock();
    }
  }
  void TearDown() override {
    nodes_.clear();
    if (Common()) {
      pool_.Close();
      shm_unlink(name_.c_str());
    }
    BoardFixture::TearDown();
  }
  bool Common() const { return GetParam() == kExchangeCommonMemory; }
  TestNode& Node(uint16_t number, const std::string& name) {
    nodes_.push_back(std::make_unique<TestNode>(self_, number, name));
    if (Common()) nodes_.back()->Member.UseBoardMedium(pool_, bell_);
    return *nodes_.back();
  }
  // The steps in the door's order, up to `upTo`; an ending on the way fails the test.
  static void Join(BoardMember& m, JoinedUpTo upTo = JoinedUpTo::Announced) {
    const ProgramExit exit = ExitOf([&] { JoinSteps(m, upTo); });
    EXPECT_EQ(exit.Code, -1) << exit.Message << exit.Detail;
  }
  static void JoinSteps(BoardMember& m, JoinedUpTo upTo) {
    m.HoldRunLock();
    if (upTo == JoinedUpTo::RunLock) return;
    m.OpenExchange();
    if (upTo == JoinedUpTo::Exchange) return;
    m.RegisterInChat();
    m.LoadChannelFile();
    if (upTo == JoinedUpTo::Chat) return;
    m.RegisterOnBoard();
    if (upTo == JoinedUpTo::Board) return;
    m.AnnounceEntering();
  }
  ChatRecord ChatOf(uint16_t node) {
    const std::string bytes = ReadFile(ChatDir("CHAT.REC"));
    const size_t at = node * ChatRecord::kSize;
    if (bytes.size() < at + ChatRecord::kSize) return ChatRecord();
    return ChatRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
  }
  std::string LineOf(uint16_t line) {
    const std::string bytes = ReadFile(Ra("USERON.BBS"));
    const size_t at = (line - 1u) * UserOnRecord::kSize;
    if (bytes.size() < at + UserOnRecord::kSize) return std::string();
    return UserOnRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at).Name;
  }
  bool RunFileThere(TestNode& node) {
    return std::filesystem::exists(node.Member.Tables().RunLockPath(node.Self.NodeNumber));
  }

  std::string name_;
  CommonPool pool_;
  NodeBell bell_;  // never opened: the others poll these nodes' areas
  uint16_t freeAtStart_ = 0;
  std::vector<std::unique_ptr<TestNode>> nodes_;
};

TEST_P(BoardMemberTest, TwoMembersJoinHearEachOtherAndLeaveNothingBehind) {
  TestNode& bob = Node(2, "BOB");
  TestNode& ann = Node(1, "ANN LEE");
  Join(bob.Member);
  Join(ann.Member);

  EXPECT_EQ(ChatOf(1).ChatState, kInChat);
  EXPECT_EQ(ChatOf(2).ChatState, kInChat);
  EXPECT_EQ(LineOf(1), "ANN LEE");
  EXPECT_EQ(LineOf(2), "BOB");
  EXPECT_TRUE(RunFileThere(ann));
  if (Common()) {
    // The area's address is in the identity and in CHAT.REC, where the others look for it.
    EXPECT_NE(ann.Self.AreaSegment, 0);
    EXPECT_EQ(ChatOf(1).AreaSegment, ann.Self.AreaSegment);
    EXPECT_EQ(ChatOf(1).AreaOffset, ann.Self.AreaOffset);
  }
  EXPECT_EQ(bob.Drain(), std::vector<std::string>{"ANN LEE: Entering.."});

  ann.Member.Exchange().SayInChannel("hello bob");
  bob.Member.Exchange().SayInChannel("hi ann");
  EXPECT_EQ(bob.Drain(), std::vector<std::string>{"ANN LEE: hello bob"});
  EXPECT_EQ(ann.Drain(), std::vector<std::string>{"BOB: hi ann"});

  ann.Member.Leave();
  EXPECT_EQ(bob.Drain(), std::vector<std::string>{"ANN LEE: Leaving..."});
  EXPECT_EQ(ChatOf(1).ChatState, kOutOfChat);
  EXPECT_EQ(LineOf(1), "");
  EXPECT_EQ(LineOf(2), "BOB");
  EXPECT_FALSE(RunFileThere(ann));
  EXPECT_FALSE(ann.Member.RunLock().IsHeld());

  // What BOB says now reaches nobody's mailbox or area that ANN left.
  bob.Member.Exchange().SayInChannel("anyone?");
  EXPECT_FALSE(std::filesystem::exists(ann.Member.Exchange().MailboxPath(1)));
  bob.Member.Leave();
  if (Common()) {
    EXPECT_EQ(pool_.LargestBlock(), freeAtStart_);
  }
}

// Leaving after a join cut short undoes only what was done: nobody hears a "Leaving..."
// that had no "Entering..", and nothing of the node stays on the board.
TEST_P(BoardMemberTest, LeavingAfterAPartialJoinUndoesWhatWasDone) {
  for (JoinedUpTo upTo :
       {JoinedUpTo::RunLock, JoinedUpTo::Exchange, JoinedUpTo::Chat, JoinedUpTo::Board}) {
    SCOPED_TRACE(static_cast<int>(upTo));
    TestNode& bob = Node(2, "BOB");
    TestNode& ann = Node(1, "ANN LEE");
    Join(bob.Member);
    Join(ann.Member, upTo);
    ann.Member.Leave();
    EXPECT_EQ(bob.Drain(), std::vector<std::string>{});
    EXPECT_EQ(ChatOf(1).ChatState, kOutOfChat);
    EXPECT_EQ(LineOf(1), "");
    EXPECT_FALSE(RunFileThere(ann));
    bob.Member.Leave();
    if (Common()) {
      EXPECT_EQ(pool_.LargestBlock(), freeAtStart_);
    }
    nodes_.clear();
  }
}

// A node still on the board (its unregistering skipped for a stop) keeps its run file, as
// does one that took back its record and line after a fatal error: only the end of the
// program lets the others treat what it left as a dead node's.
TEST_P(BoardMemberTest, TakingBackAfterAFatalErrorKeepsTheRunFile) {
  TestNode& ann = Node(1, "ANN LEE");
  Join(ann.Member, JoinedUpTo::Board);
  ann.Member.EndRunLock();
  EXPECT_TRUE(RunFileThere(ann));
  EXPECT_TRUE(ann.Member.RunLock().IsHeld());
  ann.Member.TakeBackRegistration();
  EXPECT_EQ(ChatOf(1).ChatState, kOutOfChat);
  EXPECT_EQ(LineOf(1), "");
  EXPECT_FALSE(ann.Member.OnBoard());
  EXPECT_TRUE(RunFileThere(ann));
  EXPECT_TRUE(ann.Member.RunLock().IsHeld());
}

// A second member on a number already running is refused before it touches anything.
TEST_P(BoardMemberTest, ANumberInUseIsRefusedAtTheRunLock) {
  TestNode& ann = Node(1, "ANN LEE");
  Join(ann.Member);
  TestNode& twin = Node(1, "TWIN");
  const ProgramExit refused = ExitOf([&] { JoinSteps(twin.Member, JoinedUpTo::Announced); });
  EXPECT_EQ(refused.Kind, ExitKind::Fatal);
  EXPECT_NE(refused.Message.find("already running"), std::string::npos) << refused.Message;
  twin.Member.Leave();
  EXPECT_EQ(ChatOf(1).ChatState, kInChat);
  EXPECT_EQ(LineOf(1), "ANN LEE");
  EXPECT_TRUE(RunFileThere(ann));
}

INSTANTIATE_TEST_SUITE_P(Exchanges, BoardMemberTest,
                         ::testing::Values(kExchangeFiles, kExchangeCommonMemory),
                         [](const ::testing::TestParamInfo<uint8_t>& p) {
                           return p.param == kExchangeFiles ? std::string("Files")
                                                            : std::string("CommonMemory");
                         });

}  // namespace
}  // namespace tvx
