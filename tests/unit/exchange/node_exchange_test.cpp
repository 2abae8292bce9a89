#include "exchange/node_exchange.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "exchange_fixture.h"
#include "platform/shared_file.h"
#include "platform/signals.h"

namespace tvx {
namespace {

class NodeExchangeTest : public BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    settings_.Colours.Normal = 7;
    settings_.Colours.Incoming = 14;
    settings_.Colours.Notice = 11;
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

  ExchangeSettings settings_;
  NodeTables tables_{self_, io_};
  NodeExchange exchange_{self_, tables_, io_, settings_};
};

TEST_F(NodeExchangeTest, MailboxNamesAreUpperCaseWithTwoDigits) {
  EXPECT_EQ(exchange_.MailboxPath(7), ChatDir("NODE07.MSG"));
  EXPECT_EQ(exchange_.YakPath(7), ChatDir("NODE07.INT"));
  EXPECT_EQ(exchange_.MailboxPath(42), ChatDir("NODE42.MSG"));
  EXPECT_EQ(NodeFileText(5), "05");
}

TEST_F(NodeExchangeTest, BroadcastReachesOnlyOthersInChatOnTheSameChannel) {
  // 1 is this node; 2, 3 in channel 1; 4 in channel 2; 5 in yak; 6 out; 7 in channel 1
  // past USERON.BBS's last line (CHAT.REC is what delivery goes by).
  Board({{}, Chat(1, 1), Chat(1, 1), Chat(1, 1), Chat(1, 2), Chat(2, 1), Chat(0, 0), Chat(1, 1)});
  exchange_.BroadcastToChannel("hello all");
  for (int node : {2, 3, 7}) {
    std::vector<NodeMessage> box = Mailbox(node);
    ASSERT_EQ(box.size(), 1u) << node;
    EXPECT_EQ(box[0].FromNode, 1);
    EXPECT_EQ(box[0].FromName, "ANN LEE");
    EXPECT_EQ(box[0].Text, "hello all");
  }
  for (int node : {1, 4, 5, 6})
    EXPECT_FALSE(FileExists(exchange_.MailboxPath(static_cast<uint16_t>(node)))) << node;
}

// A caller who hears a line may answer at once, and the answer is kept by its own
// sender: the line must be in the history before anyone can hear it.
TEST_F(NodeExchangeTest, ALineIsKeptInTheHistoryBeforeItIsDelivered) {
  Board({{}, Chat(1, 1), Chat(1, 1)});
  const std::string box = exchange_.MailboxPath(2);
  const int held = ::open(box.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto said = std::async(std::launch::async, [&] { exchange_.SayInChannel("first"); });
  const std::string history = HistoryPathIn(self_.ChatDirectory, 1);
  bool keptWhileHeld = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !keptWhileHeld && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
    const auto lines = ReadHistory(history, 5);
    keptWhileHeld = lines.size() == 1 && lines[0].Text == "first";
  }
  ::close(held);
  said.get();
  EXPECT_TRUE(keptWhileHeld);
  const std::vector<NodeMessage> delivered = Mailbox(2);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].Text, "first");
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
  exchange_.SetLineIgnored(3, true);
  WriteFile(exchange_.MailboxPath(1), Bytes(Message(5, "JOHN SMITH", "hello")) +
                                          Bytes(Message(3, "PEST", "spam")) +
                                          Bytes(Message(12, "ANN", "second")) + "torn tail");
  exchange_.DrainMailbox(false);
  EXPECT_EQ(SentLines(), (std::vector<std::string>{"(5:JOHN SMITH) hello", "(12:ANN) second"}));
  EXPECT_FALSE(FileExists(exchange_.MailboxPath(1)));
  EXPECT_EQ(io_.TextColour, 7);
}

