// Exchange type 3 through NodeExchange: a real pool, a clock that moves only when a
// writer pauses.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "exchange/common_area.h"
#include "exchange/node_exchange.h"
#include "exchange_fixture.h"
#include "platform/common_pool.h"

namespace tvx {
namespace {

class CommonExchangeTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    static int counter = 0;
    name_ = "/tvx-exchange-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    shm_unlink(name_.c_str());
    self_.ExchangeType = 3;
    ASSERT_TRUE(pool_.Open(name_, kCommonPoolDefaultSize)) << pool_.FailureText();
    Configure(exchange_);
    WriteUserOn({User("ANN LEE", 1), User("BOB", 2), User("CAL", 3)});
  }
  void TearDown() override {
    pool_.Close();
    shm_unlink(name_.c_str());
    BoardFixture::TearDown();
  }
  // A node 1 of this pool on the fake clock, with an area of its own.
  void Configure(NodeExchange& exchange) {
    CommonMemoryUse common;
    common.Pool = &pool_;
    common.Waits.NowMs = [this] { return now_; };
    common.Waits.Pause = [this](int) {
      now_ += 10;
      ++pauses_;
    };
    common.Waits.Holder = getpid();
    common.Waits.HolderGone = [](int32_t pid) { return PoolProcessGone(pid); };
    exchange.UseCommonMemory(std::move(common), nullptr);
    exchange.LogDeliveryTrouble = [this](const std::string& text) { logged_.push_back(text); };
    ASSERT_TRUE(exchange.OpenExchange());
  }
  // An area for `node` of `size` bytes, its address in the node's CHAT.REC record.
  CommonArea Area(uint16_t node, size_t size, ChatRecord& record) {
    PoolAddress a = pool_.Allocate(static_cast<uint16_t>(size), node, getpid());
    CommonArea area;
    area.Bytes = pool_.Block(a, size);
    area.Size = size;
    if (area.Bytes != nullptr) InitCommonArea(area);
    record = Chat(kInChat, 1);
    record.AreaOffset = a.Offset;
    record.AreaSegment = a.Segment;
    return area;
  }
  size_t LoggedAbout(const std::string& what) const {
    size_t n = 0;
    for (const std::string& line : logged_) n += line.find(what) != std::string::npos;
    return n;
  }

  std::string name_;
  CommonPool pool_;
  int64_t now_ = 0;
  int pauses_ = 0;
  std::vector<std::string> logged_;
  NodeTables tables_{self_, io_};
  NodeExchange exchange_{self_, tables_, io_};
};

// BOB's area is stuck (every slot full, its owner no longer draining; or Busy held by a
// live node that does not let go). The first line gives it one short try; the lines
// after that give it none, so CAL gets them all at once; the log says so once. Once
// BOB's area takes a line again, it is tried as before.
TEST_F(CommonExchangeTest, AStuckAreaCostsOneShortTryAndThenNothing) {
  struct Case {
    const char* what;
    bool full;
  };
  for (const Case c : {Case{"slots full", true}, Case{"held by a live node", false}}) {
    SCOPED_TRACE(c.what);
    NodeExchange exchange{self_, tables_, io_};
    Configure(exchange);
    ChatRecord own = Chat(kInChat, 1), bobRecord, calRecord;
    own.AreaOffset = exchange.OwnArea().Offset;
    own.AreaSegment = exchange.OwnArea().Segment;
    CommonArea bob = Area(2, kCommonAreaSize, bobRecord);
    CommonArea cal = Area(3, kCommonAreaSize, calRecord);
    ASSERT_NE(bob.Bytes, nullptr);
    ASSERT_NE(cal.Bytes, nullptr);
    WriteChatRec({{}, own, bobRecord, calRecord});
    AreaWaits once;
    if (c.full) {
      for (int i = 0; i < 4; ++i) PutSlotMessage(bob, 2, 3, "CAL", "old", once, nullptr);
    } else {
      bob.Bytes[kAreaBusyAt] = 1;
      const int32_t alive = getppid();
      std::memcpy(bob.Bytes + kAreaHolderAt, &alive, sizeof alive);
    }
    now_ = 0;
    pauses_ = 0;
    logged_.clear();
    std::vector<std::string> atCal;
    auto send = [&](const std::string& text) {
      exchange.BroadcastToChannel(text);
      for (const NodeMessage& m : DrainSlots(cal, once)) atCal.push_back(m.Text);
    };
    send("line 0");
    EXPECT_GE(now_, kAreaTryLimitMs);
    EXPECT_LE(now_, kAreaTryLimitMs + 10);
    const int64_t afterFirst = now_;
    for (int i = 1; i < 10; ++i) send("line " + std::to_string(i));
    EXPECT_EQ(now_, afterFirst) << "a line waited again on the stuck area";
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) expected.push_back("line " + std::to_string(i));
    EXPECT_EQ(atCal, expected);
    EXPECT_EQ(LoggedAbout("node 02"), 1u) << ::testing::PrintToString(logged_);

    // BOB's node drains again: its next line is put, and a later stall is tried anew.
    if (c.full) {
      DrainSlots(bob, once);
    } else {
      std::memset(bob.Bytes + kAreaHolderAt, 0, 4);
      bob.Bytes[kAreaBusyAt] = 0;
    }
    send("back");
    std::vector<NodeMessage> atBob = DrainSlots(bob, once);
    ASSERT_FALSE(atBob.empty());
    EXPECT_EQ(atBob.back().Text, "back");
    EXPECT_EQ(now_, afterFirst);
    for (int i = 0; i < 4; ++i) send("fill " + std::to_string(i));
    EXPECT_EQ(now_, afterFirst);
    send("stalls again");
    EXPECT_GE(now_, afterFirst + kAreaTryLimitMs);
    EXPECT_EQ(LoggedAbout("node 02"), 2u) << ::testing::PrintToString(logged_);
    exchange.CloseExchange();
  }
}

// A node built from the record layouts alone has a 478-byte area: lines and pages go
// into its slots, yak text into slot 1's Text; none of it is refused for the block's
// size, as a block shorter than this door's own was before.
TEST_F(CommonExchangeTest, ANodeOfTheSharedLayoutGetsItsTraffic) {
  ChatRecord own = Chat(kInChat, 1), plainRecord;
  own.AreaOffset = exchange_.OwnArea().Offset;
  own.AreaSegment = exchange_.OwnArea().Segment;
  CommonArea plain = Area(2, kPlainAreaSize, plainRecord);
  ASSERT_NE(plain.Bytes, nullptr);
  WriteChatRec({{}, own, plainRecord});
  exchange_.DeliverMessage(2, "page for you");
  EXPECT_EQ(plain.Bytes[2], 1);
  EXPECT_EQ(NodeMessage::Decode(plain.Bytes + 2).Text, "page for you");
  // Its drain, then its yak with line 1: FromNode and YakText emptied.
  plain.Bytes[2] = 0;
  plain.Bytes[40] = 0;
  plain.Bytes[kAreaPartnerAt] = 1;
  exchange_.SendYakText(2, "abc");
  EXPECT_EQ(plain.Bytes[40], 3);
  EXPECT_EQ(std::string(plain.Bytes + 41, plain.Bytes + 44), "abc");
  EXPECT_TRUE(logged_.empty()) << ::testing::PrintToString(logged_);
}

}  // namespace
}  // namespace tvx
