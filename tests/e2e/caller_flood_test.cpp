// A caller who sends as fast as the line takes it: the node's memory stays bounded,
// the flood waits in the kernel's buffers, and nothing is lost or reordered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "tests/e2e/door_harness.h"
#include "tests/support/kernel_waits.h"

namespace tvx::e2e {
namespace {

constexpr size_t kFloodBytes = 20u << 20;
constexpr long kBoundKiB = 8 * 1024;  // above the node's idle size
constexpr size_t kLineBytes = 62;     // 60 characters and CR LF
// A wait with nothing read or written for this long has stalled.
constexpr int kStallMs = 3 * kWaitMs;

using Clock = std::chrono::steady_clock;

long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Chat line `i`, 60 characters.
std::string FloodLine(size_t i) {
  char head[32];
  std::snprintf(head, sizeof head, "line %07zu ", i);
  std::string line = head;
  line.append(60 - line.size(), static_cast<char>('a' + i % 26));
  return line;
}

// What a door sends, cut into lines as it comes: colour sequences and telnet
// commands dropped, a LF of its own (the echo of a CR LF's second half) skipped.
class LineReader {
 public:
  template <typename Each>
  void Feed(const char* data, size_t n, Each each) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char b = static_cast<unsigned char>(data[i]);
      if (skip_ > 0) {
        --skip_;
        continue;
      }
      if (inCsi_) {
        inCsi_ = !(b >= 0x40 && b <= 0x7E) || afterEsc_;
        afterEsc_ = false;
        continue;
      }
      if (b == 0x1B) {
        inCsi_ = afterEsc_ = true;
        continue;
      }
      if (b == 0xFF) {
        skip_ = 2;  // IAC, verb and option: the door's opening
        continue;
      }
      if (b == '\n' || b == 0) {
        if (crSeen_) each(current_);
        if (crSeen_) current_.clear();
        crSeen_ = false;
        continue;
      }
      if (crSeen_) current_ += '\r';
      crSeen_ = b == '\r';
      if (!crSeen_) current_ += static_cast<char>(b);
    }
  }

 private:
  std::string current_;
  bool crSeen_ = false, inCsi_ = false, afterEsc_ = false;
  int skip_ = 0;
};

// The caller's end of the flooded node's line: a pty or a telnet socket.
class FloodedNode {
 public:
  FloodedNode(TestBoard& board, bool telnet) {
    std::string device;
    if (telnet) {
      int pair[2];
      EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
      fd_ = pair[0];
      doorEnd_ = pair[1];  // inherited by the door
      ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
      device = "telnet:" + std::to_string(doorEnd_);
    } else {
      char name[128];
      EXPECT_EQ(::openpty(&fd_, &doorEnd_, name, nullptr, nullptr), 0);
      ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
      ::fcntl(doorEnd_, F_SETFD, FD_CLOEXEC);
      device = name;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    DoorLaunch launch;
    launch.Binary = TOLVEX_BIN;
    launch.Args = {"1"};
    launch.WorkDir = board.NodeDir(1);
    launch.Env = {{"RA", board.Dir()}, {"TOLVEX_FOSSIL", device}, {"TOLVEX_CONSOLE", "none"}};
    // Under the address sanitizer freed memory waits in its quarantine (256 MB) before
    // reuse: without it the node's size is what the door itself holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.Env.push_back({"ASAN_OPTIONS", (asan != nullptr ? std::string(asan) + ":" : "") +
                                              "quarantine_size_mb=0"});
    EXPECT_TRUE(Door.Start(launch));
    if (telnet) {
      ::close(doorEnd_);
      doorEnd_ = -1;
    }
  }
  ~FloodedNode() {
    if (fd_ >= 0) ::close(fd_);
    if (doorEnd_ >= 0) ::close(doorEnd_);
  }
  int Fd() const { return fd_; }
  DoorProcess Door;

 private:
  int fd_ = -1;
  int doorEnd_ = -1;  // a pty's other side, held until the door has it
};

struct Flood {
  size_t Lines = 0;        // sent so far
  size_t Echoed = 0;       // echoed back
  std::string Wrong;       // the first echo that came out of order
  std::string OtherLines;  // what else the caller saw, one per line
  long PeakKiB = 0;        // the most the node held, as sampled
};

