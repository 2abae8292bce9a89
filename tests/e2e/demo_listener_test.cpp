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
#include <regex>

#include "exchange/chat_record.h"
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
  std::smatch m;
  std::string out;
  if (!WaitUntil([&] { return std::regex_search(out = ReadTextFile(outputPath), m, said); }))
    return -1;
  return std::stoi(m[1]);
}

// tvxlisten on a free port for `nodes` lines of the board; its port, or -1.
int StartListener(TestBoard& board, DoorProcess& listener, int nodes) {
  DoorLaunch launch;
  launch.Binary = TVXLISTEN_BIN;
  launch.Args = {"--port", "0",        "--nodes",  std::to_string(nodes),
                 "--door", TOLVEX_BIN, board.Dir()};
  launch.WorkDir = board.Dir();
  if (!listener.Start(launch)) return -1;
  return ListenerPort(board.Dir() + "/door-output.txt");
}

TEST(DemoListener, TwoCallersChatAndOneHangsUp) {
  TestBoard board;
  DoorProcess listener;
  int port = StartListener(board, listener, 4);
  ASSERT_GT(port, 0) << listener.Stderr();

  SocketCaller ann;
  ASSERT_TRUE(ann.Connect(port));
  ASSERT_TRUE(ann.WaitFor("Your name: ")) << Escaped(ann.Got());
  // The listener asks for character-at-a-time mode with remote echo, 8 bits both ways.
  EXPECT_EQ(ann.Got().find(std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12)), 0u)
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
  int port = StartListener(board, listener, 2);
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

TEST(DemoListener, BusyLinesJunkAndHangUpsBeforeTheName) {
  TestBoard board;
  DoorProcess listener;
  int port = StartListener(board, listener, 1);
  ASSERT_GT(port, 0);
  SocketCaller first, second;
  ASSERT_TRUE(first.Connect(port));
  ASSERT_TRUE(first.WaitFor("Your name: "));
  // The only line is taken: the next caller is told so.
  ASSERT_TRUE(second.Connect(port));
  EXPECT_TRUE(second.WaitFor("All lines are busy")) << Escaped(second.Got());
  EXPECT_EQ(second.Got().find("Your name: "), std::string::npos) << Escaped(second.Got());
  // Random bytes and an unfinished sub-negotiation do not take the listener down.
  first.Send(std::string("\xFF\xFA\x18\x00junk\x01\x02", 10));
  first.Hangup();
  // The line is free again once that session has gone.
  bool answered = false;
  for (int i = 0; i < 20 && !answered; ++i) {
    SocketCaller next;
    ASSERT_TRUE(next.Connect(port));
    answered = next.WaitFor("Your name: ", 0, 2000);
    if (!answered) SleepMs(250);
  }
  EXPECT_TRUE(answered);
  listener.Signal(SIGINT);
  EXPECT_EQ(listener.WaitExit(20000), 0);
}

}  // namespace
}  // namespace tvx::e2e
