// The exchange's rules for what comes in (ignored lines, a caller typing, colours), the
// same cases through each transport: a sender on node 2, the receiver on node 1.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "exchange/exchange_type.h"
#include "exchange/node_exchange.h"
#include "exchange_fixture.h"
#include "platform/common_pool.h"

namespace tvx {
namespace {

constexpr uint16_t kNormal = 7, kIncoming = 3, kNotice = 5;

// What reached the receiver's caller, in order: "text@colour", and "end@colour" where a
// run went back to a colour.
class RecordingSink : public IncomingSink {
 public:
  void Message(const NodeMessage& message, uint16_t colour) override {
    Seen.push_back(message.Text + "@" + std::to_string(colour));
  }
  void YakText(const std::string& text, uint16_t colour) override {
    if (!text.empty()) Seen.push_back("yak " + text + "@" + std::to_string(colour));
  }
  void NoticeLine(const std::string& line, uint16_t colour) override {
    Seen.push_back("notice " + line + "@" + std::to_string(colour));
  }
  void RunEnded(uint16_t colour) override { Seen.push_back("end@" + std::to_string(colour)); }
  void LocalText(const std::string& text) override { Seen.push_back("local " + text); }
  void LocalLine(const std::string& text) override { Seen.push_back("local " + text); }
  void FatalLine(const std::string& text) override { Seen.push_back("fatal " + text); }
  std::vector<std::string> Seen;
};

// Two exchanges live in one process, the receiver as self_ and the sender as a changed copy of it.
// The parameter is the exchange type, so the same cases run over files and over common memory.
class TrafficRulesTest : public BoardFixture, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    self_.ExchangeType = GetParam();
    // Copied after the exchange type is set, or the two nodes could end up on different
    // transports.
    sender_ = self_;
    sender_.NodeNumber = 2;
    sender_.NodeText = "02";
    sender_.CallerName = "BOB";
    WriteUserOn({User("ANN LEE", 1), User("BOB", 2)});
    if (GetParam() == kExchangeCommonMemory) {
      // The process number keeps parallel runs apart, and the unlink removes a segment that an
      // earlier run with the same number left behind.
      name_ = "/tvx-rules-test-" + std::to_string(getpid());
      shm_unlink(name_.c_str());
      ASSERT_TRUE(pool_.Open(name_, kCommonPoolDefaultSize)) << pool_.FailureText();
      // Both exchanges use the one pool. The lambda captures this, so it reads typing_ afresh when
      // called and a case can switch it midway.
      for (NodeExchange* x : {&receiver_, &sending_}) {
        CommonMemoryUse common;
        common.Pool = &pool_;
        common.Waits.Holder = getpid();
        x->UseCommonMemory(std::move(common), [this] { return typing_; });
      }
    }
    settings_.Colours = ExchangeColours{kNormal, kIncoming, kNotice};
    ASSERT_TRUE(receiver_.OpenExchange());
    ASSERT_TRUE(sending_.OpenExchange());
    ChatRecord own = Chat(kInChat, 1);
    // The area addresses are taken after OpenExchange and published in CHAT.REC; the reload then
    // brings them into the receiver's table.
    own.AreaOffset = receiver_.OwnArea().Offset;
    own.AreaSegment = receiver_.OwnArea().Segment;
    ChatRecord bob = Chat(kInChat, 1);
    bob.AreaOffset = sending_.OwnArea().Offset;
    bob.AreaSegment = sending_.OwnArea().Segment;
    WriteChatRec({{}, own, bob});
    tables_.ReloadNodeTables();
  }
  void TearDown() override {
    // The exchanges close before the pool they use goes away. Under files the pool was not opened,
    // so the block below is skipped.
    receiver_.CloseExchange();
    sending_.CloseExchange();
    if (pool_.IsOpen()) {
      pool_.Close();
      shm_unlink(name_.c_str());
    }
    BoardFixture::TearDown();
  }
  // One turn of the receiver's loop: the mailbox drained, then what was held shown.
  void Turn() {
    receiver_.DrainMailbox(typing_);
    if (!typing_ && receiver_.HeldWaiting()) receiver_.ShowHeldMessages();
  }