// What each drain leaves of the file. An empty mailbox is a sender's that has just
// begun it: moving or removing it on every look sent the sender off to begin another,
// for as long as the owner looked faster than the sender wrote.
TEST_F(NodeExchangeTest, WhatADrainLeavesOfTheMailbox) {
  using After = NodeExchange::MailboxAfter;
  struct Case {
    const char* what;
    After after;
    bool withMessage;
    bool fileLeft;
  };
  const Case cases[] = {
      {"a quiet drain removes it", After::Removed, true, false},
      {"a watched one is emptied in place", After::Kept, true, true},
      {"a tidying poll removes it", After::TidiedWhenEmpty, true, false},
      {"an empty one is the sender's", After::Removed, false, true},
      {"also when kept", After::Kept, false, true},
      {"a tidying poll removes an empty one", After::TidiedWhenEmpty, false, false},
  };
  const std::string path = exchange_.MailboxPath(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.withMessage ? Bytes(Message(5, "E", "one")) : std::string());
    EXPECT_FALSE(exchange_.DrainMailbox(false, c.after));
    EXPECT_EQ(SentLines(),
              c.withMessage ? std::vector<std::string>{"(5:E) one"} : std::vector<std::string>{});
    EXPECT_EQ(FileExists(path), c.fileLeft);
    EXPECT_FALSE(FileExists(DrainFileOf(path)));
    if (c.fileLeft) {
      EXPECT_EQ(ReadFile(path), "");
      // The sender's line lands in the file left, and comes with the next drain.
      SharedFile file;
      ASSERT_EQ(file.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
      const std::string next = Bytes(Message(7, "G", "two"));
      ASSERT_TRUE(file.Append(next.data(), next.size()));
      file.Close();
      exchange_.DrainMailbox(false);
      EXPECT_EQ(SentLines(), std::vector<std::string>{"(7:G) two"});
      EXPECT_FALSE(FileExists(path));
    }
  }
}

