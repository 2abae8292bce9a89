// Nodes that died in the chat: seen as out of it, and cleared by the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>

#include "exchange/node_exchange.h"
#include "exchange/node_tables.h"
#include "exchange_fixture.h"
#include "platform/node_lock.h"
#include "platform/shared_file.h"
#include "records/run_note.h"

namespace tvx {
namespace {

enum class Lock { None, Free, Held };

struct OtherNode {
  int Number;
  ChatRecord Record;
  Lock RunLock;
  bool Alive;  // as the others must see it
};

class DeadNodeTest : public BoardFixture {
 protected:
  // Node 1 is this one; every other node has a mailbox with one message in it.
  void Lay(const std::vector<OtherNode>& nodes) {
    std::vector<ChatRecord> chat(8);
    chat[1] = Chat(1, 1);
    std::vector<UserOnRecord> users;
    for (int i = 1; i < 8; ++i)
      users.push_back(User("USER " + std::to_string(i), static_cast<uint8_t>(i)));
    for (const OtherNode& node : nodes) {
      chat[static_cast<size_t>(node.Number)] = node.Record;
      WriteFile(Mailbox(node.Number), std::string(NodeMessage::kSize, 'm'));
      if (node.RunLock == Lock::None) continue;
      auto lock = std::make_unique<NodeLock>();
      ASSERT_EQ(lock->Hold(tables_.RunLockPath(node.Number)), LockOutcome::Taken);
      if (node.RunLock == Lock::Held) held_.push_back(std::move(lock));
    }
    WriteChatRec(chat);
    WriteUserOn(users);
  }
  std::string Mailbox(int node) const { return ChatDir("NODE0" + std::to_string(node) + ".MSG"); }
  std::string ChatRecBytes(int node) {
    return ReadFile(ChatDir("CHAT.REC")).substr(static_cast<size_t>(node) * 12, 12);
  }

