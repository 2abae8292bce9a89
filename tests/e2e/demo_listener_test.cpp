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

#include "platform/text_utils.h"
#include "records/chat_record.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

// A caller on a raw socket who answers no negotiation, as a simple client would.
class SocketCaller {
 public:
  ~SocketCaller() { Hangup(); }
  // `from`: the loopback address the call comes from (127.0.0.1 unless told).
  bool Connect(int port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (fd_ < 0 || ::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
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
      if (left <= 0) return GaveUp("waiting for \"" + Escaped(text) + "\"", timeoutMs);
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return GaveUp("hung up before \"" + Escaped(text) + "\"", timeoutMs);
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
      if (left <= 0) return GaveUp("waiting for the listener to close", timeoutMs);
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
      got_.append(buffer, static_cast<size_t>(n));
    }
  }
  // Nothing has come since and the other end has not closed.
  bool Open() const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, 0) == 0;
  }
  void Hangup() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& Got() const { return got_; }

 private:
  bool GaveUp(const std::string& what, int timeoutMs) const {
    ReportGaveUp(what, timeoutMs, got_, CallerScreen::Charset::Utf8);
    return false;
  }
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

// tvxlisten on a free port for `nodes` lines of the board, started in `workDir` (the
// board's own unless told) with `options` besides; its port, or -1.
int StartListener(TestBoard& board, DoorProcess& listener, int nodes, std::string workDir = "",
                  const std::vector<std::string>& options = {}) {
  if (workDir.empty()) workDir = board.Dir();
  DoorLaunch launch;
  launch.Binary = TVXLISTEN_BIN;
  launch.Args = {"--port", "0", "--nodes", std::to_string(nodes), "--door", TOLVEX_BIN};
  launch.Args.insert(launch.Args.end(), options.begin(), options.end());
  launch.Args.push_back(board.Dir());
  launch.WorkDir = workDir;
  if (!listener.Start(launch)) return -1;
  return ListenerPort(workDir + "/door-output.txt");
}

