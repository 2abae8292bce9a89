// A gateway's member of the board: a private message a door writes to its notice file,
// read back; and lines it says under the network's names, as another node hears them.
#include "gateway/channel_member.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/private_message.h"
#include "doorio/foreign_text.h"
#include "exchange/board_lines.h"
#include "exchange/board_notices.h"
#include "member/board_member.h"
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

class ChannelMemberTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    WriteUserOn({});
    ASSERT_TRUE(WriteFileBytes(Ra("CHANNEL.CHA"), ChannelFileBytes()));
    settings_.RaDirectory = self_.RaDirectory;
    settings_.ChatDirectory = self_.ChatDirectory;
    channel_.NetworkChannel = "#retro";
    channel_.Node = 7;
    channel_.Name = "IRC #retro";
  }
  static void Join(BoardMember& m) {
    const ProgramExit exit = ExitOf([&] {
      m.HoldRunLock();
      m.OpenExchange();
      m.RegisterInChat();
      m.LoadChannelFile();
      m.RegisterOnBoard();
      m.AnnounceEntering();
    });
    EXPECT_EQ(exit.Code, -1) << exit.Message << exit.Detail;
  }
  NodeIdentity Caller(uint16_t node, const std::string& name) const {
    NodeIdentity id = self_;
    id.NodeNumber = node;
    id.NodeText = NodeFileText(node);
    id.CallerName = name;
    id.CommandLineLogon = true;
    return id;
  }

  GatewaySettings settings_;
  GatewayChannel channel_;
};

// What a door's /s writes to the link's NODEnn.RA comes back as the sender's line, name
// and what was typed, whether or not the door added how to get back to it.
TEST_F(ChannelMemberTest, APrivateMessageFromADoorIsParsedBackToItsSender) {
  struct Case {
    uint16_t FromNode;
    const char* FromName;
    uint16_t TargetState;  // the link's CHAT.REC state as the sender read it
    uint8_t TargetStatus;  // the link's USERON.BBS status as the sender read it
    const char* Typed;
  };
  const Case cases[] = {
      {5, "JOHN SMITH", kInChat, 0, "alice hello there"},
      {12, "ANN LEE", kOutOfChat, 0, "bob: are you there?"},  // the in-door ending added
      {99, "Z", kOutOfChat, 3, "carol one two"},              // the busy ending added
      {1, "EVE", kInChat, 0, "dave \x1b[2Jclear\x07 me"},     // control bytes defused
  };
  ChannelMember link(settings_, channel_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    NodeIdentity door = Caller(c.FromNode, c.FromName);
    HeardSink doorSink;
    BoardMember sender(door, doorSink);
    UserOnRecord target = User(channel_.Name, 7);
    target.Status = c.TargetStatus;
    const PrivateMessagePlan plan =
        PlanPrivateMessage(7, target, Chat(c.TargetState, 1), c.Typed, 100, 0);
    ASSERT_TRUE(plan.Send);
    ASSERT_EQ(sender.Notices().AppendBoardNotice(7, plan.Text), NoticeDelivery::Delivered);

    link.Member.Notices().DrainBoardNotices();
    ASSERT_EQ(link.Sink.Notices.size(), 1u);
    PrivateNotice back;
    ASSERT_TRUE(ReadPrivateNotice(link.Sink.Notices.front(), back)) << link.Sink.Notices.front();
    EXPECT_EQ(back.Node, c.FromNode);
    EXPECT_EQ(back.Name, c.FromName);
    EXPECT_EQ(WithoutNoticeEnding(back.Text), DefuseNoticeText(c.Typed));
    link.Sink.Notices.clear();
  }
}

// What the link says goes out under the name given, and only a line said on IRC stays in
// the channel's history; the link's own name is back afterwards.
TEST_F(ChannelMemberTest, LinesSaidAsAnIrcNameReachAnotherMemberUnderThatName) {
  NodeIdentity bobId = Caller(2, "BOB");
  HeardSink bobHeard;
  BoardMember bob(bobId, bobHeard);
  Join(bob);
  ChannelMember link(settings_, channel_);
  Join(link.Member);
  while (bob.Exchange().DrainMailbox(false)) {
  }
  ASSERT_EQ(bobHeard.Heard.size(), 1u);
  EXPECT_EQ(bobHeard.Heard[0].FromName, "IRC #retro");
  EXPECT_EQ(bobHeard.Heard[0].Text, "Entering..");
  bobHeard.Heard.clear();

  const std::string longNick(50, 'n');
  link.BroadcastAs("alice", "Topic: old games");
  link.SayAs("carol", "hi all");
  link.SayAs(longNick, "a long nick");
  EXPECT_EQ(link.Self.CallerName, "IRC #retro");
  link.Member.Exchange().BroadcastToChannel("IRC link is back");

  while (bob.Exchange().DrainMailbox(false)) {
  }
  std::vector<std::string> heard;
  for (const NodeMessage& m : bobHeard.Heard) {
    EXPECT_EQ(m.FromNode, 7);
    heard.push_back(m.FromName + ": " + m.Text);
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"alice: Topic: old games", "carol: hi all",
                                             std::string(35, 'n') + ": a long nick",
                                             "IRC #retro: IRC link is back"}));
  std::vector<std::string> kept;
  for (const HistoryLine& line : bob.Exchange().ChannelHistory())
    kept.push_back(line.FromName + ": " + line.Text);
  EXPECT_EQ(kept,
            (std::vector<std::string>{"carol: hi all", std::string(35, 'n') + ": a long nick"}));
  link.Member.Leave();
  bob.Leave();
}

}  // namespace
}  // namespace tvx
