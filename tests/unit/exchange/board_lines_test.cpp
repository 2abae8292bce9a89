/*
 * Checks that the texts nodes pass to each other are recognised by their exact form and read back
 * to the same node, name and words. Lines are built by the writing functions, read by their
 * counterparts, and then set beside near misses that must be refused. The last test sends private
 * notices through the board's file, from the sender's append to the target's drain.
 */
#include "exchange/board_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorio/text_lines.h"
#include "exchange/board_notices.h"
#include "exchange_fixture.h"
#include "platform/text_utils.h"

namespace tvx {
namespace {

// The record as another node reads it from a mailbox, sent as the exchange sends it.
NodeMessage Sent(uint16_t fromNode, const std::string& callerName, const std::string& text) {
  // Goes through Encode and Decode so that the tests see what a reader gets: a name of at most 35
  // characters and a text of at most 80.
  NodeMessage m;
  m.FromNode = fromNode;
  m.FromName = CutText(callerName, 35);
  m.Text = CutText(text, 80);
  return NodeMessage::Decode(m.Encode().data());
}

TEST(BoardLines, EachAnnouncementIsKnownByItsExactBytesAndNothingNearIt) {
  // Other nodes and older doors match these bytes: spelling included.
  for (const char* line :
       {"Entering..", "Leaving...", "Changing Channel", "Is now in YAK", "Has finished YAK'ing",
        "SysOp exited user", "User was locked out by SysOp", "Lost Carrier", "Out of time",
        "Inactivity Timeout"})
    EXPECT_TRUE(IsAnnouncement(line)) << line;
  for (const char* line : {"Entering...", "Entering.", "entering..", " Leaving...", "Leaving... ",
                           "Lost carrier", "Topic: x", ""})
    EXPECT_FALSE(IsAnnouncement(line)) << line;
}

TEST(BoardLines, AYakRequestReadsBackItsNode) {
  EXPECT_EQ(YakRequestText("ANN", 3), "ANN has requested you to yak, type /Y,3");
  const struct {
    std::string Name;
    uint16_t Node;
  } cases[] = {
      {"ANN", 3},
      {"JOHN SMITH", 1},
      {"A:B) C", 99},
      {"X has requested you to yak, type /Y,5", 12},
      {std::string(35, 'N'), 10},
      {std::string(40, 'L'), 99},  // the record's name is cut at 35, the text keeps it whole
  };
  for (const auto& c : cases) {
    uint16_t node = 0;
    EXPECT_TRUE(ReadYakRequest(Sent(c.Node, c.Name, YakRequestText(c.Name, c.Node)), node))
        << c.Name;
    EXPECT_EQ(node, c.Node) << c.Name;
  }
}

TEST(BoardLines, ACallersLineHoldingTheWordsIsNoYakRequest) {
  const NodeMessage typed = Sent(3, "ANN", "x has requested you to yak, type /Y,3");
  // What the link once looked for: anywhere in the text.
  EXPECT_NE(typed.Text.find(" has requested you to yak, type /Y,"), std::string::npos);
  uint16_t node = 0;
  EXPECT_FALSE(ReadYakRequest(typed, node));

  // Each row spoils one thing: the number must be the sender's own, from 1 to 99, without a
  // leading zero, and end the text. "ANNE" fails against "ANN" because only a record name cut at
  // 35 may stand for a longer one.
  const NodeMessage others[] = {
      Sent(5, "ANN", "ANN has requested you to yak, type /Y,3"),  // another node's
      Sent(3, "ANN", "ANN has requested you to yak, type /Y,3 now"),
      Sent(3, "ANN", "ANN has requested you to yak, type /Y,03"),
      Sent(3, "ANN", "ANN has requested you to yak, type /Y,"),
      Sent(3, "ANN", "ANNE has requested you to yak, type /Y,3"),
      Sent(3, "ANN", "well ANN has requested you to yak, type /Y,3"),
      Sent(3, "", " has requested you to yak, type /Y,3"),
      Sent(0, "ANN", "ANN has requested you to yak, type /Y,0"),
      Sent(100, "ANN", "ANN has requested you to yak, type /Y,100"),
  };
  for (const NodeMessage& m : others) {
    EXPECT_FALSE(ReadYakRequest(m, node)) << m.FromNode << " " << m.FromName << ": " << m.Text;
  }
}

TEST(BoardLines, APrivateNoticeReadsBackAsTheDrainSplitsIt) {
  // Names may hold colons and brackets, and the text may hold ") ", so the reader cannot split at
  // just any of them. Empty names and texts come back empty, and the trailing space after ":)" is
  // kept.
  const PrivateNotice cases[] = {
      {1, "ANN LEE", "hi"},   {99, "JOHN SMITH", "hello there"},
      {5, "A:B", "x: y"},     {12, "BOB (SYSOP)", "text) with (parens) :) "},
      {7, "*(09:EVE)", "hi"}, {7, "ANN", ""},
      {40, "", "no name"},    {3, "ANN", std::string("psst") + kInDoorNoticeEnding},
  };
  for (const PrivateNotice& c : cases) {
    const std::vector<std::string> lines = SplitTextLines(PrivateNoticeLine(c));
    ASSERT_EQ(lines.size(), 1u) << c.Name;
    PrivateNotice back;
    ASSERT_TRUE(ReadPrivateNotice(lines[0], back)) << lines[0];
    EXPECT_EQ(back.Node, c.Node) << lines[0];
    EXPECT_EQ(back.Name, c.Name) << lines[0];
    EXPECT_EQ(back.Text, c.Text) << lines[0];
  }
  PrivateNotice back;
  EXPECT_TRUE(ReadPrivateNotice(PrivateNoticeLine({4, "ANN", "line end and all"}), back));
  EXPECT_EQ(back.Text, "line end and all");
  // ReadPrivateNotice leaves this ending in the text, as the last row above shows; taking it off
  // is a separate step.
  EXPECT_EQ(WithoutNoticeEnding(std::string("psst") + kInDoorNoticeEnding), "psst");
}

TEST(BoardLines, ALineThatIsNoPrivateNoticeIsRefused) {
  // Besides a node outside 1 to 99, a missing bell, colon, closing bracket or the space after it
  // is enough to refuse the line.
  for (const char* line : {"from the board", "\a*(00:ANN) hi", "\a*(100:ANN) hi", "\a*(5x:ANN) hi",
                           "\a*(:ANN) hi", "\a*(05 ANN) hi", "\a*(05:ANN hi", "say *(05:ANN) hi",
                           "   *(05:ANN) hi", "\a*(05:ANN)hi", ""}) {
    PrivateNotice back;
    EXPECT_FALSE(ReadPrivateNotice(line, back)) << line;
  }
}

// What one node's notices put in the file, another's drain hands back whole.
class PrivateNoticeFileTest : public BoardFixture {
 protected:
  struct Lines : IncomingSink {
    void Message(const NodeMessage&, uint16_t) override {}
    void YakText(const std::string&, uint16_t) override {}
    void NoticeLine(const std::string& line, uint16_t) override { Got.push_back(line); }
    void RunEnded(uint16_t) override {}
    void LocalText(const std::string&) override {}
    void LocalLine(const std::string&) override {}
    void FatalLine(const std::string&) override {}
    std::vector<std::string> Got;
  };
};

TEST_F(PrivateNoticeFileTest, WhatTheSenderAppendsTheTargetsDrainReadsBack) {
  NodeIdentity target = self_;
  target.NodeNumber = 9;
  target.NodeText = "09";
  Lines sink;
  BoardNotices drain{target, sink};
  const struct {
    uint16_t Node;
    std::string Name, Text;
  } cases[] = {
      {1, "ANN LEE", "nick hi :) there"}, {99, "JO:E (X)", ""}, {12, std::string(40, 'N'), "x"}};
  for (const auto& c : cases) {
    self_.NodeNumber = c.Node;
    // NodeText changes together with NodeNumber, and a new sender is made for each row so that it
    // starts from the identity just set.
    self_.NodeText = TwoDigits(c.Node);
    self_.CallerName = c.Name;
    BoardNotices sender{self_, io_};
    ASSERT_EQ(sender.AppendBoardNotice(9, c.Text), NoticeDelivery::Delivered);
  }
  drain.DrainBoardNotices();
  // Stops the test on a wrong count, because the loop below uses the same index for cases and
  // would run past its end if more lines came back.
  ASSERT_EQ(sink.Got.size(), std::size(cases));
  for (size_t i = 0; i < sink.Got.size(); ++i) {
    PrivateNotice back;
    ASSERT_TRUE(ReadPrivateNotice(sink.Got[i], back)) << sink.Got[i];
    EXPECT_EQ(back.Node, cases[i].Node);
    EXPECT_EQ(back.Name, cases[i].Name);
    EXPECT_EQ(back.Text, cases[i].Text);
  }
}

}  // namespace
}  // namespace tvx
