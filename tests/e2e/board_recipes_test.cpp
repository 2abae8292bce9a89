// The README's recipes for today's Linux boards, run as each board starts a door: its
// working directory, its DOOR32.SYS as it writes it, its command line and its line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "platform/node_lock.h"
#include "platform/shared_file.h"
#include "records/user_on_record.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;
const std::string kExamples = TOLVEX_EXAMPLES_DIR;
const char kHelpLine[] = "Please type /? and return for help.";

std::string Lines(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Synchronet: LF line ends for native doors, the node's settings as it writes them.
std::string SynchronetDoor32(int commType, int handle, const std::string& alias, int node) {
  return Lines({std::to_string(commType), std::to_string(handle), "38400", "Synchronet 3.22a", "1",
                "Alice Smith", alias, "50", "239", "1", std::to_string(node)},
               "\n");
}
// ENiGMA½: comm type 2 and handle -1 in both of its modes, 546 minutes, no city.
std::string EnigmaDoor32(const std::string& name, int node) {
  return Lines(
      {"2", "-1", "115200", "ENiGMA-BBS", "1", name, name, "30", "546", "1", std::to_string(node)},
      "\r\n");
}

// The caller's end of a board's line: a socket read continuously.
class WireCaller {
 public:
  explicit WireCaller(int fd) : fd_(fd) {
    reader_ = std::thread([this] {
      for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (stop_) return;
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        raw_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~WireCaller() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  std::string Raw() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_;
  }
  bool WaitFor(const std::string& text, size_t from = 0) {
    if (WaitUntil([&] { return StripAnsi(Raw()).find(text, from) != npos; })) return true;
    ReportGaveUp("waiting for \"" + Escaped(text) + "\" on the caller's socket", kWaitMs, Raw());
    return false;
  }
  size_t Mark() { return StripAnsi(Raw()).size(); }
  // What the caller's terminal shows of it all.
  std::unique_ptr<CallerScreen> Screen(CallerScreen::Charset charset = CallerScreen::Charset::Pc) {
    auto screen = std::make_unique<CallerScreen>(charset);
    screen->Feed(Raw());
    return screen;
  }

 private:
  int fd_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string raw_;
};

bool Shows(const CallerScreen& screen, const std::string& text) {
  return screen.Dump().find(text) != npos;
}

// A connected loopback TCP pair, as a board's pass-through or temporary server has it.
bool LoopbackPair(int& board, int& caller) {
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(server, 1) != 0 ||
      ::getsockname(server, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    return false;
  caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  board = ::accept(server, nullptr, nullptr);  // no CLOEXEC: the door inherits it
  ::close(server);
  return board >= 0;
}

// A door started as a board starts it: `stdio` (or -1 for none) on its standard input
// and output, its own session; `onTerminal`: stdio is a terminal, which becomes the
// door's controlling one, as a board's pseudo-terminal does.
class BoardDoor {
 public:
  ~BoardDoor() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Start(const DoorLaunch& launch, int stdio, const std::string& terminal = "") {
    std::vector<std::string> argv{launch.Binary};
    argv.insert(argv.end(), launch.Args.begin(), launch.Args.end());
    std::vector<std::string> env = DoorEnvironment(launch);
    std::vector<char*> argp, envp;
    for (std::string& s : argv) argp.push_back(s.data());
    for (std::string& s : env) envp.push_back(s.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string out = launch.WorkDir + "/door-output.txt";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      int fd = stdio;
      if (!terminal.empty()) fd = ::open(terminal.c_str(), O_RDWR);
      if (fd < 0) fd = ::open("/dev/null", O_RDWR);
      int err = terminal.empty() ? ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644) : fd;
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(err, 2);
      if (::chdir(launch.WorkDir.c_str()) != 0) ::_exit(126);
      ::execve(argp[0], argp.data(), envp.data());
      ::_exit(127);
    }
    return pid_ > 0;
  }
  int WaitExit() {
    int code = -1;
    WaitUntil([&] {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
      reaped_ = true;
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    });
    return code;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

DoorLaunch Launch(TestBoard& board, const std::string& binary, std::vector<std::string> args,
                  const std::string& workDir) {
  DoorLaunch launch;
  launch.Binary = binary;
  launch.Args = std::move(args);
  launch.WorkDir = workDir;
  launch.Env = {{"TOLVEX", TOLVEX_BIN}, {"TOLVEX_CLOCK_SPEED", "1"}};
  (void)board;
  return launch;
}

// Synchronet, standard I/O mode: DOOR32.SYS says comm type 0 with handle -1 although a
// caller is on the door's standard input and output. The blank start-up directory is
// Synchronet's ctrl/; `--drop-dir %N %#` finds the node's file.
TEST(SynchronetRecipe, StandardIoModeIsTheCallersLine) {
  struct Case {
    const char* Name;
    bool Terminal;  // Synchronet's own pseudo-terminal, else a socket pair
  } cases[] = {{"on a socket pair, the command line", false},
               {"on the board's pseudo-terminal, the wrapper", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestBoard board;
    const std::string ctrl = board.Dir() + "ctrl", node = board.Dir() + "node1/";
    ASSERT_TRUE(MakeDirectories(ctrl));
    ASSERT_TRUE(MakeDirectories(node));
    ASSERT_TRUE(WriteTextFile(node + "DOOR32.SYS", SynchronetDoor32(0, -1, "Alice", 1)));
    BoardDoor door;
    std::unique_ptr<WireCaller> wire;
    CallerLine terminal;
    if (c.Terminal) {
      // The command line cut at 100 characters: the settings are in the wrapper.
      DoorLaunch launch =
          Launch(board, "/bin/sh", {kExamples + "/synchronet-door.sh", node, "1"}, ctrl);
      launch.Env.emplace_back("RA", board.Dir());
      launch.Env.emplace_back("TERM", "xterm");
      ASSERT_TRUE(terminal.Open());
      ASSERT_TRUE(door.Start(launch, -1, terminal.SlavePath()));
    } else {
      int pair[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      DoorLaunch launch = Launch(board, "/usr/bin/env",
                                 {"RA=" + board.Dir(), TOLVEX_BIN, "--drop-dir", node, "1"}, ctrl);
      ASSERT_TRUE(door.Start(launch, pair[0]));
      ::close(pair[0]);
      wire = std::make_unique<WireCaller>(pair[1]);
    }
    auto text = [&] { return c.Terminal ? terminal.Text() : StripAnsi(wire->Raw()); };
    auto send = [&](const std::string& keys) {
      if (c.Terminal)
        terminal.Send(keys);
      else
        wire->Send(keys);
    };
    ASSERT_TRUE(WaitUntil([&] { return text().find(kHelpLine) != npos; })) << text();
    // The caller's Alt-X is chat text, not the sysop's key; the status line never comes.
    send("\x1bx\r/t\r");
    EXPECT_TRUE(WaitUntil([&] { return text().find("Time left [") != npos; })) << text();
    EXPECT_EQ(text().find("Loading DOOR32.SYS"), npos) << text();
    send("/q\r");
    EXPECT_EQ(door.WaitExit(), 0) << text();
    EXPECT_NE(board.Log().find("Alice logged onto the chat server"), npos) << board.Log();
  }
}

// Synchronet, socket mode: a loopback socket on which Synchronet has made the telnet
// start (comm type 2, its number in DOOR32.SYS). A PC-set caller's byte FFh comes
// doubled, as telnet has it, and the door's own FFh goes out doubled.
TEST(SynchronetRecipe, SocketModeCarriesByteFFBothWays) {
  TestBoard board;
  const std::string ctrl = board.Dir() + "ctrl", node = board.Dir() + "node1/";
  ASSERT_TRUE(MakeDirectories(ctrl));
  ASSERT_TRUE(MakeDirectories(node));
  int boardEnd = -1, callerEnd = -1;
  ASSERT_TRUE(LoopbackPair(boardEnd, callerEnd));
  ASSERT_TRUE(WriteTextFile(node + "DOOR32.SYS", SynchronetDoor32(2, boardEnd, "Alice", 1)));
  WireCaller alice(callerEnd);
  BoardDoor door;
  ASSERT_TRUE(door.Start(Launch(board, "/usr/bin/env",
                                {"RA=" + board.Dir(), TOLVEX_BIN, "--drop-dir", node, "1"}, ctrl),
                         -1));
  ::close(boardEnd);
  ASSERT_TRUE(alice.WaitFor(kHelpLine)) << Escaped(alice.Raw());
  // A name with the PC's byte FFh in it, shown to Alice by her door.
  auto bob = StartCaller(board, 2,
                         "BO\xFF"
                         "B ROE");
  if (HasFailure()) return;
  EXPECT_TRUE(WaitUntil([&] {
    return alice.Raw().find(
               "(2:BO\xFF\xFF"
               "B ROE) Entering..") != npos;
  })) << Escaped(alice.Raw());
  EXPECT_EQ(alice.Raw().find("(2:BO\xFF"
                             "B ROE)"),
            npos)
      << Escaped(alice.Raw());
  // What Alice types: the doubled byte is one data byte (which the chat line leaves out),
  // and nothing after it is taken for a telnet command.
  alice.Send(
      "ab\xFF\xFF"
      "cd\r");
  EXPECT_NE(bob->Line.WaitFor("(1:Alice) abcd"), npos) << Escaped(bob->Line.Raw());
  alice.Send("/q\r");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(bob->Quit(), 0);
}

// ENiGMA½: every node's door in one cwd, the drop file in drop/node<N>/, `env` the
// door's whole environment; with `io: stdio` the caller on standard input and output.
// One TOLVEX_CONSOLE with %d gives each node a screen of its own.
TEST(EnigmaRecipe, StdioDoorsShareOneEntryAndEachNodeHasItsOwnConsole) {
  TestBoard board;
  const std::string consoles = board.Dir() + "consoles/";
  ASSERT_TRUE(MakeDirectories(consoles));
  const char* names[] = {"ANN LEE", "BOB ROE"};
  CallerLine sysop[2];
  BoardDoor doors[2];
  std::unique_ptr<WireCaller> callers[2];
  for (int i = 0; i < 2; ++i) {
    const int n = i + 1;
    const std::string drop = board.Dir() + "drop/node" + std::to_string(n);
    ASSERT_TRUE(MakeDirectories(drop));
    ASSERT_TRUE(WriteTextFile(drop + "/DOOR32.SYS", EnigmaDoor32(names[i], n)));
    ASSERT_TRUE(sysop[i].Open());
    ASSERT_EQ(
        ::symlink(sysop[i].SlavePath().c_str(), (consoles + "node" + std::to_string(n)).c_str()),
        0);
    DoorLaunch launch;
    launch.Binary = TOLVEX_BIN;
    launch.Args = {"--drop-dir", drop, std::to_string(n)};
    launch.WorkDir = board.Dir();
    launch.Env = {{"RA", board.Dir()}, {"TOLVEX_CONSOLE", consoles + "node%d"}, {"TERM", "xterm"}};
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_TRUE(doors[i].Start(launch, pair[0]));
    ::close(pair[0]);
    callers[i] = std::make_unique<WireCaller>(pair[1]);
    ASSERT_TRUE(callers[i]->WaitFor(kHelpLine)) << Escaped(callers[i]->Raw());
  }
  callers[0]->Send("hello\r");
  EXPECT_TRUE(callers[1]->WaitFor("(1:ANN LEE) hello")) << StripAnsi(callers[1]->Raw());
  // Each sysop's screen has its own node's status line, and the callers have none.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    const std::string own = "[Line: 0" + std::to_string(i + 1) + "]";
    const std::string other = "[Line: 0" + std::to_string(2 - i) + "]";
    EXPECT_NE(sysop[i].WaitFor(std::string(names[i]) + " at "), npos) << sysop[i].Text();
    EXPECT_NE(sysop[i].WaitFor(own), npos) << sysop[i].Text();
    EXPECT_EQ(sysop[i].Text().find(other), npos) << sysop[i].Text();
    EXPECT_EQ(StripAnsi(callers[i]->Raw()).find(own), npos);
  }
  for (int i = 0; i < 2; ++i) {
    callers[i]->Send("/q\r");
    EXPECT_EQ(doors[i].WaitExit(), 0);
  }
}

// ENiGMA½ passes what callers type through raw: PC-set callers and UTF-8 callers each
// get an entry of their own (ACS EC0), and each reads the other's accents right.
TEST(EnigmaRecipe, AnEntryForEachCharacterSetCarriesAccentsBothWays) {
  TestBoard board;
  struct Caller {
    const char* Name;
    bool Utf8;  // the entry with `encoding: utf8` and TOLVEX_CHARSET
    const char* Types;
  } callers[] = {{"PC CALLER", false, "sm\x94rg\x86sbord caf\x82!"},
                 {"UTF CALLER", true, "sm\u00F6rg\u00E5sbord caf\u00E9?"}};
  BoardDoor doors[2];
  std::unique_ptr<WireCaller> wires[2];
  for (int i = 0; i < 2; ++i) {
    const int n = i + 1;
    const std::string drop = board.Dir() + "drop/node" + std::to_string(n);
    ASSERT_TRUE(MakeDirectories(drop));
    ASSERT_TRUE(WriteTextFile(drop + "/DOOR32.SYS", EnigmaDoor32(callers[i].Name, n)));
    DoorLaunch launch;
    launch.Binary = TOLVEX_BIN;
    launch.Args = {"--drop-dir", drop, std::to_string(n)};
    launch.WorkDir = board.Dir();
    launch.Env = {{"RA", board.Dir()}, {"TOLVEX_CONSOLE", "none"}};
    if (callers[i].Utf8) launch.Env.emplace_back("TOLVEX_CHARSET", "utf-8");
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_TRUE(doors[i].Start(launch, pair[0]));
    ::close(pair[0]);
    wires[i] = std::make_unique<WireCaller>(pair[1]);
    ASSERT_TRUE(wires[i]->WaitFor(kHelpLine)) << Escaped(wires[i]->Raw());
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(callers[i].Name);
    wires[i]->Send(std::string(callers[i].Types) + "\r");
    const int other = 1 - i;
    const std::string seen = std::string("(") + std::to_string(i + 1) + ":" + callers[i].Name +
                             ") sm\u00F6rg\u00E5sbord caf\u00E9" + (i == 0 ? "!" : "?");
    const CallerScreen::Charset charset =
        callers[other].Utf8 ? CallerScreen::Charset::Utf8 : CallerScreen::Charset::Pc;
    std::unique_ptr<CallerScreen> screen;
    EXPECT_TRUE(WaitUntil([&] {
      screen = wires[other]->Screen(charset);
      return Shows(*screen, seen);
    })) << screen->Dump();
  }
  for (int i = 0; i < 2; ++i) {
    wires[i]->Send("/q\r");
    EXPECT_EQ(doors[i].WaitExit(), 0);
  }
}

// ENiGMA½ with `io: socket`: the board's temporary server, the door connecting back to
// {srvPort} through the wrapper, the caller's bytes on it with telnet taken out.
TEST(EnigmaRecipe, SocketDoorConnectsBackThroughTheWrapper) {
  TestBoard board;
  const std::string drop = board.Dir() + "drop/node3";
  ASSERT_TRUE(MakeDirectories(drop));
  ASSERT_TRUE(WriteTextFile(drop + "/DOOR32.SYS", EnigmaDoor32("CAL DOE", 3)));
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &size), 0);
  DoorLaunch launch;
  launch.Binary = kExamples + "/enigma-socket-door.sh";
  launch.Args = {"3", drop, std::to_string(ntohs(a.sin_port))};
  launch.WorkDir = board.Dir();
  launch.Env = {{"RA", board.Dir()}, {"TOLVEX", TOLVEX_BIN}, {"TOLVEX_CONSOLE", "none"}};
  BoardDoor door;
  ASSERT_TRUE(door.Start(launch, -1));
  pollfd p{server, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kWaitMs), 1) << ReadTextFile(board.Dir() + "door-output.txt");
  WireCaller cal(::accept(server, nullptr, nullptr));
  ::close(server);
  ASSERT_TRUE(cal.WaitFor(kHelpLine)) << Escaped(cal.Raw());
  auto screen = cal.Screen();
  EXPECT_TRUE(Shows(*screen, "Welcome to TOLVEX v")) << screen->Dump();
  cal.Send("/q\r");
  EXPECT_EQ(door.WaitExit(), 0);
}

// A board that numbers every connection sent a caller in on the IRC link's node: the
// refusal and tvxlink --check say what collided.
TEST(EnigmaRecipe, TheLinksNodeGivenToACallerIsNamed) {
  TestBoard board;
  // The link on node 9: its run file held, its line on the board.
  NodeLock link;
  ASSERT_EQ(link.Hold(board.ChatDir() + "NODE09.RUN"), LockOutcome::Taken);
  std::vector<uint8_t> lines(9 * UserOnRecord::kSize, 0);
  UserOnRecord line;
  line.Name = "IRC #retro";
  const auto bytes = line.Encode();
  std::copy(bytes.begin(), bytes.end(), lines.begin() + 8 * UserOnRecord::kSize);
  ASSERT_TRUE(WriteFileBytes(board.UserOnPath(), Bytes(lines.begin(), lines.end())));
  const std::string drop = board.Dir() + "drop/node9";
  ASSERT_TRUE(MakeDirectories(drop));
  ASSERT_TRUE(WriteTextFile(drop + "/DOOR32.SYS", EnigmaDoor32("DAN FOX", 9)));
  CallerLine caller;
  ASSERT_TRUE(caller.Open());
  DoorLaunch launch;
  launch.Binary = TOLVEX_BIN;
  launch.Args = {"--drop-dir", drop, "9"};
  launch.WorkDir = board.Dir();
  launch.Env = {{"RA", board.Dir()}, {"TOLVEX_FOSSIL", caller.SlavePath()}};
  DoorProcess door;
  ASSERT_TRUE(door.Start(launch));
  EXPECT_EQ(door.WaitExit(), 1);
  const std::string report = ReadTextFile(board.Dir() + "TVXERR.LOG");
  EXPECT_NE(report.find("Node 9 is already running (lock held on " + board.ChatDir() +
                        "NODE09.RUN): the IRC link (IRC #retro) is on this node"),
            npos)
      << report;
  link.Release();

  // The other way round: a caller's door on node 9 when the link is checked.
  auto dan = StartCaller(board, 9, "DAN FOX");
  if (HasFailure()) return;
  const std::string settings = board.Dir() + "link.cfg";
  std::ofstream(settings) << "ra_directory = " << board.Dir()
                          << "\nchat_directory = " << board.ChatDir()
                          << "\nexchange_type = 0\nserver = 127.0.0.1:6667\nnick = boardA"
                          << "\nirc_channel = #retro\nnode = 9\nname = IRC #retro\n";
  DoorLaunch check;
  check.Binary = TVXLINK_BIN;
  check.Args = {"--check", settings};
  check.WorkDir = board.Dir();
  DoorProcess tvxlink;
  ASSERT_TRUE(tvxlink.Start(check));
  EXPECT_EQ(tvxlink.WaitExit(), 1);
  EXPECT_NE(tvxlink.Stderr().find("#retro: node 9 collides: something runs on that node now"), npos)
      << tvxlink.Stderr();
  EXPECT_EQ(dan->Quit(), 0);
}

// Mystic: door32.sys in lower case in the node's temporary directory (%P), the command
// run through /bin/sh with the caller on standard input and output, handle 0.
TEST(MysticRecipe, WrapperFindsTheNodesTemporaryDirectory) {
  TestBoard board;
  const std::string temp = board.Dir() + "temp2";
  ASSERT_TRUE(MakeDirectories(temp));
  ASSERT_TRUE(WriteTextFile(temp + "/door32.sys", Lines({"2", "0", "38400", "Mystic BBS 1.12", "4",
                                                         "Eve Long", "Eve", "20", "60", "1", "2"},
                                                        "\r\n")));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  DoorLaunch launch = Launch(board, "/bin/sh", {"-c", kExamples + "/mystic-door.sh 2 " + temp},
                             board.Dir() + "mystic");
  ASSERT_TRUE(MakeDirectories(launch.WorkDir));
  launch.Env.emplace_back("RA", board.Dir());
  BoardDoor door;
  ASSERT_TRUE(door.Start(launch, pair[0]));
  ::close(pair[0]);
  WireCaller eve(pair[1]);
  ASSERT_TRUE(eve.WaitFor(kHelpLine)) << Escaped(eve.Raw());
  EXPECT_TRUE(eve.WaitFor("You are on node 02")) << StripAnsi(eve.Raw());
  eve.Send("/q\r");
  EXPECT_EQ(door.WaitExit(), 0);
}

}  // namespace
}  // namespace tvx::e2e
