// Set-ups as today's Linux boards make them: drop files in a directory of their own,
// doors on the board's pseudo-terminal, a start that fails, the sysop's shell key, and
// every program answering --help and --version.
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
#include <regex>

#include "platform/shared_file.h"
#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;
const char kCannotStart[] = "Sorry, the chat cannot start on this node. Please tell the sysop.";

// DOOR32.SYS as ENiGMA-like boards write it: handle -1, 115200 baud, 546 minutes.
std::string Door32Text(int commType, const std::string& name, int node) {
  return std::to_string(commType) + "\r\n-1\r\n115200\r\nTest Board\r\n1\r\n" + name + "\r\n" +
         name + "\r\n50\r\n546\r\n1\r\n" + std::to_string(node) + "\r\n";
}

// A door whose standard input, output and error are a pseudo-terminal (as a board runs
// a door), the terminal's other end read as a caller's line.
class DoorOnTerminal {
 public:
  ~DoorOnTerminal() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Start(DoorLaunch launch) {
    if (!Terminal.Open()) return false;
    std::vector<std::string> argv{launch.Binary};
    argv.insert(argv.end(), launch.Args.begin(), launch.Args.end());
    launch.Env.emplace_back("TERM", "xterm");
    std::vector<std::string> env = DoorEnvironment(launch);
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string tty = Terminal.SlavePath();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      int fd = ::open(tty.c_str(), O_RDWR);  // becomes the controlling terminal
      if (fd < 0) ::_exit(125);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (::chdir(launch.WorkDir.c_str()) != 0) ::_exit(126);
      ::execve(argp[0], argp.data(), envp.data());
      ::_exit(127);
    }
    return pid_ > 0;
  }
  int WaitExit() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      SleepMs(20);
    }
    return -1;
  }
  CallerLine Terminal;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

DoorLaunch LaunchIn(TestBoard& board, const std::string& workDir, std::vector<std::string> args) {
  DoorLaunch launch;
  launch.Binary = TOLVEX_BIN;
  launch.Args = std::move(args);
  launch.WorkDir = workDir;
  launch.Env = {{"RA", board.Dir()}};
  return launch;
}

// One working directory for every node, each node's drop files in a directory of its
// own, as ENiGMA-style boards lay them out: each caller is who the node's file says.
TEST(DropDirectory, EachNodeReadsItsOwnDropFilesWhereverTheDoorRuns) {
  TestBoard board;
  ASSERT_TRUE(WriteTextFile(board.NodeDir(1) + "/door32.sys", Door32Text(2, "ANN LEE", 1)));
  ASSERT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB ROE")));
  // Another caller's file where both doors run: neither may take it.
  ASSERT_TRUE(WriteTextFile(board.Dir() + "DOOR32.SYS", Door32Text(2, "WRONG CALLER", 1)));
  Node ann(board, 1), bob(board, 2);
  ASSERT_TRUE(ann.Line.Open());
  ASSERT_TRUE(bob.Line.Open());
  DoorLaunch annLaunch = ann.Launch(), bobLaunch = bob.Launch();
  annLaunch.WorkDir = bobLaunch.WorkDir = board.Dir();
  annLaunch.Args = {"--drop-dir", board.NodeDir(1), "1"};
  bobLaunch.Env.emplace_back("TOLVEX_DROP_DIR", board.NodeDir(2));
  ASSERT_TRUE(ann.Door.Start(annLaunch));
  ASSERT_TRUE(ann.WaitGreeting()) << ann.Line.Text() << ann.Door.Stderr();
  ASSERT_TRUE(bob.Door.Start(bobLaunch));
  ASSERT_TRUE(bob.WaitGreeting()) << bob.Line.Text() << bob.Door.Stderr();

  ann.Type("hello\r");
  EXPECT_NE(bob.Line.WaitFor("(1:ANN LEE) hello"), npos) << bob.Line.Text();
  bob.Type("hi\r");
  EXPECT_NE(ann.Line.WaitFor("(2:BOB ROE) hi"), npos) << ann.Line.Text();
  EXPECT_EQ(ann.Quit(), 0);
  EXPECT_EQ(bob.Quit(), 0);
  EXPECT_EQ(ann.Line.Text().find("WRONG CALLER"), npos);
  // EXITINFO.BBS goes back where it came from, and nowhere else.
  Bytes exitInfo;
  ASSERT_TRUE(ReadFileBytes(board.NodeDir(2) + "/EXITINFO.BBS", exitInfo));
  EXPECT_EQ(exitInfo, board.ExitInfoWritten(2));
  EXPECT_FALSE(FileExists(board.Dir() + "EXITINFO.BBS"));
}