// Sends lines until `enough` says so (asked at each line's end that a write reaches),
// reading the echo meanwhile, then waits for the echo of every line sent. `beside`
// runs on every round. False when nothing moved for a long while.
template <typename Enough, typename Beside>
bool RunFlood(FloodedNode& node, LineReader& reader, Flood& f, Enough enough, Beside beside) {
  std::string pending;
  size_t generated = f.Lines, partSent = 0, sinceSample = 0;
  bool sending = true;
  auto lastProgress = Clock::now();
  while (sending || f.Echoed < f.Lines) {
    if (Clock::now() - lastProgress > std::chrono::milliseconds(kStallMs)) return false;
    while (sending && pending.size() < 65536) pending += FloodLine(generated++) + "\r\n";
    pollfd p{node.Fd(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 200) < 0) continue;
    if (sending && (p.revents & POLLOUT)) {
      ssize_t n = ::write(node.Fd(), pending.data(), pending.size());
      if (n > 0) {
        const size_t done = static_cast<size_t>(n);
        pending.erase(0, done);
        partSent += done;
        f.Lines += partSent / kLineBytes;
        partSent %= kLineBytes;
        lastProgress = Clock::now();
        sinceSample += done;
        if (sinceSample >= (256u << 10)) {
          sinceSample = 0;
          f.PeakKiB = std::max(f.PeakKiB, StatusKiB(node.Door.Pid(), "VmRSS"));
        }
        if (partSent == 0 && enough()) sending = false;
      }
    }
    if (p.revents & (POLLIN | POLLHUP)) {
      char chunk[65536];
      ssize_t n = ::read(node.Fd(), chunk, sizeof chunk);
      if (n <= 0 && (p.revents & POLLHUP)) return false;
      if (n > 0) {
        lastProgress = Clock::now();
        reader.Feed(chunk, static_cast<size_t>(n), [&](const std::string& line) {
          if (line.rfind("line ", 0) != 0) {
            f.OtherLines += line + "\n";
            return;
          }
          if (f.Wrong.empty() && line != FloodLine(f.Echoed)) f.Wrong = line;
          ++f.Echoed;
        });
      }
    }
    beside();
  }
  return true;
}

class CallerFlood : public ::testing::TestWithParam<bool> {};

TEST_P(CallerFlood, MemoryStaysBoundedAndNothingIsLostOrReordered) {
  const bool telnet = GetParam();
  TestBoard board;
  ASSERT_TRUE(board.AddCaller(1, TestBoard::Caller("ANN")));
  ASSERT_TRUE(board.AddCaller(2, TestBoard::Caller("BOB")));
  FloodedNode ann(board, telnet);
  LineReader reader;
  Flood f;
  // The greeting, then the node's idle size.
  bool greeted = false;
  auto until = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!greeted && Clock::now() < until) {
    pollfd p{ann.Fd(), POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(ann.Fd(), chunk, sizeof chunk);
    if (n <= 0) break;
    reader.Feed(chunk, static_cast<size_t>(n), [&](const std::string& line) {
      greeted = greeted || line.find("Please type /? and return for help.") != std::string::npos;
    });
  }
  ASSERT_TRUE(greeted) << ann.Door.Stderr();
  // Its start-up done: asleep in its wait.
  ASSERT_TRUE(WaitUntilProcessAsleep(ann.Door.Pid(), kWaitMs));
  const long idle = StatusKiB(ann.Door.Pid(), "VmRSS");
  ASSERT_GT(idle, 0);

  // Alone on the board: nothing goes anywhere, so nothing may pile up in the door.
  ASSERT_TRUE(RunFlood(
      ann, reader, f, [&] { return f.Lines * kLineBytes >= kFloodBytes; }, [] {}))
      << "stalled after " << f.Lines << " lines sent, " << f.Echoed << " echoed";
  EXPECT_EQ(f.Wrong, "") << "after " << f.Echoed << " lines in order";
  EXPECT_EQ(f.Echoed, f.Lines);
  EXPECT_LE(f.PeakKiB, idle + kBoundKiB) << "idle " << idle << " KiB";
  EXPECT_LE(StatusKiB(ann.Door.Pid(), "VmHWM"), idle + kBoundKiB) << "idle " << idle << " KiB";

  // With another caller in the channel: every line reaches him in order, and his own
  // line comes to the flooding caller between two of the flood's.
  Node bob(board, 2);
  ASSERT_TRUE(bob.Start());
  ASSERT_TRUE(bob.WaitGreeting()) << bob.Line.Text();
  const size_t firstToBob = f.Lines;
  const size_t secondPhase = f.Lines + 20000, cap = f.Lines + 200000;
  bool bobSpoke = false;
  auto heard = [&] { return f.OtherLines.find("(2:BOB) hello ann") != std::string::npos; };
  ASSERT_TRUE(RunFlood(
      ann, reader, f,
      // Until BOB's line has come through, or far longer than it takes.
      [&] { return f.Lines >= secondPhase && (heard() || f.Lines >= cap); },
      [&] {
        if (!bobSpoke && f.Echoed >= firstToBob + 2000) {
          bobSpoke = true;
          bob.Type("hello ann\r");
        }
      }))
      << "stalled after " << f.Lines << " lines sent, " << f.Echoed << " echoed";
  EXPECT_EQ(f.Wrong, "");
  EXPECT_TRUE(heard()) << "BOB's line did not come during the flood";
  EXPECT_LE(StatusKiB(ann.Door.Pid(), "VmHWM"), idle + kBoundKiB) << "idle " << idle << " KiB";
  const std::string last = "(1:ANN) " + FloodLine(f.Lines - 1);
  ASSERT_NE(bob.Line.WaitFor(last, 0, kStallMs), std::string::npos);
  const std::string seen = bob.Line.Text();
  size_t at = 0;
  for (size_t i = firstToBob; i < f.Lines; ++i) {
    at = seen.find("(1:ANN) " + FloodLine(i) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << "line " << i << " did not reach BOB in order";
  }
  EXPECT_EQ(bob.Quit(), 0);
  ASSERT_EQ(::write(ann.Fd(), "/q\r", 3), 3);
  EXPECT_EQ(ann.Door.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, CallerFlood, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "TelnetSocket" : "Pty");
                         });

}  // namespace
}  // namespace tvx::e2e
