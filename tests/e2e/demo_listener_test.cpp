// The demo board: tvxlisten starts a door for each caller that telnets in, from
// DOOR32.SYS and the caller's socket, as a board of today does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <vector>

#include "exchange/chat_record.h"
#include "sysop/text_utils.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

// A caller on a raw socket who answers no negotiation, as a simple client would.
class SocketCaller {
 public:
  ~SocketCaller() { Hangup(); }
  bool Connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `text` has come after `from`; false on timeout or hang-up.
  bool WaitFor(const std::string& text, size_t from = 0, int timeoutMs = kWaitMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got_.find(text, from) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      until - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      got_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // True once the other end has closed the connection (what came before is kept).
  bool WaitClosed(int timeoutMs = kWaitMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      until - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
      got_.append(buffer, static_cast<size_t>(n));
    }
  }
  void Hangup() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& Got() const { return got_; }

 private:
  int fd_ = -1;
  std::string got_;
};

int ListenerPort(const std::string& outputPath) {
  std::regex said("telnet 127\\.0\\.0\\.1 ([0-9]+)");
  for (int i = 0; i < 100; ++i) {
    std::smatch m;
    std::string out = ReadTextFile(outputPath);
    if (std::regex_search(out, m, said)) return std::stoi(m[1]);
    SleepMs(50);
  }
  return -1;
}

class Listener {
 public:
  explicit Listener(TestBoard& board, int nodes) {
    DoorLaunch launch;
    launch.Binary = TVXLISTEN_BIN;
    launch.Args = {"--port", "0",        "--nodes",  std::to_string(nodes),
                   "--door", TOLVEX_BIN, board.Dir()};
    launch.WorkDir = board.Dir();
    EXPECT_TRUE(Process.Start(launch));
    Port = ListenerPort(board.Dir() + "/door-output.txt");
    EXPECT_GT(Port, 0) << Process.Stderr();
  }
  // A caller who gives `name` at the prompt (and ends it with `enter`) and is greeted.
  ::testing::AssertionResult LogOn(SocketCaller& caller, const std::string& name,
                                   const std::string& enter = "\r\n") {
    if (!caller.Connect(Port)) return ::testing::AssertionFailure() << "no connection";
    if (!caller.WaitFor("Your name: "))
      return ::testing::AssertionFailure() << "no prompt: " << Escaped(caller.Got());
    caller.Send(name + enter);
    if (!caller.WaitFor("(Y/n)? "))
      return ::testing::AssertionFailure() << "no box question: " << Escaped(caller.Got());
    caller.Send("\r");
    if (!caller.WaitFor("Please type /? and return for help."))
      return ::testing::AssertionFailure() << "no greeting: " << Escaped(caller.Got());
    return ::testing::AssertionSuccess();
  }
  DoorProcess Process;
  int Port = -1;
};

// The second byte of an Enter the listener read at its prompt reaches the door on its
// own; the door takes it for no typing, so incoming lines still come.
TEST(DemoListener, TheRestOfAnEnterSplitAtThePromptHoldsNothingBack) {
  TestBoard board;
  Listener listener(board, 2);
  ASSERT_GT(listener.Port, 0);
  SocketCaller ann, bob;
  ASSERT_TRUE(listener.LogOn(ann, "ANN LEE", "\r"));
  ann.Send("\n");
  ASSERT_TRUE(listener.LogOn(bob, "BOB ROE", "\r"));
  bob.Send(std::string(1, '\0'));
  EXPECT_TRUE(ann.WaitFor("(2:BOB ROE) Entering..")) << Escaped(ann.Got());
  size_t annMark = ann.Got().size(), bobMark = bob.Got().size();
  bob.Send("hello ann\r");
  EXPECT_TRUE(ann.WaitFor("(2:BOB ROE) hello ann\r\n", annMark)) << Escaped(ann.Got());
  ann.Send("hi bob\r");
  EXPECT_TRUE(bob.WaitFor("(1:ANN LEE) hi bob\r\n", bobMark)) << Escaped(bob.Got());
  // A sub-negotiation, however long, is never typed; its end gives the keys back.
  ann.Send("\xFF\xFA\x18" + std::string(5000, 'j') + "\r");
  ann.Send(std::string("\xFF\xF0") + "after it\r");
  EXPECT_TRUE(bob.WaitFor("(1:ANN LEE) after it\r\n", bobMark)) << Escaped(bob.Got());
  EXPECT_EQ(bob.Got().find("jjj", bobMark), std::string::npos) << Escaped(bob.Got());
  listener.Process.Signal(SIGTERM);
  EXPECT_EQ(listener.Process.WaitExit(20000), 0);
}

