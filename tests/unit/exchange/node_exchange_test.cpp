#include "exchange/node_exchange.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>

#include "exchange_fixture.h"
#include "platform/shared_file.h"

namespace tvx {
namespace {

class NodeExchangeTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    exchange_.Colours.Normal = 7;
    exchange_.Colours.Incoming = 14;
    exchange_.Colours.Notice = 11;
  }
  static NodeMessage Message(uint16_t from, const std::string& name, const std::string& text) {
    NodeMessage m;
    m.FromNode = from;
    m.FromName = name;
    m.Text = text;
    return m;
  }
  std::vector<NodeMessage> Mailbox(int node) {
    return MailboxRecords(exchange_.MailboxPath(static_cast<uint16_t>(node)));
  }
  // Six named lines; CHAT.REC as given.
  void Board(const std::vector<ChatRecord>& chat) {
    WriteUserOn(
        {User("ANN LEE", 1), User("B", 2), User("C", 3), User("D", 4), User("E", 5), User("F", 6)});
    WriteChatRec(chat);
  }

  NodeTables tables_{self_, io_};
  NodeExchange exchange_{self_, tables_, io_};
};

TEST_F(NodeExchangeTest, MailboxNamesAreUpperCaseWithTwoDigits) {
  EXPECT_EQ(exchange_.MailboxPath(7), ChatDir("NODE07.MSG"));
  EXPECT_EQ(exchange_.YakPath(7), ChatDir("NODE07.INT"));
  EXPECT_EQ(exchange_.MailboxPath(42), ChatDir("NODE42.MSG"));
  EXPECT_EQ(NodeFileText(5), "05");
}

TEST_F(NodeExchangeTest, BroadcastReachesOnlyOthersInChatOnTheSameChannel) {
  // 1 is this node; 2, 3 in channel 1; 4 in channel 2; 5 in yak; 6 out; 7 above BoardCount.
  Board({{}, Chat(1, 1), Chat(1, 1), Chat(1, 1), Chat(1, 2), Chat(2, 1), Chat(0, 0), Chat(1, 1)});
  exchange_.BroadcastToChannel("hello all");
  for (int node : {2, 3}) {
    std::vector<NodeMessage> box = Mailbox(node);
    ASSERT_EQ(box.size(), 1u) << node;
    EXPECT_EQ(box[0].FromNode, 1);
    EXPECT_EQ(box[0].FromName, "ANN LEE");
    EXPECT_EQ(box[0].Text, "hello all");
  }
  for (int node : {1, 4, 5, 6, 7})
    EXPECT_FALSE(FileExists(exchange_.MailboxPath(static_cast<uint16_t>(node)))) << node;
}

TEST_F(NodeExchangeTest, CallerAloneWritesNoMailbox) {
  Board({{}, Chat(1, 1), {}, Chat(1, 3)});
  exchange_.BroadcastToChannel("anyone?");
  // Nor to a node named directly to a node named directly while it is outside the chat.
  exchange_.DeliverMessage(2, "x");
  exchange_.DeliverMessage(200, "x");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(self_.ChatDirectory),
                          std::filesystem::directory_iterator()),
            1);  // CHAT.REC only
}

TEST_F(NodeExchangeTest, DeliveryCutsNameAndTextAndAppendsInOrder) {
  Board({{}, Chat(1, 1), Chat(1, 1)});
  self_.CallerName = std::string(40, 'N');
  exchange_.DeliverMessage(2, std::string(90, 't'));
  exchange_.DeliverMessage(2, "second");
  std::vector<NodeMessage> box = Mailbox(2);
  ASSERT_EQ(box.size(), 2u);
  EXPECT_EQ(box[0].FromName, std::string(35, 'N'));
  EXPECT_EQ(box[0].Text, std::string(90 - 10, 't'));
  EXPECT_EQ(box[1].Text, "second");
  EXPECT_EQ(ReadFile(exchange_.MailboxPath(2)).size(), 2 * NodeMessage::kSize);
}

TEST_F(NodeExchangeTest, DrainShowsMessagesInOrderAndRemovesTheMailbox) {
  exchange_.IgnoredLines[3] = true;
  WriteFile(exchange_.MailboxPath(1), Bytes(Message(5, "JOHN SMITH", "hello")) +
                                          Bytes(Message(3, "PEST", "spam")) +
                                          Bytes(Message(12, "ANN", "second")) + "torn tail");
  exchange_.DrainMailbox(false);
  EXPECT_EQ(SentLines(), (std::vector<std::string>{"(5:JOHN SMITH) hello", "(12:ANN) second"}));
  EXPECT_FALSE(FileExists(exchange_.MailboxPath(1)));
  EXPECT_EQ(io_.TextColour, 7);
}