class Listener {
 public:
  explicit Listener(TestBoard& board, int nodes, const std::string& workDir = "",
                    const std::vector<std::string>& options = {}) {
    Port = StartListener(board, Process, nodes, workDir, options);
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

// A raw client (nc, socat) ends its lines with LF alone, and its arrow and function keys
// send sequences: the lines go out, the keys are no characters, neither echoed nor sent.
TEST(DemoListener, ARawClientsLinesAndKeys) {
  TestBoard board;
  Listener listener(board, 2);
  ASSERT_GT(listener.Port, 0);
  SocketCaller ann, bob;
  ASSERT_TRUE(listener.LogOn(ann, "ANN LEE", "\n"));
  ASSERT_TRUE(listener.LogOn(bob, "BOB ROE"));
  EXPECT_TRUE(ann.WaitFor("(2:BOB ROE) Entering..")) << Escaped(ann.Got());
  size_t annMark = ann.Got().size(), bobMark = bob.Got().size();
  ann.Send("hel\x1b[Dlo\x1b[A\x1bOP\x1b[15~ there\n");
  EXPECT_TRUE(bob.WaitFor("(1:ANN LEE) hello there\r\n", bobMark)) << Escaped(bob.Got());
  ann.Send("/t\n");
  EXPECT_TRUE(ann.WaitFor("Time left [", annMark)) << Escaped(ann.Got());
  const std::string echo = ann.Got().substr(annMark);
  for (const char* key : {"\x1b[D", "\x1b[A", "\x1bOP", "[15~"})
    EXPECT_EQ(echo.find(key), std::string::npos) << Escaped(echo);
  EXPECT_NE(echo.find("hello there\r\n"), std::string::npos) << Escaped(echo);
  listener.Process.Signal(SIGTERM);
  EXPECT_EQ(listener.Process.WaitExit(20000), 0);
}

// Connections that never give a name neither take a line nor stay for long.
TEST(DemoListener, SilentConnectionsHoldNoLine) {
  TestBoard board;
  // Long enough that the silent ones are still at the prompt while Ann logs on.
  constexpr int kNameSeconds = 6;
  Listener listener(board, 1, "", {"--name-timeout", std::to_string(kNameSeconds)});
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
  // They were there all the while: none of them had been let go yet.
  for (auto& s : silent) EXPECT_TRUE(s->Open());
  // The one line is taken now: a caller who gives a name is told so.
  SocketCaller late;
  ASSERT_TRUE(late.Connect(listener.Port));
  ASSERT_TRUE(late.WaitFor("Your name: "));
  late.Send("CAL DOE\r\n");
  EXPECT_TRUE(late.WaitClosed());
  EXPECT_NE(late.Got().find("All lines are busy"), std::string::npos) << Escaped(late.Got());
  // The prompt gives up on the silent ones in a while; they were never a session.
  for (auto& s : silent) {
    EXPECT_TRUE(s->WaitClosed(3 * kNameSeconds * 1000));
    EXPECT_EQ(s->Got().find("Please type /?"), std::string::npos);
  }
  EXPECT_EQ(ReadTextFile(board.NodeDir(1) + "/DOOR32.SYS").find("CAL DOE"), std::string::npos);
  listener.Process.Signal(SIGTERM);
  EXPECT_EQ(listener.Process.WaitExit(20000), 0);
}

// Connections pouring in never cut off a caller typing a name: one address holds only
// a few places at the prompt, and a full prompt turns newcomers away.
TEST(DemoListener, AFloodOfConnectionsCutsOffNoCallerTypingAName) {
  TestBoard board;
  Listener listener(board, 1);
  ASSERT_GT(listener.Port, 0);
  SocketCaller ann;
  ASSERT_TRUE(ann.Connect(listener.Port));
  ASSERT_TRUE(ann.WaitFor("Your name: "));
  ann.Send("ANN");
  ASSERT_TRUE(ann.WaitFor("Your name: ANN")) << Escaped(ann.Got());
  // Each call is greeted or turned away before the next: more calls than the prompt
  // holds, first from Ann's address, then each from an address of its own.
  struct Wave {
    int Calls;
    bool OneAddress;
    const char* Refusal;
  };
  const Wave waves[] = {
      {15, true, "Too many calls from your address. Please call again later."},
      {30, false, "Too many callers are at the name prompt. Please call again later."}};
  std::vector<std::unique_ptr<SocketCaller>> flood;
  for (const Wave& wave : waves) {
    int refused = 0;
    for (int i = 0; i < wave.Calls; ++i) {
      const std::string from = wave.OneAddress ? "127.0.0.1" : "127.0.1." + std::to_string(i + 1);
      flood.push_back(std::make_unique<SocketCaller>());
      SocketCaller& call = *flood.back();
      ASSERT_TRUE(call.Connect(listener.Port, from.c_str())) << from;
      ASSERT_TRUE(call.WaitFor("Your name: ") || call.Got().find("call again") != std::string::npos)
          << from << ": " << Escaped(call.Got());
      if (call.Got().find(wave.Refusal) == std::string::npos) continue;
      EXPECT_TRUE(call.WaitClosed()) << from;
      ++refused;
    }
    EXPECT_GT(refused, 0) << wave.Refusal;
  }
  // Ann was never cut off: her name ends and she is in.
  ann.Send(" LEE\r\n");
  ASSERT_TRUE(ann.WaitFor("(Y/n)? ")) << Escaped(ann.Got());
  ann.Send("y");
  EXPECT_TRUE(ann.WaitFor("You are on node 01")) << Escaped(ann.Got());
  flood.clear();
  listener.Process.Signal(SIGTERM);
  EXPECT_EQ(listener.Process.WaitExit(20000), 0);
}

// A node that another program runs (here a local session) is passed over: the caller
// gets a free one, or hears that all are busy, never a door that refuses the node.
TEST(DemoListener, ANodeRunByAnotherProgramIsPassedOver) {
  TestBoard board;
  auto cal = StartCaller(board, 1, "CAL");
  Listener listener(board, 2);
  ASSERT_GT(listener.Port, 0);
  SocketCaller ann;
  ASSERT_TRUE(listener.LogOn(ann, "ANN LEE"));
  EXPECT_TRUE(ann.WaitFor("You are on node 02")) << Escaped(ann.Got());
  EXPECT_NE(cal->Line.WaitFor("(2:ANN LEE) Entering.."), std::string::npos) << cal->Line.Text();
  SocketCaller bob;
  ASSERT_TRUE(bob.Connect(listener.Port));
  ASSERT_TRUE(bob.WaitFor("Your name: "));
  bob.Send("BOB ROE\r\n");
  EXPECT_TRUE(bob.WaitClosed());
  EXPECT_NE(bob.Got().find("All lines are busy"), std::string::npos) << Escaped(bob.Got());
  EXPECT_EQ(cal->Quit(), 0);
  listener.Process.Signal(SIGTERM);
  EXPECT_EQ(listener.Process.WaitExit(20000), 0);
}

// Two listeners on one board: a caller still at the box question holds the node he was
// given, so the other listener's caller gets another.
TEST(DemoListener, TwoListenersOnOneBoardNeverHandOutOneNode) {
  TestBoard board;
  Listener first(board, 2);
  ASSERT_GT(first.Port, 0);
  const std::string elsewhere = board.Dir() + "second";
  ASSERT_TRUE(MakeDirectories(elsewhere));
  Listener second(board, 2, elsewhere);
  ASSERT_GT(second.Port, 0);
  SocketCaller ann, bob;
  ASSERT_TRUE(ann.Connect(first.Port));
  ASSERT_TRUE(ann.WaitFor("Your name: "));
  ann.Send("ANN LEE\r\n");
  ASSERT_TRUE(ann.WaitFor("(Y/n)? ")) << Escaped(ann.Got());
  ASSERT_TRUE(second.LogOn(bob, "BOB ROE"));
  EXPECT_TRUE(bob.WaitFor("You are on node 02")) << Escaped(bob.Got());
  ann.Send("\r");
  EXPECT_TRUE(ann.WaitFor("You are on node 01")) << Escaped(ann.Got());
  EXPECT_TRUE(bob.WaitFor("(1:ANN LEE) Entering..")) << Escaped(bob.Got());
  for (Listener* l : {&first, &second}) {
    l->Process.Signal(SIGTERM);
    EXPECT_EQ(l->Process.WaitExit(20000), 0);
  }
}

TEST(DemoListener, TheSysopsNameIsNotForCallers) {
  TestBoard board;
  Listener listener(board, 1);
  ASSERT_GT(listener.Port, 0);
  SocketCaller caller;
  ASSERT_TRUE(caller.Connect(listener.Port));
  ASSERT_TRUE(caller.WaitFor("Your name: "));
  // However it is typed: the door cuts a name at 35 characters and reads it in the
  // PC's set, where a letter it lacks is its plain letter or nothing.
  const std::string names[] = {
      "Board Sysop",
      "  BOARD SYSOP ",
      "Board Sysop" + std::string(30, ' ') + "X",
      "B\xC3\x95"
      "ard Sysop",                // Õ in UTF-8
      "Board Sys\xE4\xB8\xADop",  // a letter the PC has no stand-in for
      "Board   sysop",
      "BoardSysop",
  };
  for (const std::string& name : names) {
    size_t mark = caller.Got().size();
    caller.Send(name + "\r\n");
    ASSERT_TRUE(caller.WaitFor("That name is taken.\r\nYour name: ", mark))
        << Escaped(name) << ": " << Escaped(caller.Got().substr(mark));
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
  // Accents both ways, each caller in its own set; a quote mark the PC lacks comes as
  // the straight one, and Bob's client, in BINARY, passes it on instead of reading its
  // escape key.
  mark = ann.Got().size();
  bob.Keys({"caf\u00E9 \u201Dok\u201D", "Enter"});
  EXPECT_TRUE(ann.WaitFor("(2:BOB ROE) caf\x82 \"ok\"\r\n", mark))
      << Escaped(ann.Got().substr(mark));
  ann.Send("sm\x94rg\x86sbord\r\n");
  EXPECT_TRUE(bob.WaitScreen("(1:ANN LEE) sm\u00F6rg\u00E5sbord")) << bob.Capture();
  // The client drew a later line, so its own prompt would be there by now.
  EXPECT_EQ(bob.Capture().find("telnet>"), std::string::npos) << bob.Capture();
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

// Each caller's coming and going is a line of the listener's output (the journal's, under
// systemd): node, name, address, and how long they were on.
TEST(DemoListener, EachCallerComingAndGoingIsALineOfItsOutput) {
  TestBoard board;
  Listener listener(board, 2);
  ASSERT_GT(listener.Port, 0);
  SocketCaller ann, bob;
  ASSERT_TRUE(listener.LogOn(ann, "ANN LEE"));
  auto said = [&](const std::string& pattern) {
    const std::regex line(pattern);
    return WaitUntil([&] { return std::regex_search(listener.Process.Stderr(), line); });
  };
  EXPECT_TRUE(said("tvxlisten: node 1: ANN LEE from 127\\.0\\.0\\.1 came in\n"))
      << listener.Process.Stderr();
  ASSERT_TRUE(listener.LogOn(bob, "BOB ROE"));
  EXPECT_TRUE(said("tvxlisten: node 2: BOB ROE from 127\\.0\\.0\\.1 came in\n"))
      << listener.Process.Stderr();
  ann.Hangup();
  EXPECT_TRUE(
      said("tvxlisten: node 1: ANN LEE from 127\\.0\\.0\\.1 left after [0-9]+m[0-5][0-9]s\n"))
      << listener.Process.Stderr();
  // Still on when the listener stops: said as it ends the door.
  listener.Process.Signal(SIGINT);
  EXPECT_EQ(listener.Process.WaitExit(20000), 0);
  EXPECT_TRUE(
      said("tvxlisten: node 2: BOB ROE from 127\\.0\\.0\\.1 left after [0-9]+m[0-5][0-9]s\n"
           "(.|\n)*tvxlisten: stopped"))
      << listener.Process.Stderr();
}

}  // namespace
}  // namespace tvx::e2e
