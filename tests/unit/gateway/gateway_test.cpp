// A gateway between the board and a network of the test's own: what the board says
// reaches the network's sends, and what the network tells reaches the board's callers.
#include "gateway/gateway.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "exchange/board_lines.h"
#include "member/board_member.h"
#include "records/node_message.h"
#include "tests/unit/exchange/exchange_fixture.h"
#include "tools/board_writer.h"

namespace tvx {
namespace {

// A network that is always up, ready and in every channel, so nothing the gateway sends has to
// wait for it. Send only records the line, and Tell() is the way back: through it a test plays the
// network's part and raises events in the gateway.
struct FakeNetwork : ChatNetwork {
  std::string Name() const override { return "NET"; }
  std::string ReachNetworkHelp(uint16_t node) const override {
    return "write /s," + std::to_string(node) + " name text";
  }
  std::string ReachBoardHelp() const override { return "write: line text"; }
  // A name with # in it is refused, which is what makes the gateway answer "#chan no name" with
  // help instead of sending it.
  bool NameFits(const std::string& name) const override {
    return name.find('#') == std::string::npos;
  }
  std::string FoldName(const std::string& name) const override {
    std::string folded = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
  }
  void Begin(int64_t) override {}
  void Tick(int64_t) override {}
  void Service() override {}
  void Close() override {}
  int Fd() const override { return -1; }
  bool WantsWrite() const override { return false; }
  int64_t NextWakeMs(int64_t now) const override { return now + 60000; }
  bool Up() const override { return true; }
  bool ReadyToSend() const override { return true; }
  bool InChannel(const std::string&) const override { return true; }
  size_t CountIn(const std::string&) const override { return 1; }
  void Send(const GatewayLine& line) override { Sent.push_back(line); }
  NetworkEvents& Tell() { return *Events(); }

  // Chat and private lines as "form to name: text"; the gateway's other business left out.
  std::vector<std::string> Said() const {
    std::vector<std::string> said;
    for (const GatewayLine& l : Sent) {
      if (l.How == GatewayLine::Form::Topic || l.How == GatewayLine::Form::Action) continue;
      // Forms other than Private and Reply get no prefix, so a channel line reads "#retro BOB:
      // hello all". A reply has an empty Name, which leaves the space before the colon in "reply
      // carol!c@host : ...".
      const char* form = l.How == GatewayLine::Form::Private ? "private "
                         : l.How == GatewayLine::Form::Reply ? "reply "
                                                             : "";
      said.push_back(form + l.To + " " + l.Name + ": " + l.Text);
    }
    return said;
  }
  std::vector<GatewayLine> Sent;
};

// Keeps what one caller would see, split by the way it came: chat messages, board notices and yak
// text. Yak text is joined up, so a test does not depend on how many pieces it arrives in.
struct CallerSink : IncomingSink {
  void Message(const NodeMessage& message, uint16_t) override { Heard.push_back(message); }
  void YakText(const std::string& text, uint16_t) override { Yak += text; }
  void NoticeLine(const std::string& line, uint16_t) override { Notices.push_back(line); }
  void RunEnded(uint16_t) override {}
  void LocalText(const std::string&) override {}
  void LocalLine(const std::string&) override {}
  void FatalLine(const std::string&) override {}
  std::vector<NodeMessage> Heard;
  std::vector<std::string> Notices;
  std::string Yak;
};

// A caller on line 2 of a board whose lines 7 and 8 are the gateway's, all on channel 1.
class GatewayTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    WriteUserOn({});
    ASSERT_TRUE(WriteFileBytes(Ra("CHANNEL.CHA"), ChannelFileBytes()));
    settings_.RaDirectory = self_.RaDirectory;
    settings_.ChatDirectory = self_.ChatDirectory;
    // Both links sit on the same board channel, so one line from Bob has to go out twice, and a
    // line brought in by one link is there for the other to hear.
    settings_.Channels = {{"#retro", 7, 1, "NET #retro", false},
                          {"#other", 8, 1, "NET #other", false}};
    // A burst far above what any test here sends, so pacing never holds a line back.
    settings_.SendBurst = 1000;
    bobId_ = self_;
    bobId_.NodeNumber = 2;
    bobId_.NodeText = "02";
    bobId_.CallerName = "BOB";
    bobId_.CommandLineLogon = true;
    // Bob is on the board before the gateway starts. ExitOf gives -1 when none of these steps
    // ended the program, and the steps keep the order in which a member joins.
    const ProgramExit exit = ExitOf([&] {
      bob_.HoldRunLock();
      bob_.OpenExchange();
      bob_.RegisterInChat();
      bob_.LoadChannelFile();
      bob_.RegisterOnBoard();
      gateway_.Start();
    });
    ASSERT_EQ(exit.Code, -1) << exit.Message << exit.Detail;
    // Start-up makes its own traffic. Bob's share is read and thrown away, then one turn lets the
    // gateway send what is waiting, and that is cleared as well, so each test begins with empty
    // lists.
    Hear();
    bobHeard_ = {};
    Turn();
    net_.Sent.clear();
  }
  // The gateway and Bob leave while the board's files are still there; the base fixture is taken
  // down last.
  void TearDown() override {
    gateway_.Stop();
    bob_.Leave();
    BoardFixture::TearDown();
  }
  // A turn late enough that the gateway looks at its mailboxes whatever woke it.
  void Turn() { gateway_.Turn(nowMs_ += 10000); }
  // The loops have no body because the draining itself calls bobHeard_; each goes on until its
  // mailbox reports nothing more.
  void Hear() {
    while (bob_.Exchange().DrainMailbox(false)) {
    }
    bob_.Notices().DrainBoardNotices();
    while (bob_.Exchange().DrainYakMailbox()) {
    }
  }
  std::vector<std::string> BobHeard() const {
    std::vector<std::string> heard;
    for (const NodeMessage& m : bobHeard_.Heard)
      heard.push_back(std::to_string(m.FromNode) + " " + m.FromName + ": " + m.Text);
    return heard;
  }