TEST_F(NodeExchangeTest, DrainShowsIncomingColourOnTheLocalScreen) {
  io_.FossilPresent = false;
  io_.LocalMode = true;
  WriteFile(exchange_.MailboxPath(1), Bytes(Message(5, "JOHN SMITH", "hello")));
  exchange_.DrainMailbox(false);
  EXPECT_EQ(ScreenRow(1), "(5:JOHN SMITH) hello");
  EXPECT_EQ(screen_.Cell(1, 1).Attr, 14);
  EXPECT_EQ(io_.TextColour, 7);
}

TEST_F(NodeExchangeTest, DrainWaitsWhileTypingAndDoesNothingWithoutMailbox) {
  const std::string box = Bytes(Message(5, "JOHN SMITH", "hello"));
  WriteFile(exchange_.MailboxPath(1), box);
  exchange_.DrainMailbox(true);
  EXPECT_EQ(ReadFile(exchange_.MailboxPath(1)), box);
  EXPECT_EQ(line_.TakeSent(), "");

  exchange_.DrainMailbox(false);
  exchange_.DrainMailbox(false);
  EXPECT_EQ(SentLines(), (std::vector<std::string>{"(5:JOHN SMITH) hello"}));
  EXPECT_FALSE(FileExists(exchange_.MailboxPath(1)));
}

TEST_F(NodeExchangeTest, YakTextTravelsAsRawBytes) {
  WriteChatRec({{}, Chat(1, 1), Chat(0, 0)});
  // No state check: the target need not be in yak.
  exchange_.SendYakText(2, "a");
  exchange_.SendYakText(2, "b");
  exchange_.SendYakText(2, "\b \b");
  exchange_.SendYakText(2, "\r\n");
  EXPECT_EQ(ReadFile(exchange_.YakPath(2)), "ab\b \b\r\n");

  std::filesystem::rename(exchange_.YakPath(2), exchange_.YakPath(1));
  exchange_.IgnoredLines[2] = true;  // does not apply to yak text
  exchange_.DrainYakMailbox();
  EXPECT_EQ(line_.TakeSent(), "ab\b \b\r\n");
  EXPECT_FALSE(FileExists(exchange_.YakPath(1)));
  exchange_.DrainYakMailbox();
  EXPECT_EQ(line_.TakeSent(), "");
}

TEST_F(NodeExchangeTest, CleanUpOfOwnMailboxes) {
  WriteFile(exchange_.MailboxPath(1), "x");
  WriteFile(exchange_.YakPath(1), "y");
  exchange_.CloseExchange();
  EXPECT_FALSE(FileExists(exchange_.MailboxPath(1)));
  EXPECT_TRUE(FileExists(exchange_.YakPath(1)));
  exchange_.CloseExchange();  // nothing left: no complaint

  exchange_.ClearOwnYakMailbox();
  EXPECT_FALSE(FileExists(exchange_.YakPath(1)));
  exchange_.ClearOwnYakMailbox();

  WriteFile(exchange_.MailboxPath(1), "left over");
  exchange_.DeleteLeftoverMailbox();
  EXPECT_FALSE(FileExists(exchange_.MailboxPath(1)));
  exchange_.DeleteLeftoverMailbox();
}

TEST_F(NodeExchangeTest, HeldMessagesKeepTheNewestTen) {
  exchange_.ClearHeldMessages();
  EXPECT_FALSE(exchange_.HeldWaiting());
  for (int i = 1; i <= 11; ++i)
    exchange_.HoldMessage(static_cast<uint16_t>(i), std::string(40, 'h'), "m" + std::to_string(i));
  EXPECT_TRUE(exchange_.HeldWaiting());
  EXPECT_EQ(exchange_.HeldMessages[0].Text, "m2");
  EXPECT_EQ(exchange_.HeldMessages[9].Text, "m11");

  io_.TextColour = 3;
  exchange_.ShowHeldMessages();
  std::vector<std::string> lines = SentLines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "(2:" + std::string(35, 'h') + ") m2");
  EXPECT_EQ(lines[9], "(11:" + std::string(35, 'h') + ") m11");
  EXPECT_EQ(io_.TextColour, 7);
  EXPECT_FALSE(exchange_.HeldWaiting());
  for (const NodeMessage& m : exchange_.HeldMessages) EXPECT_EQ(m.FromNode, 0);

  exchange_.HoldMessage(4, "X", std::string(90, 'x'));
  EXPECT_EQ(exchange_.HeldMessages[0].Text.size(), 80u);
  exchange_.ClearHeldMessages();
  EXPECT_FALSE(exchange_.HeldWaiting());
}

TEST_F(NodeExchangeTest, HeldMessagesShowInNoticeColour) {
  io_.FossilPresent = false;
  io_.LocalMode = true;
  exchange_.HoldMessage(2, "B", "hi");
  exchange_.ShowHeldMessages();
  EXPECT_EQ(ScreenRow(1), "(2:B) hi");
  EXPECT_EQ(screen_.Cell(1, 1).Attr, 11);
}