// No drop file: the report names every file and the directory, and the caller on the
// line is told the door cannot start rather than left at a blank screen.
TEST(DropDirectory, NoDropFileNamesEveryFileAndTheDirectoryAndTellsTheCaller) {
  struct Case {
    const char* Name;
    bool Option;  // --drop-dir, else the working directory
  } cases[] = {{"working directory", false}, {"--drop-dir", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestBoard board;
    const std::string dropDir = board.Dir() + (c.Option ? "drop/node1" : "node1");
    ASSERT_TRUE(MakeDirectories(dropDir));
    CallerLine caller;
    ASSERT_TRUE(caller.Open());
    std::vector<std::string> args{"1"};
    if (c.Option) args = {"--drop-dir", dropDir, "1"};
    DoorLaunch launch = LaunchIn(board, board.NodeDir(1), args);
    launch.Env.emplace_back("TOLVEX_FOSSIL", caller.SlavePath());
    launch.Env.emplace_back("TOLVEX_CONSOLE", "none");
    DoorProcess door;
    ASSERT_TRUE(door.Start(launch));
    EXPECT_EQ(door.WaitExit(), 1);
    const std::string report = ReadTextFile(board.NodeDir(1) + "/TVXERR.LOG");
    EXPECT_NE(report.find("  No drop file: neither EXITINFO.BBS and DORINFO1.DEF nor DOOR32.SYS "
                          "in " +
                          dropDir + "/\r\n"),
              npos)
        << report;
    EXPECT_NE(caller.WaitFor(kCannotStart), npos) << caller.Text();
  }
}

// A board that runs doors on a pseudo-terminal and names no line: the caller is on the
// door's standard output, and reads the same line there.
TEST(DropDirectory, ACallerOnTheDoorsTerminalIsToldToo) {
  TestBoard board;
  DoorOnTerminal door;
  ASSERT_TRUE(door.Start(LaunchIn(board, board.NodeDir(1), {"1"})));
  EXPECT_EQ(door.WaitExit(), 1);
  EXPECT_NE(door.Terminal.WaitFor(kCannotStart), npos) << door.Terminal.Text();
}

// A logon by hand is a local session, with the sysop's screen, even where a DOOR32.SYS
// names a caller on standard input and output.
TEST(LocalLogon, IsLocalBesideADoor32SysThatNamesALine) {
  TestBoard board;
  ASSERT_TRUE(WriteTextFile(board.NodeDir(1) + "/DOOR32.SYS", Door32Text(2, "WRONG CALLER", 1)));
  DoorOnTerminal door;
  ASSERT_TRUE(door.Start(LaunchIn(board, board.NodeDir(1), {"1", "Test", "User"})));
  EXPECT_NE(door.Terminal.WaitFor("return for help."), npos) << door.Terminal.Text();
  EXPECT_NE(door.Terminal.Text().find("You are on node 01"), npos) << door.Terminal.Text();
  door.Terminal.Send("\x1bx");  // the sysop's Alt-X
  EXPECT_EQ(door.WaitExit(), 0) << door.Terminal.Text();
  EXPECT_EQ(door.Terminal.Text().find("WRONG CALLER"), npos);
}

// On a board that runs doors on a pseudo-terminal and writes comm type 0, the local
// screen is the caller's line: Alt-J gives no shell unless the sysop turned it on.
TEST(SysopShellKey, IsShutWhereTheLocalScreenMayBeACallersLine) {
  struct Case {
    const char* Name;
    bool TurnedOn;
  } cases[] = {{"by default", false}, {"TOLVEX_SHELL_KEY=on", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestBoard board;
    ASSERT_TRUE(WriteTextFile(board.NodeDir(1) + "/door32.sys", Door32Text(0, "CAL LOCAL", 1)));
    DoorLaunch launch = LaunchIn(board, board.NodeDir(1), {"1"});
    launch.Env.emplace_back("COMSPEC", "/bin/sh");
    launch.Env.emplace_back("PS1", "shell-ready> ");
    if (c.TurnedOn) launch.Env.emplace_back("TOLVEX_SHELL_KEY", "on");
    DoorOnTerminal door;
    ASSERT_TRUE(door.Start(launch));
    CallerLine& line = door.Terminal;
    ASSERT_NE(line.WaitFor("return for help."), npos) << line.Text();
    size_t mark = line.Mark();
    line.Send("\x1bj");  // Alt-J
    if (c.TurnedOn) {
      ASSERT_NE(line.WaitFor("shell-ready>", mark), npos) << line.Text();
      // The terminal is raw, as the caller's end left it: a shell's lines end in LF.
      line.Send("echo in-the-$((6*7))-shell\n");
      EXPECT_NE(line.WaitFor("in-the-42-shell", mark), npos) << line.Text();
      line.Send("exit\n");
      EXPECT_NE(line.WaitFor("Im finished now. Thanks..", mark), npos) << line.Text();
    } else {
      // What follows the key is typed into the chat, after it.
      line.Send("after-the-key\r");
      EXPECT_NE(line.WaitFor("after-the-key", mark), npos) << line.Text();
      EXPECT_EQ(line.Text().find("Scuse me while I shell", mark), npos) << line.Text();
      EXPECT_EQ(line.Text().find("shell-ready>", mark), npos) << line.Text();
    }
    line.Send("\x1bx");
    EXPECT_EQ(door.WaitExit(), 0) << line.Text();
  }
}

// A TOLVEX_CONSOLE that is the caller's own terminal gives no local screen: the caller
// never sees the sysop's screen nor reaches the sysop's keys.
TEST(SysopShellKey, TheCallersTerminalIsNeverTheLocalScreen) {
  TestBoard board;
  ASSERT_TRUE(WriteTextFile(board.NodeDir(1) + "/DOOR32.SYS", Door32Text(2, "ANN LEE", 1)));
  DoorLaunch launch = LaunchIn(board, board.NodeDir(1), {"1"});
  launch.Env.emplace_back("TOLVEX_CONSOLE", "/dev/tty");
  DoorOnTerminal door;
  ASSERT_TRUE(door.Start(launch));
  CallerLine& line = door.Terminal;
  ASSERT_NE(line.WaitFor("return for help."), npos) << line.Text();
  size_t mark = line.Mark();
  line.Send("\x1bx\r");  // the sysop's Alt-X, from the caller: chat text, not an ending
  line.Send("/t\r");
  EXPECT_NE(line.WaitFor("Time left [", mark), npos) << line.Text();
  line.Send("/q\r");
  EXPECT_EQ(door.WaitExit(), 0) << line.Text();
  // A line of the local screen only.
  EXPECT_EQ(line.Text().find("Loading DOOR32.SYS"), npos) << line.Text();
}

// Asked from a shell, every program answers and exits 0, leaving nothing behind.
TEST(ProgramOptions, HelpAndVersionAnswerWithoutAnErrorReport) {
  const std::string tools =
      std::string(TVXBOARD_BIN).substr(0, std::string(TVXBOARD_BIN).rfind('/'));
  struct Case {
    std::string Binary, Option, Says;
  } cases[] = {
      {TOLVEX_BIN, "--help", "usage: tolvex [--drop-dir DIR] NODE"},
      {TOLVEX_BIN, "--version", "TOLVEX 1.0 8088\n"},
      {TOLVEX286_BIN, "--help", "usage: tolvex286 [--drop-dir DIR] NODE"},
      {TOLVEX286_BIN, "--version", "TOLVEX 1.0 286\n"},
      {TVXBOARD_BIN, "--help", "usage: tvxboard DIR"},
      {TVXBOARD_BIN, "--version", "tvxboard (TOLVEX) 1.0.0\n"},
      {tools + "/tvxsetup", "--help", "usage: tvxboard DIR"},
      {TVXLISTEN_BIN, "--help", "usage: tvxlisten [--bind ADDRESS]"},
      {TVXLISTEN_BIN, "--version", "tvxlisten (TOLVEX) 1.0.0\n"},
      {TVXLINK_BIN, "--help", "Usage: tvxlink SETTINGS"},
      {TVXLINK_BIN, "--version", "tvxlink (TOLVEX) 1.0.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Binary + " " + c.Option);
    TestBoard board;
    DoorLaunch launch = LaunchIn(board, board.NodeDir(1), {c.Option});
    launch.Binary = c.Binary;
    DoorProcess program;
    ASSERT_TRUE(program.Start(launch));
    EXPECT_EQ(program.WaitExit(), 0);
    EXPECT_NE(program.Stderr().find(c.Says), npos) << program.Stderr();
    EXPECT_FALSE(FileExists(board.NodeDir(1) + "/TVXERR.LOG"));
  }
}

// Connects to 127.0.0.1:port and waits for the listener's first bytes to the caller.
bool ListenerAnswers(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool answered = false;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    answered = ::poll(&p, 1, kWaitMs) == 1 && ::recv(fd, &byte, 1, 0) == 1;
  }
  if (fd >= 0) ::close(fd);
  return answered;
}

// tvxlisten takes callers from the network when told where to listen, and takes the
// listening socket a systemd socket unit hands over (descriptor 3) instead of its own.
TEST(DemoBoardListener, BindsWhereToldOrTakesTheSocketHandedOver) {
  TestBoard board;
  DoorLaunch launch = LaunchIn(board, board.NodeDir(1), {"--bind", "nowhere", board.Dir()});
  launch.Binary = TVXLISTEN_BIN;
  DoorProcess refused;
  ASSERT_TRUE(refused.Start(launch));
  EXPECT_EQ(refused.WaitExit(), 2);

  launch.Args = {"--bind", "0.0.0.0", "--port", "0", board.Dir()};
  DoorProcess listener;
  ASSERT_TRUE(listener.Start(launch));
  std::smatch m;
  std::string out;
  const std::regex kListening(R"(tvxlisten: telnet 0\.0\.0\.0 (\d+) )");
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!std::regex_search(out = listener.Stderr(), m, kListening) &&
         std::chrono::steady_clock::now() < until)
    SleepMs(20);
  ASSERT_TRUE(std::regex_search(out, m, kListening)) << out;
  EXPECT_TRUE(ListenerAnswers(std::stoi(m[1])));
  listener.Signal(SIGTERM);
  EXPECT_EQ(listener.WaitExit(), 0) << listener.Stderr();

  // The unit's socket: the listener could not bind its port itself, it is taken.
  int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  std::vector<std::string> argv{TVXLISTEN_BIN, "--port", port, board.Dir()};
  std::vector<char*> argp;
  for (std::string& arg : argv) argp.push_back(arg.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = DoorEnvironment(DoorLaunch{});
  env.push_back("LISTEN_FDS=1");
  env.push_back("LISTEN_PID=" + std::string(12, ' '));  // the child's pid, filled in there
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* pidText = envp[envp.size() - 2] + std::string("LISTEN_PID=").size();
  const std::string outPath = board.Dir() + "handed-output.txt";
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    char digits[12];
    int n = 0;
    for (pid_t self = ::getpid(); self > 0 && n < 12; self /= 10)
      digits[n++] = static_cast<char>('0' + self % 10);
    for (int i = 0; i < n; ++i) pidText[i] = digits[n - 1 - i];
    pidText[n] = '\0';
    int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(server, 3);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  ::close(server);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ListenerAnswers(std::stoi(port))) << ReadTextFile(outPath);
  ::kill(pid, SIGTERM);
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadTextFile(outPath);
}

}  // namespace
}  // namespace tvx::e2e