TEST_F(NodeExchangeTest, DrainShowsIncomingColourOnTheLocalScreen) {
  io_.FossilPresent = false;
  modes_.LocalMode = true;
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

// The colour a display file or /v left is the one the caller's next echo gets: only a
// mailbox that is there sets Incoming and then Normal.
TEST_F(NodeExchangeTest, PollsThatFindNoMailboxLeaveTheColourAlone) {
  struct Case {
    const char* what;
    const char* mailbox;  // nullptr: none
    std::function<void()> poll;
    uint16_t colourAfter;
  };
  const std::string one = Bytes(Message(5, "E", "one"));
  const Case cases[] = {
      {"no mailbox", nullptr, [&] { exchange_.DrainMailbox(false); }, 3},
      {"no yak mailbox", nullptr, [&] { exchange_.DrainYakMailbox(); }, 3},
      {"typing", "message", [&] { exchange_.DrainMailbox(true); }, 3},
      {"a sender's empty mailbox", "", [&] { exchange_.DrainMailbox(false); }, 7},
      {"a message", "message", [&] { exchange_.DrainMailbox(false); }, 7},
      {"yak text", "yak", [&] { exchange_.DrainYakMailbox(); }, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(exchange_.MailboxPath(1));
    std::filesystem::remove(exchange_.YakPath(1));
    if (c.mailbox != nullptr) {
      const std::string kind = c.mailbox;
      WriteFile(kind == "yak" ? exchange_.YakPath(1) : exchange_.MailboxPath(1),
                kind == "message" ? one
                : kind == "yak"   ? std::string("y")
                                  : std::string());
    }
    io_.TextColour = 3;
    c.poll();
    EXPECT_EQ(io_.TextColour, c.colourAfter);
    line_.TakeSent();
  }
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
  exchange_.SetLineIgnored(2, true);  // does not apply to yak text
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
  exchange_.OpenExchange();
  EXPECT_FALSE(FileExists(exchange_.MailboxPath(1)));
  exchange_.OpenExchange();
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
  modes_.LocalMode = true;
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
        FakeFossilDriver line;
        PcScreen screen;
        FakeConsole console;
        DoorModes modes;
        DoorIo io(line, screen, console, modes);
        NodeTables tables(sender, io);
        NodeExchange exchange(sender, tables, io);
        for (int i = 0; i < kPerSender; ++i) exchange.DeliverMessage(1, std::to_string(i));
      },
      [&] {
        while (exchange_.DrainMailbox(false)) {
        }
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
  modes_.AvatarMode = true;
  io_.SentColour = io_.TextColour = exchange_.Colours.Incoming;
  settings_.Colours.Notice = settings_.Colours.Normal = settings_.Colours.Incoming;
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

// A caller's line that stops taking bytes: at its first flush it checks whether a
// sender could get the owner's mailbox right then.
class StalledLine : public FakeFossilDriver {
 public:
  void Flush() override {
    if (OnFirstFlush) std::exchange(OnFirstFlush, nullptr)();
    FakeFossilDriver::Flush();
  }
  std::function<void()> OnFirstFlush;
};

// A generous bound for a lock that is free: the door itself never gives up on one.
constexpr auto kSenderBound = std::chrono::seconds(5);

struct StallCase {
  const char* name;
  bool yak;
};

// While the owner prints what it read, its caller's line stalls; a sender trying
// the mailbox at that moment must get it at once, and what it sends must come on
// the next drain.
TEST_F(NodeExchangeTest, SendersGetTheMailboxWhileTheOwnersOutputStalls) {
  for (const StallCase& c : {StallCase{"messages", false}, StallCase{"yak", true}}) {
    SCOPED_TRACE(c.name);
    StalledLine line;
    DoorModes modes;
    DoorIo io(line, screen_, console_, modes);
    io.FossilPresent = true;
    NodeTables tables(self_, io);
    NodeExchange owner(self_, tables, io);
    const std::string path = c.yak ? owner.YakPath(1) : owner.MailboxPath(1);
    const std::string late = c.yak ? std::string("z") : Bytes(Message(7, "G", "late"));
    WriteFile(path, c.yak ? std::string("ab") : Bytes(Message(5, "E", "first")));

    std::thread sender;
    bool senderDone = false;
    std::promise<void> done;
    line.OnFirstFlush = [&] {
      std::future<void> finished = done.get_future();
      sender = std::thread([&] {
        SharedFile file;
        if (file.OpenOrCreate(path, FileAccess::ReadWrite, FileShare::DenyAll) == kDosOk)
          file.Append(late.data(), late.size());
        done.set_value();
      });
      senderDone = finished.wait_for(kSenderBound) == std::future_status::ready;
    };
    if (c.yak)
      owner.DrainYakMailbox();
    else
      owner.DrainMailbox(false);
    ASSERT_TRUE(sender.joinable());
    sender.join();
    EXPECT_TRUE(senderDone) << "a sender waited on the owner's output";

    // Nothing lost, nothing twice.
    if (c.yak) {
      owner.DrainYakMailbox();
      EXPECT_EQ(line.TakeSent(), "abz");
    } else {
      owner.DrainMailbox(false);
      std::string sent = line.TakeSent();
      EXPECT_EQ(sent, "(5:E) first\r\n(7:G) late\r\n");
    }
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FileExists(DrainFileOf(path)));
  }
}

long PeakMemoryKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// 100 MB in the mailbox (mostly empty records, dropped as from line 0, with real
// ones spread through it): each drain shows one piece and leaves the rest on disk,
// memory stays flat, and everything arrives once, in order, before what was sent
// while the drain went on.
TEST_F(NodeExchangeTest, HugeMailboxIsShownPieceByPieceInOrder) {
  Board({{}, Chat(1, 1), Chat(1, 1)});
  constexpr int64_t kRecords = 100 * 1000 * 1000 / static_cast<int64_t>(NodeMessage::kSize);
  constexpr int64_t kEvery = 7919;  // real records at every kEvery-th place, and the last
  const std::string path = exchange_.MailboxPath(1);
  {
    SharedFile file;
    ASSERT_EQ(file.Create(path, FileAccess::ReadWrite, FileShare::DenyAll), kDosOk);
    ASSERT_TRUE(file.Truncate(kRecords * static_cast<int64_t>(NodeMessage::kSize)));
    for (int64_t i = 0; i < kRecords; i += kEvery) {
      int64_t at = i + kEvery < kRecords ? i : kRecords - 1;
      auto bytes = Message(5, "E", std::to_string(at)).Encode();
      ASSERT_TRUE(
          file.WriteAt(at * static_cast<int64_t>(NodeMessage::kSize), bytes.data(), bytes.size()));
    }
  }
  exchange_.SetLineIgnored(0, true);

  NodeIdentity other = self_;
  other.NodeNumber = 2;
  other.CallerName = "B";
  NodeTables otherTables(other, io_);
  NodeExchange sender(other, otherTables, io_);

  const long peakBefore = PeakMemoryKb();
  std::vector<int64_t> shown;
  int64_t calls = 0;
  bool more = true;
  while (more) {
    more = exchange_.DrainMailbox(false);
    ++calls;
    if (calls == 1) {
      EXPECT_TRUE(more);
      EXPECT_FALSE(FileExists(path)) << "the mailbox must be free for senders";
      sender.DeliverMessage(1, "sent meanwhile");
    }
    std::vector<std::string> lines = SentLines();
    ASSERT_LE(lines.size(), static_cast<size_t>(kDrainPieceRecords));
    for (const std::string& line : lines) {
      if (line == "(2:B) sent meanwhile") {
        shown.push_back(-1);
        continue;
      }
      ASSERT_EQ(line.compare(0, 6, "(5:E) "), 0) << line;
      shown.push_back(std::stoll(line.substr(6)));
    }
    ASSERT_LE(calls, kRecords / kDrainPieceRecords + 3);
  }
  EXPECT_GE(calls, kRecords / kDrainPieceRecords);
  EXPECT_LT(PeakMemoryKb() - peakBefore, 32 * 1024) << "the drain kept too much in memory";

  std::vector<int64_t> expected;
  for (int64_t i = 0; i < kRecords; i += kEvery)
    expected.push_back(i + kEvery < kRecords ? i : kRecords - 1);
  expected.push_back(-1);
  EXPECT_EQ(shown, expected);
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(FileExists(DrainFileOf(path)));
}

// What senders can put in a mailbox (up to its ceiling) is taken in one drain, the lock
// held once; only more than that (written by something that keeps no ceiling) goes to
// the drain file and comes in pieces. Order holds either way, and nothing comes twice.
TEST_F(NodeExchangeTest, AFullMailboxIsTakenInOneDrain) {
  using After = NodeExchange::MailboxAfter;
  struct Case {
    const char* what;
    int64_t records;
    After after;
    int64_t firstShown;
    bool fileLeft;
  };
  const Case cases[] = {
      {"at the ceiling, removed", kMailboxCeilingRecords, After::Removed, kMailboxCeilingRecords,
       false},
      {"at the ceiling, kept", kMailboxCeilingRecords, After::Kept, kMailboxCeilingRecords, true},
      {"beyond it, removed", kMailboxCeilingRecords + 1, After::Removed, kDrainPieceRecords, false},
      {"beyond it, kept", kMailboxCeilingRecords + 1, After::Kept, kDrainPieceRecords, false},
  };
  const std::string path = exchange_.MailboxPath(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    for (int64_t i = 0; i < c.records; ++i) bytes += Bytes(Message(5, "E", std::to_string(i)));
    WriteFile(path, bytes);
    bool more = exchange_.DrainMailbox(false, c.after);
    std::vector<std::string> shown = SentLines();
    EXPECT_EQ(static_cast<int64_t>(shown.size()), c.firstShown);
    EXPECT_EQ(more, c.firstShown < c.records);
    if (!more) {
      EXPECT_FALSE(FileExists(DrainFileOf(path)));
      EXPECT_EQ(FileExists(path), c.fileLeft);
      if (c.fileLeft) {
        EXPECT_EQ(ReadFile(path), "");
      }
    }
    for (int calls = 0; more && calls < 100; ++calls) {
      more = exchange_.DrainMailbox(false, c.after);
      for (const std::string& line : SentLines()) shown.push_back(line);
    }
    ASSERT_EQ(static_cast<int64_t>(shown.size()), c.records);
    for (int64_t i = 0; i < c.records; ++i)
      ASSERT_EQ(shown[static_cast<size_t>(i)], "(5:E) " + std::to_string(i));
    EXPECT_FALSE(FileExists(DrainFileOf(path)));
    std::filesystem::remove(path);
  }
}

struct CeilingCase {
  const char* name;
  std::function<void(NodeExchange&, int)> send;  // the i-th send to node 2
  std::string path;                              // relative to the chat directory
  int sends;                                     // enough to fill it
  size_t fullSize;
  std::string logged;
};

// A caller flooding the channel fills another node's mailbox to its ceiling and no
// further; the log is told once per spell.
TEST_F(NodeExchangeTest, MailboxesStopGrowingAtTheirCeiling) {
  Board({{}, Chat(1, 1), Chat(1, 1)});
  const CeilingCase cases[] = {
      {"messages", [](NodeExchange& e, int i) { e.DeliverMessage(2, std::to_string(i)); },
       "NODE02.MSG", kMailboxCeilingRecords, kMailboxCeilingRecords * NodeMessage::kSize,
       "Mailbox of node 02 is full: messages dropped"},
      {"yak", [](NodeExchange& e, int) { e.SendYakText(2, "\b \b"); }, "NODE02.INT",
       kYakCeilingBytes / 3, kYakCeilingBytes / 3 * 3,
       "Yak mailbox of node 02 is full: text dropped"},
  };
  for (const CeilingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> logged;
    exchange_.LogDeliveryTrouble = [&](const std::string& text) { logged.push_back(text); };
    const int sends = c.sends;
    for (int i = 0; i < sends + 10; ++i) c.send(exchange_, i);
    EXPECT_EQ(ReadFile(ChatDir(c.path)).size(), c.fullSize);
    EXPECT_EQ(logged, std::vector<std::string>{c.logged});
    if (std::string(c.name) == "messages") {
      std::vector<NodeMessage> box = Mailbox(2);
      ASSERT_FALSE(box.empty());
      EXPECT_EQ(box.front().Text, "0");
      EXPECT_EQ(box.back().Text, std::to_string(kMailboxCeilingRecords - 1));  // the oldest kept
    }
    // Emptied by its owner, the mailbox takes traffic again; a new spell is told anew.
    std::filesystem::remove(ChatDir(c.path));
    c.send(exchange_, 0);
    EXPECT_FALSE(ReadFile(ChatDir(c.path)).empty());
    for (int i = 0; i < sends + 10; ++i) c.send(exchange_, i);
    EXPECT_EQ(logged.size(), 2u);
  }
}

// Another node's mailbox that cannot be written: nothing delivered there, one log
// line naming the node and the reason, and the sender goes on. The own mailboxes
// failing still end the program, with the file and the reason as the detail.
TEST_F(NodeExchangeTest, AnotherNodesBrokenMailboxIsLoggedAndTheSessionGoesOn) {
  Board({{}, Chat(1, 1), Chat(1, 1), Chat(1, 1), Chat(1, 1)});
  std::filesystem::create_directory(exchange_.MailboxPath(2));
  std::filesystem::create_directory(exchange_.YakPath(2));
  std::filesystem::create_symlink("/dev/full", exchange_.MailboxPath(3));
  std::vector<std::string> logged;
  exchange_.LogDeliveryTrouble = [&](const std::string& text) { logged.push_back(text); };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ExitOf([&] { exchange_.BroadcastToChannel("hello"); }).Code, -1);
    EXPECT_EQ(ExitOf([&] { exchange_.SendYakText(2, "y"); }).Code, -1);
  }
  EXPECT_EQ(
      logged,
      (std::vector<std::string>{
          "Message not delivered to node 02: " + exchange_.MailboxPath(2) + ": Is a directory",
          "Message not delivered to node 03: " + exchange_.MailboxPath(3) + ": is a symbolic link",
          "Yak text not delivered to node 02: " + exchange_.YakPath(2) + ": Is a directory",
      }));
  ASSERT_EQ(Mailbox(4).size(), 3u);  // the healthy node got every line

  struct OwnCase {
    const char* name;
    std::function<void()> call;
    std::string detail;
  };
  // (The own drains remove what is planted there instead: see below.)
  std::filesystem::create_directory(exchange_.MailboxPath(1));
  const OwnCase own[] = {
      {"deliver", [&] { exchange_.DeliverMessage(1, "me"); },
       exchange_.MailboxPath(1) + ": Is a directory"},
  };
  for (const OwnCase& c : own) {
    ProgramExit exit = ExitOf(c.call);
    EXPECT_EQ(exit.Kind, ExitKind::RunTime) << c.name;
    EXPECT_EQ(exit.Address >> 16, kSegExchange) << c.name;
    EXPECT_EQ(exit.Detail, c.detail) << c.name;
  }
}