  // Alive or dead, in chat or yak, lock or none; node 7 stays out of the chat.
  const std::vector<OtherNode> kNodes = {
      {2, Chat(1, 1), Lock::Free, false}, {3, Chat(1, 1), Lock::Held, true},
      {4, Chat(1, 1), Lock::None, true},  {5, Chat(2, 1), Lock::Free, false},
      {6, Chat(2, 1), Lock::Held, true},
  };
  NodeTables tables_{self_, io_};
  std::vector<std::unique_ptr<NodeLock>> held_;
};

TEST_F(DeadNodeTest, TablesGreetingAndDeliveriesSkipDeadNodes) {
  Lay(kNodes);
  if (HasFatalFailure()) return;
  // This node's own file is never looked at: it would be held while it runs.
  {
    NodeLock own;
    ASSERT_EQ(own.Hold(tables_.RunLockPath(1)), LockOutcome::Taken);
  }
  const std::string before = ReadFile(ChatDir("CHAT.REC"));

  for (const char* how : {"ReloadNodeTables", "ReloadChatTable"}) {
    SCOPED_TRACE(how);
    NodeTables tables(self_, io_);
    if (std::string(how) == "ReloadNodeTables")
      tables.ReloadNodeTables();
    else
      tables.ReloadChatTable();
    EXPECT_EQ(tables.OwnChat().ChatState, kInChat);
    for (const OtherNode& node : kNodes) {
      EXPECT_EQ(tables.Chat(node.Number).ChatState, node.Alive ? node.Record.ChatState : 0)
          << node.Number;
      EXPECT_EQ(tables.Chat(node.Number).Channel, node.Record.Channel) << node.Number;
    }
  }
  tables_.ReloadNodeTables();
  EXPECT_EQ(tables_.OthersInChat(), 3);
  EXPECT_EQ(ReadFile(ChatDir("CHAT.REC")), before) << "a look changes nothing on disk";

  NodeExchange exchange(self_, tables_, io_);
  exchange.BroadcastToChannel("hello");
  exchange.DeliverMessage(2, "to a dead node");
  for (int node : {2, 3, 4, 5, 6})
    EXPECT_EQ(MailboxRecords(Mailbox(node)).size(), node == 3 || node == 4 ? 2u : 1u) << node;
}

// Whether a node died is asked of its run lock when it is looked at, and asked again only
// when the answer can have changed: a node that dies with nothing else changed reads as in
// the chat until one of these, and is out of it at the first reload after.
TEST_F(DeadNodeTest, ANodeThatDiesIsSeenOnceItsAnswerCanHaveChanged) {
  const std::function<void(NodeTables&)> kAfterDeath[] = {
      [](NodeTables& t) { t.LivenessBoundMs = 0; },
      [this](NodeTables&) {
        WriteChatRec({ChatRecord(), Chat(1, 1), {}, Chat(1, 2)});
      },
      [](NodeTables& t) { WriteFile(t.RunLockPath(3), "x"); },
      [this](NodeTables& t) {
        // A delivery finds the mailbox full (nobody takes from it): asked before a line
        // is dropped, so the dead node is no mailbox trouble.
        WriteFile(Mailbox(3), std::string(NodeMessage::kSize * kMailboxCeilingRecords, 'm'));
        NodeExchange exchange(self_, t, io_);
        std::vector<std::string> logged;
        exchange.LogDeliveryTrouble = [&](const std::string& text) { logged.push_back(text); };
        exchange.BroadcastToChannel("to the full mailbox");
        EXPECT_EQ(logged, std::vector<std::string>{});
      },
      [this](NodeTables& t) {
        std::filesystem::remove(Mailbox(3));
        std::filesystem::create_directory(Mailbox(3));
        NodeExchange exchange(self_, t, io_);
        exchange.LogDeliveryTrouble = [](const std::string&) {};
        exchange.BroadcastToChannel("to a broken mailbox");
        std::filesystem::remove(Mailbox(3));
      },
  };
  const char* kNames[] = {"the bound passed", "its record changed", "its run file changed",
                          "its mailbox found full", "a delivery to it failed"};
  for (size_t c = 0; c < std::size(kAfterDeath); ++c) {
    SCOPED_TRACE(kNames[c]);
    held_.clear();
    Lay({{3, Chat(1, 1), Lock::Held, true}});
    if (HasFatalFailure()) return;
    NodeTables tables(self_, io_);
    tables.ReloadNodeTables();
    EXPECT_EQ(tables.Chat(3).ChatState, kInChat);
    held_.clear();  // node 3 dies
    tables.ReloadNodeTables();
    EXPECT_EQ(tables.ChatAsWritten(3).ChatState, kInChat) << "CHAT.REC still says so";
    EXPECT_EQ(tables.Chat(3).ChatState, kInChat) << "not asked again for every line";
    kAfterDeath[c](tables);
    tables.ReloadNodeTables();
    EXPECT_EQ(tables.Chat(3).ChatState, kOutOfChat);
    const size_t before = MailboxRecords(Mailbox(3)).size();
    NodeExchange exchange(self_, tables, io_);
    exchange.BroadcastToChannel("hello");
    EXPECT_EQ(MailboxRecords(Mailbox(3)).size(), before) << "nothing more for the dead";
  }
}

// A node found dead that starts again on its number takes its run file and notes itself
// there: it is in the chat at the next reload, however soon.
TEST_F(DeadNodeTest, ANodeFoundDeadThatStartsAgainIsSeenAtTheNextReload) {
  Lay({{2, Chat(1, 1), Lock::Free, false}});
  if (HasFatalFailure()) return;
  tables_.ReloadNodeTables();
  ASSERT_EQ(tables_.Chat(2).ChatState, kOutOfChat);
  NodeLock back;
  ASSERT_EQ(back.Hold(tables_.RunLockPath(2)), LockOutcome::Taken);
  back.Note(std::vector<uint8_t>(RunNote::kSize, 0));
  tables_.ReloadNodeTables();
  EXPECT_EQ(tables_.Chat(2).ChatState, kInChat);
  NodeExchange exchange(self_, tables_, io_);
  exchange.BroadcastToChannel("welcome back");
  EXPECT_EQ(MailboxRecords(Mailbox(2)).size(), 2u);
}

TEST_F(DeadNodeTest, NextStartClearsDeadRecordsAndMailboxesOnly) {
  Lay(kNodes);
  if (HasFatalFailure()) return;
  self_.NodeNumber = 7;
  // Node 2 came back since the last look: what counts is its lock at registration.
  tables_.ReloadNodeTables();
  ASSERT_EQ(tables_.Chat(2).ChatState, 0);
  NodeLock back;
  ASSERT_EQ(back.Hold(tables_.RunLockPath(2)), LockOutcome::Taken);

  tables_.RegisterInChat();
  for (const OtherNode& node : kNodes) {
    SCOPED_TRACE(node.Number);
    bool cleared = !node.Alive && node.Number != 2;
    EXPECT_EQ(ChatRecBytes(node.Number), cleared ? std::string(12, '\0') : Bytes(node.Record));
    EXPECT_EQ(FileExists(Mailbox(node.Number)), !cleared);
    // A cleared node's run file goes with it; a live node's stays.
    EXPECT_EQ(FileExists(tables_.RunLockPath(node.Number)), node.RunLock != Lock::None && !cleared);
  }
  EXPECT_EQ(ChatRecBytes(7), Bytes(Chat(1, 1)));
  EXPECT_EQ(tables_.Chat(2).ChatState, kInChat);
  EXPECT_EQ(tables_.Chat(5).ChatState, 0);
  // Cleared records are not looked at again.
  back.Release();
  tables_.RegisterInChat();
  EXPECT_EQ(ChatRecBytes(2), std::string(12, '\0'));
  EXPECT_FALSE(FileExists(Mailbox(2)));
}

// Node 2 registers as the door does, writing its own USERON.BBS line, and dies there:
// its lock goes with its process, its records stay. What somebody wrote on its number
// since is a node that runs; records as it left them are the dead node's.
TEST_F(DeadNodeTest, RecordsWrittenSinceTheDeathAreSomebodyElses) {
  // What is written since: CHAT.REC's records 0 to 2, USERON.BBS's lines (none: as left).
  struct Case {
    const char* Name;
    std::vector<ChatRecord> ChatSince;
    std::vector<UserOnRecord> LinesSince;
    bool Alive;
  } cases[] = {
      {"nothing since", {}, {}, false},
      {"the BBS blanked the line", {}, {User("USER 1", 1), UserOnRecord()}, false},
      {"another node's record", {ChatRecord(), Chat(1, 1), Chat(1, 3)}, {}, true},
      {"another caller on the line", {}, {User("USER 1", 1), User("DEE", 2)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(root_ + "/chat");
    std::filesystem::create_directory(root_ + "/chat");
    WriteChatRec({ChatRecord(), Chat(1, 1)});
    WriteUserOn({User("USER 1", 1)});
    NodeIdentity bob = self_;
    bob.NodeNumber = 2;
    bob.NodeText = "02";
    bob.CallerName = "BOB";
    bob.MayOwnBoardLine = true;
    {
      NodeTables tables(bob, io_);
      NodeLock lock;
      tables.HoldRunLock(lock);
      tables.RegisterInChat();
      tables.RegisterOnBoard();
      ASSERT_TRUE(tables.BoardLineWritten());
    }  // dies: the lock goes, the records and the run file stay
    ASSERT_EQ(ChatRecBytes(2), Bytes(Chat(1, 1)));
    ASSERT_TRUE(FileExists(tables_.RunLockPath(2)));
    if (!c.ChatSince.empty()) WriteChatRec(c.ChatSince);
    if (!c.LinesSince.empty()) WriteUserOn(c.LinesSince);
    const std::string record = ChatRecBytes(2), line = ReadFile(Ra("USERON.BBS")).substr(67);

    NodeTables ann(self_, io_);
    ann.ReloadNodeTables();
    EXPECT_EQ(ann.Chat(2).ChatState != kOutOfChat, c.Alive);

    self_.NodeNumber = 7;
    NodeTables cal(self_, io_);
    cal.RegisterInChat();
    self_.NodeNumber = 1;
    EXPECT_EQ(ChatRecBytes(2), c.Alive ? record : std::string(12, '\0'));
    // The dead node's own line goes with its record, as its own end would have left it;
    // a line the BBS wrote since stays.
    const std::string lineNow = ReadFile(Ra("USERON.BBS")).substr(67);
    if (c.Alive || line.find("BOB") == std::string::npos)
      EXPECT_EQ(lineNow, line);
    else
      EXPECT_EQ(lineNow, std::string(67, '\0'));
    EXPECT_EQ(FileExists(tables_.RunLockPath(2)), c.Alive);
  }
}

TEST_F(DeadNodeTest, RunLockFilesAreUpperCaseWithTwoDigits) {
  EXPECT_EQ(tables_.RunLockPath(3), ChatDir("NODE03.RUN"));
  EXPECT_EQ(tables_.RunLockPath(42), ChatDir("NODE42.RUN"));
}

}  // namespace
}  // namespace tvx