// Connections that never give a name neither take a line nor stay for long.
TEST(DemoListener, SilentConnectionsHoldNoLine) {
  TestBoard board;
  Listener listener(board, 1);
  ASSERT_GT(listener.Port, 0);
  std::vector<std::unique_ptr<SocketCaller>> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(std::make_unique<SocketCaller>());
    ASSERT_TRUE(silent.back()->Connect(listener.Port));
    ASSERT_TRUE(silent.back()->WaitFor("Your name: ")) << i;
  }
  SocketCaller ann;
  ASSERT_TRUE(listener.LogOn(ann, "ANN LEE"));
  EXPECT_TRUE(ann.WaitFor("You are on node 01"));
  // The one line is taken now: a caller who gives a name is told so.
  SocketCaller late;
  ASSERT_TRUE(late.Connect(listener.Port));
  ASSERT_TRUE(late.WaitFor("Your name: "));
  late.Send("CAL DOE\r\n");
  EXPECT_TRUE(late.WaitClosed());
  EXPECT_NE(late.Got().find("All lines are busy"), std::string::npos) << Escaped(late.Got());
  // The prompt gives up on the silent ones in a while; they were never a session.
  for (auto& s : silent) {
    EXPECT_TRUE(s->WaitClosed(60000));
    EXPECT_EQ(s->Got().find("Please type /?"), std::string::npos);
  }
  EXPECT_EQ(ReadTextFile(board.NodeDir(1) + "/DOOR32.SYS").find("CAL DOE"), std::string::npos);
  listener.Process.Signal(SIGTERM);
  EXPECT_EQ(listener.Process.WaitExit(20000), 0);
}

TEST(DemoListener, TheSysopsNameIsNotForCallers) {
  TestBoard board;
  Listener listener(board, 1);
  ASSERT_GT(listener.Port, 0);
  SocketCaller caller;
  ASSERT_TRUE(caller.Connect(listener.Port));
  ASSERT_TRUE(caller.WaitFor("Your name: "));
  for (std::string name : {"Board Sysop", "  BOARD SYSOP "}) {
    size_t mark = caller.Got().size();
    caller.Send(name + "\r\n");
    EXPECT_TRUE(caller.WaitFor("That name is taken.\r\nYour name: ", mark))
        << Escaped(caller.Got());
  }
  caller.Send("ANN LEE\r\n");
  ASSERT_TRUE(caller.WaitFor("(Y/n)? ")) << Escaped(caller.Got());
  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("Please type /? and return for help.")) << Escaped(caller.Got());
  const std::string door32 = ReadTextFile(board.NodeDir(1) + "/DOOR32.SYS");
  EXPECT_NE(door32.find("ANN LEE"), std::string::npos) << door32;
  EXPECT_EQ(UpperCase(door32).find("BOARD SYSOP"), std::string::npos) << door32;
  listener.Process.Signal(SIGTERM);
  EXPECT_EQ(listener.Process.WaitExit(20000), 0);
}

// The listener's terminal closing ends its doors cleanly, and even a listener killed
// outright leaves no door behind.
TEST(DemoListener, NoDoorOutlivesTheListener) {
  for (int sig : {SIGHUP, SIGKILL}) {
    SCOPED_TRACE(sig);
    TestBoard board;
    Listener listener(board, 2);
    ASSERT_GT(listener.Port, 0);
    SocketCaller ann;
    ASSERT_TRUE(listener.LogOn(ann, "ANN LEE"));
    listener.Process.Signal(sig);
    EXPECT_EQ(listener.Process.WaitExit(20000), sig == SIGKILL ? 128 + SIGKILL : 0);
    EXPECT_TRUE(ann.WaitFor(kGoodbye)) << Escaped(ann.Got());
    EXPECT_TRUE(ann.WaitClosed());
    EXPECT_EQ(board.ChatRecordBytes(1), Bytes(ChatRecord::kSize, 0));
    EXPECT_EQ(board.UserOnRecordBytes(1), Bytes(UserOnRecord::kSize, 0));
  }
}