// A file-size limit on this process: the write into another node's mailbox fails
// (the door must not die of SIGXFSZ), the log names the reason, and no torn record
// is left for the next sender.
TEST_F(NodeExchangeTest, FileSizeLimitFailsTheDeliveryAlone) {
  Board({{}, Chat(1, 1), Chat(1, 1)});
  const std::string box = Bytes(Message(3, "C", "one")) + Bytes(Message(3, "C", "two"));
  WriteFile(exchange_.MailboxPath(2), box);
  const std::string logPath = root_ + "/logged";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    InstallSignalHandlers();
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(box.size() + 50);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    std::string logged;
    exchange_.LogDeliveryTrouble = [&](const std::string& text) { logged += text; };
    int code = ExitOf([&] { exchange_.DeliverMessage(2, "three"); }).Code == -1 ? 0 : 4;
    limit.rlim_cur = unlimited;
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteFile(logPath, logged);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(logPath),
            "Message not delivered to node 02: " + exchange_.MailboxPath(2) + ": File too large");
  EXPECT_EQ(ReadFile(exchange_.MailboxPath(2)), box);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// Something planted in place of the node's own mailboxes goes at the next drain, as a
// leftover goes at start-up, and the session goes on; what will not go is logged once.
TEST_F(NodeExchangeTest, ThingsPlantedAsOwnMailboxesAreRemoved) {
  namespace fs = std::filesystem;
  const std::string victim = ChatDir("victim");
  WriteFile(victim, "keep me");
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Plant;
  } kinds[] = {
      {"link", [&](const std::string& at) { fs::create_symlink(victim, at); }},
      {"dangling link", [&](const std::string& at) { fs::create_symlink(ChatDir("none"), at); }},
      {"directory", [](const std::string& at) { fs::create_directory(at); }},
      {"FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
  };
  const std::pair<const char*, std::function<void()>> uses[] = {
      {"message drain", [&] { exchange_.DrainMailbox(false); }},
      {"tidying drain",
       [&] { exchange_.DrainMailbox(false, NodeExchange::MailboxAfter::TidiedWhenEmpty); }},
      {"yak drain", [&] { exchange_.DrainYakMailbox(); }},
      {"yak cleared", [&] { exchange_.ClearOwnYakMailbox(); }},
      {"start-up", [&] { exchange_.OpenExchange(); }},
  };
  std::vector<std::string> logged;
  exchange_.LogDeliveryTrouble = [&](const std::string& text) { logged.push_back(text); };
  for (const auto& kind : kinds) {
    for (const auto& [useName, use] : uses) {
      SCOPED_TRACE(std::string(kind.Name) + ", " + useName);
      const bool yak = std::string(useName).find("yak") != std::string::npos;
      const std::string at = yak ? exchange_.YakPath(1) : exchange_.MailboxPath(1);
      kind.Plant(at);
      EXPECT_EQ(ExitOf(use).Code, -1);
      EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
      EXPECT_EQ(ReadFile(victim), "keep me");
    }
  }
  EXPECT_TRUE(logged.empty());

  // A directory with something in it cannot go: the node goes on without its mailbox.
  fs::create_directories(exchange_.MailboxPath(1) + "/inside");
  EXPECT_EQ(ExitOf([&] { exchange_.DrainMailbox(false); }).Code, -1);
  EXPECT_EQ(ExitOf([&] { exchange_.DrainMailbox(false); }).Code, -1);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0],
            "Own mailbox cannot be used: " + exchange_.MailboxPath(1) + ": Directory not empty");
}

}  // namespace
}  // namespace tvx