  // The order of these members matters: the gateway is built from net_ and settings_, and bob_
  // from bobId_ and bobHeard_, so those come first. Both settings_ and bobId_ are filled in only
  // by SetUp, after gateway_ and bob_ exist, and must be complete before either starts.
  FakeNetwork net_;
  GatewaySettings settings_;
  Gateway gateway_{settings_, net_, [this](char tag, const std::string& text) {
                     Log.push_back(std::string(1, tag) + text);
                   }};
  NodeIdentity bobId_;
  CallerSink bobHeard_;
  BoardMember bob_{bobId_, bobHeard_};
  int64_t nowMs_ = 0;
  std::vector<std::string> Log;
};

// Each of the gateway's channels carries the board's line once, and a line the network
// said through one of them is not carried back out through the other.
TEST_F(GatewayTest, ABoardLineReachesEachChannelAndTheGatewaysOwnNeverLoop) {
  bob_.Exchange().SayInChannel("hello all");
  net_.Tell().SaidInChannel("#RETRO", "alice", "hi from the network");
  Turn();
  Turn();
  EXPECT_EQ(net_.Said(),
            (std::vector<std::string>{"#retro BOB: hello all", "#other BOB: hello all"}));
}

TEST_F(GatewayTest, ANetworkLineReachesTheBoardUnderTheNetworksName) {
  net_.Tell().SaidInChannel("#other", "carol", "one");
  net_.Tell().SaidInChannel("#nowhere", "dave", "not carried");
  Hear();
  EXPECT_EQ(BobHeard(), (std::vector<std::string>{"8 carol: one"}));
  ASSERT_EQ(bob_.Exchange().ChannelHistory().size(), 1u);
  EXPECT_EQ(bob_.Exchange().ChannelHistory()[0].FromName, "carol");
}

TEST_F(GatewayTest, PrivateLinesCrossBothWays) {
  bob_.Notices().AppendBoardNotice(7, "carol are you there?");
  bob_.Notices().AppendBoardNotice(7, "#chan no name");
  Turn();
  EXPECT_EQ(net_.Said(), (std::vector<std::string>{"private carol BOB: are you there?"}));

  net_.Sent.clear();
  // The leading number picks the board line: 2 is Bob, 5 is nobody, and "no line" has no number
  // and is answered with ReachBoardHelp. Replies go to the full address in the first argument, not
  // to the bare name.
  net_.Tell().SaidPrivately("carol!c@host", "carol", "2 yes I am");
  net_.Tell().SaidPrivately("carol!c@host", "carol", "5 nobody there");
  net_.Tell().SaidPrivately("carol!c@host", "carol", "no line");
  // The event names no board line, yet the notice reaches Bob, who had written to carol above.
  net_.Tell().NoSuchName("CAROL", "carol");
  Turn();
  EXPECT_EQ(net_.Said(), (std::vector<std::string>{"reply carol!c@host : No one on that line",
                                                   "reply carol!c@host : write: line text"}));
  Hear();
  std::vector<std::string> texts;
  for (const std::string& line : bobHeard_.Notices) {
    PrivateNotice back;
    ASSERT_TRUE(ReadPrivateNotice(line, back)) << line;
    texts.push_back(std::to_string(back.Node) + " " + back.Text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"7 write /s,7 name text", "7 <carol> yes I am",
                                             "7 No one is on NET as carol"}));
}

// A caller's page for yak is answered in the yak mailbox it waits on, and goes nowhere else.
TEST_F(GatewayTest, AYakRequestIsAnsweredThatTheGatewayCannotYak) {
  bob_.Exchange().DeliverMessage(8, YakRequestText("BOB", 2));
  Turn();
  EXPECT_TRUE(net_.Sent.empty());
  Hear();
  EXPECT_EQ(bobHeard_.Yak, "\r\nThis line is a link to NET and cannot yak: press ESC\r\n");
}

}  // namespace
}  // namespace tvx