TEST(DemoListener, TwoCallersChatAndOneHangsUp) {
  TestBoard board;
  DoorProcess listener;
  DoorLaunch launch;
  launch.Binary = TVXLISTEN_BIN;
  launch.Args = {"--port", "0", "--nodes", "4", "--door", TOLVEX_BIN, board.Dir()};
  launch.WorkDir = board.Dir();
  ASSERT_TRUE(listener.Start(launch));
  int port = ListenerPort(board.Dir() + "/door-output.txt");
  ASSERT_GT(port, 0) << listener.Stderr();

  SocketCaller ann;
  ASSERT_TRUE(ann.Connect(port));
  ASSERT_TRUE(ann.WaitFor("Your name: ")) << Escaped(ann.Got());
  // The listener asks for character-at-a-time mode with remote echo, 8 bits both ways.
  EXPECT_EQ(ann.Got().find(std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12)),
            0u)
      << Escaped(ann.Got());
  ann.Send("ANN LEE\r\n");
  // Ann's terminal has the PC's own set.
  ASSERT_TRUE(ann.WaitFor("Does the box above look right (Y/n)? ")) << Escaped(ann.Got());
  ann.Send("n");
  ASSERT_TRUE(ann.WaitFor("Please type /? and return for help.")) << Escaped(ann.Got());
  EXPECT_TRUE(ann.WaitFor("You are on node 01"));

  // The second caller is Debian's telnet client in a terminal.
  TmuxScreen bob;
  DoorLaunch telnet;
  telnet.Binary = "/usr/bin/telnet";
  telnet.Args = {"127.0.0.1", std::to_string(port)};
  telnet.WorkDir = board.Dir();
  ASSERT_TRUE(bob.Start(telnet));
  ASSERT_TRUE(bob.WaitScreen("Your name:")) << bob.Capture();
  bob.Keys({"BOB ROE", "Enter"});
  // The box is drawn right on Bob's UTF-8 terminal.
  ASSERT_TRUE(bob.WaitScreen("Does the box above look right (Y/n)?")) << bob.Capture();
  EXPECT_TRUE(bob.WaitScreen("\u2502 TOLVEX \u2502")) << bob.Capture();
  bob.Keys({"y"});
  ASSERT_TRUE(bob.WaitScreen("Please type /? and return for help.")) << bob.Capture();
  EXPECT_TRUE(bob.WaitScreen("There is [1] user in chat at the moment")) << bob.Capture();
  ASSERT_TRUE(ann.WaitFor("(2:BOB ROE) Entering.."));

  // Both chat; keys typed in the client's character mode come as one line each.
  size_t mark = ann.Got().size();
  bob.Keys({"hello ann", "Enter"});
  EXPECT_TRUE(ann.WaitFor("(2:BOB ROE) hello ann\r\n", mark)) << Escaped(ann.Got().substr(mark));
  ann.Send("hi bob \xFF\xFF there\r\n");  // a 255 byte typed: IAC IAC
  EXPECT_TRUE(bob.WaitScreen("(1:ANN LEE) hi bob")) << bob.Capture();
  // Accents both ways, each caller in its own set; a quote mark the PC lacks is left
  // out, and Bob's client, in BINARY, passes it on instead of reading its escape key.
  mark = ann.Got().size();
  bob.Keys({"caf\u00E9 \u201Dok\u201D", "Enter"});
  EXPECT_TRUE(ann.WaitFor("(2:BOB ROE) caf\x82 ok\r\n", mark)) << Escaped(ann.Got().substr(mark));
  EXPECT_FALSE(bob.WaitScreen("telnet>", 500)) << bob.Capture();
  ann.Send("sm\x94rg\x86sbord\r\n");
  EXPECT_TRUE(bob.WaitScreen("(1:ANN LEE) sm\u00F6rg\u00E5sbord")) << bob.Capture();
  // DOOR32.SYS gave each node its caller, and the door wrote the USERON.BBS line.
  EXPECT_NE(ReadTextFile(board.NodeDir(2) + "/DOOR32.SYS").find("BOB ROE"), std::string::npos);
  bob.Keys({"/w", "Enter"});
  EXPECT_TRUE(bob.WaitScreen("\u2502ANN LEE")) << "box characters, as boxes\n" << bob.Capture();

  // One hangs up: the other hears of it.
  ann.Hangup();
  EXPECT_TRUE(bob.WaitScreen("(1:ANN LEE) Lost Carrier")) << bob.Capture();
  EXPECT_TRUE(bob.WaitScreen("(1:ANN LEE) Leaving...")) << bob.Capture();

  // Ctrl-C ends the listener, and every door it started leaves cleanly.
  listener.Signal(SIGINT);
  EXPECT_EQ(listener.WaitExit(20000), 0) << listener.Stderr();
  EXPECT_TRUE(bob.WaitScreen("Thankyou for using TOLVEX")) << bob.Capture();
  EXPECT_TRUE(bob.WaitScreen("Connection closed by foreign host.")) << bob.Capture();
  for (int node : {1, 2}) {
    EXPECT_EQ(board.ChatRecordBytes(node), Bytes(ChatRecord::kSize, 0)) << node;
    EXPECT_EQ(board.UserOnRecordBytes(node), Bytes(UserOnRecord::kSize, 0)) << node;
  }
  std::string why;
  EXPECT_TRUE(LogHasInOrder(board.Log(),
                            {std::string("# ") + kLogTime + " ANN LEE logged onto the chat server",
                             std::string("# ") + kLogTime + " BOB ROE logged onto the chat server",
                             std::string("\\+ ") + kLogTime + " Lost Carrier"},
                            &why))
      << why << board.Log();
}