  // Members are built in the order declared: sinks, tables and settings come before the exchange
  // that takes them, and are destroyed after it.
  NodeIdentity sender_;
  std::string name_;
  CommonPool pool_;
  bool typing_ = false;
  RecordingSink sink_;
  NodeTables tables_{self_, io_};
  NodeTables senderTables_{sender_, io_};
  ExchangeSettings settings_;
  NodeExchange receiver_{self_, tables_, sink_, settings_};
  RecordingSink senderSink_;
  NodeExchange sending_{sender_, senderTables_, senderSink_};
};

// Under files, what waits while the caller types stays in the mailbox and is one run in
// the incoming colour; under common memory it is held, and each message is a notice.
TEST_P(TrafficRulesTest, IgnoredLinesTypingAndColours) {
  const bool files = GetParam() == kExchangeFiles;
  // Files give @3 and common memory @5, while the end of a run is end@7 for both: hello expects
  // hello@3 or hello@5, then end@7.
  const std::string in = "@" + std::to_string(files ? kIncoming : kNotice);
  const std::string end = "end@" + std::to_string(kNormal);
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> files, common;
  };
  const std::vector<Case> cases = {
      {"a line is shown and the colour goes back",
       [this] {
         sending_.DeliverMessage(1, "hello");
         Turn();
       },
       {"hello" + in, end},
       {"hello" + in, end}},
      {"an ignored line never appears, and is gone",
       [this] {
         receiver_.SetLineIgnored(2, true);
         sending_.DeliverMessage(1, "unseen");
         Turn();
         // Lifting the ignore and turning again shows that the line was thrown away and not kept
         // back. Files still record one end of run, without any text before it.
         receiver_.SetLineIgnored(2, false);
         Turn();
       },
       {end},
       {}},
      {"nothing shows while the caller types; all of it after, in order",
       [this] {
         typing_ = true;
         // Two messages in two turns: files record a single end after both, common memory one
         // after each.
         sending_.DeliverMessage(1, "one");
         Turn();
         sending_.DeliverMessage(1, "two");
         Turn();
         EXPECT_TRUE(sink_.Seen.empty()) << ::testing::PrintToString(sink_.Seen);
         typing_ = false;
         Turn();
       },
       {"one" + in, "two" + in, end},
       {"one" + in, end, "two" + in, end}},
      {"a line ignored while the caller typed does not appear after",
       [this] {
         typing_ = true;
         sending_.DeliverMessage(1, "before the ignore");
         // This turn comes before the ignore: common memory already holds the message, files still
         // have it in the mailbox. Either way the rule must apply when the message would be shown.
         Turn();
         receiver_.SetLineIgnored(2, true);  // the caller's /i line ends the typing
         typing_ = false;
         Turn();
         Turn();
       },
       {end},
       {}},
      {"yak text is not ignored and goes back to normal",
       [this] {
         receiver_.SetLineIgnored(2, true);
         // Node 2 is made the partner before the drain, while its line is ignored: yak text has to
         // come through all the same.
         receiver_.SetAreaPartner(2);
         sending_.SendYakText(1, "ab");
         receiver_.DrainYakMailbox();
       },
       {"yak ab" + in, end},
       {"yak ab" + in, end}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so what was seen, the ignored lines and the typing flag are
    // reset before each one.
    sink_.Seen.clear();
    receiver_.ClearIgnoredLines();
    typing_ = false;
    c.run();
    EXPECT_EQ(sink_.Seen, files ? c.files : c.common);
    EXPECT_FALSE(receiver_.HeldWaiting());
  }
}

INSTANTIATE_TEST_SUITE_P(BothTransports, TrafficRulesTest,
                         ::testing::Values(kExchangeFiles, kExchangeCommonMemory),
                         [](const ::testing::TestParamInfo<uint8_t>& param) {
                           return param.param == kExchangeFiles ? std::string("Files")
                                                                : std::string("CommonMemory");
                         });

}  // namespace
}  // namespace tvx
