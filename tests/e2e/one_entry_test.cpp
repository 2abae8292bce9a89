// One door entry for every caller: a caller on a BBS terminal (the PC set) and one on a
// UTF-8 terminal, side by side on the same entry, under each kind of Linux board.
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

#include "tests/e2e/door_harness.h"

namespace tvx::e2e {
namespace {

constexpr size_t npos = std::string::npos;
constexpr char kReady[] = "Please type /? and return for help.";

// The caller's terminal at the far end of a socket: what it was sent, and its answers
// to the door's questions as its own terminal gives them.
class SocketCaller {
 public:
  SocketCaller(int fd, CallerScreen::Charset charset) : fd_(fd), terminal_(charset) {
    reader_ = std::thread([this] { ReadLoop(); });
  }
  ~SocketCaller() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
  }
  void Send(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  std::string Raw() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_;
  }

 private:
  void ReadLoop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got <= 0) return;
      const std::string bytes(chunk, static_cast<size_t>(got));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        raw_ += bytes;
      }
      terminal_.Feed(bytes);
      Send(terminal_.TakeReplies());
    }
  }
  int fd_;
  CallerScreen terminal_;  // used by the reader only
  std::atomic<bool> stop_{false};
  std::mutex mutex_, sendMutex_;
  std::string raw_;
  std::thread reader_;
};

enum class BoardKind { SocketMode, StandardIo };

// DOOR32.SYS as each board writes it: a socket mode board gives the loopback socket's
// number with comm type 2; a board that relays standard I/O says comm type 2 with -1.
std::string Door32Text(int handle, const std::string& name, int node) {
  return "2\r\n" + std::to_string(handle) + "\r\n38400\r\nTest Board\r\n1\r\n" + name + "\r\n" +
         name + "\r\n50\r\n546\r\n1\r\n" + std::to_string(node) + "\r\n";
}

constexpr int kSocketHandle = 16;

// One caller in the door by either board kind. The entry is the same for every caller:
// the board's directory, the node's drop directory and number on the command line.
class EntryCaller {
 public:
  EntryCaller(TestBoard& board, BoardKind kind, int node, const std::string& name,
              CallerScreen::Charset charset)
      : charset_(charset) {
    EXPECT_TRUE(
        WriteTextFile(board.NodeDir(node) + "/door32.sys",
                      Door32Text(kind == BoardKind::SocketMode ? kSocketHandle : -1, name, node)));
    DoorLaunch launch;
    launch.Binary = TOLVEX_BIN;
    launch.Args = {"--drop-dir", board.NodeDir(node), std::to_string(node)};
    launch.WorkDir = board.Dir();
    launch.Env = {{"RA", board.Dir()}, {"TERM", "xterm"}};
    int doorEnd = -1;
    if (kind == BoardKind::SocketMode) {
      int callerEnd = -1;
      EXPECT_TRUE(LoopbackPair(callerEnd, doorEnd));
      socket_ = std::make_unique<SocketCaller>(callerEnd, charset);
    } else {
      pty_.AnswerAs(charset == CallerScreen::Charset::Utf8 ? CallerLine::Answers::Utf8
                                                           : CallerLine::Answers::Pc);
      EXPECT_TRUE(pty_.Open());
    }
    Start(launch, kind, doorEnd);
    if (doorEnd >= 0) ::close(doorEnd);
  }
  ~EntryCaller() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void Type(const std::string& keys) { socket_ ? socket_->Send(keys) : pty_.Send(keys); }
  std::string Raw() { return socket_ ? socket_->Raw() : pty_.Raw(); }
  bool WaitRaw(const std::string& text, size_t from = 0) {
    return WaitUntil([&] { return Raw().find(text, from) != npos; });
  }
  // The caller's screen: everything sent so far, on a terminal in the caller's set.
  std::string Screen() {
    CallerScreen screen(charset_);
    screen.Feed(Raw());
    return screen.Dump();
  }
  bool ScreenShows(const std::string& text) {
    return WaitUntil([&] { return Screen().find(text) != npos; });
  }
  int WaitExit() {
    if (!WaitUntil([&] { return ::waitpid(pid_, &status_, WNOHANG) == pid_; })) return -1;
    reaped_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  std::string Stderr() const { return ReadTextFile(stderrPath_); }

 private:
  static bool LoopbackPair(int& a, int& b) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bool ok = server >= 0 &&
              ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(server, 1) == 0 &&
              ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    a = ok ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    ok = ok && a >= 0 && ::connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    b = ok ? ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (server >= 0) ::close(server);
    return ok && b >= 0;
  }
  // The board's start: a socket handed on by number, or the terminal it relays on fds 0-2.
  void Start(const DoorLaunch& launch, BoardKind kind, int doorEnd) {
    std::vector<std::string> argv{launch.Binary};
    argv.insert(argv.end(), launch.Args.begin(), launch.Args.end());
    std::vector<std::string> env = DoorEnvironment(launch);
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    stderrPath_ = launch.WorkDir + "door-output-" + std::to_string(getpid()) + "-" +
                  std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt";
    int out = ::open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const std::string tty = kind == BoardKind::StandardIo ? pty_.SlavePath() : std::string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      if (kind == BoardKind::StandardIo) {
        int fd = ::open(tty.c_str(), O_RDWR);
        if (fd < 0) ::_exit(125);
        ::dup2(fd, 0);
        ::dup2(fd, 1);
      } else {
        int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, 0);
        ::dup2(out, 1);
        ::dup2(doorEnd, kSocketHandle);
      }
      ::dup2(out, 2);
      if (::chdir(launch.WorkDir.c_str()) != 0) ::_exit(126);
      ::execve(argp[0], argp.data(), envp.data());
      ::_exit(127);
    }
    if (out >= 0) ::close(out);
  }

  CallerScreen::Charset charset_;
  CallerLine pty_;
  std::unique_ptr<SocketCaller> socket_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string stderrPath_;
};