// Letters beyond ASCII stay in names: as the PC's where it has them, else plain.
TEST(DemoListener, NamesKeepTheirLettersInTheCallersCharacterSet) {
  TestBoard board;
  DoorProcess listener;
  DoorLaunch launch;
  launch.Binary = TVXLISTEN_BIN;
  launch.Args = {"--port", "0", "--nodes", "2", "--door", TOLVEX_BIN, board.Dir()};
  launch.WorkDir = board.Dir();
  ASSERT_TRUE(listener.Start(launch));
  int port = ListenerPort(board.Dir() + "/door-output.txt");
  ASSERT_GT(port, 0) << listener.Stderr();
  struct Caller {
    std::string Typed;  // with a rub-out in it
    std::string Answer;
    std::string Name;   // in DOOR32.SYS, the PC's set
    std::string Shown;  // in the caller's own set
  };
  const Caller callers[] = {
      {"Bj\xC3\xB8rn \xC3\x86r\xC3\xB8x\x7f\r", "y", "Bjorn \x92ro", "Bjorn \xC3\x86ro"},
      {"\x99le \x84x\x7f\r", "N", "\x99le \x84", "\x99le \x84"},
  };
  SocketCaller line[2];
  for (int i = 0; i < 2; ++i) {
    const Caller& c = callers[i];
    SCOPED_TRACE(c.Answer);
    ASSERT_TRUE(line[i].Connect(port));
    ASSERT_TRUE(line[i].WaitFor("Your name: ")) << Escaped(line[i].Got());
    line[i].Send(c.Typed);
    ASSERT_TRUE(line[i].WaitFor("(Y/n)? ")) << Escaped(line[i].Got());
    line[i].Send(c.Answer);
    ASSERT_TRUE(line[i].WaitFor("Please type /? and return for help.")) << Escaped(line[i].Got());
    std::string door32 = ReadTextFile(board.NodeDir(i + 1) + "/DOOR32.SYS");
    EXPECT_NE(door32.find("\r\n" + c.Name + "\r\n"), std::string::npos) << Escaped(door32);
    size_t mark = line[i].Got().size();
    line[i].Send("/w\r\n");
    EXPECT_TRUE(line[i].WaitFor(c.Shown, mark)) << Escaped(line[i].Got().substr(mark));
  }
  listener.Signal(SIGINT);
  EXPECT_EQ(listener.WaitExit(20000), 0) << listener.Stderr();
}

TEST(DemoListener, JunkAndHangUpsBeforeTheName) {
  TestBoard board;
  Listener listener(board, 1);
  ASSERT_GT(listener.Port, 0);
  SocketCaller first;
  ASSERT_TRUE(first.Connect(listener.Port));
  ASSERT_TRUE(first.WaitFor("Your name: "));
  // Random bytes and an unfinished sub-negotiation do not take the listener down.
  first.Send(std::string("\xFF\xFA\x18\x00junk\x01\x02", 10));
  first.Hangup();
  SocketCaller next;
  EXPECT_TRUE(listener.LogOn(next, "ANN LEE"));
  listener.Process.Signal(SIGINT);
  EXPECT_EQ(listener.Process.WaitExit(20000), 0);
}

}  // namespace
}  // namespace tvx::e2e
