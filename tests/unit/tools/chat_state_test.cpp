/*
 * Pins the exact output of the node state renderers: the table, the JSON and the list of waiting
 * messages. The same two nodes feed the table and the JSON, so both forms must agree on each field
 * and on how an absent value looks. Names held in the PC character set must come out as UTF-8,
 * here byte 82h as é.
 */
#include "tools/chat_state.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

// The first node has a user record and the second has none, and each leaves some byte counts
// unset. NoticeBytes is set to 0 on purpose: a file of no bytes prints as 0, while an unset count
// prints as "-" in the table and null in the JSON.
std::vector<NodeState> TwoNodes() {
  NodeState live;
  live.Node = 1;
  live.HasChatRecord = true;
  live.Chat.ChatState = kInChat;
  live.Chat.Channel = 7;
  live.HasUserOn = true;
  live.User.Name = "ANN \"Q\" \x82";  // a quote and a PC character
  live.User.Baud = 2400;
  live.User.Status = 3;
  live.Process = NodeProcess::Running;
  live.MailboxBytes = 238;
  live.NoticeBytes = 0;
  NodeState dead;
  dead.Node = 12;
  dead.HasChatRecord = true;
  dead.Chat.ChatState = kInYak;
  dead.Chat.Channel = 2;
  dead.Process = NodeProcess::Gone;
  dead.YakBytes = 5;
  dead.DrainBytes = 119;
  return {live, dead};
}

TEST(ChatStateTest, TableHasOneLinePerNodeWithEveryField) {
  const std::string table = RenderStateTable(TwoNodes());
  EXPECT_EQ(
      table,
      "Node Chat     Ch  Name                  Status      Baud   Process  MSG    INT    "
      "Drain  Notice\n"
      "1    chat     7   ANN \"Q\" \xC3\xA9             In Door     2400   running  238    -      "
      "-      0\n"
      "12   yak      2   -                     -           -      gone     -      5      "
      "119    -\n");
}

TEST(ChatStateTest, JsonCarriesTheSameAndEscapesTexts) {
  NodeMessage m;
  m.FromNode = 3;
  m.FromName = "BOB";
  m.Text = "a\\b\x01";
  EXPECT_EQ(RenderStateJson(TwoNodes(), 12, {m}),
            "{\"nodes\":["
            "{\"node\":1,\"chat_state\":\"chat\",\"channel\":7,\"name\":\"ANN \\\"Q\\\" \xC3\xA9\","
            "\"status\":\"In Door\",\"baud\":2400,\"process\":\"running\",\"mailbox_bytes\":238,"
            "\"yak_bytes\":null,\"drain_bytes\":null,\"notice_bytes\":0},"
            "{\"node\":12,\"chat_state\":\"yak\",\"channel\":2,\"name\":null,\"status\":null,"
            "\"baud\":null,\"process\":\"gone\",\"mailbox_bytes\":null,\"yak_bytes\":5,"
            "\"drain_bytes\":119,\"notice_bytes\":null}],"
            "\"messages\":{\"node\":12,\"waiting\":[{\"from_node\":3,\"from_name\":\"BOB\","
            "\"text\":\"a\\\\b\\u0001\"}]}}\n");
  // With no nodes, node 0 and no messages, the "messages" object is left out, not printed empty.
  EXPECT_EQ(RenderStateJson({}, 0, {}), "{\"nodes\":[]}\n");
}

TEST(ChatStateTest, WaitingMessagesAreShownAsTheDoorShowsThemWithoutControlBytes) {
  NodeMessage a, b;
  a.FromNode = 5;
  a.FromName = "JOHN SMITH";
  a.Text = "hello all";
  b.FromNode = 2;
  b.FromName = "EVE";
  // The escape byte that starts a terminal sequence must print as a dot, so that a message cannot
  // clear the screen of whoever lists it.
  b.Text = "\x1b[2Jgone";
  EXPECT_EQ(RenderMessages(4, {a, b}),
            "Node 4: 2 messages waiting\n  (5:JOHN SMITH) hello all\n  (2:EVE) .[2Jgone\n");
  EXPECT_EQ(RenderMessages(9, {}), "Node 9: 0 messages waiting\n");
}

TEST(ChatStateTest, UnknownValuesAreNamedNotHidden) {
  // A number without a name is still printed, so an unexpected record can be recognised.
  EXPECT_EQ(ChatStateName(9), "state 9");
  EXPECT_EQ(ProcessName(NodeProcess::NoLock), "no lock");
}

}  // namespace
}  // namespace tvx
