// Something other than the door drives the exchange: the drains hand their traffic to
// its sink, and nothing of it reaches the door's caller or screen.
#include "exchange/incoming_sink.h"

#include <gtest/gtest.h>

#include "exchange/board_notices.h"
#include "exchange/node_exchange.h"
#include "exchange_fixture.h"

namespace tvx {
namespace {

// Turns each piece of traffic into a tagged string in Got, so a single vector comparison checks
// both content and order across the different kinds. LocalText and LocalLine share the tag
// "local", so tests cannot tell them apart. RunEnded adds no entry and is counted in Runs.
struct RecordingSink : IncomingSink {
  void Message(const NodeMessage& message, uint16_t colour) override {
    Got.push_back("msg " + std::to_string(message.FromNode) + "|" + message.FromName + "|" +
                  message.Text + "|" + std::to_string(colour));
  }
  void YakText(const std::string& text, uint16_t) override { Got.push_back("yak " + text); }
  void NoticeLine(const std::string& line, uint16_t) override { Got.push_back("notice " + line); }
  void RunEnded(uint16_t) override { ++Runs; }
  void LocalText(const std::string& text) override { Got.push_back("local " + text); }
  void LocalLine(const std::string& text) override { Got.push_back("local " + text); }
  void FatalLine(const std::string& text) override { Got.push_back("fatal " + text); }
  std::vector<std::string> Got;
  int Runs = 0;
};

class IncomingSinkTest : public BoardFixture {
 protected:
  // The base SetUp has to run first: it makes the directories and fills self_ as node 1, which is
  // then turned into node 2.
  void SetUp() override {
    BoardFixture::SetUp();
    self_.NodeNumber = 2;
    self_.NodeText = "02";
    self_.CallerName = "IRC #retro";
    self_.CommandLineLogon = true;
    WriteUserOn({User("ANN LEE", 1)});
    WriteChatRec({Chat(0, 0), Chat(1, 1)});
    // exchange_ is already built here, so the 14 in the expected "msg" entries depends on it
    // reading settings_ at drain time.
    settings_.Colours.Incoming = 14;
  }
  void ExpectNothingOnTheDoor() {
    EXPECT_EQ(line_.TakeSent(), "");
    EXPECT_EQ(ScreenRow(1), "");
  }
  RecordingSink sink_;
  ExchangeSettings settings_;
  // Members are built in declaration order, so sink_ and settings_ must stay above the two objects
  // that take them.
  NodeTables tables_{self_, sink_};
  NodeExchange exchange_{self_, tables_, sink_, settings_};
};

TEST_F(IncomingSinkTest, RegistrationProgressAndDrainedTrafficGoToTheSink) {
  tables_.RegisterInChat();
  tables_.RegisterOnBoard();
  ASSERT_EQ(sink_.Got.size(), 2u);
  EXPECT_EQ(sink_.Got[0], std::string("local  \xFE Opening CHAT file"));
  EXPECT_EQ(sink_.Got[1], std::string("local  \xFE Opening USERON file"));
  // Leaves only drained traffic for the comparison below. Runs is not reset, so its final count
  // also covers registration.
  sink_.Got.clear();

  NodeMessage m;
  m.FromNode = 1;
  m.FromName = "ANN LEE";
  m.Text = "hello";
  const auto bytes = m.Encode();
  // The same record twice: identical messages must both arrive, not be merged.
  WriteFile(exchange_.MailboxPath(2), std::string(bytes.begin(), bytes.end()) +
                                          std::string(bytes.begin(), bytes.end()));
  WriteFile(exchange_.YakPath(2), "ab\r\n");
  exchange_.DrainMailbox(false);
  exchange_.DrainYakMailbox();
  BoardNotices notices(self_, sink_);
  WriteFile(notices.NoticePath(2), "\a*(01:ANN LEE) bob hi\r\n");
  notices.DrainBoardNotices();

  const std::vector<std::string> expected = {"msg 1|ANN LEE|hello|14", "msg 1|ANN LEE|hello|14",
                                             "yak ab\r\n", "notice \a*(01:ANN LEE) bob hi"};
  EXPECT_EQ(sink_.Got, expected);
  // One run per drain, not per entry: two messages, one yak text and one notice make four entries
  // but three runs.
  EXPECT_EQ(sink_.Runs, 3);
  ExpectNothingOnTheDoor();
  EXPECT_FALSE(std::filesystem::exists(exchange_.MailboxPath(2)));
}

TEST_F(IncomingSinkTest, AnUnsupportedTypeIsToldThroughTheSinkBeforeTheEnd) {
  self_.ExchangeType = 7;
  ProgramExit exit = ExitOf([&] { tables_.RegisterInChat(); });
  EXPECT_EQ(exit.Kind, ExitKind::Fatal);
  EXPECT_EQ(exit.Message, "DDE Type not supported");
  // Got[0] goes unchecked; it is a line told before the two fatal ones.
  ASSERT_EQ(sink_.Got.size(), 3u);
  EXPECT_EQ(sink_.Got[1], "fatal FATAL ERROR");
  EXPECT_EQ(sink_.Got[2], "fatal DDE Type not supported");
  ExpectNothingOnTheDoor();
}

TEST_F(IncomingSinkTest, TheCityOfAnOwnLineIsRewrittenAndTheBoardsLineIsLeftAlone) {
  tables_.RegisterInChat();
  tables_.RegisterOnBoard();
  // The text has 32 characters; the city read back is its first 25, ending in "a lo".
  tables_.WriteOwnBoardCity("#retro: 3 on IRC and a long tail");
  tables_.ReloadNodeTables();
  EXPECT_EQ(tables_.Board(2).Name, "IRC #retro");
  EXPECT_EQ(tables_.Board(2).City, "#retro: 3 on IRC and a lo");
  EXPECT_EQ(tables_.Board(1).Name, "ANN LEE");

  // A line the board wrote (no logon of the node's own) is not the node's to change.
  NodeIdentity other = self_;
  other.NodeNumber = 1;
  other.CommandLineLogon = false;
  NodeTables board(other, sink_);
  board.RegisterOnBoard();
  board.WriteOwnBoardCity("mine");
  board.ReloadNodeTables();
  EXPECT_EQ(board.Board(1).City, "");
}

}  // namespace
}  // namespace tvx