class OneEntry : public ::testing::TestWithParam<BoardKind> {};

// Each caller types the same words in the set of their terminal; each sees both lines,
// and the who list's box, as their own terminal draws them.
TEST_P(OneEntry, ServesAPcCallerAndAUtf8CallerAlike) {
  TestBoard board;
  EntryCaller pat(board, GetParam(), 1, "PAT PC", CallerScreen::Charset::Pc);
  ASSERT_TRUE(pat.WaitRaw(kReady)) << Escaped(pat.Raw()) << pat.Stderr();
  EntryCaller una(board, GetParam(), 2, "UNA UTF", CallerScreen::Charset::Utf8);
  ASSERT_TRUE(una.WaitRaw(kReady)) << Escaped(una.Raw()) << una.Stderr();

  const std::string words = "sm\xC3\xB6rg\xC3\xA5sbord caf\xC3\xA9";  // as the screen shows
  pat.Type("sm\x94rg\x86sbord caf\x82\r");
  EXPECT_TRUE(una.ScreenShows("(1:PAT PC) " + words)) << una.Screen();
  una.Type(words + "\r");
  EXPECT_TRUE(pat.ScreenShows("(2:UNA UTF) " + words)) << pat.Screen();
  // Each one's echo of their own typing.
  EXPECT_TRUE(pat.ScreenShows(words)) << pat.Screen();
  EXPECT_TRUE(una.ScreenShows(words)) << una.Screen();

  for (EntryCaller* caller : {&pat, &una}) {
    caller->Type("/w\r");
    EXPECT_TRUE(
        caller->ScreenShows("\xE2\x94\x82"
                            "02\xE2\x94\x82"
                            "UNA UTF"))
        << caller->Screen();
    EXPECT_TRUE(
        caller->ScreenShows("\xE2\x94\x82"
                            "01\xE2\x94\x82"
                            "PAT PC"))
        << caller->Screen();
  }
  for (EntryCaller* caller : {&pat, &una}) {
    caller->Type("/q\r");
    EXPECT_EQ(caller->WaitExit(), 0) << caller->Stderr();
  }
}

// An ANSI terminal that never answers the question costs the wait and no more: the door
// goes on in the PC set, and what the caller typed meanwhile is kept. A set the sysop
// fixed is never asked about.
TEST(OneEntryLine, SilentTerminalGetsThePcSetAndKeepsItsTypingAndAFixedSetAsksNothing) {
  TestBoard board;
  NodeOptions fixed;
  fixed.Env = {{"TOLVEX_CHARSET", "cp437"}};
  auto pam = StartCaller(board, 2, "PAM FIXED", fixed);
  ASSERT_TRUE(pam);
  EXPECT_EQ(pam->Line.Raw().find("\x1b[6n"), npos) << Escaped(pam->Line.Raw());
  Node sam(board, 1);
  sam.Line.AnswerAs(CallerLine::Answers::Silent);
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("SAM SILENT")));
  ASSERT_TRUE(sam.Start());
  ASSERT_TRUE(WaitUntil([&] { return sam.Line.Raw().find("\x1b[6n") != npos; }))
      << Escaped(sam.Line.Raw());
  sam.Type("caf\x82 early\r");
  ASSERT_TRUE(sam.WaitGreeting()) << Escaped(sam.Line.Raw()) << sam.Door.Stderr();
  EXPECT_NE(pam->Line.WaitFor("(1:SAM SILENT) caf\x82 early"), npos) << Escaped(pam->Line.Raw());
  sam.Type("/w\r");
  EXPECT_NE(sam.Line.WaitFor("\xB3"
                             "01\xB3"
                             "SAM SILENT"),
            npos)
      << Escaped(sam.Line.Raw());
  EXPECT_EQ(sam.Quit(), 0);
  EXPECT_EQ(pam->Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Boards, OneEntry,
                         ::testing::Values(BoardKind::SocketMode, BoardKind::StandardIo),
                         [](const ::testing::TestParamInfo<BoardKind>& kind) {
                           return kind.param == BoardKind::SocketMode ? "SocketMode" : "StandardIo";
                         });

}  // namespace
}  // namespace tvx::e2e