TEST_F(NodeExchangeTest, UnsupportedExchangeTypeIsFatalEverywhere) {
  Board({{}, Chat(1, 1), Chat(1, 1)});
  WriteFile(exchange_.MailboxPath(1), Bytes(Message(2, "B", "kept")));
  self_.ExchangeType = 1;
  const std::vector<std::function<void()>> calls = {
      [&] { exchange_.DeliverMessage(2, "x"); }, [&] { exchange_.SendYakText(2, "x"); },
      [&] { exchange_.DrainMailbox(false); },    [&] { exchange_.DrainYakMailbox(); },
      [&] { exchange_.CloseExchange(); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    ProgramExit exit = ExitOf(calls[i]);
    EXPECT_EQ(exit.Kind, ExitKind::Fatal) << i;
    EXPECT_EQ(exit.Message, "DDE Type not supported") << i;
    EXPECT_EQ(SentLines(), (std::vector<std::string>{"FATAL ERROR", "DDE Type not supported"}))
        << i;
  }
  EXPECT_FALSE(FileExists(exchange_.MailboxPath(2)));
  EXPECT_FALSE(FileExists(exchange_.YakPath(2)));
  EXPECT_TRUE(FileExists(exchange_.MailboxPath(1)));
}

// Several sender processes append to one mailbox while its owner keeps draining:
// every message must arrive once, each sender's in the order sent.
TEST_F(NodeExchangeTest, ConcurrentSendersLoseNothingWhileOwnerDrains) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 150;
  std::vector<ChatRecord> chat(2 + kSenders, Chat(1, 1));
  chat[0] = ChatRecord();
  WriteChatRec(chat);
  std::vector<UserOnRecord> users;
  for (int i = 1; i <= 1 + kSenders; ++i)
    users.push_back(User("N" + std::to_string(i), static_cast<uint8_t>(i)));
  WriteUserOn(users);

  std::map<std::string, std::vector<int>> received;
  RunConcurrentSenders(
      kSenders,
      [&](int s) {
        NodeIdentity sender = self_;
        sender.NodeNumber = static_cast<uint16_t>(2 + s);
        sender.CallerName = "S" + std::to_string(s);
        FakeSerialLine line;
        PcScreen screen;
        FakeConsole console;
        DoorIo io(line, screen, console);
        NodeTables tables(sender, io);
        NodeExchange exchange(sender, tables, io);
        for (int i = 0; i < kPerSender; ++i) exchange.DeliverMessage(1, std::to_string(i));
      },
      [&] {
        exchange_.DrainMailbox(false);
        for (const std::string& line : SentLines()) {
          // "(n:Sk) i"
          size_t colon = line.find(':'), close = line.find(") ");
          ASSERT_NE(close, std::string::npos) << line;
          received[line.substr(colon + 1, close - colon - 1)].push_back(
              std::stoi(line.substr(close + 2)));
        }
      });

  ASSERT_EQ(received.size(), static_cast<size_t>(kSenders));
  std::vector<int> expected(kPerSender);
  for (int i = 0; i < kPerSender; ++i) expected[static_cast<size_t>(i)] = i;
  for (const auto& [name, numbers] : received) EXPECT_EQ(numbers, expected) << name;
  EXPECT_FALSE(FileExists(exchange_.MailboxPath(1)));
}

// Another node's name, text and keystrokes cannot steer an AVATAR caller's terminal,
// while the partner's BS and Enter still act on its screen.
TEST_F(NodeExchangeTest, EveryDrainDefusesTheTextFromOtherNodes) {
  io_.AvatarMode = true;
  io_.SentColour = io_.TextColour = exchange_.Colours.Incoming;
  exchange_.Colours.Notice = exchange_.Colours.Normal = exchange_.Colours.Incoming;
  const std::string evil = "\x1b[2J\x16\x08\x01\x01\x19*\x09";
  struct Case {
    const char* Path;
    std::function<void()> Drain;
    std::string Sent;
  };
  const Case cases[] = {
      {"mailbox",
       [&] {
         WriteFile(exchange_.MailboxPath(1), Bytes(Message(5, "X\x1b]0;T\a", evil)));
         exchange_.DrainMailbox(false);
       },
       "(5:X?]0;T\a) ?[2J?\x08\x01\x01?*\x09\r\n"},
      {"held",
       [&] {
         exchange_.HoldMessage(5, "X\x1b]0;T\a", evil);
         exchange_.ShowHeldMessages();
       },
       "(5:X?]0;T\a) ?[2J?\x08\x01\x01?*\x09\r\n"},
      {"yak",
       [&] {
         WriteFile(exchange_.YakPath(1), "a\b \b" + evil + "\r\n");
         exchange_.DrainYakMailbox();
       },
       "a\b \b?[2J?\x08\x01\x01?*\x09\r\n"},
  };
  for (const Case& c : cases) {
    c.Drain();
    EXPECT_EQ(line_.TakeSent(), c.Sent) << c.Path;
  }
}

}  // namespace
}  // namespace tvx
